// The writer's CRC-32: the CRC of a whole as the pieces' CRCs combine to
// it, at cuts around the sixteen-byte steps and with either part empty;
// and the CRC itself against its definition, bit by bit.
#include "tools/zkpack/crc32.h"

#include <cstdlib>

#include "tests/zkpack/test_util.h"

namespace zktest {
namespace {

TEST(Crc32, PiecesCombineToTheCrcOfTheWhole) {
  const std::string data = random_bytes(300000, 51);
  EXPECT_EQ(zkpack::crc32_of("123456789", 9), 0xCBF43926u);  // the standard check value
  struct Case {
    std::size_t from, cut, to;
  };
  const Case cases[] = {{0, 0, 0},       {0, 0, 1},          {0, 1, 1},         {0, 1, 9},
                        {3, 8, 16},      {5, 12, 29},        {0, 100, 65636},   {7, 65543, 65544},
                        {0, 15, 31},     {1, 17, 50},        {0, 16, 32},
                        {0, 1 << 17, 300000}, {1000, 299999, 300000}, {0, 300000, 300000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " " + std::to_string(c.cut) + " " + std::to_string(c.to));
    const uint32_t a = zkpack::crc32_of(data.data() + c.from, c.cut - c.from);
    const uint32_t b = zkpack::crc32_of(data.data() + c.cut, c.to - c.cut);
    EXPECT_EQ(zkpack::crc32_combine(a, b, c.to - c.cut), zkpack::crc32_of(data.data() + c.from, c.to - c.from));
  }
}

// Both ways, the tables alone and the folding where the processor has it,
// for every length around the steps of each from any alignment.
TEST(Crc32, IsTheReflectedCrcOfItsDefinition) {
  const std::string data = random_bytes(70000, 52);
  auto by_bits = [](const unsigned char* p, std::size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
      c ^= p[i];
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
  };
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 400; ++n) lengths.push_back(n);
  for (std::size_t n : {1000u, 4096u, 4097u, 4111u, 65536u + 63u, 69990u}) lengths.push_back(n);
  for (std::size_t from = 0; from < 4; ++from)
    for (std::size_t n : lengths) {
      const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + from;
      const uint32_t want = by_bits(p, n);
      EXPECT_EQ(zkpack::crc32_of(p, n), want) << n << " bytes from " << from;
      EXPECT_EQ(~zkpack::crc32_update_by_tables(0xFFFFFFFFu, p, n), want) << n << " bytes from " << from;
      // Carried on from a register, not only from the start value.
      EXPECT_EQ(zkpack::crc32_update(0x12345678u, p, n), zkpack::crc32_update_by_tables(0x12345678u, p, n)) << n;
    }
}

// A run longer than one call of the folding takes (a gigabyte) goes in
// several, and its last few bytes through the tables: the CRC of the whole
// is the one its halves combine to. Zeros from calloc, which the system
// maps without memory of their own.
TEST(Crc32, ARunPastAGigabyteIsTheCrcOfItsHalves) {
  const std::size_t half = std::size_t{1} << 29;
  const std::size_t n = 2 * half + 16;
  auto* p = static_cast<unsigned char*>(std::calloc(n, 1));
  ASSERT_NE(p, nullptr);
  const uint32_t a = zkpack::crc32_of(p, half), b = zkpack::crc32_of(p + half, half + 16);
  EXPECT_EQ(zkpack::crc32_of(p, n), zkpack::crc32_combine(a, b, half + 16));
  std::free(p);
}

}  // namespace
}  // namespace zktest
