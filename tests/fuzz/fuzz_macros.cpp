// Feeds arbitrary text to expand_macros.
//
// Input: up to the first newline, a value given to the package-wide variable A and
// the environment variable B (so that values holding references, self-references
// and growth are reached); the rest is the text to expand. A few fixed names refer
// to themselves or grow, to keep the recursion guard and the bound busy.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "config/macros.h"
#include "package/globals.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("L", "%L%", 1);
  setenv("M", "%N%", 1);
  setenv("N", "%M%", 1);
  vorla::set_global_var("G", "g%G%");
  vorla::set_global_var("D", "%%PROGRAM%%%L%");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string text = input;
  std::size_t nl = input.find('\n');
  if (nl != std::string::npos) {
    std::string value = input.substr(0, nl);
    text = input.substr(nl + 1);
    vorla::set_global_var("A", value);
    // The environment holds C strings.
    setenv("B", value.substr(0, std::strlen(value.c_str())).c_str(), 1);
  } else {
    vorla::unset_global_var("A");
    unsetenv("B");
  }
  std::string out = vorla::expand_macros(text);
  if (out.size() > vorla::kMacroTextLimit) abort();
  // Text without a single percent sign has nothing to expand.
  if (text.find('%') == std::string::npos && out != text.substr(0, vorla::kMacroTextLimit))
    abort();
  return 0;
}
