#include "config/reader.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "config/blocks.h"
#include "package/fatal.h"
#include "config/keywords.h"
#include "config/macros.h"
#include "config/paths.h"
#include "config/settings.h"
#include "package/log.h"
#include "platform/fs.h"
#include "util/text.h"

namespace vorla {

namespace {

// One read takes at most this many characters; a longer line is continued by the
// next read, which counts as the next line.
constexpr int kReadChars = 254;
// Files opened in the life of the process; the one that reaches it is refused. It
// bounds a file that includes itself.
constexpr int kMaxFiles = 300;

ReaderState& reader() { return reader_state(); }

struct CloseFile {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using Stream = std::unique_ptr<std::FILE, CloseFile>;

// fopen of a directory for reading succeeds here (and every read then fails); a
// directory is no configuration file.
Stream open_config(const std::string& path) {
  if (path.empty() || platform::is_directory(path)) return nullptr;
  return Stream(platform::open_stream(path, "r"));
}

void stack_overflow() {
  const std::string text = "Stack overflow\n";
  throw FatalError(text, "", "\n\a" + text);
}

// One line of a data block.
void data_line(const std::string& line) {
  ReaderState& r = reader();
  debug_logf(5, "parse config, got data in datablock: `%s'\n", line.c_str());
  r.data_seen = true;
  int type = find_block_type(r.block_type);
  if (type < 0)
    fatal_nl(strfmt("%s unknown data type: `%s'\n", r.location.c_str(), r.block_type.c_str()));
  if (block_type_has_parser(type))
    parse_block_line(type, r.block_tag, line, r.location);
  else
    debug_logf(0, "config error: DATA %s not yet implemented, ignored\n", block_type_name(type));
}

void data_start(std::string rest, const std::string& line) {
  ReaderState& r = reader();
  r.in_block = true;
  r.data_seen = false;
  std::string type, tag;
  cut_word(rest, type);
  cut_word(rest, tag);  // words after the tag are ignored
  r.block_type = cut(type, 63);
  r.block_tag = cut(tag, 19);
  if (r.block_tag.empty()) fatal(strfmt("%s syntax: `%s'\n", r.location.c_str(), line.c_str()));
  if (!is_tag_free(r.block_tag))
    fatal(strfmt("%s %s, tag already defined: `%s'\n", r.location.c_str(), line.c_str(),
                 r.block_tag.c_str()));
  debug_logf(5, "parse config, data type:`%s' tag:`%s'\n", r.block_type.c_str(),
             r.block_tag.c_str());
}

void keyword_line(const std::string& line) {
  ReaderState& r = reader();
  std::string rest = line, keyword;
  cut_word(rest, keyword);
  debug_logf(5, "parse config, 1st arg:`%s' tail:`%s'\n", keyword.c_str(), rest.c_str());
  if (rest.empty()) fatal(strfmt("%s syntax: `%s'\n", r.location.c_str(), line.c_str()));
  int index = find_keyword(keyword);
  if (index == kKwData) {
    data_start(rest, line);
  } else if (index == kKwEnd) {
    fatal(strfmt("%s not expected : `%s'\n", r.location.c_str(), keyword.c_str()));
  } else if (index < 0 || !apply_keyword(index, rest, r.location)) {
    fatal(strfmt("%s unknown keyword: `%s'\n", r.location.c_str(), line.c_str()));
  }
}

void block_line(const std::string& line) {
  ReaderState& r = reader();
  std::string copy = line, first;
  cut_word(copy, first);
  if (!iequals(first, "#END#")) {
    data_line(line);
    return;
  }
  if (!r.data_seen)
    fatal(strfmt("%s empty Data Block: `%s'\n", r.location.c_str(), line.c_str()));
  debug_log(5, "parse config, got #End# for Data block\n");
  r.in_block = false;
}

// Reads the included file and comes back to the same place of the current one,
// which is closed meanwhile (a file may include itself).
void include(const std::string& home, const std::string& line, Stream& file,
             const std::string& opened) {
  std::string rest = line, word;
  cut_word(rest, word);
  debug_logf(1, "including cfg file `%s'\n", rest.c_str());
  long position = std::ftell(file.get());
  file.reset();
  read_config(home, rest);
  file.reset(platform::open_stream(opened, "r"));
  if (!file) {
    fatal(strfmt("vorlA: can't reopen `%s': %s\n", opened.c_str(),
                 platform::last_error_text().c_str()));
  }
  if (position < 0 || std::fseek(file.get(), position, SEEK_SET) != 0) {
    const std::string text = "config file seek error\n";
    throw FatalError(text, "", "\n\a" + text);
  }
}

}  // namespace

std::string strip_comment(const std::string& line) {
  for (std::size_t i = 0; i < line.size(); ++i)
    if (line[i] == ';' && (i == 0 || line[i - 1] != '\\')) return line.substr(0, i);
  return line;
}

void reset_config_reader() { reader() = ReaderState(); }

void read_config(const std::string& home, const std::string& name) {
  ReaderState& r = reader();
  ++r.depth;
  if (++r.files_opened >= kMaxFiles) stack_overflow();

  std::string opened = home + name;
  Stream file = open_config(opened);
  if (!file) {
    opened = name;
    file = open_config(opened);
  }
  if (!file) {
    debug_logf(1, "config file `%s' not found, rely on defaults\n", name.c_str());
    --r.depth;
    return;
  }
  if (settings().chat) {
    std::printf("reading configuration file `%s'\n", name.c_str());
    std::fflush(stdout);
  }

  char buf[kReadChars + 1];
  int line_number = 0;
  while (std::fgets(buf, sizeof buf, file.get())) {
    ++line_number;
    // The text ends at a NUL byte, as the C string it is read into.
    std::size_t length = std::strlen(buf);
    // A UTF-8 byte order mark that an editor put before the first line is no text.
    if (line_number == 1 && length >= 3 && std::memcmp(buf, "\xEF\xBB\xBF", 3) == 0) {
      std::memmove(buf, buf + 3, length - 2);
      length -= 3;
    }
    if (length < 3) continue;
    while (length > 0 && (buf[length - 1] == '\r' || buf[length - 1] == '\n')) --length;
    std::string line = strip_comment(std::string(buf, length));
    if (line.empty()) continue;

    r.location = strfmt("%s -- line #%d,", opened.c_str(), line_number);
    line = trim_blanks(expand_macros(line));
    if (line.empty()) continue;
    r.last_line = line;

    if (istarts_with(line, "$include"))
      include(home, line, file, opened);
    else if (r.in_block)
      block_line(line);
    else
      keyword_line(line);
  }

  file.reset();
  --r.depth;
  if (r.in_block && r.depth == 0)
    fatal(strfmt("%s expected `#END#', got: `%s'\n", r.location.c_str(), r.last_line.c_str()));
}

}  // namespace vorla
