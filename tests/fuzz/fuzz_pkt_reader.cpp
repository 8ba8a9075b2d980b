// Packets are outside input: written by any mailer or tosser, cut short on the line,
// damaged on disk. Checks what must hold of every packet the reader accepts, that
// what we encode from it reads back the same, and that a pkt area passes it
// through untouched and rewrites it without losing a message.
//
// Input layout: byte 0 selects which messages the area pass kills (bit i kills
// message i modulo 8); the rest of the input is the packet file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "bases/pkt/packet_file.h"
#include "bases/pkt/packet_format.h"
#include "bases/pkt/pkt_base.h"
#include "config/settings.h"
#include "platform/fs.h"

namespace {

// A failed check names its line, so that a crash file tells what broke.
#define check(ok)                                                   \
  do {                                                              \
    if (!(ok)) {                                                    \
      std::fprintf(stderr, "check failed at line %d\n", __LINE__); \
      std::abort();                                                 \
    }                                                               \
  } while (0)

const std::string& scratch_dir() {
  static const std::string dir = [] {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string d = std::string(base) + "/fuzz_pkt_reader." + std::to_string(getpid()) + "/";
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

std::string slurp(const std::string& path) {
  std::string out;
  vorla::platform::read_file(path, out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorla::pkt;
  if (size < 1) return 0;
  const std::uint8_t kills = data[0];
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());

  LoadedPacket packet;
  PacketDamage damage = parse_packet(bytes, packet);
  if (damage != PacketDamage::kNone) {
    check(packet.messages.empty());
  } else {
    // The messages tile the packet from its header to the end marker.
    check(!packet.messages.empty());
    std::size_t at = kPacketHeaderSize;
    std::string all;
    for (const MessageSpan& span : packet.messages) {
      check(span.offset == at && span.size >= kMinPackedMessage);
      at += span.size;
      PackedMessage m;
      check(decode_packed_message(p, bytes.size(), span.offset, m) == PackedRead::kMessage);
      check(m.size == span.size && m.to.size() <= 35 && m.from.size() <= 35 &&
            m.subject.size() <= 71);
      // What we encode from what we read reads back the same.
      std::string again = encode_packed_message(m.header, m.to, m.from, m.subject,
                                                vorla::split_text_lines(m.text));
      PackedMessage back;
      const auto* q = reinterpret_cast<const std::uint8_t*>(again.data());
      check(decode_packed_message(q, again.size(), 0, back) == PackedRead::kMessage);
      check(back.size == again.size() && back.to.str() == m.to.str() &&
            back.from.str() == m.from.str() && back.subject.str() == m.subject.str() &&
            back.header.attributes == m.header.attributes);
      std::string text(m.text);
      std::string nul_free;
      for (char c : text) nul_free.push_back(c);
      check(back.text == nul_free);
      all.append(bytes, span.offset, span.size);
    }
    check(at == packet.end_offset && packet.end_offset + kPacketEndSize <= bytes.size());
    packet.bytes = bytes;
    LoadedPacket rebuilt;
    std::string image = packet_image(packet, all, "");
    check(parse_packet(image, rebuilt) == PacketDamage::kNone);
    check(rebuilt.messages.size() == packet.messages.size());
  }

  // Through an area: nothing changed leaves the file as it was; the killed
  // messages go and the others stay byte for byte.
  static const bool configured = [] {
    vorla::settings().main_address = vorla::FidoAddress(2, 5020, 1, 0, "fidonet");
    vorla::settings().main_address_set = true;
    return true;
  }();
  (void)configured;
  const std::string dir = scratch_dir();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string file = dir + "a.pkt";
  if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !written) return 0;
  }
  for (int pass = 0; pass < 2; ++pass) {
    vorla::pkt::PktBase base;
    vorla::AreaContext context;
    context.kind = 3;
    context.tag = "FUZZ";
    context.path = dir;
    std::size_t count = 0;
    check(base.select(context, count).ok());
    std::string kept;
    std::size_t n = 0, killed = 0;
    vorla::HeldMessage held;
    vorla::ReadResult r;
    while (base.read_next("fuzz,", held, r).ok()) {
      const MessageSpan& span = packet.messages[n];
      bool kill = pass == 1 && (kills >> (n % 8) & 1);
      if (kill) {
        ++killed;
        check(base.kill().ok());
      } else {
        kept.append(bytes, span.offset, span.size);
        check(base.update(held.message, held.text_lines).ok());
      }
      ++n;
      held = vorla::HeldMessage();
    }
    base.close(true);
    if (damage != PacketDamage::kNone) {
      check(n == 0 && !std::filesystem::exists(file));  // put aside as .BAD
      break;
    }
    check(n == packet.messages.size());
    if (killed == 0) {  // nothing left its packet: not even rewritten
      check(slurp(file) == bytes);
    } else if (kept.empty()) {
      check(!std::filesystem::exists(file));
    } else {
      check(slurp(file) == packet_image(packet, kept, ""));
    }
    if (pass == 1) break;
  }
  std::filesystem::remove_all(dir);
  return 0;
}
