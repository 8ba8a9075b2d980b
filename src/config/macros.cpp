#include "config/macros.h"

namespace vorla {

// Macros are not defined yet: text passes through unchanged.
std::string expand_macros(const std::string& text) { return text; }

}  // namespace vorla
