// The user reference in docs/reference/ is held to the code:
// - every registered function (src/package/function_list.h) has an entry, and no
//   entry names a function that does not exist;
// - an entry says "Not yet built" exactly when its entry point still lives in
//   src/package/pending.cpp;
// - every built function's entry has an example that calls it;
// - every example script runs over a fresh copy of the example tree (examples/,
//   with the sample mail of makemail.rex) and gives the output, log lines and error
//   text shown beside it.
//
// Example format in the pages: a ```rexx block, optionally followed by an
// ```output block (the exact standard output), a ```log block (lines that the log
// must hold, after their time stamps, in this order) and a ```stderr block (text
// that standard error must hold; the script must then end with exit code 1).
// A script without its own RxFuncAdd line runs after the lines that load the
// package and call InitVorla with the example configuration, and one that does not
// call DeInitVorla is followed by that call.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "e2e/harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const std::string kReference = VORLA_SOURCE_DIR "/docs/reference";

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> pages() {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(kReference))
    if (e.path().extension() == ".md") out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

// REXX name -> entry name, from the registration table.
std::map<std::string, std::string> registered() {
  std::map<std::string, std::string> names;
  std::regex row(R"(^VORLA_(?:FUNCTION|ALIAS)\((\w+),\s*(\w+)\))");
  std::istringstream in(slurp(VORLA_SOURCE_DIR "/src/package/function_list.h"));
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, row)) names[m[1]] = m[2];
  }
  names["InitVorla"] = "InitVorla";
  return names;
}

// Entry names whose handlers are still the placeholders of pending.cpp.
std::set<std::string> pending_entries() {
  std::set<std::string> out;
  std::regex handler(R"(^void fn_(\w+)\(Call&)");
  std::istringstream in(slurp(VORLA_SOURCE_DIR "/src/package/pending.cpp"));
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, handler)) out.insert(m[1]);
  }
  return out;
}

struct Entry {
  std::string page;
  std::vector<std::string> names;  // the function names of its heading
  std::string body;                // up to the next heading of level 1 or 2
};

// Function entries: headings "## `Name`" (aliases: "## `A` / `B`").
std::vector<Entry> entries() {
  std::vector<Entry> out;
  std::regex name("`(\\w+)`");
  for (const std::string& page : pages()) {
    std::istringstream in(slurp(page));
    Entry* cur = nullptr;
    for (std::string line; std::getline(in, line);) {
      bool heading = line.rfind("# ", 0) == 0 || line.rfind("## ", 0) == 0;
      if (heading) cur = nullptr;
      if (line.rfind("## `", 0) == 0) {
        Entry e;
        e.page = fs::path(page).filename().string();
        for (std::sregex_iterator it(line.begin(), line.end(), name), end; it != end; ++it)
          e.names.push_back((*it)[1]);
        out.push_back(e);
        cur = &out.back();
        continue;
      }
      if (cur) cur->body += line + "\n";
    }
  }
  return out;
}

TEST(Reference, EveryRegisteredFunctionHasOneEntryAndNoEntryIsUnknown) {
  std::map<std::string, std::string> names = registered();
  ASSERT_GT(names.size(), 1u) << "function_list.h not read";
  std::map<std::string, int> seen;
  for (const Entry& e : entries())
    for (const std::string& n : e.names) {
      ++seen[n];
      EXPECT_TRUE(names.count(n)) << e.page << ": `" << n << "' is no registered function";
    }
  for (const auto& [n, entry] : names) EXPECT_EQ(seen[n], 1) << "entries for `" << n << "'";
}

TEST(Reference, NotYetBuiltMarksExactlyThePendingFunctions) {
  std::map<std::string, std::string> names = registered();
  std::set<std::string> pending = pending_entries();
  // Every function may be built: the file itself must still be there to be read.
  ASSERT_FALSE(slurp(VORLA_SOURCE_DIR "/src/package/pending.cpp").empty()) << "pending.cpp not read";
  for (const Entry& e : entries())
    for (const std::string& n : e.names) {
      if (!names.count(n)) continue;
      bool marked = e.body.find("Not yet built") != std::string::npos;
      EXPECT_EQ(marked, pending.count(names[n]) > 0)
          << e.page << ": `" << n << "' " << (marked ? "is built" : "is not built yet");
    }
}

TEST(Reference, EveryBuiltFunctionHasAnExampleThatCallsIt) {
  std::map<std::string, std::string> names = registered();
  std::set<std::string> pending = pending_entries();
  for (const Entry& e : entries()) {
    std::string lower = e.body;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    for (const std::string& n : e.names) {
      if (!names.count(n) || pending.count(names[n])) continue;
      std::string call = n;
      std::transform(call.begin(), call.end(), call.begin(), ::tolower);
      std::size_t block = lower.find("```rexx");
      bool found = false;
      while (block != std::string::npos && !found) {
        std::size_t end = lower.find("```", block + 7);
        found = lower.substr(block, end - block).find(call) != std::string::npos;
        block = lower.find("```rexx", end + 3);
      }
      EXPECT_TRUE(found) << e.page << ": no example calls `" << n << "'";
    }
  }
}

TEST(Reference, TheManualPageListsEveryFunctionAndWhatIsNotBuilt) {
  std::map<std::string, std::string> names = registered();
  std::set<std::string> pending = pending_entries();
  std::string page = slurp(VORLA_SOURCE_DIR "/docs/man/vorla.7");
  std::set<std::string> words, unbuilt;
  std::regex word(R"(\b\w+\b)");
  for (std::sregex_iterator it(page.begin(), page.end(), word), end; it != end; ++it)
    words.insert(it->str());
  // The paragraph after ".B Not yet built": names up to the next request line.
  std::size_t at = page.find(".B Not yet built\n");
  ASSERT_NE(at, std::string::npos);
  std::istringstream rest(page.substr(at + 17));
  for (std::string line; std::getline(rest, line) && line.rfind(".", 0) != 0;)
    for (std::sregex_iterator it(line.begin(), line.end(), word), end; it != end; ++it)
      unbuilt.insert(it->str());
  for (const auto& [n, entry] : names) {
    EXPECT_TRUE(words.count(n)) << "vorla.7 does not name `" << n << "'";
    EXPECT_EQ(unbuilt.count(n) > 0, pending.count(entry) > 0)
        << "vorla.7, not yet built: `" << n << "'";
  }
}

// GitHub's anchor of a heading: small letters, blanks to "-", other punctuation gone.
std::string anchor_of(const std::string& heading) {
  std::string out;
  for (unsigned char c : heading) {
    if (std::isalnum(c) || c == '-' || c == '_') out += static_cast<char>(std::tolower(c));
    else if (c == ' ') out += '-';
  }
  return out;
}

TEST(Reference, LinksBetweenPagesLeadToAPageAndHeading) {
  std::regex link(R"(\]\(([\w.-]+\.md)(?:#([\w-]+))?\))");
  for (const std::string& page : pages()) {
    std::string text = slurp(page);
    for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
      std::string target = kReference + "/" + (*it)[1].str();
      ASSERT_TRUE(fs::exists(target)) << page << ": " << it->str();
      if (!(*it)[2].matched) continue;
      std::set<std::string> anchors;
      std::istringstream in(slurp(target));
      for (std::string line; std::getline(in, line);)
        if (line.rfind("#", 0) == 0) anchors.insert(anchor_of(line.substr(line.find(' ') + 1)));
      EXPECT_TRUE(anchors.count((*it)[2].str())) << page << ": " << it->str();
    }
  }
}

// ---- Examples -----------------------------------------------------------------

struct Example {
  std::string name;  // page and number of the example in it, for the test name
  int line = 0;      // where its block starts in the page
  std::string script;
  bool has_output = false;
  std::string output;
  std::vector<std::string> log;
  std::string err;
};

std::vector<Example> examples() {
  std::vector<Example> out;
  for (const std::string& page : pages()) {
    std::istringstream in(slurp(page));
    std::string stem = fs::path(page).stem().string();
    std::replace(stem.begin(), stem.end(), '-', '_');
    std::string kind, text;
    int line_no = 0, start = 0, number = 0;
    bool in_block = false;
    for (std::string line; std::getline(in, line);) {
      ++line_no;
      if (!in_block && line.rfind("```", 0) == 0) {
        in_block = true;
        kind = line.substr(3);
        text.clear();
        start = line_no;
        continue;
      }
      if (in_block && line == "```") {
        in_block = false;
        if (kind == "rexx") {
          Example e;
          e.name = stem + "_" + std::to_string(++number);
          e.line = start;
          e.script = text;
          out.push_back(e);
        } else if (!out.empty() && kind == "output") {
          out.back().has_output = true;
          out.back().output = text;
        } else if (!out.empty() && kind == "log") {
          std::istringstream lines(text);
          for (std::string l; std::getline(lines, l);) out.back().log.push_back(l);
        } else if (!out.empty() && kind == "stderr") {
          out.back().err = text;
        }
        continue;
      }
      if (in_block) text += line + "\n";
    }
  }
  return out;
}

void PrintTo(const Example& e, std::ostream* os) { *os << e.name; }

class ReferenceExample : public ::testing::TestWithParam<Example> {};

TEST_P(ReferenceExample, RunsAsShown) {
  const Example& ex = GetParam();
  TempDir dir;
  fs::copy(VORLA_SOURCE_DIR "/examples", dir.path(), fs::copy_options::recursive);
  RunResult made = run_rexx(dir, read_file(dir / "makemail.rex"));
  ASSERT_EQ(made.exit_code, 0) << made.err;

  bool own_start = ex.script.find("RxFuncAdd") != std::string::npos;
  std::string script =
      own_start ? ex.script : std::string(kLoad) + "call InitVorla 'vorlA.cfg'\nsay '--'\n" + ex.script;
  if (ex.script.find("DeInitVorla") == std::string::npos) script += "call DeInitVorla\n";
  RunResult r = run_rexx(dir, script);
  SCOPED_TRACE(ex.name + ", the example at line " + std::to_string(ex.line) + ":\n" + ex.script);

  if (ex.err.empty()) {
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(ex.err.substr(0, ex.err.size() - 1)), std::string::npos) << r.err;
  }
  if (ex.has_output) {
    std::string got;
    for (const std::string& l : own_start ? split_lines(r.out) : answers(r)) got += l + "\n";
    EXPECT_EQ(got, ex.output);
  }
  std::vector<std::string> log = log_texts(read_file(dir / "vorlA.log"));
  auto at = log.begin();
  for (const std::string& want : ex.log) {
    auto found = std::find(at, log.end(), want);
    EXPECT_NE(found, log.end()) << "log line (in this order): " << want << "\n"
                                << read_file(dir / "vorlA.log");
    if (found != log.end()) at = found + 1;
  }
}

std::string example_name(const ::testing::TestParamInfo<Example>& info) {
  std::string n = info.param.name;
  for (char& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Docs, ReferenceExample, ::testing::ValuesIn(examples()), example_name);

}  // namespace
}  // namespace e2e
