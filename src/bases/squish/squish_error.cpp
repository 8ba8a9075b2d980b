/*
 * Keeps one error number for the whole process, turns numbers into text and prints the current one
 * to standard output. A number stays until the next set_squish_error, so an operation has to clear
 * it at its start for a later check to mean anything.
 */
#include "bases/squish/squish_error.h"

#include <cstdio>

#include "util/text.h"

namespace vorla::squish {

namespace {
int g_error = 0;
}

int squish_error() { return g_error; }
void set_squish_error(int number) { g_error = number; }

// The texts end in a newline, so log formats that append one need no "\n" of their own. A number
// without a case is shown as it is: 6 gives "unknown error code: 6".
std::string squish_error_text(int number) {
  switch (number) {
    case 0: return "no errors\n";
    case 1: return "general memory allocation failure\n";
    case 2: return "sqd: invalid _sqbase header\n";
    case 3: return "sqd: open error\n";
    case 4: return "sqd: seek error\n";
    case 5: return "sqd: read error\n";
    case 7: return "sqd: invalid SQHDR id read\n";
    case 8: return "sqd: invalid frame type read\n";
    case 9: return "sqd: wrong number of messages read\n";
    case 10: return "sqi: open error\n";
    case 11: return "sqi: seek error\n";
    case 12: return "sqi: read error\n";
    case 13: return "sqi: write error\n";
    case 14: return "sqi: invalid offset value read\n";
    case 15: return "sqi: invalid umsgid value read\n";
    case 16: return "sqi: wrong number of messages read\n";
    case 24: return "squish base locked by another process\n";
    default: return strfmt("unknown error code: %d\n", number);
  }
}

void print_squish_error() {
  std::fputs(squish_error_text(g_error).c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace vorla::squish
