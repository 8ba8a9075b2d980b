/*
 * Builds the one settings object at first call, shared by reference.
 */
#include "config/settings.h"

namespace vorla {

Settings& settings() {
  static Settings s;
  return s;
}

}  // namespace vorla
