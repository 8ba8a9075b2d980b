// The floor of the outbound benchmark: reads the *.MSG files of a netmail area and
// appends each as a packed message to its destination's packet in a Binkley-style
// outbound (one open, append and close per message, as the package does, with an
// fsync per message when "sync" is given), then ends each packet. Prints the
// seconds it took and the messages written.
// outbound_floor SRC OUT [sync]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace {

unsigned get16(const std::string& s, std::size_t at) {
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8;
}

void put16(std::string& s, std::size_t at, unsigned v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

std::string field(const std::string& h, std::size_t at, std::size_t size) {
  std::string f = h.substr(at, size);
  return f.substr(0, f.find('\0'));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: outbound_floor SRC OUT [sync]\n");
    return 2;
  }
  bool sync = argc > 3 && std::string(argv[3]) == "sync";
  std::string out = argv[2];
  auto start = std::chrono::steady_clock::now();
  std::set<std::string> packets;
  long written = 0;
  for (const auto& e : std::filesystem::directory_iterator(argv[1])) {
    std::ifstream in(e.path(), std::ios::binary);
    std::string m((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (m.size() < 190) continue;
    unsigned node = get16(m, 166), net = get16(m, 172);
    std::string text = m.substr(190);
    text = text.substr(0, text.find('\0'));
    unsigned point = 0;
    std::size_t topt = text.find("\x01TOPT ");
    if (topt != std::string::npos) point = static_cast<unsigned>(std::atoi(text.c_str() + topt + 6));
    char base[64];
    if (point) {
      std::snprintf(base, sizeof base, "/%04x%04x.pnt", net, node);
      std::filesystem::create_directories(out + base);
      std::snprintf(base, sizeof base, "/%04x%04x.pnt/%08X.OUT", net, node, point);
    } else {
      std::snprintf(base, sizeof base, "/%04X%04X.OUT", net, node);
    }
    std::string path = out + base;
    std::string packed(14, '\0');
    put16(packed, 0, 2);
    put16(packed, 2, get16(m, 168));
    put16(packed, 4, node);
    put16(packed, 6, get16(m, 174));
    put16(packed, 8, net);
    put16(packed, 10, get16(m, 186));
    std::string date = field(m, 144, 20);
    date.resize(20, '\0');
    packed += date + field(m, 36, 36) + '\0' + field(m, 0, 36) + '\0' + field(m, 72, 72) + '\0' +
              text + '\0';
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
    if (fd < 0) return 1;
    if (packets.insert(path).second) {
      std::string header(58, '\0');
      put16(header, 18, 2);
      put16(header, 2, node);
      put16(header, 22, net);
      if (::write(fd, header.data(), header.size()) < 0) return 1;
    }
    if (::write(fd, packed.data(), packed.size()) < 0) return 1;
    if (sync) ::fsync(fd);
    ::close(fd);
    ++written;
  }
  for (const std::string& p : packets) {
    int fd = ::open(p.c_str(), O_WRONLY | O_APPEND);
    if (::write(fd, "\0\0", 2) < 0) return 1;
    if (sync) ::fsync(fd);
    ::close(fd);
  }
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%.3f %ld\n", took.count(), written);
  return 0;
}
