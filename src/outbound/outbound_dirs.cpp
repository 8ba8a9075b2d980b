#include "outbound/outbound_dirs.h"

#include <algorithm>

#include "package/log.h"
#include "platform/fs.h"
#include "util/text.h"

namespace vorla::outbound {

bool ensure_directory(const std::string& dir) {
  if (platform::is_directory(dir)) return true;
  if (platform::make_directory(dir)) return true;
  // Made by a tosser or a second script in between: as good as ours.
  if (platform::is_directory(dir)) return true;
  debug_logf(0, "outbound: error making dir: `%s' (%s)\n", dir.c_str(),
             platform::last_error_text().c_str());
  return false;
}

void sort_names(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    std::string la = to_lower(a), lb = to_lower(b);
    return la != lb ? la < lb : a < b;
  });
}

}  // namespace vorla::outbound
