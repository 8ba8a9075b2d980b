// The configuration file reader.
//
// A configuration file holds keyword lines and data blocks (a DATA line, data
// lines, #END#); "$include" lines read further files in place. The reader's state
// (inside a block or not, the block's type and tag, the nesting depth, the count of
// files opened, the location of the line being read) is process-wide and kept across
// included files, so a block may begin in one file and end in another.
#pragma once

#include <string>

namespace vorla {

// Reads one configuration file (home + name, then name as given) and its includes.
// A missing file (or a directory of that name) is logged at level 1 as "config file
// `%s' not found, rely on defaults\n" and defaults apply; every other error is fatal
// (FatalError, after its message was printed and logged). After 299 files in the
// life of the process the next one is refused with "Stack overflow".
void read_config(const std::string& home, const std::string& name);

// The comment rule: the line is cut at its first ';' that does not follow a
// backslash ("\;" stays in the text as it is).
std::string strip_comment(const std::string& line);

// Clears the reader's state, the file count included (tests; a process reads its
// configuration once).
void reset_config_reader();

// Where the reader is in the configuration: the state of a read in progress,
// owned by the package object.
struct ReaderState {
  bool in_block = false;
  bool data_seen = false;
  std::string block_type;  // 63 characters at most
  std::string block_tag;   // 19 characters at most
  int depth = 0;
  int files_opened = 0;
  std::string location;   // "%s -- line #%d," of the line being processed
  std::string last_line;  // the line being processed, for messages
};

ReaderState& reader_state();

}  // namespace vorla
