// Helpers of the tests of *.MSG areas shared with other processes: a tree of
// areas, messages that show when they are torn or mixed up, and a census of what
// the areas hold afterwards.
#pragma once

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "e2e/msg_files.h"
#include "util/text.h"

namespace e2e::sharing {

namespace fs = std::filesystem;
using msg_files::MsgFile;

inline const char* const kConfig =
    "LOGFILE vorlA.log\n"
    "DEBUG 1\n"
    "MAINADDRESS 2:5020/1 fidonet\n"
    "CHAT off\n"
    "DATA SYSTEM OWN\n"
    "2:5020/1 fidonet 1\n"
    "#END#\n"
    "FIDOAREA net NET OWN\n"
    "FIDOAREA arch ARCH OWN\n"
    "FIDOAREA echo ECHO OWN echomail\n"
    "FIDOAREA echoarch ECHOARCH OWN echomail\n";

inline void make_tree(const TempDir& dir) {
  e2e::make_tree(dir, {"net", "arch", "echo", "echoarch", "hold"}, kConfig);
}

// Message k: its id at the start of the text and its end mark at the end, so that a
// torn or mixed-up file shows. Netmail to us, so that reading stamps it.
inline std::string message_text(int k, bool netmail) {
  std::string text = netmail ? "\x01INTL 2:5020/1 2:5020/2\r\x01MSGID: 2:5020/2 " +
                                   vorla::strfmt("%08x", k) + "\r"
                             : "AREA:TEST.ECHO\r";
  text += "ID:" + std::to_string(k) + "\r";
  for (int i = 0; i < 8; ++i) text += "A line of text to give the message some body.\r";
  return text + "END:" + std::to_string(k) + "\r";
}

inline void fill(const TempDir& dir, const std::string& area, int count, bool netmail, int first = 1) {
  for (int k = first; k < first + count; ++k) {
    MsgFile m;
    m.subject = "message " + std::to_string(k);
    m.text = message_text(k, netmail);
    write_file(dir / (area + "/" + std::to_string(k) + ".msg"), msg_files::encode(m));
  }
}

// What the areas hold: how often each id occurs, and every file that is not a
// complete message (empty, undecodable, or without its end mark).
struct Census {
  std::map<int, int> ids;
  std::vector<std::string> bad;

  int missing(int first, int last) const {
    int n = 0;
    for (int k = first; k <= last; ++k) n += ids.count(k) ? 0 : 1;
    return n;
  }
  int duplicated() const {
    int n = 0;
    for (const auto& [k, c] : ids) n += c > 1 ? c - 1 : 0;
    return n;
  }
};

inline Census census(const TempDir& dir, std::initializer_list<const char*> areas) {
  Census c;
  for (const char* area : areas) {
    for (const auto& e : fs::directory_iterator(dir / area)) {
      std::string name = e.path().filename();
      if (!e.is_regular_file() || name[0] == '.' || !vorla::iequals(fs::path(name).extension().string(), ".msg")) continue;
      std::string bytes = read_file(e.path());
      MsgFile m;
      std::size_t id = std::string::npos;
      if (msg_files::decode(bytes, m)) id = m.text.find("\rID:");
      if (id == std::string::npos) {
        c.bad.push_back(e.path().string() + " (" + std::to_string(bytes.size()) + " bytes)");
        continue;
      }
      int k = std::atoi(m.text.c_str() + id + 4);
      if (m.text.find("END:" + std::to_string(k) + "\r") == std::string::npos) {
        c.bad.push_back(e.path().string() + " (torn)");
        continue;
      }
      ++c.ids[k];
    }
  }
  return c;
}

inline RunOptions named(const std::string& name) {
  RunOptions o = tz_options("XXX-3");
  o.name = name;
  return o;
}

inline std::string script(const std::string& body) {
  return std::string(kLoad) + kInitConfig + "say '--'\n" + body;
}

inline const char* const kStampLoop =
    "n = Scan('NET')\n"
    "do while ReadMsg() = 1; end\n"
    "call DeInitVorla\n";

inline void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace e2e::sharing
