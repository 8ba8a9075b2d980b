// Macro expansion of configuration lines and call arguments.
#pragma once

#include <string>

namespace vorla {

// Expands every macro reference in text; the result holds at most 255 characters.
std::string expand_macros(const std::string& text);

}  // namespace vorla
