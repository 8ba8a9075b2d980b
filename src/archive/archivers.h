// The archivers of the archiver configuration (compress.cfg): one ArchiverDef per
// "Archiver ... End Archiver" section, in file order, kept by the package object
// from InitVorla to the end. Read by the COMPRESSFILE keyword; used by the
// ADDRESSPACKER parser (names), Unpack (signatures, Extract) and PackPkt (Add).
//
// A compress.cfg is often written for other systems (its Add line may name a DOS
// program or read "--- not supported ---"). Reading it therefore only checks the
// syntax (every fault there is fatal); whether an Add or Extract command can run
// (program found, "%a" and "%f" present) is logged at level 1 while reading and
// checked again, with the same texts at level 0, when that command is first used
// (check_command): failing it fails that one use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorla {

// An Add or Extract line. The program and its arguments are kept apart as words
// (split at blanks and tabs, double quotes group a word), so "%a" and "%f" are
// substituted into words and a file name never becomes part of another argument.
struct ArchiverCommand {
  std::string text;                // the argument as written (127)
  std::vector<std::string> words;  // text split; words[0] is the program as written
  std::string location;            // "%s -- line #%d," of its line, for the checks
  bool defined() const { return !words.empty(); }
};

struct ArchiverDef {
  std::string name;              // (kArchiverNameWidth, 19) as written after "Archiver"
  std::string extension;         // (3)
  std::int32_t ident_offset = 0; // from the start; negative: from the end (below)
  std::string ident;             // the signature bytes, 1 to 256
  ArchiverCommand add;
  ArchiverCommand extract;
  std::string view;              // (127) kept, never run
  std::int32_t ratio = 0;        // expected compression ratio times 10; 0: not given
};

constexpr std::size_t kExtensionWidth = 3;
constexpr std::size_t kCommandWidth = 127;
constexpr std::size_t kIdentBytes = 256;

// The archivers read so far, in file order (a later COMPRESSFILE appends).
std::vector<ArchiverDef>& archivers();

// The first archiver whose name equals name without regard to case, or nullptr.
const ArchiverDef* find_archiver(std::string_view name);

// Reads the archiver configuration at path (already found by the keyword) and
// appends its archivers. false, with "can`t open compress config `%s'\n" logged at
// level 3, when it cannot be opened. Fatal on every syntax error (texts below in
// compress_cfg.cpp, each with "%s -- line #%d," first). After the file, every
// archiver of the list is logged at level 5.
bool read_compress_cfg(const std::string& path);

// Where a program of a command line is: a name with '/' (or '\') as it is, found
// without regard to case; a bare name along PATH only, never in the current
// directory (a remote could have sent a file called "unzip" into the inbound the
// script runs in). It must be a regular file we may execute. "" when not found.
std::string find_program(std::string_view program);

// The position of a signature in a file of size bytes: offset itself when it is 0
// or more; a negative offset counts from the end as compress.cfg files document
// it, -2 being the last byte: size + offset + 1. Negative when it lies before the
// start.
std::int64_t ident_position(std::int32_t offset, std::uint64_t size);

// The check of an Add (add = true) or Extract command before it is used: defined,
// "%a" and "%f" present, program found. true with the program's full path in
// program; otherwise false, with the designed message logged at level (0 at a use,
// 1 while the file is read)
// ("%s archiver not found in curdir or PATH: `%s'\n", "%s %%a or %%f missing for
// `Add'\n" / "...`Extract'\n", or "%s no `Add' defined for `%s'\n").
bool check_command(const ArchiverDef& def, bool add, std::string& program, int level = 0);

// The words of command with its first "%f" replaced by files and its first "%a"
// by archive, both taken from the template (a file name holding "%a" is left
// alone). A word that is "%f" alone becomes one word per file; within a longer
// word "%f" becomes the files joined by blanks. words[0] becomes program.
std::vector<std::string> build_command(const ArchiverCommand& command, const std::string& program,
                                       const std::string& archive,
                                       const std::vector<std::string>& files);

// The words joined by blanks, for the log.
std::string command_text(const std::vector<std::string>& words);

}  // namespace vorla
