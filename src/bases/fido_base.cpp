// Reading, writing, creating and deleting the files of a *.MSG area. Numbers,
// listing order and renumbering are in fido_numbers.cpp.
#include "bases/fido_base.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <string_view>

#include "config/areas.h"
#include "message/dates.h"
#include "package/fatal.h"
#include "package/log.h"
#include "platform/fs.h"
#include "platform/shared_files.h"
#include "util/text.h"

namespace vorla {

namespace {

constexpr std::size_t kKeptReadBuffer = 1 << 20;

// The system error of a failed operation on a message file, with its path.
void print_system_error(const char* operation, const std::string& path) {
  report_system_error(operation, path, platform::last_error_text());
}

// The file list entry of message n; nullptr when n names none.
const FidoFileEntry* entry_of(const FidoState& fido, long n) {
  if (n <= 0 || static_cast<std::size_t>(n) > fido.files.size()) return nullptr;
  return &fido.files[static_cast<std::size_t>(n) - 1];
}

}  // namespace

std::size_t select_fido_area(FidoState& fido, const std::string& dir, std::uint32_t timestamp) {
  fido.timestamp = timestamp;
  fido.files.clear();
  // Without a timestamp every message is read and the listing needs no times: a
  // message's time for the new timestamp is taken when it is read.
  if (timestamp == 0) {
    fido.files = list_fido_files(dir, false);
  } else {
    for (FidoFileEntry& entry : list_fido_files(dir))
      if (entry.timestamp > fido.timestamp) fido.files.push_back(std::move(entry));
  }
  fido.next = 0;
  return fido.files.size();
}

bool parse_fido_file(std::string_view bytes, FidoHeader& header, TextLines& text) {
  if (bytes.size() < kFidoHeaderSize) return false;
  decode_fido_header(reinterpret_cast<const std::uint8_t*>(bytes.data()), header);
  std::tm shown;
  std::time_t t = parse_msg_date(header.date, &shown);
  if (t == 0) t = parse_seadog_date(header.date, &shown);
  if (t == 0) {
    debug_logf(1, "read_fido_msg error: invalid date `%s'\n", header.date.c_str());
    return false;
  }
  header.date = format_msg_date(shown);
  header.time = t;
  split_text_lines_into(bytes.substr(kFidoHeaderSize), text);
  return true;
}

bool read_fido_msg(const std::string& path, FidoHeader& header, TextLines& text,
                   platform::FileIdentity* identity) {
  platform::File file;
  // Read only: a user who may read an area but not write it reads every message.
  // The write back writes a new file and never needs this one open for writing.
  if (!file.open(path, platform::File::kRead)) {
    print_system_error("open", path);
    return false;
  }
  const platform::FileIdentity& id = file.opened_identity();
  if (identity) *identity = id;
  std::int64_t size = id.valid ? static_cast<std::int64_t>(id.size) : -1;
  if (size < static_cast<std::int64_t>(kFidoHeaderSize)) return false;
  // One buffer for every read: a message of common size costs no allocation. The
  // buffer of an unusually large one is given back afterwards.
  thread_local std::string bytes;
  struct Shrink {
    ~Shrink() {
      if (bytes.capacity() > kKeptReadBuffer) std::string().swap(bytes);
    }
  } shrink;
  try {
    bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::exception&) {  // bad_alloc, or length_error for a size beyond reach
    debug_log(4, "read_fido_msg error: low memo reading msg\n");
    return false;
  }
  if (!file.read_at(0, bytes.data(), bytes.size())) return false;
  return parse_fido_file(bytes, header, text);
}

std::string fido_file_image(const FidoHeader& header, const TextLines& text) {
  FidoHeaderBytes bytes = encode_fido_header(header);
  std::string image(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  image += join_text_lines(text);
  image.push_back('\0');
  return image;
}

bool write_fido_msg(const std::string& path, const FidoHeader& header, const TextLines& text) {
  std::size_t dot = path.rfind('.');
  if (dot != std::string::npos && path.compare(dot + 1, std::string::npos, "#") == 0)
    platform::remove_file(path);
  std::string target = platform::resolve(platform::dir_part(path)) + platform::file_part(path);
  platform::StagedFile staged;
  if (!staged.write(platform::dir_part(target), "new", fido_file_image(header, text))) {
    debug_logf(0, "write_fido_msg: error writing file: `%s'\n", path.c_str());
    print_system_error("write", path);
    return false;
  }
  if (!staged.publish(target)) {
    std::string err = platform::last_error_text();
    debug_logf(0, "write_fido_msg: can`t create file: `%s'\n", path.c_str());
    report_system_error("create", path, err);
    return false;
  }
  return true;
}

int create_fido_msg(const std::string& tag, const FidoHeader& header, const TextLines& text) {
  std::string path;
  if (!get_area_path(tag, path)) {
    debug_logf(4, "create_fido_msg: error getting path for fidoarea `%s'\n", tag.c_str());
    return 0;
  }
  std::string dir = platform::resolve(path);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  // Written once under a temporary name, then linked to the first free number: a
  // number another program took meanwhile (or a directory or link of that name)
  // only costs another link.
  platform::StagedFile staged;
  if (!staged.write(dir, "new", fido_file_image(header, text))) {
    debug_logf(0, "write_fido_msg: error writing file: `%s'\n", dir.c_str());
    print_system_error("write", dir);
    return 0;
  }
  for (int attempt = 0; attempt < kMaxNumberAttempts; ++attempt) {
    int n = get_highwater(tag, dir, "msg");
    std::string file = numbered_path(dir, n);
    if (n > kMaxMessageNumber) {
      debug_logf(0, "create_fido_msg: no free message number in `%s'\n", dir.c_str());
      return 0;
    }
    debug_logf(4, "create_fido_msg: add mail to fido area `%s' : `%s'\n", tag.c_str(), file.c_str());
    // get_highwater has just tried every spelling of the name.
    if (staged.publish(file, true)) return n;
    if (platform::last_error() != EEXIST) {
      debug_logf(0, "write_fido_msg: can`t create file: `%s'\n", file.c_str());
      print_system_error("create", file);
      return 0;
    }
    debug_logf(4, "create_fido_msg: `%s' was taken meanwhile, trying the next number\n",
               file.c_str());
  }
  debug_logf(0, "create_fido_msg: no free message number in `%s'\n", dir.c_str());
  return 0;
}

bool remove_fido_msg(const std::string& tag, int number) {
  std::string path;
  if (!get_area_path(tag, path)) return false;
  std::string file = numbered_path(path, number);
  if (!platform::remove_file(file)) {
    debug_logf(0, "remove_fido_msg: error deleting msg file: `%s'\n", file.c_str());
    return false;
  }
  return true;
}

bool kill_fido_msg(const FidoState& fido, const std::string& dir, long n) {
  const FidoFileEntry* entry = entry_of(fido, n);
  std::string path = dir + (entry ? entry->name : std::string());
  if (!entry || !platform::remove_file(path)) {
    debug_logf(4, "kill_fido_msg: error deleting msg file: `%s'\n", path.c_str());
    return false;
  }
  return true;
}

bool update_fido_msg(FidoState& fido, const std::string& dir, long n,
                     const ActiveMessage& message, const TextLines& text) {
  const FidoFileEntry* entry = entry_of(fido, n);
  if (!entry) return false;
  std::string file = platform::resolve(dir + entry->name);
  const platform::FileIdentity& original = fido.read_identity;
  message_to_header(message, fido.stored_header);
  // The new text goes to a temporary file of this process, which takes the place
  // of the message file only while that still is the file we read: a file another
  // program moved away is not brought back, one it rewrote is not overwritten.
  platform::StagedFile staged;
  if (!staged.write(platform::dir_part(file), entry->name,
                    fido_file_image(fido.stored_header, text), &original)) {
    debug_logf(0, "update_msg: error writing tmp file for `%s'\n", file.c_str());
    return false;
  }
  if (!staged.replace(file, original)) {
    int error = platform::last_error();
    if (error == ENOENT)
      debug_logf(0, "update_msg: error deleting old msg file: `%s'\n", file.c_str());
    else if (error == ESTALE)
      debug_logf(0, "update_msg: msg file changed by another program, not written: `%s'\n",
                 file.c_str());
    else
      debug_logf(0, "update_msg: error renaming tmp file `%s'\n", staged.temp_path().c_str());
    return false;
  }
  return true;
}

}  // namespace vorla
