// Shared set-up of the squish tests: a squish area SQ in the scratch directory,
// messages to add, byte surgery on its files, and the independent checker
// (tests/tools/squish_check.py) run over a base.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bases/bases_fixture.h"
#include "bases/squish/squish_base.h"
#include "bases/squish/squish_error.h"
#include "bases/squish/squish_format.h"
#include "bases/squish/squish_store.h"
#include "util/endian.h"

namespace vorla::bases_testing {

inline ActiveMessage squish_message(const std::string& to, const std::string& subject) {
  ActiveMessage m;
  m.from_name = "Sender";
  m.to_name = to;
  m.subject = subject;
  m.date = "05 Apr 98  13:07:42";
  m.time = 891774462;
  m.to_address = FidoAddress(2, 5020, 1);
  m.from_address = FidoAddress(2, 5020, 2);
  return m;
}

class SquishTest : public BasesTest {
 protected:
  void SetUp() override {
    BasesTest::SetUp();
    base = dir / "sq";
    def_squish_area(base + " SQ echomail", "test,");
  }

  // Adds a message with one control line and body to SQ (not current); its number.
  long add(const std::string& to, const std::string& body, const std::string& subject = "s") {
    TextLines text = {"\x01MSGID: 2:5020/2 " + subject + "\r", body + "\r"};
    return add_to_squish_area("SQ", squish_message(to, subject), text);
  }

  std::string data() { return testing_support::slurp(base + ".sqd"); }
  std::string index() { return testing_support::slurp(base + ".sqi"); }
  squish::BaseHeader header() {
    std::string d = data();
    return squish::decode_base_header(reinterpret_cast<const std::uint8_t*>(d.data()));
  }
  std::vector<squish::IndexRecord> records() {
    std::string x = index();
    std::vector<squish::IndexRecord> out;
    for (std::size_t i = 0; i + 12 <= x.size(); i += 12)
      out.push_back(squish::decode_index_record(reinterpret_cast<const std::uint8_t*>(x.data() + i)));
    return out;
  }
  squish::FrameHeader frame(std::uint32_t offset) {
    std::string d = data();
    return squish::decode_frame_header(reinterpret_cast<const std::uint8_t*>(d.data() + offset));
  }
  // Overwrites a 32-bit or 16-bit field of a file at offset.
  static void poke32(const std::string& path, std::size_t offset, std::uint32_t v) {
    std::string s = testing_support::slurp(path);
    EncodeFixed32(reinterpret_cast<std::uint8_t*>(&s[offset]), v);
    testing_support::spit(path, s);
  }
  static void poke16(const std::string& path, std::size_t offset, std::uint16_t v) {
    std::string s = testing_support::slurp(path);
    EncodeFixed16(reinterpret_cast<std::uint8_t*>(&s[offset]), v);
    testing_support::spit(path, s);
  }

  // What the independent checker says of path ("OK <n>" or "FAULT ...").
  static std::string check(const std::string& path) {
    std::string cmd = std::string("python3 ") + VORLA_SOURCE_DIR + "/tests/tools/squish_check.py '" +
                      path + "' 2>&1";
    std::FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return "no checker";
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out.substr(0, out.find('\n'));
  }

  // Reads the whole current area through a base object: subjects in order.
  std::vector<std::string> subjects() {
    SquishBase b;
    AreaContext c;
    c.tag = "SQ";
    c.path = base;
    std::size_t count = 0;
    std::vector<std::string> out;
    if (!b.select(c, count).ok()) return {"<select failed>"};
    HeldMessage held;
    ReadResult r;
    while (b.read_next("", held, r).ok()) out.push_back(held.message.subject.str());
    b.close(true);
    return out;
  }

  std::string base;
};

}  // namespace vorla::bases_testing
