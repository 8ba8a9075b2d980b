/*
 * Runs a node script over a message base and compares what it decodes with what live_messages
 * finds. expect_peer_reads_the_same asks have_fidonet_jam for the package first; peer_messages
 * then writes the dump script, runs it through the shell and parses its lines back into
 * ReadMessage records. The install directory is shared by test processes, so installing is
 * serialized by a file lock and each process writes a script under its own name. Paths go into the
 * shell commands in single quotes and must not contain one themselves.
 */
#include "e2e/jam_peer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "e2e/harness.h"

namespace e2e {

namespace {

namespace fs = std::filesystem;
namespace jt = vorla::jam_testing;

std::string peer_dir() { return std::string(VORLA_LIB_DIR) + "/npm-peers"; }

// Prints "M number attribute tocrc", then "S id hex" per subfield and "T hex".
const char* const kDumpScript = R"JS(
const JAM = require('fidonet-jam');
const base = JAM(process.argv[2]);
base.readJDT(err => {
  if (err) { console.error(String(err)); process.exit(2); }
  base.readJDX(err => {
    if (err) { console.error(String(err)); process.exit(2); }
    const n = base.size();
    const out = [];
    const next = i => {
      if (i > n) { process.stdout.write(out.join('\n') + '\n'); return; }
      base.readHeader(i, (err, h) => {
        if (err) { console.error(String(err)); process.exit(3); }
        if (h.Signature.toString('latin1') !== 'JAM\0') { console.error('signature'); process.exit(4); }
        if ((h.Attribute & 0x80000000) === 0) {
          out.push('M ' + h.MessageNumber + ' ' + (h.Attribute >>> 0) + ' ' + base.indexStructure[i - 1].ToCRC);
          for (const s of h.Subfields) out.push('S ' + s.LoID + ' ' + s.Buffer.toString('hex'));
          out.push('T ' + base.JDT.slice(h.Offset, h.Offset + h.TxtLen).toString('hex'));
        }
        next(i + 1);
      });
    };
    next(1);
  });
});
)JS";

// Two digits make one byte: "4a414d" gives "JAM". An odd last digit is dropped, and empty input
// gives an empty string.
std::string unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace

bool have_fidonet_jam(std::string& why) {
  const std::string dir = peer_dir();
  // Once the package is there, no shell is started and no lock is taken.
  if (fs::exists(dir + "/node_modules/fidonet-jam/fidonet-jam.js")) return true;
  if (std::system("command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1") != 0) {
    why = "node or npm is not installed";
    return false;
  }
  fs::create_directories(dir);
  // Test processes run in parallel: one installs, the others wait for it.
  const std::string cmd = "cd '" + dir + "' && flock install.lock sh -c '[ -f node_modules/fidonet-jam/fidonet-jam.js ] || "
                          "npm install --no-audit --no-fund --no-save --silent fidonet-jam@4' >npm.log 2>&1 </dev/null";
  // The exit status alone is not enough: the module file must exist too. The log sits in dir
  // because the command changes there first.
  if (std::system(cmd.c_str()) != 0 || !fs::exists(dir + "/node_modules/fidonet-jam/fidonet-jam.js")) {
    why = "npm could not install fidonet-jam: " + read_file(dir + "/npm.log");
    return false;
  }
  return true;
}

// Needs the package in place, so call have_fidonet_jam first.
std::vector<jt::ReadMessage> peer_messages(const std::string& path, bool& ok, std::string& error) {
  std::vector<jt::ReadMessage> out;
  const std::string dir = peer_dir();
  // One script per process: tests run in parallel.
  const std::string script = "dump-" + std::to_string(::getpid()) + ".js";
  // The script must lie beside node_modules, since node resolves require from the script's own
  // directory.
  write_file(dir + "/" + script, kDumpScript);
  const std::string out_file = path + ".peer";
  const std::string cmd =
      "cd '" + dir + "' && node " + script + " '" + path + "' >'" + out_file + "' 2>&1 </dev/null";
  // Zero needs both the cd and node to succeed; the script exits with 2, 3 or 4 on its own errors,
  // and their text lands in out_file.
  ok = std::system(cmd.c_str()) == 0;
  std::string text = read_file(out_file);
  fs::remove(out_file);
  if (!ok) {
    error = text;
    return out;
  }
  std::istringstream in(text);
  std::string tag;
  // S and T lines belong to the latest M line. "S 6 4f6c64" adds subfield 6 with the data "Old".
  while (in >> tag) {
    if (tag == "M") {
      jt::ReadMessage m;
      in >> m.number >> m.attribute >> m.to_crc;
      out.push_back(m);
    } else if (tag == "S" && !out.empty()) {
      unsigned id = 0;
      std::string hex;
      in >> id;
      // An empty subfield leaves nothing after the id. Reading with >> would run on to the next
      // line and take its tag as the data; getline stops at the line end.
      std::getline(in, hex);
      if (!hex.empty() && hex[0] == ' ') hex.erase(0, 1);
      out.back().subfields.push_back({static_cast<std::uint16_t>(id), unhex(hex)});
    } else if (tag == "T" && !out.empty()) {
      std::string hex;
      std::getline(in, hex);
      if (!hex.empty() && hex[0] == ' ') hex.erase(0, 1);
      out.back().text = unhex(hex);
    }
  }
  return out;
}

// Without the peer this prints a note and returns, so the calling test goes on. The ASSERT macros
// also leave only this function.
void expect_peer_reads_the_same(const std::string& path) {
  std::string why;
  if (!have_fidonet_jam(why)) {
    std::cout << "[  SKIPPED ] fidonet-jam peer: " << why << "\n";
    return;
  }
  bool ok = false, mine_ok = false;
  std::string error;
  std::vector<jt::ReadMessage> peer = peer_messages(path, ok, error);
  ASSERT_TRUE(ok) << "fidonet-jam failed on " << path << ": " << error;
  std::vector<jt::ReadMessage> mine = jt::live_messages(path, &mine_ok);
  ASSERT_TRUE(mine_ok) << path;
  // The loop below indexes both lists by i, so the sizes must agree first.
  ASSERT_EQ(peer.size(), mine.size()) << path;
  for (std::size_t i = 0; i < mine.size(); ++i) {
    SCOPED_TRACE("message " + std::to_string(i));
    EXPECT_EQ(peer[i].number, mine[i].number);
    EXPECT_EQ(peer[i].attribute, mine[i].attribute);
    EXPECT_EQ(peer[i].to_crc, mine[i].to_crc);
    EXPECT_EQ(peer[i].subfields, mine[i].subfields);
    EXPECT_EQ(peer[i].text, mine[i].text);
  }
}

}  // namespace e2e
