// The squish error number: one process-wide number that every operation on a
// squish base sets (0 for no error) and that the area cursor and the dispatch read
// for their messages ("add_msg error: failed to add mail to squish area, errno %d").
#pragma once

#include <string>

namespace vorla::squish {

enum SquishError : int {
  kSqOk = 0,
  kSqNoMemory = 1,
  kSqdSeek = 4,
  kSqdRead = 5,
  kSqdWrite = 6,       // printed as "unknown error code: 6"
  kSqdBadId = 7,
  kSqdBadType = 8,
  kSqiSeek = 11,
  kSqiRead = 12,
  kSqiWrite = 13,
  kSqiBadOffset = 14,
  kSqiBadUmsgid = 15,
  kSqReadHeader = 17,
  kSqReadCtrl = 18,
  kSqReadText = 19,
  kSqMsgLocked = 23,
  kSqBaseLocked = 24,
  kSqEnd = 25,
};

int squish_error();
void set_squish_error(int number);

// The text of an error number, line end included: "no errors\n", "sqd: read
// error\n", ... and "unknown error code: %d\n" for the numbers without a text.
std::string squish_error_text(int number);
// Prints the text of the current error number on standard output.
void print_squish_error();

}  // namespace vorla::squish
