#include "platform/posix/case_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"

namespace {

class CasePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zkcase.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }
  void touch(const std::string& rel) {
    std::FILE* f = std::fopen((root_ + "/" + rel).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  std::string root_;
};

TEST_F(CasePathTest, ResolvesEachComponentWithoutRegardToCase) {
  ASSERT_EQ(mkdir((root_ + "/Sub").c_str(), 0700), 0);
  touch("Sub/inst.exe");
  EXPECT_EQ(zk::resolve_case((root_ + "/SUB/INST.EXE").c_str()), root_ + "/Sub/inst.exe");
}

TEST_F(CasePathTest, ExactMatchWinsOverAnotherCase) {
  touch("abc");
  touch("ABC");
  EXPECT_EQ(zk::resolve_case((root_ + "/ABC").c_str()), root_ + "/ABC");
  EXPECT_EQ(zk::resolve_case((root_ + "/abc").c_str()), root_ + "/abc");
}

TEST_F(CasePathTest, MissingNamesAreKeptAsGiven) {
  ASSERT_EQ(mkdir((root_ + "/dir").c_str(), 0700), 0);
  EXPECT_EQ(zk::resolve_case((root_ + "/DIR/New/File.TXT").c_str()), root_ + "/dir/New/File.TXT");
}

TEST_F(CasePathTest, CreatingUnderAnotherCaseReplacesTheExistingFile) {
  touch("data.bin");
  std::FILE* f = zk::files().fopen((root_ + "/DATA.BIN").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("x", f);
  std::fclose(f);
  EXPECT_NE(access((root_ + "/data.bin").c_str(), F_OK), -1);
  EXPECT_EQ(access((root_ + "/DATA.BIN").c_str(), F_OK), -1);
  struct stat st;
  ASSERT_EQ(stat((root_ + "/data.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 1);
}

}  // namespace
