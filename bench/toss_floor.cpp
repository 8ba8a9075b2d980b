// The C++ floor of a toss into *.MSG: read every packet of a directory whole and
// write each of its messages as N.msg (header and text, no fsync), nothing else:
// toss_floor PKTDIR MSGDIR. Prints the seconds taken and the messages written.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: toss_floor PKTDIR MSGDIR\n");
    return 2;
  }
  std::string in = argv[1], out = argv[2];
  auto start = std::chrono::steady_clock::now();
  std::vector<std::string> names;
  if (DIR* d = opendir(in.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strstr(e->d_name, ".PKT")) names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  long written = 0;
  std::string bytes, header(190, '\0');
  for (const std::string& name : names) {
    int fd = open((in + "/" + name).c_str(), O_RDONLY);
    if (fd < 0) continue;
    off_t size = lseek(fd, 0, SEEK_END);
    bytes.resize(static_cast<std::size_t>(size));
    pread(fd, bytes.data(), bytes.size(), 0);
    close(fd);
    std::size_t p = 58;
    while (p + 34 < bytes.size() && bytes[p] == 2) {
      std::size_t q = p + 34;
      for (int s = 0; s < 3; ++s) q = bytes.find('\0', q) + 1;  // names, subject
      std::size_t end = bytes.find('\0', q);
      std::string path = out + "/" + std::to_string(++written) + ".msg";
      int w = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
      if (w >= 0) {
        (void)!write(w, header.data(), header.size());
        (void)!write(w, bytes.data() + q, end + 1 - q);
        close(w);
      }
      p = end + 1;
    }
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.3f %ld\n", s, written);
  return 0;
}
