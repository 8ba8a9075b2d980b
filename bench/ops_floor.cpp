// The C++ floors of the *.MSG script loops: the same file operations a sound
// implementation must make per message, fsyncs included, and nothing else.
// Every loop first lists SRC once (a reader must learn which messages there are)
// and reads a message as the package must: open, fstat (only a regular file is
// read, and its size sizes the read), one read, close.
//   ops_floor read  SRC N        read
//   ops_floor stamp SRC N        read; new temporary file, write, fsync; exchange it
//                                with the original; delete the original; fsync dir
//   ops_floor copy  SRC DST N    read; new temporary file in DST, write, fsync; link
//                                to the next number; delete the temporary; fsync dir
//   ops_floor move  SRC DST N    copy, then delete the original
//   ops_floor kill  SRC N        read, then delete
// Messages are SRC/1.msg ... SRC/N.msg; new ones in DST are numbered after the
// largest there (listed once). Prints the seconds taken.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string read_whole(const std::string& path) {
  std::string out;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return out;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    out.resize(static_cast<std::size_t>(st.st_size));
    if (pread(fd, out.data(), out.size(), 0) != static_cast<ssize_t>(out.size())) out.clear();
  }
  close(fd);
  return out;
}

std::string write_temp(const std::string& dir, const std::string& data, long seq) {
  std::string temp = dir + "/.floor." + std::to_string(getpid()) + "-" + std::to_string(seq) + ".#";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0) return "";
  if (write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) std::abort();
  fsync(fd);
  close(fd);
  return temp;
}

void sync_dir(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  fsync(fd);
  close(fd);
}

// The largest number among the names of dir; *count, when given, the entries.
long largest_number(const std::string& dir, long* count = nullptr) {
  long largest = 0;
  DIR* d = opendir(dir.c_str());
  while (struct dirent* e = readdir(d)) {
    largest = std::max(largest, std::atol(e->d_name));
    if (count) ++*count;
  }
  closedir(d);
  return largest;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: ops_floor read|stamp|kill SRC N, ops_floor copy|move SRC DST N\n");
    return 2;
  }
  std::string op = argv[1], src = argv[2];
  bool two = op == "copy" || op == "move";
  std::string dst = two ? argv[3] : "";
  long n = std::atol(argv[two ? 4 : 3]);
  auto start = std::chrono::steady_clock::now();
  long next = two ? largest_number(dst) + 1 : 0;
  long listed = 0;
  largest_number(src, &listed);
  unsigned long checksum = 0;
  for (long i = 1; i <= n; ++i) {
    std::string path = src + "/" + std::to_string(i) + ".msg";
    std::string data = read_whole(path);
    if (data.empty()) continue;
    checksum += static_cast<unsigned char>(data[0]);
    if (op == "stamp") {
      data += "\x01Via 2:5020/1 stamp\r";
      std::string temp = write_temp(src, data, i);
      renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE);
      unlink(temp.c_str());
      sync_dir(src);
    } else if (two) {
      std::string temp = write_temp(dst, data, i);
      while (link(temp.c_str(), (dst + "/" + std::to_string(next) + ".msg").c_str()) != 0) ++next;
      ++next;
      unlink(temp.c_str());
      sync_dir(dst);
      if (op == "move") unlink(path.c_str());
    } else if (op == "kill") {
      unlink(path.c_str());
    }
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.4f %lu %ld\n", s, checksum, listed);
  return 0;
}
