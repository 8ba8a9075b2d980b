#include "config/reader.h"

#include "package/log.h"

namespace vorla {

void read_config(const std::string& home, const std::string& name) {
  debug_logf(1, "config file `%s' not found, rely on defaults\n", name.c_str());
}

}  // namespace vorla
