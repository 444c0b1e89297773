// zkpack.exe compresses on Win32 threads: under Wine, on one thread and on
// four, it must write the entries the native zkpack writes, and the stub's
// reader must read them back byte-exact.
#include "tests/zkpack/test_util.h"

namespace zktest {
namespace {

TEST(PackedWine, Win32ZkpackCompressesAsTheNativeOneWhateverTheThreads) {
  std::string exe = win32_bin("zkpack.exe");
  ASSERT_TRUE(fs::exists(exe)) << exe << " is missing: build the win32 preset first";
  TempDir t;
  write_file(t / "inst.exe", read_file(test_stub()));
  std::string big;
  while (big.size() < 3 * 1024 * 1024) big += text_lines(40, static_cast<uint32_t>(big.size())) + random_bytes(500, 7);
  write_file(t / "root/big.bin", big);
  for (const auto& [n, b] : binary_files()) write_file(t / ("root/sub/" + n), b);
  for (const auto& [n, b] : text_files()) write_file(t / ("root/sub/" + n), b);

  auto entries = [&](const std::string& setup) {
    Result inner = run(zkpack() + " list --inner " + q(setup));
    EXPECT_EQ(inner.status, 0) << inner.out;
    return inner.out;
  };
  const std::string parts = " --installer " + q(t / "inst.exe") + " --root " + q(t / "root");
  Result native = run(zkpack() + " pack --stub " + q(test_stub()) + " -o " + q(t / "native.exe") + parts);
  ASSERT_EQ(native.status, 0) << native.out;
  const std::string expected = entries(t / "native.exe");
  EXPECT_NE(expected.find("       1  binary"), std::string::npos) << expected;
  for (int threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    std::string setup = t / ("win" + std::to_string(threads) + ".exe");
    Result r = run(wine(q(exe) + " pack --threads " + std::to_string(threads) + " -o " + q(setup) + parts));
    ASSERT_EQ(r.status, 0) << r.out;
    // The same method, sizes and CRC for every entry (names and dates are
    // the platform's, sizes and data are not).
    EXPECT_EQ(entries(setup), expected);
    fs::remove_all(t / "x");
    Result x = run(zkpack() + " extract --inner " + q(setup) + " " + q(t / "x"));
    ASSERT_EQ(x.status, 0) << x.out;
    EXPECT_EQ(read_file(t / "x/big.bin"), big);
    for (const auto& [n, b] : binary_files()) EXPECT_EQ(read_file(t / ("x/" + n)), b) << n;
    EXPECT_EQ(run("7zz t " + q(setup)).status, 0);
  }
}

}  // namespace
}  // namespace zktest
