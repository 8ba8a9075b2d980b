// Writes a pkt area of N echomail messages of about 1 KB in packets of M messages:
// make_pkt_area DIR N M [dupes]. Type 2+ packets from 2:5020/10 to 2:5020/9999. With
// "dupes" the second half of the messages repeats the first half, message for
// message (the same header and MSGID), so that half of them are dupes.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void put16(std::string& h, std::size_t at, unsigned v) {
  h[at] = static_cast<char>(v & 0xFF);
  h[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

std::string packet_header() {
  std::string h(58, '\0');
  put16(h, 0, 10);      // origin node
  put16(h, 2, 9999);    // destination node
  put16(h, 4, 2026);
  put16(h, 6, 11);
  put16(h, 8, 22);
  put16(h, 18, 2);      // packet type
  put16(h, 20, 5020);
  put16(h, 22, 5020);
  put16(h, 34, 2);
  put16(h, 36, 2);
  put16(h, 40, 0x0100); // capability word, swapped copy
  put16(h, 44, 0x0001);
  put16(h, 46, 2);
  put16(h, 48, 2);
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && !(argc == 5 && std::string(argv[4]) == "dupes")) {
    std::fprintf(stderr, "usage: make_pkt_area DIR N M [dupes]\n");
    return 2;
  }
  std::string dir = argv[1];
  long n = std::atol(argv[2]);
  long per = std::atol(argv[3]);
  long period = argc == 5 ? (n + 1) / 2 : n;
  std::string line = "This is a line of the benchmark message body, about sixty chars.\r";
  std::string packet;
  long in_packet = 0, packets = 0;
  auto flush = [&] {
    if (in_packet == 0) return true;
    packet += std::string(2, '\0');
    char name[32];
    std::snprintf(name, sizeof name, "/%08lX.PKT", 0x10000000L + packets++);
    std::FILE* f = std::fopen((dir + name).c_str(), "wb");
    if (!f) return false;
    std::fwrite(packet.data(), 1, packet.size(), f);
    std::fclose(f);
    in_packet = 0;
    return true;
  };
  for (long k = 1; k <= n; ++k) {
    const long i = (k - 1) % period + 1;
    if (in_packet == 0) packet = packet_header();
    std::string m(34, '\0');
    put16(m, 0, 2);
    put16(m, 2, static_cast<unsigned>(i % 1000));
    put16(m, 4, 9999);
    put16(m, 6, 5020);
    put16(m, 8, 5020);
    m.replace(14, 19, "22 Dec 26  04:00:00");
    m += "All";
    m.push_back('\0');
    m += "Sender " + std::to_string(i % 97);
    m.push_back('\0');
    m += "Benchmark message " + std::to_string(i);
    m.push_back('\0');
    std::string text = "AREA:BENCH.ECHO\r\x01MSGID: 2:5020/" + std::to_string(i % 1000) + " " +
                       std::to_string(10000000 + i) + "\r";
    while (text.size() < 900) text += line;
    text += "--- bench\r * Origin: Benchmark (2:5020/" + std::to_string(i % 1000) + ")\r";
    text += "SEEN-BY: 5020/1 2 3\r";
    m += text;
    m.push_back('\0');
    packet += m;
    if (++in_packet == per && !flush()) return 1;
  }
  return flush() ? 0 : 1;
}
