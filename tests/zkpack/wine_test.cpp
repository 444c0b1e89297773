// The Windows binaries under Wine: the Windows build of zkpack, installers
// packed by zkpack and run end to end, and signed installers.
#include "tests/zkpack/test_util.h"

namespace zktest {
namespace {

// The Windows build of the tool, under Wine, unpacks the same archives to
// the same bytes.
TEST(InspectWine, Win32ZkpackExtractsEveryMethodByteExact) {
  std::string exe = win32_bin("zkpack.exe");
  ASSERT_TRUE(fs::exists(exe)) << exe << " is missing: build the win32 preset first";
  TempDir t;
  for (int method = 0; method <= 4; ++method) {
    SCOPED_TRACE("method " + std::to_string(method));
    std::string archive = method_archive(t, method);
    fs::path dir = t.path() / ("x" + std::to_string(method));
    Result r = run(wine(q(exe) + " extract " + q(archive) + " " + q(dir.string())));
    ASSERT_EQ(r.status, 0) << r.out;
    expect_extracted(dir);
    Result tr = run(wine(q(exe) + " test " + q(archive)));
    EXPECT_EQ(tr.status, 0) << tr.out;
  }
}

}  // namespace
}  // namespace zktest
