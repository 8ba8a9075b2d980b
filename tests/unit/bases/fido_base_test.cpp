// The *.MSG back end on scratch directories: listing and order, reading damaged
// and odd files, creating with the highwater cache, deleting and renumbering.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bases/bases_fixture.h"
#include "bases/fido_base.h"
#include "bases/timestamps.h"
#include "message/dates.h"

namespace vorla::bases_testing {
namespace {

namespace fs = std::filesystem;
using msg_files::MsgFile;

std::vector<std::string> names_of(const std::vector<FidoFileEntry>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.name);
  return out;
}

using FidoBase = BasesTest;

TEST_F(FidoBase, ListTakesNumberedFilesInNumericOrder) {
  std::string d = make_dir("net");
  for (const char* name : {"12.msg", "1.msg", "5.msg", "readme.msg", "20.MSG", "7.txt", ".3.msg",
                           "x5.msg", "100.msg", "0002.msg"})
    write_msg(d + name, MsgFile());
  fs::create_directory(d + "9.msg");  // a directory is no message
  EXPECT_EQ(names_of(list_fido_files(d)),
            (std::vector<std::string>{"1.msg", "0002.msg", "5.msg", "12.msg", "20.MSG", "100.msg"}));
  EXPECT_TRUE(logged("select_fido_area: search for pattern `" + d + "*.msg'"));
}

TEST_F(FidoBase, NumbersOfNames) {
  struct Case {
    const char* name;
    bool message;
    int number;
  } cases[] = {
      {"1.msg", true, 1},         {"0005.MSG", true, 5},      {"12.5.msg", true, 12},
      {"readme.msg", false, 0},   {".msg", false, 0},         {"7msg", false, 7},
      {"2147483646.msg", true, kMaxMessageNumber},
      {"99999999999999999999.msg", true, -1},  // out of range: not one of ours
      {"2147483647.msg", true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_message_file_name(c.name), c.message);
    EXPECT_EQ(message_file_number(c.name), c.number);
  }
}

// Selection keeps only files newer than the area's stored timestamp.
TEST_F(FidoBase, SelectTakesFilesNewerThanTheStoredTimestamp) {
  std::string d = define_fido("net", "NET");
  std::time_t base = 1000000000;
  write_msg(d + "1.msg", MsgFile(), base);
  write_msg(d + "2.msg", MsgFile(), base + 100);
  write_msg(d + "3.msg", MsgFile(), base + 200);
  std::uint32_t stored = local_timestamp(base + 100);

  // Without a stored timestamp every file counts.
  FidoState fido;
  EXPECT_EQ(select_fido_area(fido, d, 0), 3u);

  EXPECT_EQ(select_fido_area(fido, d, stored), 1u);
  EXPECT_EQ(fido.files[0].name, "3.msg");
  EXPECT_EQ(fido.files[0].timestamp, local_timestamp(base + 200));
  EXPECT_EQ(fido.timestamp, stored);
  EXPECT_EQ(fido.next, 0u);
}

struct ReadCase {
  const char* what;
  std::string bytes;
  bool ok;
  std::string date;            // canonical date after a successful read
  std::vector<std::string> lines;
};

std::string header_with_date(const std::string& date) {
  MsgFile m;
  m.date = date;
  return msg_files::encode_header(m);
}

TEST_F(FidoBase, ReadFilesOfEveryShape) {
  const std::string good = header_with_date("01 Jan 98  12:00:00");
  std::string long_line(1000, 'x');
  const ReadCase cases[] = {
      {"empty file", "", false, "", {}},
      {"header cut short", good.substr(0, 189), false, "", {}},
      {"header alone", good, true, "01 Jan 98  12:00:00", {}},
      {"single blanks", header_with_date("1 Jan 98 12:00:00") + "a\r" + '\0', true,
       "01 Jan 98  12:00:00", {"a\r"}},
      {"SEAdog date", header_with_date("Thu 1 Jan 98 12:00") + "a\r" + '\0', true,
       "01 Jan 98  12:00:00", {"a\r"}},
      {"word for a date", header_with_date("yesterday") + "a\r" + '\0', false, "", {}},
      {"empty date", header_with_date("") + '\0', false, "", {}},
      {"date field without NUL", header_with_date("01 Jan 98  12:00:00X") + '\0', true,
       "01 Jan 98  12:00:00", {}},
      {"no final NUL", good + "one\r\ntwo", true, "01 Jan 98  12:00:00", {"one\r\n", "two"}},
      {"text after the NUL", good + "one\r" + '\0' + "junk\r", true, "01 Jan 98  12:00:00",
       {"one\r"}},
      {"long line", good + long_line + "\r" + '\0', true, "01 Jan 98  12:00:00",
       {std::string(255, 'x'), std::string(255, 'x'), std::string(255, 'x'),
        std::string(235, 'x') + "\r"}},
  };
  std::string d = make_dir("read");
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = d + "1.msg";
    testing_support::spit(path, c.bytes);
    FidoHeader header;
    TextLines lines;
    EXPECT_EQ(read_fido_msg(path, header, lines), c.ok);
    if (c.ok) {
      EXPECT_EQ(header.date, c.date);
      EXPECT_EQ(lines, c.lines);
    }
    // Reading never changes the file.
    EXPECT_EQ(testing_support::slurp(path), c.bytes);
  }
  EXPECT_TRUE(logged("read_fido_msg error: invalid date `yesterday'"));
}

TEST_F(FidoBase, ReadOfAMissingFileFailsWithTheSystemError) {
  FidoHeader header;
  TextLines lines;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(read_fido_msg(dir / "absent.msg", header, lines));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(dir / "absent.msg"), std::string::npos) << err;
}

TEST_F(FidoBase, WriteCreatesOnlyNewFilesAndReplacesTemporaryOnes) {
  std::string d = make_dir("w");
  FidoHeader header;
  header.date = "01 Jan 98  12:00:00";
  TextLines text = {"line\r", "\x01Via x\r"};
  ASSERT_TRUE(write_fido_msg(d + "1.msg", header, text));
  FidoHeaderBytes hb = encode_fido_header(header);
  std::string expected(reinterpret_cast<const char*>(hb.data()), hb.size());
  expected += std::string("line\r\x01Via x\r") + '\0';
  EXPECT_EQ(testing_support::slurp(d + "1.msg"), expected);

  // Never over an existing file, whatever the spelling.
  testing_support::spit(d + "2.MSG", "other");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(write_fido_msg(d + "2.msg", header, text));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing_support::slurp(d + "2.MSG"), "other");
  EXPECT_TRUE(logged("write_fido_msg: can`t create file: `" + d + "2.msg'"));

  // A "#" file is a leftover temporary: it is replaced.
  testing_support::spit(d + "3.#", "stale");
  ASSERT_TRUE(write_fido_msg(d + "3.#", header, text));
  EXPECT_EQ(testing_support::slurp(d + "3.#"), expected);
}

TEST_F(FidoBase, CreateTakesNumbersFromTheCacheUntilAnotherProgramTookOne) {
  std::string d = define_fido("net", "NET");
  FidoHeader header;
  header.date = "01 Jan 98  12:00:00";
  EXPECT_EQ(create_fido_msg("NET", header, {"a\r"}), 1);
  EXPECT_TRUE(logged("get_highwater: fetch max msg no directly (1)"));
  EXPECT_EQ(create_fido_msg("net", header, {"b\r"}), 2);
  EXPECT_TRUE(logged("get_highwater, got 2 from cache, check `" + d + "2.msg'"));
  EXPECT_TRUE(fs::exists(d + "1.msg"));
  EXPECT_TRUE(fs::exists(d + "2.msg"));

  // Another program adds 3.msg and 7.MSG: their numbers are stepped over.
  write_msg(d + "3.msg", MsgFile());
  write_msg(d + "7.MSG", MsgFile());
  EXPECT_EQ(create_fido_msg("NET", header, {"c\r"}), 4);
  EXPECT_EQ(create_fido_msg("NET", header, {"d\r"}), 5);
  EXPECT_EQ(create_fido_msg("NET", header, {"e\r"}), 6);
  EXPECT_EQ(create_fido_msg("NET", header, {"f\r"}), 8);
  EXPECT_FALSE(fs::exists(d + "7.msg"));

  // A long run of taken numbers is not probed one by one: the area is listed.
  for (int i = 9; i <= 9 + kHighwaterProbes; ++i) write_msg(d + std::to_string(i) + ".msg", MsgFile());
  EXPECT_EQ(create_fido_msg("NET", header, {"g\r"}), 10 + kHighwaterProbes);
  EXPECT_TRUE(logged("get_highwater, file got from cache exists, re-read"));

  EXPECT_EQ(create_fido_msg("NOAREA", header, {"e\r"}), 0);
  EXPECT_TRUE(logged("create_fido_msg: error getting path for fidoarea `NOAREA'"));
}

// Whatever takes the next number (a directory, a link to nowhere or to a
// directory, a twin in another spelling) is stepped over, never used or replaced,
// and a new file is never left half-written under its number.
TEST_F(FidoBase, CreateStepsOverEveryKindOfTakenName) {
  struct Case {
    const char* what;
    void (*make)(const std::string& path);
  } cases[] = {
      {"directory", [](const std::string& p) { fs::create_directory(p); }},
      {"dangling link", [](const std::string& p) { fs::create_symlink("nowhere", p); }},
      {"link to a directory", [](const std::string& p) { fs::create_directory_symlink(".", p); }},
      {"other spelling", [](const std::string& p) { testing_support::spit(p.substr(0, p.size() - 3) + "MsG", "x"); }},
  };
  FidoHeader header;
  header.date = "01 Jan 98  12:00:00";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string tag = "NET" + std::to_string(&c - cases);
    std::string d = define_fido(tag, tag);
    write_msg(d + "1.msg", MsgFile());
    EXPECT_EQ(create_fido_msg(tag, header, {"a\r"}), 2);  // lists once, caches 3
    c.make(d + "3.msg");
    EXPECT_EQ(create_fido_msg(tag, header, {"b\r"}), 4);
    EXPECT_EQ(testing_support::slurp(d + "4.msg").substr(kFidoHeaderSize), "b\r" + std::string(1, '\0'));
    for (const auto& e : fs::directory_iterator(d))  // no temporary file stays
      EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
  }
}

// The last number is taken: CreateMail fails with its line instead of writing a
// file that the next listing would ignore.
TEST_F(FidoBase, CreateFailsWhenNoNumberIsLeft) {
  std::string d = define_fido("net", "NET");
  write_msg(d + std::to_string(kMaxMessageNumber) + ".msg", MsgFile());
  FidoHeader header;
  header.date = "01 Jan 98  12:00:00";
  EXPECT_EQ(create_fido_msg("NET", header, {"a\r"}), 0);
  EXPECT_TRUE(logged("create_fido_msg: no free message number in `" + d + "'"));
  EXPECT_EQ(names_of(list_fido_files(d)), (std::vector<std::string>{std::to_string(kMaxMessageNumber) + ".msg"}));
}

TEST_F(FidoBase, MaxNumberIgnoresOtherNamesAndNeverOverflows) {
  std::string d = make_dir("m");
  EXPECT_EQ(get_max_msg(d, "msg"), 1);
  write_msg(d + "abc.msg", MsgFile());
  EXPECT_EQ(get_max_msg(d, "msg"), 1);
  write_msg(d + "41.MSG", MsgFile());
  write_msg(d + "7.msg", MsgFile());
  write_msg(d + "99.txt", MsgFile());
  EXPECT_EQ(get_max_msg(d, "msg"), 42);
  EXPECT_EQ(get_max_msg(d, "txt"), 100);
  // A number out of range is ignored (and logged), so one stray name cannot use
  // up the numbers of an area.
  write_msg(d + "99999999999999999999.msg", MsgFile());
  write_msg(d + "2147483647.msg", MsgFile());
  EXPECT_EQ(get_max_msg(d, "msg"), 42);
  EXPECT_TRUE(logged("fido area: message number out of range, file ignored: `" + d + "2147483647.msg'"));
  EXPECT_EQ(names_of(list_fido_files(d)), (std::vector<std::string>{"7.msg", "41.MSG"}));
  write_msg(d + "2147483646.msg", MsgFile());
  EXPECT_EQ(get_max_msg(d, "msg"), kMaxMessageNumber + 1);
}

TEST_F(FidoBase, RenumberClosesTheGapsAndLosesNothing) {
  std::string d = define_fido("net", "NET");
  for (const char* name : {"1.msg", "5.msg", "12.msg", "readme.msg"}) {
    MsgFile m;
    m.subject = name;
    write_msg(d + name, m);
  }
  renumber_fido_area("NET");
  EXPECT_TRUE(logged("Fido area: NET.  3 messages renumbered"));
  struct Expect {
    const char* name;
    const char* subject;
  } expect[] = {{"1.msg", "1.msg"}, {"2.msg", "5.msg"}, {"3.msg", "12.msg"},
                {"readme.msg", "readme.msg"}};
  for (const Expect& e : expect) {
    MsgFile m;
    ASSERT_TRUE(msg_files::decode(testing_support::slurp(d + e.name), m)) << e.name;
    EXPECT_EQ(m.subject, e.subject);
  }
  EXPECT_FALSE(fs::exists(d + "5.msg"));
  EXPECT_FALSE(fs::exists(d + "12.msg"));
}

// Two files of one number: one of them cannot take its new name and keeps its
// old one; nothing is replaced.
TEST_F(FidoBase, RenumberWithTwoFilesOfOneNumberReplacesNothing) {
  std::string d = define_fido("net", "NET");
  for (const char* name : {"05.msg", "5.msg", "9.msg", "0.msg", "1.msg"}) {
    MsgFile m;
    m.subject = name;
    write_msg(d + name, m);
  }
  renumber_fido_area("NET");
  std::vector<std::string> subjects;
  for (const auto& e : fs::directory_iterator(d)) {
    MsgFile m;
    ASSERT_TRUE(msg_files::decode(testing_support::slurp(e.path().string()), m));
    subjects.push_back(m.subject);
  }
  std::sort(subjects.begin(), subjects.end());
  EXPECT_EQ(subjects, (std::vector<std::string>{"0.msg", "05.msg", "1.msg", "5.msg", "9.msg"}));
}

TEST_F(FidoBase, RenumberPrintsItsProgressLineWhileChatIsOn) {
  std::string d = define_fido("net", "NET");
  write_msg(d + "4.msg", MsgFile());
  settings().chat = true;
  ::testing::internal::CaptureStdout();
  renumber_fido_area("net");
  std::string out = ::testing::internal::GetCapturedStdout();
  // Not a terminal: the progress dots are left out, the line is not.
  EXPECT_EQ(out, "Renumbering *.MSG base (NET)  done.\n");
  EXPECT_TRUE(fs::exists(d + "1.msg"));
}

}  // namespace
}  // namespace vorla::bases_testing
