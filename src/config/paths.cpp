#include "config/paths.h"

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
  if (p.size() > 1 && p.back() == '/') p.pop_back();
  std::string resolved = platform::resolve(p);
  if (!platform::can_enter_directory(resolved)) return false;
  if (resolved.back() != '/') resolved += '/';
  if (resolved.rfind("./", 0) == 0) resolved.erase(0, 2);
  path = resolved;
  return true;
}

}  // namespace vorla
