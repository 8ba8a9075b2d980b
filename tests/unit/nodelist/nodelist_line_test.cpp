// Nodelist lines are classified by their whole keyword, without regard to case,
// with numbers of 1 to 5 digits up to 65535, and read whole however long.
#include "nodelist/nodelist_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorla {
namespace {

using K = NodelistKind;

struct LineCase {
  const char* line;
  NodelistKind kind;
  std::uint16_t number;
};

TEST(NodelistLine, Classification) {
  const LineCase cases[] = {
      {",567,www.bbsdoors.com,Laurel_MD,Frank_Reid,-Unpublished-,300", K::kNode, 567},
      {"Zone,1,North_America", K::kZone, 1},
      {"Region,13,RC_-_Mid_Atlantic", K::kRegion, 13},
      {"Host,109,National_Capital", K::kHost, 109},
      {"HOST,109,capitals", K::kHost, 109},
      {"host,109,lower", K::kHost, 109},
      {"Hub,500,Greater_PG", K::kHub, 500},
      {"Pvt,264,TheLitterBox", K::kPvt, 264},
      {"Hold,188,SkyNet", K::kHold, 188},
      {"Down,127,NOMAD", K::kDown, 127},
      // Not a Pvt line, whatever its first letter says.
      {"Point,7,Test_Point", K::kOther, 0},
      {"Hostile,5,not a host", K::kOther, 0},
      {"Boss,2:5020/1", K::kMalformed, 0},
      {"Host,109", K::kMalformed, 0},
      {"Host,123456,too many digits", K::kBadNumber, 0},
      {"Host,65535,largest", K::kHost, 65535},
      {"Host,65536,too large", K::kBadNumber, 0},
      {",-1,negative", K::kBadNumber, 0},
      {"Hub,,empty", K::kBadNumber, 0},
      {"Host, 12,blank", K::kBadNumber, 0},
      {"Point,x,unused kinds keep their number field unread", K::kOther, 0},
      {";S comment", K::kSkip, 0},
      {"", K::kSkip, 0},
      {"x", K::kSkip, 0},
  };
  for (const LineCase& c : cases) {
    NodelistLine l = parse_nodelist_line(c.line);
    EXPECT_EQ(l.kind, c.kind) << c.line;
    if (c.kind >= K::kNode && c.kind != K::kOther) {
      EXPECT_EQ(l.number, c.number) << c.line;
    }
  }
}

std::vector<std::pair<std::string, std::size_t>> all_lines(const std::string& text) {
  std::vector<std::pair<std::string, std::size_t>> out;
  NodelistLines lines(text);
  std::string_view line;
  std::size_t offset = 0;
  while (lines.next(line, offset)) out.emplace_back(std::string(line), offset);
  return out;
}

TEST(NodelistLine, WholeLinesWithTheirOffsets) {
  // A line far longer than any read buffer is one line; its tail is never a line.
  std::string tail(600, 'x');
  tail.replace(300, 9, ",999,Hub,");
  std::string text = "Host,1,a\r\n,2," + tail + "\r\n,3,c\nlast";
  auto lines = all_lines(text);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], (std::pair<std::string, std::size_t>{"Host,1,a", 0}));
  EXPECT_EQ(lines[1].first, ",2," + tail);
  EXPECT_EQ(lines[1].second, 10u);
  EXPECT_EQ(lines[2].first, ",3,c");
  EXPECT_EQ(lines[3].first, "last");
}

TEST(NodelistLine, EndOfFileMarkEndsTheText) {
  auto lines = all_lines("Host,1,a\r\n,2,b\r\n\x1A,3,after the mark\r\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].first, ",2,b");
  // Reading from an offset starts there; past the end there is nothing.
  std::string text = "Host,1,a\n,2,b\n";
  NodelistLines from(text, 9);
  std::string_view line;
  std::size_t at = 0;
  ASSERT_TRUE(from.next(line, at));
  EXPECT_EQ(line, ",2,b");
  EXPECT_EQ(at, 9u);
  NodelistLines past(text, 1000);
  EXPECT_FALSE(past.next(line, at));
}

}  // namespace
}  // namespace vorla
