// The compress.cfg reader.
//
// Lines: everything from the first ';' is a comment; blanks, tabs and the line end
// around the rest are cut; a line is a keyword and its argument. A leading word
// "DOS" and then "OS2" are dropped first, so the lines of both systems are read and
// a later line of a keyword replaces an earlier one (the OS2 lines, written after
// the DOS ones, win).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "archive/archivers.h"
#include "config/block_items.h"
#include "config/paths.h"
#include "package/fatal.h"
#include "package/log.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "util/text.h"

namespace vorla {

namespace {

// One read takes at most this many characters; a longer line goes on as the next.
constexpr int kReadChars = 254;

struct CloseFile {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%d,%s": a decimal offset (blanks before it allowed, a sign), a comma right after
// it, then hex digits: each pair one byte, a last single digit one byte.
bool parse_ident(const std::string& arg, std::int32_t& offset, std::string& bytes) {
  const char* p = arg.c_str();
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(p, &end, 10);
  if (end == p || errno == ERANGE || v < INT32_MIN || v > INT32_MAX || *end != ',') return false;
  std::string hex = trim_blanks(end + 1);
  if (hex.empty() || hex.find_first_of(" \t") != std::string::npos) return false;
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int hi = hex_value(hex[i]);
    if (hi < 0) return false;
    if (i + 1 == hex.size()) {
      out += static_cast<char>(hi);
      break;
    }
    int lo = hex_value(hex[i + 1]);
    if (lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
  }
  offset = static_cast<std::int32_t>(v);
  bytes = cut(out, kIdentBytes);
  return true;
}

// A single-precision number times 10, truncated toward zero (2.3 gives 22: the
// float is widened before the multiplication). Refused: no number, trailing text,
// a result of 0 or less (a ratio divides the packet size).
bool parse_ratio(const std::string& arg, std::int32_t& ratio) {
  const char* p = arg.c_str();
  char* end = nullptr;
  float f = std::strtof(p, &end);
  if (end == p || !trim_blanks(end).empty()) return false;
  double tenths = static_cast<double>(f) * 10.0;
  if (!(tenths >= 1.0) || tenths > 2147483647.0) return false;
  ratio = static_cast<std::int32_t>(tenths);
  return true;
}

void log_archiver(const ArchiverDef& a) {
  debug_logf(5, "Archiver: %s\n", a.name.c_str());
  debug_logf(5, "                Ext:     %s\n", a.extension.c_str());
  debug_logf(5, "                Add:     %s\n", a.add.text.c_str());
  debug_logf(5, "                Extract: %s\n", a.extract.text.c_str());
  debug_logf(5, "                View:    %s\n", a.view.c_str());
  debug_logf(5, "                Ratio:   %d\n", a.ratio);
  std::string line = strfmt("                Ident:   off=%d  ", a.ident_offset);
  for (char c : a.ident) line += strfmt("%x ", static_cast<unsigned char>(c));
  debug_log(5, line + "\n");
}

class Reader {
 public:
  explicit Reader(std::string path) : path_(std::move(path)) {}

  void line(int number, const std::string& raw) {
    location_ = strfmt("%s -- line #%d,", path_.c_str(), number);
    std::string text = raw;
    std::size_t semi = text.find(';');
    if (semi != std::string::npos) text.erase(semi);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    text = trim_blanks(text);
    if (text.empty()) return;
    std::string rest = text, keyword;
    cut_word(rest, keyword);
    if (iequals(keyword, "DOS")) cut_word(rest, keyword);
    if (iequals(keyword, "OS2")) cut_word(rest, keyword);
    if (rest.empty())
      fatal(strfmt("%s syntax error (empty argument): `%s'\n", location_.c_str(), text.c_str()));
    keyword_line(keyword, rest, text);
  }

  void end_of_file() {
    if (open_) fatal(strfmt("%s unexpected end of file\n", location_.c_str()));
  }

 private:
  void keyword_line(const std::string& keyword, const std::string& arg, const std::string& text) {
    const char* loc = location_.c_str();
    if (iequals(keyword, "Archiver")) {
      if (open_)
        fatal(strfmt("%s no `End Archiver' found for `%s'\n", loc, current_.name.c_str()));
      current_ = ArchiverDef{};
      current_.name = cut(arg, kArchiverNameWidth);
      open_ = true;
      return;
    }
    if (iequals(keyword, "End")) {
      if (!open_) fatal(strfmt("%s unexpected `End Archiver' found\n", loc));
      finish();
      return;
    }
    // Outside a section the fields go into a record the next Archiver clears.
    if (iequals(keyword, "Extension")) {
      current_.extension = cut(arg, kExtensionWidth);
    } else if (iequals(keyword, "Ident")) {
      if (!parse_ident(arg, current_.ident_offset, current_.ident))
        fatal(strfmt("%s Ident syntax: `%s'\n", loc, text.c_str()));
    } else if (iequals(keyword, "Add")) {
      command(current_.add, arg);
    } else if (iequals(keyword, "Extract")) {
      command(current_.extract, arg);
    } else if (iequals(keyword, "View")) {
      current_.view = cut(arg, kCommandWidth);
    } else if (iequals(keyword, "Ratio")) {
      if (!parse_ratio(arg, current_.ratio))
        fatal(strfmt("%s incorrect ratio `%s'\n", loc, arg.c_str()));
    } else {
      fatal(strfmt("%s unknown keyword: `%s'\n", loc, keyword.c_str()));
    }
  }

  void command(ArchiverCommand& c, const std::string& arg) {
    c.text = cut(arg, kCommandWidth);
    c.words = platform::split_command(c.text);
    c.location = location_;
  }

  // End Archiver: the record goes on the list, then it must be complete. Whether
  // its commands can run here is only logged (level 1): that is checked at use.
  void finish() {
    const char* loc = location_.c_str();
    const char* name = current_.name.c_str();
    open_ = false;
    archivers().push_back(current_);
    if (current_.extension.empty())
      fatal(strfmt("%s no `Extention' defined for `%s'\n", loc, name));
    if (!current_.add.defined()) fatal(strfmt("%s no `Add' defined for `%s'\n", loc, name));
    if (!current_.extract.defined())
      fatal(strfmt("%s no `Extract' defined for `%s'\n", loc, name));
    if (current_.ident.empty()) fatal(strfmt("%s no `Ident' defined for `%s'\n", loc, name));
    std::string program;
    check_command(current_, true, program, 1);
    check_command(current_, false, program, 1);
  }

  std::string path_;
  std::string location_;
  ArchiverDef current_;
  bool open_ = false;
};

}  // namespace

bool read_compress_cfg(const std::string& path) {
  std::unique_ptr<std::FILE, CloseFile> f;
  if (!platform::is_directory(path)) f.reset(platform::open_stream(path, "r"));
  if (!f) {
    debug_logf(3, "can`t open compress config `%s'\n", path.c_str());
    return false;
  }
  Reader reader(path);
  char buf[kReadChars + 1];
  int number = 0;
  while (std::fgets(buf, sizeof buf, f.get()) != nullptr) reader.line(++number, buf);
  reader.end_of_file();
  for (const ArchiverDef& a : archivers()) log_archiver(a);
  return true;
}

}  // namespace vorla
