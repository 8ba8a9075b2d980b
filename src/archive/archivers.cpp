// The archiver list: lookup by name, program lookup, the checks of a command at
// first use and the substitution of "%a" and "%f".
#include "archive/archivers.h"

#include "package/log.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "util/text.h"

namespace vorla {

// The scan runs in list order, so of two sections with the same name the earlier one wins. The
// pointer refers into the archivers() vector, and an append to that vector may invalidate it.
const ArchiverDef* find_archiver(std::string_view name) {
  for (const ArchiverDef& a : archivers())
    if (iequals(a.name, name)) return &a;
  return nullptr;
}

std::string find_program(std::string_view program) {
  if (program.empty()) return std::string();
  if (program.find_first_of("/\\") == std::string_view::npos)
    return platform::find_on_path(program);
  std::string path = platform::resolve(program);
  return platform::is_executable_file(path) ? path : std::string();
}

std::int64_t ident_position(std::int32_t offset, std::uint64_t size) {
  if (offset >= 0) return offset;
  // The size goes to a signed type first, so an offset reaching before the start comes out
  // negative instead of wrapping. With size 100, offset -2 gives 99, the last byte counted from 0;
  // with size 1, offset -5 gives -3.
  return static_cast<std::int64_t>(size) + offset + 1;
}

bool check_command(const ArchiverDef& def, bool add, std::string& program, int level) {
  const ArchiverCommand& c = add ? def.add : def.extract;
  const char* which = add ? "Add" : "Extract";
  // This test must come first, because words[0] is read below and does not exist for an undefined
  // command.
  if (!c.defined()) {
    debug_logf(level, "%s no `%s' defined for `%s'\n", c.location.c_str(), which,
               def.name.c_str());
    return false;
  }
  if (c.text.find("%a") == std::string::npos || c.text.find("%f") == std::string::npos) {
    debug_logf(level, "%s %%a or %%f missing for `%s'\n", c.location.c_str(), which);
    return false;
  }
  // program is overwritten even when the lookup fails and is then empty; the two earlier failures
  // leave it untouched.
  program = find_program(c.words[0]);
  if (program.empty()) {
    debug_logf(level, "%s archiver not found in curdir or PATH: `%s'\n", c.location.c_str(),
               c.words[0].c_str());
    return false;
  }
  return true;
}

namespace {

// The first word of words holding token, and where in it; false when none does.
bool locate(const std::vector<std::string>& words, const char* token, std::size_t& word,
            std::size_t& pos) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::size_t p = words[i].find(token);
    if (p != std::string::npos) {
      word = i;
      pos = p;
      return true;
    }
  }
  // word and pos keep their old values here, so the caller must go by the result and not by the
  // positions.
  return false;
}

}  // namespace

std::vector<std::string> build_command(const ArchiverCommand& command, const std::string& program,
                                       const std::string& archive,
                                       const std::vector<std::string>& files) {
  std::vector<std::string> words = command.words;
  std::size_t aw = 0, ap = 0, fw = 0, fp = 0;
  // Both tokens are located before anything is substituted, so a "%f" inside the archive name
  // cannot be taken for the template's.
  bool has_a = locate(words, "%a", aw, ap);
  bool has_f = locate(words, "%f", fw, fp);
  std::string joined;
  for (const std::string& f : files) joined += (joined.empty() ? "" : " ") + f;
  std::vector<std::string> out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string w = words[i];
    // With no files this word vanishes instead of becoming an empty argument.
    if (has_f && i == fw && w == "%f") {
      out.insert(out.end(), files.begin(), files.end());
      continue;
    }
    // Replace from the back so that the other position in the same word holds.
    bool both = has_a && has_f && i == aw && i == fw;
    auto put_a = [&] { w.replace(ap, 2, archive); };
    auto put_f = [&] { w.replace(fp, 2, joined); };
    if (both) {
      // In "%a,%f" ap is 0 and fp is 3: putting the archive in first would shift "%f" away from 3,
      // so the files go in first.
      if (ap > fp) {
        put_a();
        put_f();
      } else {
        put_f();
        put_a();
      }
    } else if (has_a && i == aw) {
      put_a();
    } else if (has_f && i == fw) {
      put_f();
    }
    out.push_back(std::move(w));
  }
  // Without words, or with "%f" as the only word and no files, there is no out[0] to set.
  if (!out.empty()) out[0] = program;
  return out;
}

// Nothing is quoted, so a word holding a blank looks like two words in the result.
std::string command_text(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

}  // namespace vorla
