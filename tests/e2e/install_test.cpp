// cmake --install puts the library, the manual page, the reference and the examples
// where a Debian user looks for them, and a script finds the installed library
// without LD_LIBRARY_PATH: through Regina's add-on directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "e2e/harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Runs a shell command line; returns its exit status.
int shell(const std::string& command) {
  int rc = std::system(command.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string sh_quote(const std::string& s) { return "'" + s + "'"; }

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string log = tmp / "install.log";
    ASSERT_EQ(shell(sh_quote(VORLA_CMAKE_COMMAND) + " --install " + sh_quote(VORLA_BUILD_DIR) +
                    " --prefix " + sh_quote(prefix()) + " >" + sh_quote(log) + " 2>&1"),
              0)
        << read_file(log);
  }
  std::string prefix() const { return tmp / "prefix"; }
  std::string at(const std::string& relative) const { return prefix() + "/" + relative; }

  TempDir tmp;
};

TEST_F(Install, PutsEveryPartInItsPlace) {
  EXPECT_TRUE(fs::is_regular_file(at(VORLA_INSTALL_LIBDIR "/libvorla.so")));
  // The add-on directory holds a link that still resolves when the tree is moved.
  std::string link = at(VORLA_REGINA_ADDON_DIR "/libvorla.so");
  ASSERT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::path(fs::read_symlink(link)).is_relative());
  EXPECT_TRUE(fs::equivalent(link, at(VORLA_INSTALL_LIBDIR "/libvorla.so")));
  EXPECT_TRUE(fs::is_regular_file(at(VORLA_INSTALL_MANDIR "/man7/vorla.7")));
  for (const char* f : {"reference/README.md", "reference/language.md", "formats/msg.md",
                        "examples/vorlA.cfg", "examples/blocks.cfg", "examples/demo.rex",
                        "examples/process.rex", "examples/makemail.rex", "examples/pong.tpl"})
    EXPECT_TRUE(fs::is_regular_file(at(std::string(VORLA_INSTALL_DOCDIR "/") + f))) << f;
  EXPECT_TRUE(fs::is_directory(at(VORLA_INSTALL_DOCDIR "/examples/mail/netmail")));
}

TEST_F(Install, TheManualPageRenders) {
  if (shell("command -v man >/dev/null 2>&1") != 0) GTEST_SKIP() << "man is not installed";
  std::string out = tmp / "man.txt", err = tmp / "man.err";
  ASSERT_EQ(shell("MANWIDTH=80 man -l " + sh_quote(at(VORLA_INSTALL_MANDIR "/man7/vorla.7")) +
                  " >" + sh_quote(out) + " 2>" + sh_quote(err)),
            0)
      << read_file(err);
  std::string page = read_file(out);
  for (const char* text : {"VORLA(7)", "InitVorla", "SELECTION LANGUAGE", "REGINA_ADDON_DIR",
                           "/usr/share/doc/vorla/reference/"})
    EXPECT_NE(page.find(text), std::string::npos) << text << "\n" << page;
  EXPECT_EQ(read_file(err), "");
}

TEST_F(Install, TheInstalledDemoRunsWithoutLdLibraryPath) {
  TempDir work;
  fs::copy(at(VORLA_INSTALL_DOCDIR "/examples"), work.path(), fs::copy_options::recursive);
  RunOptions opt;
  opt.env["LD_LIBRARY_PATH"] = "";  // unset: only Regina's add-on directory leads there
  opt.env["REGINA_ADDON_DIR"] = at(VORLA_REGINA_ADDON_DIR);
  ASSERT_EQ(run_rexx(work, read_file(work / "makemail.rex"), opt).exit_code, 0);
  RunResult r = run_rexx(work, read_file(work / "demo.rex"), opt);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("NETMAIL holds 7 messages"), std::string::npos) << r.out << r.err;

  // Without either, regina does not find it (unless the package is installed into
  // the system too): so the run above went through the add-on directory.
  if (shell("ldconfig -p 2>/dev/null | grep -q 'libvorla\\.so '") == 0 ||
      fs::exists("/usr/" VORLA_REGINA_ADDON_DIR "/libvorla.so"))
    return;
  opt.env["REGINA_ADDON_DIR"] = tmp / "nowhere";
  r = run_rexx(work, read_file(work / "demo.rex"), opt);
  EXPECT_EQ(r.out.find("NETMAIL holds"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace e2e
