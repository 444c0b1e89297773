// The CRC-32: the table path, the slice tables and the folding by
// carry-less multiplication against a CRC computed one bit at a time, over
// every length up to a few kilobytes, every alignment and random data.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "arj/arj.h"
#include "arj/internal.h"

namespace zk_test {
namespace {

// The register after `n` bytes, one bit per step: nothing shared with the
// reader's tables.
uint32_t bitwise(uint32_t crc, const uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

uint32_t update(uint32_t crc, const uint8_t* p, int32_t n) {
  arj_reader.crc = crc;
  crc32_update(p, n);
  return arj_reader.crc;
}

std::vector<uint8_t> random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(gen());
  return v;
}

class Crc : public ::testing::Test {
 protected:
  void SetUp() override { crc32_make_table(); }
};

TEST_F(Crc, CheckValues) {
  const char* nine = "123456789";
  EXPECT_EQ(~update(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(nine), 9), 0xCBF43926u);
  EXPECT_EQ(~update(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(""), 0), 0u);
  // A long run of zeros and of 0xFF, where a wrong fold factor cannot hide.
  for (uint8_t fill : {0x00, 0xFF}) {
    std::vector<uint8_t> v(100000, fill);
    EXPECT_EQ(update(0xFFFFFFFFu, v.data(), static_cast<int32_t>(v.size())),
              bitwise(0xFFFFFFFFu, v.data(), v.size()))
        << int(fill);
  }
}

TEST_F(Crc, EveryLengthAndAlignment) {
  const std::vector<uint8_t> data = random_bytes(4096 + 64, 1);
  std::mt19937 gen(2);
  for (std::size_t offset = 0; offset < 16; ++offset) {
    for (std::size_t n = 0; n + offset <= 4096 + 48; n += (n < 1100 ? 1 : 37)) {
      const uint32_t start = static_cast<uint32_t>(gen());
      const uint8_t* p = data.data() + offset;
      ASSERT_EQ(update(start, p, static_cast<int32_t>(n)), bitwise(start, p, n))
          << "offset " << offset << " length " << n;
    }
  }
}

TEST_F(Crc, PiecesChainLikeOneRun) {
  // The sink gets a run in pieces of any size: the register carries over.
  const std::vector<uint8_t> data = random_bytes(1 << 20, 3);
  std::mt19937 gen(4);
  uint32_t crc = 0xFFFFFFFFu;
  std::size_t at = 0;
  while (at < data.size()) {
    std::size_t piece = std::min<std::size_t>(data.size() - at, gen() % 70000);
    crc = update(crc, data.data() + at, static_cast<int32_t>(piece));
    at += piece;
  }
  EXPECT_EQ(crc, bitwise(0xFFFFFFFFu, data.data(), data.size()));
}

TEST_F(Crc, FoldingAgainstOneBitAtATime) {
  // Both forms of the folding where the processor has them: the 16-byte
  // registers alone, and the 32-byte ones for the bulk (whose lengths reach
  // the 16-byte loop's rest of 16 to 48 bytes after every count of 64-byte
  // runs).
  if (!crc32_fold_available()) GTEST_SKIP() << "this processor has no carry-less multiplication";
  const std::vector<uint8_t> data = random_bytes(8192 + 16, 5);
  std::mt19937 gen(6);
  std::vector<bool> forms = {false};
  if (crc32_fold_wide_available()) forms.push_back(true);
  for (bool wide : forms) {
    for (std::size_t offset = 0; offset < 16; offset += 3) {
      for (int32_t n = 64; n <= 8192; n += 16) {
        const uint32_t start = static_cast<uint32_t>(gen());
        const uint8_t* p = data.data() + offset;
        ASSERT_EQ(crc32_fold(start, p, n, arj_reader.crc_table, wide), bitwise(start, p, static_cast<std::size_t>(n)))
            << "wide " << wide << " offset " << offset << " length " << n;
      }
    }
  }
}

}  // namespace
}  // namespace zk_test
