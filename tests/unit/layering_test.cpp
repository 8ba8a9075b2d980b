// The layers of the source tree run one way: the foundation (util) includes
// nothing above it, the platform layer only itself and the foundation, the
// message layer reaches the bases only through their interface headers, and only
// the package knows the calling convention of the exported functions.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Include {
  std::string file;  // relative to src/
  std::string target;
};

std::vector<Include> includes_of(const std::string& folder) {
  std::vector<Include> out;
  const fs::path src = fs::path(VORLA_SOURCE_DIR) / "src";
  const std::regex line(R"re(^\s*#\s*include\s*"([^"]+)")re");
  for (const auto& e : fs::recursive_directory_iterator(src / folder)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path());
    std::string text;
    while (std::getline(in, text)) {
      std::smatch m;
      if (std::regex_search(text, m, line))
        out.push_back({fs::relative(e.path(), src).string(), m[1]});
    }
  }
  return out;
}

std::string folder_of(const std::string& target) { return target.substr(0, target.find('/')); }

TEST(Layering, IncludesRunOneWay) {
  struct Rule {
    const char* folder;
    std::set<std::string> allowed_folders;
    std::set<std::string> allowed_headers;  // single headers allowed beyond the folders
  } rules[] = {
      {"util", {"util"}, {}},
      {"platform", {"platform", "util"}, {}},
      {"message",
       {"message", "util", "platform", "config", "address", "package", "files"},
       {"bases/dispatch.h", "bases/base_table.h", "bases/message_base.h"}},
  };
  for (const Rule& r : rules) {
    const std::vector<Include> found = includes_of(r.folder);
    ASSERT_FALSE(found.empty()) << r.folder;
    for (const Include& i : found) {
      const bool ok = r.allowed_folders.count(folder_of(i.target)) ||
                      r.allowed_headers.count(i.target);
      EXPECT_TRUE(ok) << i.file << " includes " << i.target;
    }
  }
}

// The lifecycle (InitVorla, the clean-up, the abort) is the top of the package:
// nothing below it calls back into it.
TEST(Layering, NothingBelowThePackageCallsTheLifecycle) {
  for (const char* folder : {"util", "platform", "config", "address", "select", "message", "bases"})
    for (const Include& i : includes_of(folder))
      EXPECT_NE(i.target, "package/lifecycle.h") << i.file;
}

// The calling convention belongs to the package: the handlers in
// package/functions/ prepare the arguments and call typed functions of the
// subsystems, which know nothing of calls, their arguments or the caller's stems.
TEST(Layering, OnlyThePackageKnowsTheCallingConvention) {
  const fs::path src = fs::path(VORLA_SOURCE_DIR) / "src";
  const std::regex handler(R"re(^\s*void\s+fn_\w+\s*\(\s*Call\s*&)re");
  std::size_t folders = 0;
  for (const auto& top : fs::directory_iterator(src)) {
    if (!top.is_directory() || top.path().filename() == "package") continue;
    ++folders;
    for (const Include& i : includes_of(top.path().filename().string()))
      EXPECT_TRUE(i.target != "package/call.h" && i.target != "package/handlers.h")
          << i.file << " includes " << i.target;
    for (const auto& e : fs::recursive_directory_iterator(top.path())) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path());
      std::string text;
      while (std::getline(in, text))
        EXPECT_FALSE(std::regex_search(text, handler))
            << fs::relative(e.path(), src).string() << " defines a handler: " << text;
    }
  }
  EXPECT_GT(folders, 0u);
}

}  // namespace
