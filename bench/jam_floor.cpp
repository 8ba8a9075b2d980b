// The C++ floors of the JAM benchmark (bench/jam_run.sh):
//   jam_floor move DIR N BASE   read each N.msg of DIR, append its text, a 76-byte
//                               header with a few subfields and an index record to
//                               BASE.jdt/.jhr/.jdx (synced as often as an add syncs:
//                               text, header, index), then remove the file;
//   jam_floor read BASE         read each index record, its header and subfields and
//                               its text with positioned reads.
// Prints the seconds taken. No JAM logic beyond the bytes a message costs.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int move(const std::string& dir, long n, const std::string& base) {
  int jhr = open((base + ".jhr").c_str(), O_RDWR | O_CREAT, 0666);
  int jdt = open((base + ".jdt").c_str(), O_RDWR | O_CREAT, 0666);
  int jdx = open((base + ".jdx").c_str(), O_RDWR | O_CREAT, 0666);
  if (jhr < 0 || jdt < 0 || jdx < 0) return 1;
  std::vector<char> buf(1 << 16);
  std::string header(76 + 120, 'h');
  off_t hoff = lseek(jhr, 0, SEEK_END), toff = lseek(jdt, 0, SEEK_END), xoff = lseek(jdx, 0, SEEK_END);
  auto start = std::chrono::steady_clock::now();
  for (long i = 1; i <= n; ++i) {
    std::string path = dir + "/" + std::to_string(i) + ".msg";
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) continue;
    ssize_t got = read(fd, buf.data(), buf.size());
    close(fd);
    if (got <= 190) continue;
    ssize_t text = got - 190;
    if (pwrite(jdt, buf.data() + 190, text, toff) != text || fsync(jdt) != 0) return 1;
    toff += text;
    if (pwrite(jhr, header.data(), header.size(), hoff) != static_cast<ssize_t>(header.size()) ||
        fsync(jhr) != 0)
      return 1;
    hoff += header.size();
    char rec[8] = {};
    if (pwrite(jdx, rec, 8, xoff) != 8 || fsync(jdx) != 0) return 1;
    xoff += 8;
    unlink(path.c_str());
  }
  std::printf("%.4f\n", since(start));
  return 0;
}

unsigned get32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (unsigned(p[3]) << 24); }

int read_all(const std::string& base) {
  int jhr = open((base + ".jhr").c_str(), O_RDONLY);
  int jdt = open((base + ".jdt").c_str(), O_RDONLY);
  int jdx = open((base + ".jdx").c_str(), O_RDONLY);
  if (jhr < 0 || jdt < 0 || jdx < 0) return 1;
  off_t records = lseek(jdx, 0, SEEK_END) / 8;
  std::vector<char> sub, text;
  unsigned long checksum = 0;
  auto start = std::chrono::steady_clock::now();
  for (off_t i = 0; i < records; ++i) {
    unsigned char rec[8], h[76];
    if (pread(jdx, rec, 8, i * 8) != 8) return 1;
    unsigned off = get32(rec + 4);
    if (pread(jhr, h, 76, off) != 76) return 1;
    sub.resize(get32(h + 8));
    text.resize(get32(h + 64));
    if (pread(jhr, sub.data(), sub.size(), off + 76) < 0) return 1;
    if (pread(jdt, text.data(), text.size(), get32(h + 60)) < 0) return 1;
    checksum += text.empty() ? 0 : static_cast<unsigned char>(text[0]);
  }
  std::printf("%.4f %lu\n", since(start), checksum);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "move") == 0) return move(argv[2], std::atol(argv[3]), argv[4]);
  if (argc == 3 && std::strcmp(argv[1], "read") == 0) return read_all(argv[2]);
  std::fprintf(stderr, "usage: jam_floor move DIR N BASE | jam_floor read BASE\n");
  return 2;
}
