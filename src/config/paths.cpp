/*
 * Takes words off configuration text and turns configured directory names into checked paths, with
 * resolve_home_dir passing up to two candidates through check_dir, which rewrites its argument
 * only on success.
 */
#include "config/paths.h"

#include "package/log.h"
#include "package/state.h"
#include "platform/fs.h"
#include "util/text.h"

namespace vorla {

bool cut_word(std::string& text, std::string& word) {
  if (text.empty()) return false;
  std::size_t end = 0;
  while (end < text.size() && !is_blank(text[end])) ++end;
  word = text.substr(0, end);
  text = trim_blanks(std::string_view(text).substr(end));
  return true;
}

bool check_dir(std::string& path) {
  if (path.empty()) return true;
  std::string p = platform::native_path(path);
  // The size test keeps a lone "/" whole; dropping its slash would leave an empty path.
  if (p.size() > 1 && p.back() == '/') p.pop_back();
  // There are no drive letters here: "X:" is an ordinary name and gets no separator.
  std::string resolved = platform::resolve(p);
  if (!platform::can_enter_directory(resolved)) return false;
  if (resolved.back() != '/') resolved += '/';
  // A result of "." becomes "./" above and "" here, the form that stands for the current
  // directory.
  if (resolved.rfind("./", 0) == 0) resolved.erase(0, 2);
  path = resolved;
  return true;
}

bool resolve_home_dir(const std::string& argument, std::string& out, std::string& last_tried,
                      const char* trace) {
  // With an empty argument the home path alone is tried first; failing that, the second candidate
  // is "", which check_dir accepts.
  std::string candidate = cut(state().home_path, 63) + cut(argument, 63);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt == 1) candidate = cut(argument, 127);
    last_tried = candidate;
    if (trace) debug_logf(4, "%s: try areapath: `%s'\n", trace, candidate.c_str());
    if (check_dir(candidate)) {
      out = candidate;
      return true;
    }
  }
  return false;
}

}  // namespace vorla
