// Reading, writing, creating and deleting the files of a *.MSG area. Numbers,
// listing order and renumbering are in fido_numbers.cpp.
#include "bases/fido_base.h"

#include <cstdio>
#include <exception>
#include <string_view>

#include "config/areas.h"
#include "message/dates.h"
#include "package/fatal.h"
#include "package/log.h"
#include "platform/atomic_file.h"
#include "platform/fs.h"
#include "util/text.h"

namespace vorla {

namespace {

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
  for (FidoFileEntry& entry : list_fido_files(dir))
    if (entry.timestamp > fido.timestamp) fido.files.push_back(std::move(entry));
  fido.next = 0;
  return fido.files.size();
}

bool parse_fido_file(std::string_view bytes, FidoHeader& header, TextLines& text) {
  if (bytes.size() < kFidoHeaderSize) return false;
  header = decode_fido_header(reinterpret_cast<const std::uint8_t*>(bytes.data()));
  std::time_t t = parse_msg_date(header.date);
  if (t == 0) t = parse_seadog_date(header.date);
  if (t == 0) {
    debug_logf(1, "read_fido_msg error: invalid date `%s'\n", header.date.c_str());
    return false;
  }
  header.date = format_msg_date(t);
  text = split_text_lines(bytes.substr(kFidoHeaderSize));
  return true;
}

bool read_fido_msg(const std::string& path, FidoHeader& header, TextLines& text) {
  platform::File file;
  // Read and write, as a message that may be written back must be writable.
  if (!file.open(path, platform::File::kReadWrite)) {
    print_system_error("open", path);
    return false;
  }
  std::int64_t size = file.size();
  if (size < static_cast<std::int64_t>(kFidoHeaderSize)) return false;
  std::string bytes;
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

  platform::File file;
  if (!file.open(path, platform::File::kCreateExclusive)) {
    std::string err = platform::last_error_text();
    debug_logf(0, "write_fido_msg: can`t create file: `%s'\n", path.c_str());
    report_system_error("create", path, err);
    return false;
  }
  // A file we created and could not fill is removed: a half-written message
  // must not stay in the area to be read as a message later.
  auto fail = [&](const char* format) {
    debug_logf(0, format, path.c_str());
    file.close();
    platform::remove_file(path);
    return false;
  };
  FidoHeaderBytes bytes = encode_fido_header(header);
  if (!file.write_at(0, bytes.data(), bytes.size()))
    return fail("write_fido_msg: error writing file: `%s'\n");
  std::string body = join_text_lines(text);
  body.push_back('\0');
  // Synced before the caller may delete the original of a moved message: now, or
  // with the other files of an open sync group before the packet the message came
  // from loses it (platform/atomic_file.h).
  if (!file.write_at(kFidoHeaderSize, body.data(), body.size()) ||
      !(platform::sync_group_open() ? platform::sync_or_defer(file.path(), true) : file.sync()))
    return fail("write_fido_msg: error writing file `%s'\n");
  file.close();
  return true;
}

int create_fido_msg(const std::string& tag, const FidoHeader& header, const TextLines& text) {
  std::string path;
  if (!get_area_path(tag, path)) {
    debug_logf(4, "create_fido_msg: error getting path for fidoarea `%s'\n", tag.c_str());
    return 0;
  }
  int n = get_highwater(tag, path, "msg");
  std::string file = path + strfmt("%d.msg", n);
  debug_logf(4, "create_fido_msg: add mail to fido area `%s' : `%s'\n", tag.c_str(), file.c_str());
  return write_fido_msg(file, header, text) ? n : 0;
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
  std::string file = dir + entry->name;
  std::string temp = dir + strfmt("%ld.#", n);
  // A message file that has gone (another program took it) is not brought back.
  if (!platform::is_regular_file(file)) {
    debug_logf(0, "update_msg: error deleting old msg file: `%s'\n", file.c_str());
    return false;
  }
  message_to_header(message, fido.stored_header);
  if (!platform::replace_file(file, temp, fido_file_image(fido.stored_header, text))) {
    debug_logf(0, "update_msg: error writing tmp file `%s'\n", temp.c_str());
    return false;
  }
  return true;
}

}  // namespace vorla
