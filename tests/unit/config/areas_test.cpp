// Area definitions: path rules, options, duplicates, lookups, the timestamp list and
// the empty bases made for squish and JAM areas.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/areas.h"
#include "config_fixture.h"
#include "util/endian.h"

namespace vorla {
namespace {

namespace fs = std::filesystem;

// Backslashes become slashes anywhere in the word, but a dot is dropped only when it stands alone
// or is followed by a separator. So "../up" and ".hidden" keep their dots, while ".\mail\in"
// becomes "mail/in".
TEST(AreaPathWord, DotMeansTheCurrentDirectoryAndALeadingDotSlashGoes) {
  struct Case {
    const char* word;
    const char* path;
  } cases[] = {
      {".", ""},       {"./", ""},          {".\\", ""},        {"./mail", "mail"},
      {".\\mail\\in", "mail/in"},         {"../up", "../up"}, {"mail\\net", "mail/net"},
      {"/abs\\x", "/abs/x"},              {".hidden", ".hidden"},
  };
  for (const Case& c : cases) EXPECT_EQ(area_path_word(c.word), c.path) << c.word;
}

// Runs the def_* functions below a temporary home path and hands back their refusals as values, so
// a test can go on after a fatal error.
class AreaTest : public ConfigTest {
 protected:
  // The location is fixed as "here,", which is why the expected messages start with it. A refusal
  // is reported only through the returned outcome, so a caller that ignores the outcome will not
  // notice a failed definition.
  FatalOutcome define(void (*def)(const std::string&, const std::string&), const std::string& arg) {
    return run_expecting_fatal([&] { def(arg, "here,"); });
  }
  // Takes a path relative to the home directory. Missing parents are made as well, and a directory
  // that already exists is no error.
  void mkdir(const std::string& rel) { fs::create_directories(home / rel); }
};

TEST_F(AreaTest, SquishAndJamBaseNamesAreBelowTheHomePathUnlessAbsolute) {
  use_home();
  EXPECT_EQ(area_base_name("bases\\echo"), home.dir() + "bases/echo");
  EXPECT_EQ(area_base_name("/var/mail/echo"), "/var/mail/echo");
  // A leading backslash counts as absolute too, so the home path is not put in front of it.
  EXPECT_EQ(area_base_name("\\var\\mail\\echo"), "/var/mail/echo");
  // No drive letters here: "C:" is part of a relative name.
  EXPECT_EQ(area_base_name("C:\\squish\\net"), home.dir() + "C:/squish/net");
  // The limit of 63 characters applies to the name as given, before the home path is added: 70
  // letters are cut to 63 and the home part stays whole.
  EXPECT_EQ(area_base_name(std::string(70, 'n')), home.dir() + std::string(63, 'n'));
}

TEST_F(AreaTest, FidoAreaDirectoriesAreResolvedAndTagsUpperCased) {
  // The directory is made in mixed case and defined below in lower case, so the stored path shows
  // that the spelling on disk wins.
  mkdir("Mail/Net");
  use_home();
  ASSERT_FALSE(define(def_fido_area, "mail\\net netmail").fatal);
  ASSERT_FALSE(define(def_fido_area, ". HereArea").fatal);
  // An absolute directory is given here, and the tag of 30 letters is stored as 19 capitals.
  ASSERT_FALSE(define(def_fido_area, home.path() + " " + std::string(30, 'l')).fatal);
  ASSERT_EQ(areas().fido.size(), 3u);
  // Fido paths are stored with a closing slash, ready for a file name to be appended.
  EXPECT_EQ(areas().fido[0].path, home.dir() + "Mail/Net/");
  EXPECT_EQ(areas().fido[0].tag, "NETMAIL");
  EXPECT_EQ(areas().fido[1].path, home.dir());  // "." is the home path when one is set
  EXPECT_EQ(areas().fido[2].tag, std::string(19, 'L'));

  // Drops both the definitions and the home path, so the next area is again at index 0 and is
  // resolved without a home.
  clear();
  ASSERT_FALSE(define(def_fido_area, ". cwd").fatal);
  EXPECT_EQ(areas().fido[0].path, "");  // without one it is the current directory

  // The message quotes the word after its backslashes were turned into slashes, with no closing
  // slash added.
  FatalOutcome o = define(def_fido_area, "no\\such MISSING");
  ASSERT_TRUE(o.fatal);
  EXPECT_EQ(o.what, "here, path not found: `no/such'\n");
  // The printed form is a bell, the message and one more line end, so a message that already ends
  // its line is followed by an empty one.
  EXPECT_EQ(o.err, "\ahere, path not found: `no/such'\n\n");
  // With a single word there is a path but no tag, and the refusal quotes the whole argument.
  o = define(def_fido_area, ".");
  ASSERT_TRUE(o.fatal);
  EXPECT_EQ(o.what, "here, incorrect area tag : `.'");
}

// A lone "echomail" is the flag, but when more words follow, the first word is taken as the system
// tag, so "echomail extra" is refused for an undefined system. The second word is cut to eight
// characters before it is compared and reported: "notechomail" shows up as "notechom".
TEST_F(AreaTest, FidoSquishAndJamOptionsAreASystemBlockAndOrEchomail) {
  use_home();
  std::string sys = system_block();
  struct Case {
    std::string options;
    std::string system;
    bool echomail;
    std::string error;  // "" when accepted
  } cases[] = {
      {"", "", false, ""},
      {"ECHOMAIL", "", true, ""},
      {sys, sys, false, ""},
      {sys + " echomail", sys, true, ""},
      {sys + " EchoMailPlus", sys, true, ""},  // eight characters are looked at
      {sys + " echomail ignored words", sys, true, ""},
      {sys + " netmail", "", false, "here, unknown argument : `netmail'"},
      {sys + " notechomail", "", false, "here, unknown argument : `notechom'"},
      {"NOSYS", "", false, "here, data system block undefined : `NOSYS'"},
      {"echomail extra", "", false, "here, data system block undefined : `echomail'"},
  };
  // Numbers the cases so that each has its own tag and base, T1 with base1, then T2 with base2.
  // Reusing a tag would bring in the duplicate check.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    std::string tag = "T" + std::to_string(++n);
    mkdir("base" + std::to_string(n));  // a directory for the fido area
    // The three kinds can share one tag because duplicates are looked for within a kind. They must
    // accept the same options and refuse the others with the same text.
    for (auto def : {def_fido_area, def_squish_area, def_jam_area}) {
      FatalOutcome o = define(def, "base" + std::to_string(n) + " " + tag + " " + c.options);
      if (!c.error.empty()) {
        ASSERT_TRUE(o.fatal);
        EXPECT_EQ(o.what, c.error);
        continue;
      }
      ASSERT_FALSE(o.fatal) << o.what;
    }
    // A refused case has registered nothing to look up.
    if (!c.error.empty()) continue;
    for (int kind : {kFidoArea, kSquishArea, kJamArea}) {
      const MsgAreaDef* a = find_msg_area(kind, tag);
      ASSERT_NE(a, nullptr) << kind;
      EXPECT_EQ(a->system, c.system);
      EXPECT_EQ(a->echomail, c.echomail);
    }
  }
}

TEST_F(AreaTest, BinkOptionsTakeBlocksAndFlagsInAnyOrder) {
  mkdir("out");
  use_home();
  std::string sys = system_block();
  std::string pwd = fresh_tag("PWD");
  // The password block has to exist before the area line is read, because the option word is
  // recognised as the tag of a defined block.
  define_block("PASSWORDADDRESS", pwd, "secret 2:5020/2");
  // "brakeoutbound" is given twice in this accepted line. The other options may appear once, as
  // the refused lines further down show.
  ASSERT_FALSE(
      define(def_bink_area, "out OUT1 brakeoutbound " + pwd + " MultiDomain " + sys +
                                " NOMAINZONE BrakeOutbound").fatal);
  // The tag was defined as OUT1 and is found in lower case.
  const BinkAreaDef* b = find_bink_area("out1");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->path, home.dir() + "out/");
  EXPECT_EQ(b->system, sys);
  EXPECT_EQ(b->password, pwd);
  EXPECT_TRUE(b->no_main_zone);
  EXPECT_TRUE(b->multi_domain);
  EXPECT_TRUE(b->brake_outbound);

  // Three lines give one option a second time, in the same or another spelling, and the last holds
  // a word that is neither a flag nor a known block.
  for (std::string bad : std::vector<std::string>{"NoMainZone nomainzone", "MultiDomain MULTIDOMAIN", sys + " " + sys,
                          "crash"}) {
    SCOPED_TRACE(bad);
    FatalOutcome o = define(def_bink_area, "out OUT2 " + bad);
    ASSERT_TRUE(o.fatal);
    // The message names the word that could not be placed, here the last one. For "NoMainZone
    // nomainzone" the blank is at 10, so the text from 11 is taken. For "crash" rfind gives npos,
    // which plus one wraps to 0, so the whole word is taken.
    std::string last = bad.substr(bad.rfind(' ') + 1);
    EXPECT_EQ(o.what, "here, data not found or syntax error: `" + last + "'");
  }
}

TEST_F(AreaTest, PktOptionsFillTheirSlotsInTheirOrder) {
  mkdir("in");
  use_home();
  std::string sys = system_block();
  std::string pwd = fresh_tag("PWD"), len = fresh_tag("LEN");
  define_block("PASSWORDADDRESS", pwd, "secret 2:5020/2");
  define_block("PKTLENGTH", len, "100k 2:5020/*");
  // The words stand in a different order from the fields checked below. A block tag goes to the
  // slot of its block's type, not to a slot chosen by position.
  ASSERT_FALSE(define(def_pkt_area, "in PKT1 t-box " + len + " Echomail " + pwd + " " + sys).fatal);
  const PktAreaDef* p = find_pkt_area("PKT1");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->system, sys);
  EXPECT_EQ(p->password, pwd);
  EXPECT_EQ(p->pkt_length, len);
  EXPECT_TRUE(p->echomail);
  EXPECT_EQ(p->box_kind, kTBox);
  ASSERT_FALSE(define(def_pkt_area, "in PKT2 B-BOX").fatal);
  EXPECT_EQ(find_pkt_area("pkt2")->box_kind, kBBox);

  // Both box words fill the same slot, so "b-box t-box" is refused just like a word given twice.
  for (std::string bad : std::vector<std::string>{"b-box t-box", "echomail echomail", len + " " + len, "other"}) {
    SCOPED_TRACE(bad);
    FatalOutcome o = define(def_pkt_area, "in PKT3 " + bad);
    ASSERT_TRUE(o.fatal);
    EXPECT_EQ(o.what, "here, data not found or syntax error: `" + bad.substr(bad.rfind(' ') + 1) + "'");
  }
}

TEST_F(AreaTest, TextAreasSplitTheDirectoryFromTheFileName) {
  mkdir("Logs");
  use_home();
  // Only the directory has to exist; the text file itself is never made here. Words after the tag
  // are ignored.
  ASSERT_FALSE(define(def_text_area, "logs\\out.txt TXT extra words").fatal);
  ASSERT_FALSE(define(def_text_area, "plain.txt TXT2").fatal);
  // The directory part is resolved to its spelling on disk, Logs, and the file name is appended as
  // typed.
  EXPECT_EQ(find_text_area("txt")->path, home.dir() + "Logs/out.txt");
  EXPECT_EQ(find_text_area("txt2")->path, home.dir() + "plain.txt");
  EXPECT_TRUE(timestamp_list().empty());

  // A closing separator leaves no file name after the split, so the line is refused although the
  // directory exists.
  FatalOutcome o = define(def_text_area, "logs\\ TXT3");
  ASSERT_TRUE(o.fatal);
  EXPECT_EQ(o.what, "here, incorrect filename `logs/'\n");
  // Here the split gives a file name, but its directory is missing, and the message quotes the
  // directory part with its slash.
  o = define(def_text_area, "nodir/x.txt TXT3");
  ASSERT_TRUE(o.fatal);
  EXPECT_EQ(o.what, "here, path not found: `nodir/'\n");
}

TEST_F(AreaTest, DuplicatesAreRefusedWithinAKindOnly) {
  mkdir("d");
  use_home();
  struct Case {
    void (*def)(const std::string&, const std::string&);
    const char* kind_text;
  } cases[] = {
      {def_fido_area, "fido"}, {def_squish_area, "squish"}, {def_bink_area, "bink"},
      {def_text_area, "text"}, {def_pkt_area, "PKT"},       {def_jam_area, "JAM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind_text);
    // A text area needs a file name inside the directory. For squish and JAM the same "d" is a
    // base name beside the directory, not the directory itself.
    const char* path = c.def == def_text_area ? "d/t.txt" : "d";
    ASSERT_FALSE(define(c.def, std::string(path) + " Same").fatal);
    // The repeated tag differs in case and is still a duplicate, and the message shows it in
    // capitals.
    FatalOutcome o = define(c.def, std::string(path) + " same");
    ASSERT_TRUE(o.fatal);
    EXPECT_EQ(o.what, std::string("here, ") + c.kind_text + " area already defined: `SAME'\n");
    EXPECT_EQ(o.err, "\a" + o.what + "\n");
  }
  // One tag in every kind: the lookups search fido, bink, pkt, squish, JAM, text.
  EXPECT_EQ(get_area_kind("same"), kFidoArea);
  std::string path;
  ASSERT_TRUE(get_area_path("SAME", path));
  // The closing slash shows that a directory kind answered; the squish and JAM areas with this tag
  // have a path ending in plain "d".
  EXPECT_EQ(path, home.dir() + "d/");
}

// Each shared tag is given to two kinds that are neighbours in the search order: bink before pkt,
// pkt before squish, squish before JAM, JAM before text. The outcomes of these definitions are not
// checked one by one; a refused one would show in the lookups.
TEST_F(AreaTest, LookupsFollowTheSearchOrderOfKinds) {
  mkdir("d");
  use_home();
  std::string sys = system_block();
  define(def_text_area, "d/t.txt ONLYTEXT");
  define(def_jam_area, "jam JAMTXT " + sys);
  define(def_text_area, "d/u.txt JAMTXT");
  define(def_squish_area, "sq SQJAM");
  define(def_jam_area, "jam2 SQJAM");
  define(def_pkt_area, "d PKTSQ " + sys);
  define(def_squish_area, "sq2 PKTSQ");
  define(def_bink_area, "d BINKPKT");
  define(def_pkt_area, "d BINKPKT");
  EXPECT_EQ(get_area_kind("onlytext"), kTextArea);
  EXPECT_EQ(get_area_kind("jamtxt"), kJamArea);
  EXPECT_EQ(get_area_kind("sqjam"), kSquishArea);
  EXPECT_EQ(get_area_kind("pktsq"), kPktArea);
  EXPECT_EQ(get_area_kind("binkpkt"), kBinkArea);
  EXPECT_EQ(get_area_kind("nothing"), -1);

  std::string system = "untouched", path = "untouched";
  EXPECT_FALSE(get_area_system("ONLYTEXT", system));  // text areas have no system
  // A failed lookup leaves the caller's string as it was.
  EXPECT_EQ(system, "untouched");
  EXPECT_TRUE(get_area_system("jamtxt", system));
  EXPECT_EQ(system, sys);
  // The squish area with this tag has no system, so getting one back proves that the pkt area was
  // found.
  EXPECT_TRUE(get_area_system("PKTSQ", system));
  EXPECT_EQ(system, sys);
  EXPECT_TRUE(get_area_path("onlytext", path));
  EXPECT_EQ(path, home.dir() + "d/t.txt");
  EXPECT_TRUE(get_area_path("sqjam", path));
  // The path is that of the squish base "sq", not of the JAM base "jam2", and it has no extension.
  EXPECT_EQ(path, home.dir() + "sq");
  EXPECT_FALSE(get_area_path("nothing", path));

  // One timestamp entry per fido, squish and JAM definition, in definition order.
  std::vector<std::string> tags;
  for (const auto& e : timestamp_list()) {
    tags.push_back(e.tag);
    EXPECT_EQ(e.timestamp, 0u);
  }
  // SQJAM is listed twice, once for squish and once for JAM, since entries are not merged by tag.
  // The bink, pkt and text definitions add none, so ONLYTEXT and BINKPKT are absent.
  EXPECT_EQ(tags, (std::vector<std::string>{"JAMTXT", "SQJAM", "SQJAM", "PKTSQ"}));
}

TEST_F(AreaTest, NewSquishBaseIsAnEmptyIndexAndA256ByteHeader) {
  use_home();
  ASSERT_FALSE(define(def_squish_area, "Echo ECHO").fatal);
  // The files take the base name in the case it was defined with.
  EXPECT_EQ(testing_support::slurp(home / "Echo.sqi"), "");
  std::string sqd = testing_support::slurp(home / "Echo.sqd");
  ASSERT_EQ(sqd.size(), 256u);
  // Starts from zeros, so the comparison also proves that every byte not set below is zero.
  std::vector<std::uint8_t> expected(256, 0);
  // Numbers are stored low byte first: 0x00 then 0x01 is 0 + 1 * 256.
  expected[0] = 0x00, expected[1] = 0x01;  // header length 256
  expected[20] = 1;                        // next UMSGID
  expected[120] = 0x00, expected[121] = 0x01;  // end of data 256
  expected[130] = 28;                      // frame header size
  EXPECT_EQ(std::vector<std::uint8_t>(sqd.begin(), sqd.end()), expected);
}

TEST_F(AreaTest, NewJamBaseHasA1024ByteHeaderDatedNow) {
  use_home();
  // Creating a base does not create its directory, so it has to be there before the definition.
  fs::create_directory(home / "Jam");
  // The creation time cannot be known exactly, so clock readings before and after the definition
  // give its bounds.
  std::uint32_t before = static_cast<std::uint32_t>(std::time(nullptr));
  ASSERT_FALSE(define(def_jam_area, "Jam\\Base JAMBASE").fatal);
  std::uint32_t after = static_cast<std::uint32_t>(std::time(nullptr));
  EXPECT_EQ(testing_support::slurp(home / "Jam/Base.jdt"), "");
  EXPECT_EQ(testing_support::slurp(home / "Jam/Base.jdx"), "");
  EXPECT_TRUE(fs::exists(home / "Jam/Base.jlr"));
  std::string jhr = testing_support::slurp(home / "Jam/Base.jhr");
  ASSERT_EQ(jhr.size(), 1024u);
  std::vector<std::uint8_t> bytes(jhr.begin(), jhr.end());
  // The time is read back from offset 4 and then encoded into the expected header, so that all
  // 1024 bytes can be compared at once.
  std::uint32_t created = DecodeFixed32(&bytes[4]);
  EXPECT_GE(created, before);
  EXPECT_LE(created, after);
  std::vector<std::uint8_t> expected(1024, 0);
  expected[0] = 'J', expected[1] = 'A', expected[2] = 'M';
  EncodeFixed32(&expected[4], created);
  expected[16] = expected[17] = expected[18] = expected[19] = 0xFF;
  expected[20] = 1;
  EXPECT_EQ(bytes, expected);
}

// A base is created when none of its files exist and used when they all do. Anything between is
// refused, so that a damaged base is not filled up with empty files.
TEST_F(AreaTest, SquishOrJamBaseWithSomeFilesMissingIsFatalNamingTheFirst) {
  use_home();
  struct Case {
    void (*def)(const std::string&, const std::string&);
    // These are written before the definition. Some are in capitals, which shows that the search
    // for existing files ignores case.
    std::vector<const char*> present;
    const char* missing;
    const char* kind_text;
  } cases[] = {
      {def_squish_area, {"b1.sqd"}, "b1.sqi", "squish"},
      {def_squish_area, {"b2.SQI"}, "b2.sqd", "squish"},
      {def_jam_area, {"b3.jdt"}, "b3.jhr", "JAM"},
      {def_jam_area, {"b4.jhr", "b4.jdx"}, "b4.jdt", "JAM"},
      {def_jam_area, {"B5.JHR", "b5.jdt"}, "b5.jdx", "JAM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    for (const char* f : c.present) write(f, "keep");
    // The two characters before the extension serve as base name and tag: "b1.sqi" gives the
    // argument "b1 b1".
    std::string base = std::string(c.missing).substr(0, 2);
    FatalOutcome o = define(c.def, base + " " + base);
    ASSERT_TRUE(o.fatal);
    EXPECT_EQ(o.what, std::string(c.kind_text) + " area file not found:`" + home.dir() + c.missing + "'\n");
    // Neither the missing file is created nor the present ones changed.
    EXPECT_FALSE(fs::exists(home / c.missing));
    for (const char* f : c.present) EXPECT_EQ(testing_support::slurp(home / f), "keep");
  }
  // A complete base, in any spelling, is left as it is.
  write("FULL.SQD", "data");
  write("full.sqi", "index");
  ASSERT_FALSE(define(def_squish_area, "full FULL").fatal);
  EXPECT_EQ(testing_support::slurp(home / "FULL.SQD"), "data");
  // Had the search missed the capitals, a second data file would now stand beside FULL.SQD.
  EXPECT_FALSE(fs::exists(home / "full.sqd"));
}

TEST_F(AreaTest, ARefusedDefinitionCreatesNoBase) {
  use_home();
  // The unknown system is found before any file is made; otherwise an empty base would stay behind
  // with no area using it.
  ASSERT_TRUE(define(def_squish_area, "refused TAG NOSUCHSYSTEM").fatal);
  ASSERT_FALSE(define(def_jam_area, "dup DUP").fatal);
  // The base name is new and only the tag is taken, so the missing dup2.jhr shows that the
  // duplicate check also comes before the creation.
  ASSERT_TRUE(define(def_jam_area, "dup2 DUP").fatal);
  EXPECT_FALSE(fs::exists(home / "refused.sqd"));
  EXPECT_FALSE(fs::exists(home / "dup2.jhr"));
}

TEST_F(AreaTest, BaseCreationFailuresAreFatal) {
  use_home();
  // No directory "no" exists below the home path, so the files cannot be opened for writing.
  FatalOutcome o = define(def_squish_area, "no/dir/base NODIR");
  ASSERT_TRUE(o.fatal);
  EXPECT_EQ(o.what, "create_new_sqbase: error creating " + home.dir() + "no/dir/base.sqi");
  // Two texts are printed: first the line with the system's reason, then the bell and the fatal
  // message.
  EXPECT_EQ(o.err, "vorlA: can't create `" + home.dir() +
                       "no/dir/base.sqi': No such file or directory\n\a" + o.what + "\n");
  o = define(def_jam_area, "no/dir/base NODIR");
  ASSERT_TRUE(o.fatal);
  EXPECT_EQ(o.what, "create_new_jambase: error creating " + home.dir() + "no/dir/base.jdt");
}

}  // namespace
}  // namespace vorla
