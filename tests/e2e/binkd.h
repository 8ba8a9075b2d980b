// Two binkd nodes on 127.0.0.1 in a temporary directory for the outbound interop
// tests: configurations, a server bounded in time, polls bounded in time, and the
// files that arrived.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"

namespace e2e::binkd {

inline std::string program() {
  for (const char* p : {"/usr/sbin/binkd", "/usr/bin/binkd"})
    if (::access(p, X_OK) == 0) return p;
  return "";
}

#define VORLA_REQUIRE_BINKD()                                                   \
  if (::e2e::binkd::program().empty())                                          \
  GTEST_SKIP() << "binkd is not installed (Debian package binkd): interop skipped"

// A TCP port of 127.0.0.1 that nobody listens on now.
inline int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

inline bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// One node: its directory (inbound in/, temporary inbound tin/, log binkd.log) and
// its configuration binkd.cfg.
struct Node {
  std::string dir;
  int port = 0;
  std::string cfg() const { return dir + "/binkd.cfg"; }
  std::string log() const { return read_file(dir + "/binkd.log"); }
};

// Writes the node's configuration: domains ("name path zone" each), its addresses,
// and the nodes it knows ("address port" each).
inline Node make_node(const std::string& dir, const std::vector<std::string>& domains,
                      const std::string& addresses, const std::vector<std::string>& peers) {
  Node n;
  n.dir = dir;
  n.port = free_port();
  for (const char* d : {"in", "tin"}) std::filesystem::create_directories(dir + "/" + d);
  std::string cfg;
  for (const std::string& d : domains) cfg += "domain " + d + "\n";
  cfg += "address " + addresses + "\n"
         "sysname \"test\"\nlocation \"loopback\"\nsysop \"test\"\nnodeinfo 9600,TCP,BINKP\n"
         "iport " + std::to_string(n.port) + "\n"
         "log " + dir + "/binkd.log\nloglevel 6\nconlog 0\n"
         "inbound " + dir + "/in\ninbound-nonsecure " + dir + "/in\ntemp-inbound " + dir + "/tin\n"
         "pid-file " + dir + "/binkd.pid\ntry 1\nhold 1s\nkill-old-bsy 1h\n";
  for (const std::string& p : peers) cfg += "node " + p + "\n";
  write_file(n.cfg(), cfg);
  return n;
}

// A node line for peer: "address 127.0.0.1:port -".
inline std::string peer(const std::string& address, const Node& node) {
  return address + " 127.0.0.1:" + std::to_string(node.port) + " -";
}

// Adds a node line to node's configuration.
inline void add_peer(const Node& node, const std::string& line) {
  write_file(node.cfg(), read_file(node.cfg()) + "node " + line + "\n");
}

// The answering node, running until stop() (and never longer than a minute).
class Server {
 public:
  explicit Server(const Node& node) : node_(node) {
    pid_ = ::fork();
    if (pid_ == 0) {
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      std::string bin = program(), cfg = node.cfg();
      ::execlp("timeout", "timeout", "60", bin.c_str(), "-s", cfg.c_str(), (char*)nullptr);
      ::_exit(127);
    }
    for (int i = 0; i < 100 && !accepts(node.port); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~Server() { stop(); }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  Node node_;
  pid_t pid_ = -1;
};

// The calling node polls address once (bounded in time); binkd's exit status.
inline int poll(const Node& caller, const std::string& address) {
  std::string cmd = "timeout 30 " + program() + " -p -P " + address + " " + caller.cfg() +
                    " >/dev/null 2>&1 </dev/null";
  return std::system(cmd.c_str());
}

// The contents of the files that arrived in node's inbound, by name.
inline std::map<std::string, std::string> arrived(const Node& node) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(node.dir + "/in"))
    if (e.is_regular_file()) out[e.path().filename().string()] = read_file(e.path().string());
  return out;
}

// Files below dir whose names end (in any case) with one of the suffixes.
inline std::vector<std::string> files_ending(const std::string& dir,
                                             const std::vector<std::string>& suffixes) {
  std::vector<std::string> out;
  if (!std::filesystem::exists(dir)) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::string n = e.path().filename().string();
    for (auto& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (std::string s : suffixes) {
      for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (n.size() >= s.size() && n.compare(n.size() - s.size(), s.size(), s) == 0)
        out.push_back(e.path().string());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace e2e::binkd
