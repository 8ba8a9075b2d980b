// The tests' own reading of type 2+ packets (independent of the package's codec)
// and the crashmail set-up of the packet interop tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/msg_files.h"

namespace e2e::packets {

struct Message {
  std::uint16_t orig_node = 0, dest_node = 0, orig_net = 0, dest_net = 0, attributes = 0;
  std::string date, to, from, subject, text;
  std::string bytes;  // as stored in the packet
};

struct Packet {
  std::uint16_t orig_zone = 0, orig_net = 0, orig_node = 0, orig_point = 0;
  std::uint16_t dest_zone = 0, dest_net = 0, dest_node = 0, dest_point = 0;
  std::string password;
  std::vector<Message> messages;
  bool ok = false;
};

inline std::string cstring(const std::string& in, std::size_t& pos, bool& ok) {
  std::size_t nul = in.find('\0', pos);
  if (nul == std::string::npos) {
    ok = false;
    return "";
  }
  std::string s = in.substr(pos, nul - pos);
  pos = nul + 1;
  return s;
}

// Messages until the end marker; ok false when the bytes run out first.
inline Packet decode(const std::string& p) {
  using msg_files::get16;
  Packet out;
  if (p.size() < 60 || get16(p, 18) != 2) return out;
  bool plus = get16(p, 44) == 1 && get16(p, 40) == 0x0100;
  out.orig_node = get16(p, 0);
  out.dest_node = get16(p, 2);
  out.orig_net = get16(p, 20);
  out.dest_net = get16(p, 22);
  out.orig_zone = get16(p, plus ? 46 : 34);
  out.dest_zone = get16(p, plus ? 48 : 36);
  if (plus) {
    out.orig_point = get16(p, 50);
    out.dest_point = get16(p, 52);
    if (out.orig_net == 0xFFFF) out.orig_net = get16(p, 38);
  }
  out.password = p.substr(26, 8);
  out.password = out.password.substr(0, out.password.find('\0'));
  std::size_t pos = 58;
  bool ok = true;
  while (ok && pos + 2 <= p.size() && get16(p, pos) == 2) {
    std::size_t start = pos;
    Message m;
    m.orig_node = get16(p, pos + 2);
    m.dest_node = get16(p, pos + 4);
    m.orig_net = get16(p, pos + 6);
    m.dest_net = get16(p, pos + 8);
    m.attributes = get16(p, pos + 10);
    m.date = p.substr(pos + 14, 20);
    m.date = m.date.substr(0, m.date.find('\0'));
    pos += 34;
    m.to = cstring(p, pos, ok);
    m.from = cstring(p, pos, ok);
    m.subject = cstring(p, pos, ok);
    m.text = cstring(p, pos, ok);
    m.bytes = p.substr(start, pos - start);
    if (ok) out.messages.push_back(m);
  }
  out.ok = ok && pos + 2 <= p.size() && get16(p, pos) == 0;
  return out;
}

inline std::string address(std::uint16_t z, std::uint16_t n, std::uint16_t f, std::uint16_t pt) {
  std::string s = std::to_string(z) + ":" + std::to_string(n) + "/" + std::to_string(f);
  return pt ? s + "." + std::to_string(pt) : s;
}

// The kludge lines of a text (SOH removed, up to the CR).
inline std::vector<std::string> kludges(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& line : msg_files::text_lines(text))
    if (!line.empty() && line[0] == '\x01') out.push_back(line.substr(1, line.find('\r') - 1));
  return out;
}

inline bool have_crashmail() { return std::system("command -v crashmail >/dev/null 2>&1") == 0; }

// Files below dir (recursively) whose extension is ext in any case.
inline std::vector<std::string> files_with_extension(const std::string& dir, std::string ext) {
  std::vector<std::string> found;
  if (!std::filesystem::exists(dir)) return found;
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::string x = e.path().extension().string();
    for (auto& c : x) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (x == ext) found.push_back(e.path().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// crashmail with every path in dir/cm: inbound cm/in, a *.MSG netmail area for aka
// in cm/netmail, the bad area cm/bad and one echo area TEST in cm/echo. extra goes
// before the areas (NODE lines).
inline void write_crashmail_prefs(const TempDir& dir, const std::string& aka,
                                  const std::string& extra = "") {
  for (const char* d : {"in", "out", "tmp", "pkt", "netmail", "bad", "echo"})
    std::filesystem::create_directories(dir / ("cm/" + std::string(d)));
  auto q = [&](const std::string& name) { return "\"" + (dir / ("cm/" + name)) + "\""; };
  write_file(dir / "cm/cm.prefs",
             "SYSOP \"Test Sysop\"\n"
             "LOGFILE " + q("cm.log") + "\nLOGLEVEL 6\n"
             "DUPEFILE " + q("cm.dupes") + " 200\nDUPEMODE IGNORE\n"
             "INBOUND " + q("in") + "\nOUTBOUND " + q("out") + "\n"
             "TEMPDIR " + q("tmp") + "\nCREATEPKTDIR " + q("tmp") + "\n"
             "PACKETDIR " + q("pkt") + "\nSTATSFILE " + q("cm.stats") + "\n"
             "AKA " + aka + "\nDOMAIN \"fidonet\"\n" + extra +
             "NETMAIL \"NETMAIL\" " + aka + " MSG " + q("netmail") + "\n"
             "AREA \"BAD\" " + aka + " MSG " + q("bad") + "\n"
             "AREA \"TEST\" " + aka + " MSG " + q("echo") + "\n");
}

// Runs crashmail on its prefs in dir/cm; its console output.
inline std::string run_crashmail(const TempDir& dir, const std::string& args) {
  const std::string cmd = "cd '" + (dir / "cm") + "' && crashmail SETTINGS cm.prefs " + args +
                          " >cm.console 2>&1 </dev/null";
  int rc = std::system(cmd.c_str());
  EXPECT_EQ(rc, 0) << cmd;
  return read_file(dir / "cm/cm.console");
}

}  // namespace e2e::packets

namespace e2e::packets {

// A type 2+ packet from 2:5020/10 to 2:5020/1 holding one echomail message per
// id (AREA:TEST, MSGID "2:5020/10 <id>", a body of body_size bytes).
inline std::string echo_packet(const std::vector<std::string>& ids, std::size_t body_size = 200) {
  auto put16 = [](std::string& s, std::size_t at, std::uint16_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
  };
  std::string p(58, '\0');
  put16(p, 0, 10);
  put16(p, 2, 1);
  put16(p, 18, 2);
  put16(p, 20, 5020);
  put16(p, 22, 5020);
  put16(p, 40, 0x0100);
  put16(p, 44, 0x0001);
  put16(p, 46, 2);
  put16(p, 48, 2);
  put16(p, 34, 2);
  put16(p, 36, 2);
  for (const std::string& id : ids) {
    std::string m(34, '\0');
    put16(m, 0, 2);
    put16(m, 2, 10);
    put16(m, 4, 1);
    put16(m, 6, 5020);
    put16(m, 8, 5020);
    m.replace(14, 19, "22 Dec 26  10:00:00");
    m += std::string("All") + '\0' + "Sender " + id + '\0' + "Subject " + id + '\0';
    m += "AREA:TEST\r\x01MSGID: 2:5020/10 " + id + "\r" + std::string(body_size, 'b') +
         "\r--- test\r * Origin: test (2:5020/10)\r";
    m.push_back('\0');
    p += m;
  }
  p += std::string(2, '\0');
  return p;
}

// The MSGID values of a message text ("2:5020/10 <id>" gives "<id>").
inline std::string msgid_of(const std::string& text) {
  std::size_t at = text.find("\x01MSGID: ");
  if (at == std::string::npos) return "";
  std::size_t end = text.find('\r', at);
  std::string v = text.substr(at + 8, end - at - 8);
  return v.substr(v.find(' ') + 1);
}

}  // namespace e2e::packets
