// The native stub as a real process: a payload attached behind it the way
// the build tool does it, run with TMPDIR at a folder of the test's own.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "format/stub_format.h"
#include "tests/support/process.h"
#include "tests/support/stub_image.h"

namespace fs = std::filesystem;

namespace {

using Result = zk_test::ProcessResult;

// Runs `exe` with `args`, TMPDIR set to `tmpdir`, stderr caught.
Result run_stub(const std::string& exe, const std::vector<std::string>& args,
                const std::string& tmpdir, const std::string& err_file) {
  zk_test::ProcessRun run;
  run.exe = exe;
  run.args = args;
  run.env = {"TMPDIR=" + tmpdir};
  run.stderr_file = err_file;
  return zk_test::run_process(run);
}

class StubRun : public ::testing::Test {
 protected:
  zk_test::TempFolder tmp;
  std::string exe, temp;
  zk_test::StubImage image;
  void SetUp() override {
    exe = tmp.path() + "/setup";
    temp = tmp.path() + "/temp";
    fs::create_directory(temp);
    image.stub = zk_test::read_file(ZKSTUB_PATH);
    ASSERT_GT(image.stub.size(), 1000u) << ZKSTUB_PATH;
    image.trailer_at = zk::kStubTrailerOffset;
    image.payload = zk_test::random_bytes(50000);
    image.trailing = zk_test::random_bytes(777);
  }
  Result run(const std::vector<std::string>& args) {
    EXPECT_TRUE(zk_test::write_file(exe, zk_test::build_stub_image(image), true));
    return run_stub(exe, args, temp, tmp.path() + "/stderr.txt");
  }
  std::vector<std::string> workspaces() {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(temp)) out.push_back(e.path().filename().string());
    return out;
  }
};

// The payload of these runs is no archive: after the copy, the first stage
// fails and the run ends with F7's message and 130.
const char kCorrupt[] =
    "Installer: The Installation files seems to be corrupt.\nPlease contact your "
    "vendor.\nInstallation cannot proceed further\n";

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(StubRun, CopiesThePayloadAndHandsOnTheArguments) {
  Result r = run({"/ZKPATH=C:\\Program Files\\App", "/UPDTPATH=x"});
  EXPECT_EQ(r.exit_code, 130) << r.err;
  // The unpacking dialog draws itself on stderr; the box comes after it.
  EXPECT_TRUE(ends_with(r.err, kCorrupt)) << r.err;
  EXPECT_EQ(r.err.find("Installer: "), r.err.size() - (sizeof kCorrupt - 1)) << r.err;
  auto ws = workspaces();
  ASSERT_EQ(ws.size(), 1u);
  EXPECT_TRUE(zk_test::is_workspace_name(ws[0])) << ws[0];
  const std::string dir = temp + "/" + ws[0];
  EXPECT_EQ(zk_test::read_file(dir + "/ZKDATA.ARJ"), image.payload);
  // The argument with a blank is quoted, as on Windows.
  EXPECT_EQ(zk_test::read_file(dir + "/RPARA.DAT"), "\"/ZKPATH=C:\\Program Files\\App\" /UPDTPATH=x");
}

TEST_F(StubRun, WithoutArgumentsWritesNoArgumentFile) {
  Result r = run({});
  EXPECT_EQ(r.exit_code, 130) << r.err;
  auto ws = workspaces();
  ASSERT_EQ(ws.size(), 1u);
  EXPECT_EQ(zk_test::read_file(temp + "/" + ws[0] + "/ZKDATA.ARJ"), image.payload);
  EXPECT_FALSE(fs::exists(temp + "/" + ws[0] + "/RPARA.DAT"));
}

TEST_F(StubRun, TwoRunsGetTwoWorkspaces) {
  ASSERT_EQ(run({"a"}).exit_code, 130);
  ASSERT_EQ(run({"b"}).exit_code, 130);
  EXPECT_EQ(workspaces().size(), 2u);
}

TEST_F(StubRun, APayloadBeyondTheEndEndsWith130) {
  image.trailing.clear();
  image.override_fields = true;
  image.offset = std::uint32_t(image.stub.size());
  image.length = std::uint32_t(image.payload.size() + 1);
  Result r = run({"/S"});
  EXPECT_EQ(r.exit_code, 130);
  EXPECT_EQ(r.err,
            "Installer: The Installation files seems to be corrupt.\nPlease contact your "
            "vendor.\nInstallation cannot proceed further\n");
  auto ws = workspaces();
  ASSERT_EQ(ws.size(), 1u) << "the workspace stays";
  EXPECT_FALSE(fs::exists(temp + "/" + ws[0] + "/ZKDATA.ARJ"));
}

TEST_F(StubRun, AMissingTemporaryDirectoryFailsTheSpaceCheck) {
  ASSERT_TRUE(zk_test::write_file(exe, zk_test::build_stub_image(image), true));
  Result r = run_stub(exe, {}, tmp.path() + "/no-such-dir", tmp.path() + "/e.txt");
  EXPECT_EQ(r.exit_code, 129);
  EXPECT_EQ(r.err.rfind("Installer: Insufficient disk space for extraction.", 0), 0u) << r.err;
}

}  // namespace
