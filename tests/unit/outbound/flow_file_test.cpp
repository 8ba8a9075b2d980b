// Flow file lines: line ends of every kind, empty lines, NUL bytes that must not
// stop the reader, and the lines that may be written.
#include "outbound/flow_file.h"

#include <gtest/gtest.h>

#include <climits>

namespace vorla::outbound {
namespace {

std::vector<std::string> lines_of(std::string_view bytes) {
  std::vector<std::string> out;
  for (const FlowEntry& e : parse_flow(bytes)) out.emplace_back(bytes.substr(e.offset, e.length));
  return out;
}

TEST(FlowFile, LinesAndTheirEnds) {
  using V = std::vector<std::string>;
  EXPECT_EQ(lines_of(""), V{});
  EXPECT_EQ(lines_of("^/a/b\r\n#/c\n/d"), (V{"^/a/b", "#/c", "/d"}));
  EXPECT_EQ(lines_of("/a\r\n\r\n/b\r\n"), (V{"/a", "", "/b"}));  // a blank entry between two
  EXPECT_EQ(lines_of("/a\n\n/b"), (V{"/a", "/b"}));              // two line-end bytes belong to it
  EXPECT_EQ(lines_of(std::string("/a\0/b\0\0\0/c", 11)), (V{"/a", "/b", "", "/c"}));
  EXPECT_EQ(lines_of(std::string("\0\0\0\0\0", 5)), (V{"", "", ""}));  // always advances
  // Every byte belongs to exactly one entry, so a rewrite of all entries is the file.
  std::string bytes = "^/a\r\n\r\n#/b\n\0/c";
  std::string again;
  for (const FlowEntry& e : parse_flow(bytes)) again += bytes.substr(e.offset, e.next - e.offset);
  EXPECT_EQ(again, bytes);
}

TEST(FlowFile, PrefixesAndAcceptableLines) {
  EXPECT_EQ(flow_prefix("^/a"), '^');
  EXPECT_EQ(flow_prefix("#/a"), '#');
  EXPECT_EQ(flow_prefix("/a"), 0);
  EXPECT_EQ(flow_path("^/a"), "/a");
  EXPECT_TRUE(flow_line_acceptable("/var/spool/out/x y.zip"));
  EXPECT_TRUE(flow_line_acceptable(std::string(300, 'a')));  // longer than a subject
  EXPECT_FALSE(flow_line_acceptable(""));
  EXPECT_FALSE(flow_line_acceptable("/a\r\n^/etc/passwd"));
  EXPECT_FALSE(flow_line_acceptable(std::string("/a\0b", 4)));
  EXPECT_FALSE(flow_line_acceptable(std::string(PATH_MAX, 'a')));
}

}  // namespace
}  // namespace vorla::outbound
