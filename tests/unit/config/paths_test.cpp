// The word splitter every parser uses, the directory check and the home-first rule
// for configured directories.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/paths.h"
#include "config_fixture.h"

namespace vorla {
namespace {

TEST(CutWord, SplitsAtTheFirstBlankAndTrimsTheRest) {
  struct Case {
    const char* text;
    const char* word;
    const char* rest;
  } cases[] = {
      {"abc", "abc", ""},
      {"abc  def  ", "abc", "def"},
      {"a\tb c\t", "a", "b c"},
      {"FIDOAREA\t \tpath TAG  echomail", "FIDOAREA", "path TAG  echomail"},
      // A text that starts with a blank yields an empty word.
      {" abc", "", "abc"},
      {"\tabc", "", "abc"},
      {"   ", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text, word = "untouched";
    EXPECT_TRUE(cut_word(text, word));
    EXPECT_EQ(word, c.word);
    EXPECT_EQ(text, c.rest);
  }
}

TEST(CutWord, EmptyTextLeavesTheWordAlone) {
  std::string text, word = "kept";
  EXPECT_FALSE(cut_word(text, word));
  EXPECT_EQ(word, "kept");
}

class CheckDirTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    std::filesystem::create_directories(home / "Sub/Deep");
    write("file.txt", "x");
  }
};

TEST_F(CheckDirTest, ValidDirectoriesComeBackNormalised) {
  const std::string h = home.path();
  struct Case {
    std::string given;
    std::string checked;
  } cases[] = {
      {"", ""},  // the current directory
      {h + "/Sub", h + "/Sub/"},
      {h + "/Sub/", h + "/Sub/"},
      // Backslashes are separators; one trailing separator is dropped before the test.
      {h + "\\Sub\\Deep\\", h + "/Sub/Deep/"},
      // The existing spelling is found without regard to case.
      {h + "/sub/DEEP", h + "/Sub/Deep/"},
      {"/", "/"},
      {".", ""},
      {"./", ""},
      {".\\", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    std::string path = c.given;
    EXPECT_TRUE(check_dir(path));
    EXPECT_EQ(path, c.checked);
  }
}

TEST_F(CheckDirTest, NonDirectoriesAreRefusedAndLeftUnchanged) {
  const std::string h = home.path();
  for (std::string given : {h + "/file.txt", h + "/missing", h + "/file.txt/", std::string("X:"),
                            h + "/Sub/Deep/nothing/"}) {
    SCOPED_TRACE(given);
    std::string path = given;
    EXPECT_FALSE(check_dir(path));
    EXPECT_EQ(path, given);
  }
}

TEST_F(CheckDirTest, CheckingNeverChangesTheCurrentDirectory) {
  auto before = std::filesystem::current_path();
  std::string path = home / "Sub";
  ASSERT_TRUE(check_dir(path));
  EXPECT_EQ(std::filesystem::current_path(), before);
}

TEST_F(CheckDirTest, HomeDirectoryIsTriedFirstThenTheArgumentAsGiven) {
  use_home();
  std::string out, tried;
  ASSERT_TRUE(resolve_home_dir("sub", out, tried));
  EXPECT_EQ(out, home.dir() + "Sub/");

  // An absolute argument does not exist below the home path; it is taken as given.
  testing_support::TempDir other;
  ASSERT_TRUE(resolve_home_dir(other.path(), out, tried));
  EXPECT_EQ(out, other.dir());

  // An empty argument is the home path itself.
  ASSERT_TRUE(resolve_home_dir("", out, tried));
  EXPECT_EQ(out, home.dir());

  out = "unchanged";
  EXPECT_FALSE(resolve_home_dir("nowhere", out, tried));
  EXPECT_EQ(out, "unchanged");
  EXPECT_EQ(tried, "nowhere");  // the last path tried is the argument alone
}

TEST_F(CheckDirTest, HomePartAndArgumentAreCutTo63CharactersOnTheFirstTry) {
  // A long argument is cut to 63 characters below the home path, so a directory
  // named by the first 63 characters is found there.
  std::string name(63, 'd');
  std::filesystem::create_directories(home / name);
  use_home();
  std::string out, tried;
  ASSERT_TRUE(resolve_home_dir(name + "tail", out, tried));
  EXPECT_EQ(out, home.dir() + name + "/");
}

}  // namespace
}  // namespace vorla
