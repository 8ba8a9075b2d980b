/*
 * Checks how an archive's type is found from its bytes and which names count as arcmail. The tests
 * fill the shared archiver list, by hand or from the example configuration, then ask for the type
 * of some data. The first matching entry wins, so the order of the add calls matters.
 */
#include "archive/detect.h"

#include "archive_fixture.h"

namespace vorla {
namespace {

class DetectTest : public ArchiveTest {
 protected:
  void add(const char* name, int offset, std::string ident) {
    ArchiverDef a;
    a.name = name;
    a.ident_offset = offset;
    a.ident = std::move(ident);
    archivers().push_back(a);
  }
  // Wants the same list entry for the file and for its bytes. No match becomes "", so a table can
  // hold it; otherwise the pointer lasts only while the list is unchanged.
  const char* detected(const std::string& data) {
    const ArchiverDef* a = detect_arctype(write("1234ABCD.MO0", data));
    EXPECT_EQ(a, detect_arctype_in(data)) << "both forms agree";
    return a ? a->name.c_str() : "";
  }
};

TEST_F(DetectTest, SignaturesInListOrder) {
  add("FAR", 100, "X");    // beyond the end of every file below: no match, go on
  add("TAIL", -2, "\xfe"); // the last byte
  add("ZIP", 0, "PK\x03\x04");
  add("ARC", 0, "\x1a");
  // Offset -2 is the last byte, not the last but one: the ARC case has \xfe last but one, and must
  // not be TAIL. Its length 6 keeps the final zero byte in the string.
  struct Case {
    std::string data;
    const char* name;
  } cases[] = {
      {"PK\x03\x04rest", "ZIP"},
      {std::string("PK\x03\x04rest\xfe"), "TAIL"},
      {std::string("\x1a\x08xx\xfe\x00", 6), "ARC"},
      {"PK\x03", ""},  // short for ZIP, no other match
      {"", ""},
      {std::string(100, 'a') + "X", "FAR"},
  };
  for (const Case& c : cases) EXPECT_STREQ(detected(c.data), c.name) << c.data;
  EXPECT_TRUE(logged("detect_arctype: seeking 2 bytes backward"));
  EXPECT_TRUE(logged("detect_arctype: seeking 100 bytes forward"));
  EXPECT_TRUE(logged("detect_arctype: read error"));
}

TEST_F(DetectTest, MissingFileIsLogged) {
  add("ZIP", 0, "PK");
  testing::internal::CaptureStderr();
  EXPECT_EQ(detect_arctype(home / "none.mo0"), nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("none.mo0"), std::string::npos);
  EXPECT_TRUE(logged("error opening archive `" + home / "none.mo0" + "'"));
}

TEST_F(DetectTest, RealArcmailIsZip) {
  const std::string real = VORLA_SHARED_DATA "/arcmail/00000001.we0";
  if (!platform::exists(real)) GTEST_SKIP() << "shared data not found: " << real;
  read_example_config();
  const ArchiverDef* a = detect_arctype(real);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->name, "ZIP");
}

// Eight hex digits, a dot, a day in either case and one more character: G is no hex digit, XX is
// no day.
TEST(ArcmailName, Table) {
  struct Case {
    const char* name;
    bool arcmail;
  } cases[] = {
      {"1234ABCD.MO0", true}, {"1234abcd.fr7", true}, {"00000001.we0", true},
      {"DEADBEEF.Sa", false}, {"DEADBEEF.SAz", true}, {"1234ABCD.PKT", false},
      {"1234ABC.MO0", false}, {"1234ABCG.MO0", false}, {"1234ABCD-MO0", false},
      {"1234ABCD.MO01", false}, {"1234ABCD.XX0", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_arcmail_name(c.name), c.arcmail) << c.name;
}

}  // namespace
}  // namespace vorla
