// CRC-32: the register, the standard checksum of bytes and of whole files.
#include "files/file_crc.h"
#include "util/crc32.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "message/message_fixture.h"
#include "support/temp_dir.h"

namespace vorla {
namespace {

using message_testing::MessageTest;
using testing_support::TempDir;

TEST(Crc32, KnownChecksums) {
  struct Case {
    std::string data;
    std::uint32_t crc;
  } cases[] = {
      {"", 0x00000000u},
      {"123456789", 0xCBF43926u},  // the check value of CRC-32/ISO-HDLC
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
      {std::string(1, '\0'), 0xD202EF8Du},
      {std::string("\xFF\x80\x01", 3), 0x0D5D4522u},  // bytes above 0x7F are unsigned
  };
  for (const Case& c : cases) EXPECT_EQ(crc32_bytes(c.data), c.crc) << c.data;
}

TEST(Crc32, TheRegisterHasNoConditioning) {
  // From 0 with no complement, the empty text leaves the register alone and a
  // zero byte gives zero: nothing is added at either end.
  EXPECT_EQ(crc32_update(0, ""), 0u);
  EXPECT_EQ(crc32_update(0, std::string(4, '\0')), 0u);
  EXPECT_EQ(crc32_update(0x12345678u, ""), 0x12345678u);
  // Running it piecewise gives the same register as running it once.
  const std::string text = "split anywhere, the register carries on";
  for (std::size_t at : {0u, 1u, 7u, 39u}) {
    std::uint32_t piecewise = crc32_update(crc32_update(0xFFFFFFFFu, text.substr(0, at)),
                                           text.substr(at));
    EXPECT_EQ(piecewise, crc32_update(0xFFFFFFFFu, text)) << at;
  }
}

class Crc32FileTest : public MessageTest {
 protected:
  TempDir dir;
};

TEST_F(Crc32FileTest, WholeFilesOfEverySize) {
  // Around the 16384-byte chunk, so that a chunk boundary is crossed.
  for (std::size_t size : {0u, 1u, 16383u, 16384u, 16385u, 50000u}) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7919u) >> 3);
    const std::string path = dir / "f.bin";
    { std::ofstream(path, std::ios::binary | std::ios::trunc) << data; }
    EXPECT_EQ(crc32(path), crc32_bytes(data)) << size;
  }
}

TEST_F(Crc32FileTest, NamesAreFoundWithoutRegardToCase) {
  { std::ofstream(dir / "1.MSG", std::ios::binary) << "abc"; }
  EXPECT_EQ(crc32(dir / "1.msg"), crc32_bytes("abc"));
}

TEST_F(Crc32FileTest, AFileThatCannotBeReadGivesZero) {
  const std::string missing = dir / "missing.msg";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(crc32(missing), 0u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "vorlA: can't open `" + missing + "': No such file or directory\n");
  EXPECT_TRUE(logged("crc32 error: can`t open file `" + missing + "'"));

  // A directory or a device is no file: refused at the open, never read.
  for (const std::string& odd : {dir.path(), std::string("/dev/zero")}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(crc32(odd), 0u);
    EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(logged("crc32 error: can`t open file `" + odd + "'"));
  }
}

}  // namespace
}  // namespace vorla
