// Shared pieces of the packet tests: the real packets of the shared data folder
// and small packets built byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bases/pkt/packet_format.h"
#include "support/temp_dir.h"
#include "util/endian.h"

namespace vorla::pkt_testing {

// The real packets and how many messages each holds.
struct RealPacket {
  const char* name;
  std::size_t messages;
};
inline const std::vector<RealPacket>& real_packets() {
  static const std::vector<RealPacket> all = {
      {"crashmail-15bba400.pkt", 1},  {"python-ftn-sample.pkt", 1},
      {"wwiv-mystic-0d73f767.pkt", 1}, {"wwiv-mystic-0e7c5b69.pkt", 3},
      {"fsxnet/9e9f245c.pkt", 1},     {"fsxnet/9e9f2d64.pkt", 2},
      {"fsxnet/9e9f3a5b.pkt", 1},     {"fsxnet/9eb21961.pkt", 1},
      {"fsxnet/9eb27d61.pkt", 1},     {"fsxnet/9eb2955c.pkt", 1},
      {"fsxnet/9eb8365c.pkt", 1},     {"fsxnet/9ec7935b.pkt", 1},
      {"fsxnet/9ed84100.pkt", 2},     {"fsxnet/9ed93700.pkt", 1},
      {"fsxnet/bundle.pkt", 27},
  };
  return all;
}

inline std::string shared_pkt_dir() { return VORLA_SHARED_DATA "/pkt/"; }

#define VORLA_REQUIRE_SHARED_PKT()                                                        \
  if (!std::filesystem::exists(::vorla::pkt_testing::shared_pkt_dir() + "fsxnet/bundle.pkt")) \
  GTEST_SKIP() << "shared test data missing: " << ::vorla::pkt_testing::shared_pkt_dir()

inline std::string real_packet(const std::string& name) {
  return testing_support::slurp(shared_pkt_dir() + name);
}

// A 2+ header from 2:5020/1 to 2:5020/2.
inline pkt::PacketHeader sample_header() {
  pkt::PacketHeader h;
  h.orig_zone = h.orig_zone_old = 2;
  h.dest_zone = h.dest_zone_old = 2;
  h.orig_net = h.dest_net = 5020;
  h.orig_node = 1;
  h.dest_node = 2;
  h.capability = 0x0001;
  h.capability_valid = 0x0100;
  h.year = 2026;
  return h;
}

// One packed message with the given strings (taken as they are, over-long ones
// included) and text.
inline std::string raw_message(const std::string& to, const std::string& from,
                               const std::string& subject, const std::string& text,
                               const std::string& date = "22 Dec 26  10:00:00",
                               std::uint16_t type = 2) {
  std::string m(34, '\0');
  auto* p = reinterpret_cast<std::uint8_t*>(m.data());
  EncodeFixed16(p, type);
  EncodeFixed16(p + 2, 1);
  EncodeFixed16(p + 4, 2);
  EncodeFixed16(p + 6, 5020);
  EncodeFixed16(p + 8, 5020);
  m.replace(14, date.size() < 19 ? date.size() : 19, date.substr(0, 19));
  for (const std::string& s : {to, from, subject, text}) {
    m += s;
    m.push_back('\0');
  }
  return m;
}

inline std::string packet_of(const std::vector<std::string>& messages,
                             const pkt::PacketHeader& header = sample_header()) {
  pkt::PacketHeaderBytes h = pkt::encode_packet_header(header);
  std::string out(reinterpret_cast<const char*>(h.data()), h.size());
  for (const std::string& m : messages) out += m;
  out += std::string(2, '\0');
  return out;
}

// An echomail text with a MSGID that tests look for.
inline std::string echo_text(const std::string& id) {
  return "AREA:TEST\r\x01MSGID: 2:5020/1 " + id + "\rHello " + id + "\r--- \r * Origin: x (2:5020/1)\r";
}

}  // namespace vorla::pkt_testing
