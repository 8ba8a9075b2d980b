// A variable pool of a caller over a map, for the functions that read and write
// stems. Names are taken as given (the package upper-cases them itself).
#pragma once

#include <map>
#include <set>
#include <string>

#include "package/call.h"

namespace testing_support {

class MapPool : public vorla::VariablePool {
 public:
  std::map<std::string, std::string> vars;
  // Names refused as bad (RXSHV_BADN), besides any name with a blank in it.
  std::set<std::string> reject;

  // A missing variable is a new one (RXSHV_NEWV, result 1).
  int fetch(const std::string& name, std::string& value, int& flags) override {
    auto it = vars.find(name);
    if (it == vars.end()) {
      flags = 1;
      return 1;
    }
    flags = 0;
    value = it->second;
    return 0;
  }
  int set(const std::string& name, const std::string& value, int& flags) override {
    flags = name.find(' ') != std::string::npos || reject.count(name) ? vorla::kShvBadName : 0;
    if (!flags) vars[name] = value;
    return flags;
  }
  // No enumeration: the pool is at its end at once (RXSHV_LVAR).
  int next(std::string&, std::string&, int& flags) override {
    flags = 2;
    return 2;
  }
};

}  // namespace testing_support
