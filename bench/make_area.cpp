// Writes a *.MSG area of N messages of about 1 KB: make_area DIR N [dupes|netmail].
// Echomail by default. With "dupes" the second half of the area repeats the first
// half, message for message (the same header and MSGID), so that half of the
// messages are dupes; with "netmail" the messages are netmail to 2:5020/9999
// (which reading stamps).
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void put16(std::string& h, std::size_t at, unsigned v) {
  h[at] = static_cast<char>(v & 0xFF);
  h[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void put_text(std::string& h, std::size_t at, const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) h[at + i] = text[i];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 4 ? argv[3] : "";
  if (argc != 3 && !(argc == 4 && (mode == "dupes" || mode == "netmail"))) {
    std::fprintf(stderr, "usage: make_area DIR N [dupes|netmail]\n");
    return 2;
  }
  std::string dir = argv[1];
  long n = std::atol(argv[2]);
  long period = mode == "dupes" ? (n + 1) / 2 : n;
  std::string line = "This is a line of the benchmark message body, about sixty chars.\r";
  for (long file = 1; file <= n; ++file) {
    long i = (file - 1) % period + 1;
    std::string h(190, '\0');
    put_text(h, 0, "Sender " + std::to_string(i % 97));
    put_text(h, 36, "All");
    put_text(h, 72, "Benchmark message " + std::to_string(i));
    put_text(h, 144, "22 Dec 26  04:00:00");
    put16(h, 166, mode == "netmail" ? 9999 : 0);
    put16(h, 168, static_cast<unsigned>(i % 1000));
    put16(h, 172, 5020);
    put16(h, 174, 5020);
    const bool netmail = mode == "netmail";
    std::string text = netmail ? "\x01INTL 2:5020/9999 2:5020/" + std::to_string(i % 1000) + "\r"
                               : "AREA:BENCH.ECHO\r";
    text += "\x01MSGID: 2:5020/" + std::to_string(i % 1000) +
            " " + std::to_string(10000000 + i) + "\r";
    while (text.size() < 900) text += line;
    text += "--- bench\r * Origin: Benchmark (2:5020/" + std::to_string(i % 1000) + ")\r";
    text += "SEEN-BY: 5020/1 2 3\r";
    std::string path = dir + "/" + std::to_string(file) + ".msg";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
      std::perror(path.c_str());
      return 1;
    }
    std::fwrite(h.data(), 1, h.size(), f);
    std::fwrite(text.data(), 1, text.size() + 1, f);  // with the final NUL
    std::fclose(f);
  }
  return 0;
}
