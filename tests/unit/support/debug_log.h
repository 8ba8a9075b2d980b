// Reading back the diagnostic log vorlA.log that a test has the package write.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/log.h"
#include "support/temp_dir.h"

namespace testing_support {

// The texts of a log file's contents: the lines after its header line, each without
// its "HH:MM:SS  " time of day. A last line without its newline counts too.
inline std::vector<std::string> log_texts_of(const std::string& all) {
  std::vector<std::string> out;
  std::size_t pos = all.find('\n') + 1;  // the header line
  while (pos < all.size()) {
    std::size_t end = all.find('\n', pos);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(pos, end - pos);
    out.push_back(line.size() >= 10 ? line.substr(10) : line);
    pos = end + 1;
  }
  return out;
}

// The texts logged so far into vorlA.log of dir (a path with its trailing '/'). The
// log is closed to be read whole and opened again at the level it had: it goes on.
inline std::vector<std::string> reread_debug_log(const std::string& dir) {
  vorla::debug_log_state().close();
  std::vector<std::string> out = log_texts_of(slurp(dir + "vorlA.log"));
  int level = vorla::debug_log_state().level;
  EXPECT_TRUE(vorla::debug_log_state().open(dir, "vorlA.log"));
  vorla::debug_log_state().level = level;
  return out;
}

}  // namespace testing_support
