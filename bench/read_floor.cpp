// The C++ floor: open, read and close every N.msg file of an area, in number order,
// and touch the sender field: read_floor DIR N. Prints the seconds taken.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: read_floor DIR N\n");
    return 2;
  }
  std::string dir = argv[1];
  long n = std::atol(argv[2]);
  std::vector<char> buf(1 << 16);
  unsigned long checksum = 0;
  auto start = std::chrono::steady_clock::now();
  for (long i = 1; i <= n; ++i) {
    std::string path = dir + "/" + std::to_string(i) + ".msg";
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) continue;
    ssize_t got = read(fd, buf.data(), buf.size());
    close(fd);
    if (got > 0) checksum += static_cast<unsigned char>(buf[0]);
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.4f %lu\n", s, checksum);
  return 0;
}
