// CRC-16 (0x1021, register 0): the check value, chained updates, and the CRC that
// real nodelists carry on their first line.
#include "util/crc16.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace vorla {
namespace {

TEST(Crc16, CheckValueAndChaining) {
  EXPECT_EQ(crc16_bytes(""), 0);
  EXPECT_EQ(crc16_bytes("123456789"), 0x31C3);
  EXPECT_EQ(crc16_update(crc16_bytes("1234"), "56789"), 0x31C3);
}

std::string nodelist(const char* name) {
  return std::string(VORLA_SHARED_DATA) + "/nodelist/" + name;
}

// The header's CRC covers every byte from the start of line 2 to the closing 0x1A
// (excluded), over CR LF line ends.
std::uint16_t body_crc(std::string text) {
  text = text.substr(text.find('\n') + 1);
  if (!text.empty() && text.back() == '\x1A') text.pop_back();
  return crc16_bytes(text);
}

TEST(Crc16, MatchesTheHeadersOfRealNodelists) {
  if (!std::filesystem::exists(nodelist("NODELIST.299")))
    GTEST_SKIP() << "shared nodelists not found";
  std::string fidonet = testing_support::slurp(nodelist("NODELIST.299"));
  EXPECT_NE(fidonet.find("Day number 299 : 59489"), std::string::npos);
  EXPECT_EQ(body_crc(fidonet), 59489);
  // With the 0x1A the CRC is another.
  EXPECT_EQ(crc16_bytes(fidonet.substr(fidonet.find('\n') + 1)), 44637);

  // fsxNet's list lost its CRs on the way: its CRC holds only with them put back.
  std::string fsx = testing_support::slurp(nodelist("FSXNET.220")), crlf;
  EXPECT_NE(fsx.find("Day number 220 : 16569"), std::string::npos);
  EXPECT_NE(body_crc(fsx), 16569);
  for (char c : fsx) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  EXPECT_EQ(body_crc(crlf), 16569);
}

}  // namespace
}  // namespace vorla
