// Shared set-up of the outbound tests: the bases fixture with the run's outbound
// caches forgotten, a bink area defined over a scratch outbound, and small readers
// of what the package wrote.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bases/bases_fixture.h"
#include "bases/pkt/packet_file.h"
#include "bases/pkt/pkt_fixture.h"
#include "config/areas.h"
#include "message/attributes.h"
#include "outbound/busy_flags.h"
#include "outbound/itx.h"

namespace vorla::outbound_testing {

namespace fs = std::filesystem;

class OutboundTest : public bases_testing::BasesTest {
 protected:
  void SetUp() override {
    BasesTest::SetUp();
    outbound::reset_oip_names();
  }
  void TearDown() override {
    BasesTest::TearDown();
    outbound::release_busy_flags();
  }

  // BINKAREA <scratch>/name TAG options; returns the outbound path (with '/').
  std::string define_bink(const std::string& name, const std::string& tag,
                          const std::string& options = "") {
    std::string path = make_dir(name);
    def_bink_area(path + " " + tag + (options.empty() ? "" : " " + options), "test,");
    return path;
  }

  // Every regular file below the scratch tree (log excluded), relative, sorted.
  std::vector<std::string> tree() {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
      if (e.is_regular_file()) {
        std::string rel = fs::relative(e.path(), dir.path()).string();
        if (rel.rfind("log/", 0) != 0) out.push_back(rel);
      }
    std::sort(out.begin(), out.end());
    return out;
  }
};

// A netmail from 2:5020/1 to to (route_to too), made here (LOCAL).
inline ActiveMessage netmail(const std::string& to, const std::string& subject,
                             std::uint16_t flavour = kFlavourNormal) {
  ActiveMessage m;
  EXPECT_TRUE(parse_address(to, m.to_address));
  m.route_to = m.to_address;
  EXPECT_TRUE(parse_address("2:5020/1", m.from_address));
  m.from_name = "Sender";
  m.to_name = "Sysop";
  m.subject = subject;
  m.date = "22 Dec 26  10:00:00";
  m.attributes = kAttrPrivate | kAttrLocal;
  m.flavour = flavour;
  return m;
}

// The subjects of the packed messages in a packet's bytes (no header check: an
// intermediate packet has no end marker).
inline std::vector<std::string> subjects_in(const std::string& bytes, std::size_t from = 58) {
  std::vector<std::string> out;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t pos = from;
  while (pos < bytes.size()) {
    pkt::PackedMessage m;
    if (pkt::decode_packed_message(data, bytes.size(), pos, m) != pkt::PackedRead::kMessage) break;
    out.push_back(m.subject.str());
    pos += m.size;
  }
  return out;
}

}  // namespace vorla::outbound_testing
