// Writes a *.MSG netmail area of N messages of about 1 KB to D destinations
// (2:5020/2 upward, every fifth destination a point):
// make_netmail_area DIR N D.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Stores v low byte first and drops bits above 16, so 5020 (0x139C) becomes 9C 13. Both at and at
// + 1 must lie inside h.
void put16(std::string& h, std::size_t at, unsigned v) {
  h[at] = static_cast<char>(v & 0xFF);
  h[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// Writes over bytes already in h and never grows it. No NUL is added: the zero fill of the header
// ends each field, so a text must be shorter than its field.
void put_text(std::string& h, std::size_t at, const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) h[at + i] = text[i];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_netmail_area DIR N D\n");
    return 2;
  }
  std::string dir = argv[1];
  long n = std::atol(argv[2]);
  long d = std::atol(argv[3]);
  std::string line = "This is a line of the benchmark message body, about sixty chars.\r";
  for (long file = 1; file <= n; ++file) {
    long dest = (file - 1) % d;
    // Destinations go in groups of five that share a node: dest 0 to 4 give node 2 with points 0
    // to 4, dest 7 gives node 7, point 2. Point 0 is the node itself.
    unsigned node = static_cast<unsigned>(2 + dest / 5 * 5);
    unsigned point = static_cast<unsigned>(dest % 5);
    std::string h(190, '\0');
    put_text(h, 0, "Sender " + std::to_string(file % 97));
    put_text(h, 36, "Sysop");
    put_text(h, 72, "Benchmark netmail " + std::to_string(file));
    put_text(h, 144, "22 Dec 26  04:00:00");
    put16(h, 166, node);  // destination node
    put16(h, 168, 1);     // origination node
    put16(h, 172, 5020);
    put16(h, 174, 5020);
    put16(h, 186, 0x0101);  // private, local
    std::string text = "\x01INTL 2:5020/" + std::to_string(node) + " 2:5020/1\r";
    // The header fields set above hold only net and node, so a point is told by this line alone.
    if (point) text += "\x01TOPT " + std::to_string(point) + "\r";
    text += "\x01MSGID: 2:5020/1 " + std::to_string(10000000 + file) + "\r";
    while (text.size() < 900) text += line;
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
