// Squish benchmark helpers (bench/squish.sh):
//   bench_squish make BASE N        writes a base of N echo messages of about 1 KB
//   bench_squish read BASE          the read floor: header, index, every frame's bytes
//   bench_squish move DIR N BASE    the move floor: reads DIR/1.msg ... DIR/N.msg, appends
//                                   each to BASE as a frame (frame, index record and
//                                   header written, byte 0 locked), deletes the file
// read and move print the seconds they took.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bases/squish/squish_format.h"

using namespace vorla::squish;

namespace {

// The steady clock has no fixed epoch, so only the difference of two calls means anything; both
// floors take one before opening the base and one after closing it.
double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Lays out one frame: frame header, message header, control text, NUL, text, NUL. The caller gives
// the link back to the previous frame; the link forward is filled in later, once the next frame's
// offset is known.
std::string frame_bytes(std::uint32_t prev, const MsgHeader& h, const std::string& control,
                        const std::string& text) {
  FrameHeader f;
  f.prev = prev;
  // The 2 counts the NULs after control and text. With empty control and 100 bytes of text, the
  // length is kMsgHeaderSize + 102 and ctrl_length is 1; the frame header itself is not counted.
  f.msg_length = f.frame_length = static_cast<std::uint32_t>(kMsgHeaderSize + control.size() + text.size() + 2);
  f.ctrl_length = static_cast<std::uint32_t>(control.size() + 1);
  FrameHeaderBytes fb = encode_frame_header(f);
  MsgHeaderBytes mb = encode_msg_header(h);
  std::string out(reinterpret_cast<const char*>(fb.data()), fb.size());
  out.append(reinterpret_cast<const char*>(mb.data()), mb.size());
  out += control;
  out.push_back('\0');
  out += text;
  out.push_back('\0');
  return out;
}

// Patches a frame already in the buffer, frame being its byte offset. The encoded header replaces
// as many bytes as it fills, so no later offset shifts.
void set_next(std::string& data, std::uint32_t frame, std::uint32_t next) {
  FrameHeader f = decode_frame_header(reinterpret_cast<const std::uint8_t*>(data.data() + frame));
  f.next = next;
  FrameHeaderBytes b = encode_frame_header(f);
  data.replace(frame, b.size(), reinterpret_cast<const char*>(b.data()), b.size());
}

// Builds both files in memory, chaining the frames as it goes, and writes them out at the end.
int make(const std::string& base, long n) {
  // Zero bytes hold the base header's place, so data.size() is already the file offset of the next
  // frame. The real header can be encoded only after the loop, when the totals are known.
  std::string data(kBaseHeaderSize, '\0'), index;
  BaseHeader h = new_base_header();
  std::string line = "This is a line of the benchmark message body, about sixty chars.\r";
  for (long i = 1; i <= n; ++i) {
    MsgHeader m;
    m.attributes = kAttrUmsgidValid;
    m.from = "Sender " + std::to_string(i % 97);
    m.to = "All";
    m.subject = "Benchmark message " + std::to_string(i);
    m.fts_date = "22 Dec 26  04:00:00";
    m.orig = {2, 5020, static_cast<std::uint16_t>(i % 1000), 0};
    m.dest = {2, 5020, 0, 0};
    m.umsgid = h.next_umsgid++;
    // The node number repeats every 1000 messages, but the serial does not: message 1234 gets node
    // 234 and serial 10001234.
    std::string control = "\x01MSGID: 2:5020/" + std::to_string(i % 1000) + " " + std::to_string(10000000 + i);
    std::string text;
    while (text.size() < 900) text += line;
    // The loop above stops at 14 lines of 65 bytes, 910 in all, before the tear, origin and
    // SEEN-BY lines are added.
    text += "--- bench\r * Origin: Benchmark (2:5020/" + std::to_string(i % 1000) + ")\rSEEN-BY: 5020/1 2 3\r";
    auto at = static_cast<std::uint32_t>(data.size());
    // Offset 0 belongs to the base header, so a last_frame of 0 can mean that there is no earlier
    // frame to link.
    if (h.last_frame) set_next(data, h.last_frame, at);
    data += frame_bytes(h.last_frame, m, control, text);
    h.last_frame = at;
    if (!h.first_frame) h.first_frame = at;
    IndexRecordBytes r = encode_index_record({at, m.umsgid, squish_hash(m.to)});
    index.append(reinterpret_cast<const char*>(r.data()), r.size());
  }
  h.num_msg = h.high_msg = static_cast<std::uint32_t>(n);
  h.end_frame = static_cast<std::uint32_t>(data.size());
  BaseHeaderBytes hb = encode_base_header(h);
  data.replace(0, hb.size(), reinterpret_cast<const char*>(hb.data()), hb.size());
  for (auto [ext, bytes] : {std::pair<const char*, std::string*>{".sqd", &data}, {".sqi", &index}}) {
    std::FILE* f = std::fopen((base + ext).c_str(), "wb");
    // fclose flushes buffered bytes, so its result counts as a write result too.
    if (!f || std::fwrite(bytes->data(), 1, bytes->size(), f) != bytes->size() || std::fclose(f) != 0) {
      std::perror(base.c_str());
      return 1;
    }
  }
  return 0;
}

int read_floor(const std::string& base) {
  double t0 = now();
  int d = ::open((base + ".sqd").c_str(), O_RDWR);
  int x = ::open((base + ".sqi").c_str(), O_RDWR);
  if (d < 0 || x < 0) return 1;
  std::uint8_t hb[kBaseHeaderSize];
  if (::pread(d, hb, sizeof hb, 0) != static_cast<ssize_t>(sizeof hb)) return 1;
  BaseHeader h = decode_base_header(hb);
  // Widening num_msg first keeps the product from wrapping at 32 bits.
  std::vector<std::uint8_t> idx(std::size_t{h.num_msg} * kIndexRecordSize);
  if (::pread(x, idx.data(), idx.size(), 0) != static_cast<ssize_t>(idx.size())) return 1;
  std::size_t bytes = 0;
  std::string body;
  for (std::uint32_t i = 0; i < h.num_msg; ++i) {
    IndexRecord r = decode_index_record(idx.data() + i * kIndexRecordSize);
    std::uint8_t fb[kFrameHeaderSize];
    if (::pread(d, fb, sizeof fb, r.offset) != static_cast<ssize_t>(sizeof fb)) return 1;
    FrameHeader f = decode_frame_header(fb);
    // msg_length leaves out the frame header, so the printed byte total does too.
    body.resize(f.msg_length);
    if (::pread(d, body.data(), body.size(), r.offset + kFrameHeaderSize) < 0) return 1;
    bytes += body.size();
  }
  ::close(d);
  ::close(x);
  std::printf("%.3f %u %zu\n", now() - t0, h.num_msg, bytes);
  return 0;
}

// Each message is a complete append: the header is read afresh from disk, used and written back
// before the next file, with nothing carried over in memory.
int move_floor(const std::string& dir, long n, const std::string& base) {
  double t0 = now();
  int d = ::open((base + ".sqd").c_str(), O_RDWR);
  int x = ::open((base + ".sqi").c_str(), O_RDWR);
  if (d < 0 || x < 0) return 1;
  std::string file;
  for (long i = 1; i <= n; ++i) {
    std::string path = dir + "/" + std::to_string(i) + ".msg";
    int m = ::open(path.c_str(), O_RDONLY);
    if (m < 0) continue;
    struct stat st;
    ::fstat(m, &st);
    file.resize(static_cast<std::size_t>(st.st_size));
    if (::pread(m, file.data(), file.size(), 0) < 0) return 1;
    ::close(m);
    // Zeroed fields mean a range starting at offset 0 from SEEK_SET, and l_pid must be 0 for the
    // F_OFD_ commands.
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_len = 1;
    ::fcntl(d, F_OFD_SETLK, &fl);
    std::uint8_t hb[kBaseHeaderSize];
    if (::pread(d, hb, sizeof hb, 0) != static_cast<ssize_t>(sizeof hb)) return 1;
    BaseHeader h = decode_base_header(hb);
    MsgHeader mh;
    mh.from.assign(file.data(), 35);
    // The text starts after the 190-byte message header: a 1000-byte file gives 810 bytes, one of
    // 190 or fewer gives none.
    std::string text = file.size() > 190 ? file.substr(190) : std::string();
    std::string frame = frame_bytes(h.last_frame, mh, "", text);
    std::uint32_t at = h.end_frame;
    if (::pwrite(d, frame.data(), frame.size(), at) < 0) return 1;
    IndexRecordBytes r = encode_index_record({at, h.next_umsgid, 0});
    // The old count is the new record's slot: with 5 messages in the base, this writes the sixth
    // record.
    if (::pwrite(x, r.data(), r.size(), std::uint64_t{h.num_msg} * kIndexRecordSize) < 0) return 1;
    // An empty base has no earlier frame to point at the new one.
    if (h.last_frame) {
      std::uint8_t fb[kFrameHeaderSize];
      if (::pread(d, fb, sizeof fb, h.last_frame) < 0) return 1;
      FrameHeader f = decode_frame_header(fb);
      f.next = at;
      FrameHeaderBytes b = encode_frame_header(f);
      if (::pwrite(d, b.data(), b.size(), h.last_frame) < 0) return 1;
    }
    h.last_frame = at;
    if (!h.first_frame) h.first_frame = at;
    h.end_frame += static_cast<std::uint32_t>(frame.size());
    ++h.num_msg, ++h.high_msg, ++h.next_umsgid;
    BaseHeaderBytes out = encode_base_header(h);
    // The header goes last: until this write, the count and end_frame on disk still exclude the
    // new frame.
    if (::pwrite(d, out.data(), out.size(), 0) < 0) return 1;
    fl.l_type = F_UNLCK;
    ::fcntl(d, F_OFD_SETLK, &fl);
    ::unlink(path.c_str());
  }
  ::close(d);
  ::close(x);
  std::printf("%.3f\n", now() - t0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  // atol gives 0 for text that is no number, and make then writes a base with a header and no
  // messages.
  if (cmd == "make" && argc == 4) return make(argv[2], std::atol(argv[3]));
  if (cmd == "read" && argc == 3) return read_floor(argv[2]);
  if (cmd == "move" && argc == 5) return move_floor(argv[2], std::atol(argv[3]), argv[4]);
  std::fprintf(stderr, "usage: bench_squish make BASE N | read BASE | move DIR N BASE\n");
  return 2;
}
