// *.MSG files are outside input: written by any program, damaged on disk, or not
// messages at all. Reads the input as a message file, in memory and through a real
// file, checks what must hold of every message read, writes the message image and
// reads it back, and runs parse_msg over the lines it produced.
//
// Input layout: bit 0 of byte 0 makes the area an echomail area; the rest of the
// input is the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bases/fido_base.h"
#include "bases/fido_format.h"
#include "config/settings.h"
#include "message/active_message.h"
#include "message/attributes.h"
#include "message/dates.h"
#include "message/lines.h"
#include "message/parse.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool same_header(const vorla::FidoHeader& a, const vorla::FidoHeader& b) {
  return a.from == b.from.str() && a.to == b.to.str() && a.subject == b.subject.str() &&
         a.date == b.date.str() && a.times_read == b.times_read && a.dest_node == b.dest_node &&
         a.orig_node == b.orig_node && a.cost == b.cost && a.orig_net == b.orig_net &&
         a.dest_net == b.dest_net && a.dest_zone == b.dest_zone && a.orig_zone == b.orig_zone &&
         a.dest_point == b.dest_point && a.orig_point == b.orig_point &&
         a.reply_to == b.reply_to && a.attributes == b.attributes && a.next_reply == b.next_reply;
}

// A scratch file on a memory file system when there is one.
const std::string& scratch_path() {
  static const std::string path = [] {
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(dir) + "/fuzz_msg_reader." + std::to_string(getpid()) + ".msg";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const bool configured = [] {
    vorla::settings().main_address = vorla::FidoAddress(2, 5020, 1, 0, "fidonet");
    vorla::settings().main_address_set = true;
    return true;
  }();
  (void)configured;
  const std::uint8_t mode = data[0];
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  vorla::FidoHeader header;
  vorla::TextLines text;
  bool ok = vorla::parse_fido_file(bytes, header, text);
  check(!ok || bytes.size() >= vorla::kFidoHeaderSize);

  // The file reader gives the same answer as the reader of the bytes.
  if (std::FILE* f = std::fopen(scratch_path().c_str(), "wb")) {
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    written = std::fclose(f) == 0 && written;
    if (written) {
      vorla::FidoHeader file_header;
      vorla::TextLines file_text;
      check(vorla::read_fido_msg(scratch_path(), file_header, file_text) == ok);
      if (ok) check(same_header(header, file_header) && file_text == text);
    }
    std::remove(scratch_path().c_str());
  }
  if (!ok) return 0;

  // What every message read holds.
  check(header.from.size() <= 35 && header.to.size() <= 35 && header.subject.size() <= 71);
  check(header.date.size() <= 19 && vorla::parse_msg_date(header.date) != 0);
  std::string joined = vorla::join_text_lines(text);
  std::string_view stored = bytes.substr(vorla::kFidoHeaderSize);
  stored = stored.substr(0, stored.find('\0'));
  check(joined == stored);  // every byte of the text up to its NUL, nothing else
  for (const std::string& line : text) {
    check(!line.empty() && line.size() <= vorla::kMaxLineLength);
    check(line.find('\0') == std::string::npos);
  }

  // The image written back reads as the same message.
  std::string image = vorla::fido_file_image(header, text);
  vorla::FidoHeader again;
  vorla::TextLines again_text;
  check(vorla::parse_fido_file(image, again, again_text));
  check(same_header(header, again) && again_text == text);

  // The record the cursor makes of it, completed from its control lines.
  vorla::ActiveMessage message;
  vorla::header_to_message(header, message);
  check(message.to_address.zone == 0 && message.from_address.zone == 0);
  vorla::TextLines vias;
  vorla::ParseContext context{"", (mode & 1) != 0};
  vorla::parse_msg(message, text, vias, context);
  for (const std::string& via : vias) check(vorla::is_via(via));
  vorla::FidoHeader back = header;
  vorla::message_to_header(message, back);
  check(back.times_read == header.times_read && back.cost == header.cost &&
        back.dest_zone == header.dest_zone && back.next_reply == header.next_reply);
  return 0;
}
