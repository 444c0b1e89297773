// CopyFileA on POSIX: the copy's bytes and permissions, fail-if-exists
// without regard to case, replacement, and the failures that leave the
// target as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/shell.h"

namespace {

class CopyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zkcopy.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }
  std::string at(const std::string& rel) { return root_ + "/" + rel; }
  void write(const std::string& rel, const std::string& bytes) {
    std::ofstream(at(rel), std::ios::binary) << bytes;
  }
  std::string read(const std::string& rel) {
    std::ifstream in(at(rel), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  BOOL copy(const std::string& from, const std::string& to, BOOL fail_if_exists) {
    return zk::real_shell().CopyFileA(at(from).c_str(), at(to).c_str(), fail_if_exists);
  }
  std::string root_;
};

// Bytes of every kind, in sizes around the copy's steps.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  uint32_t x = 7;
  for (char& c : s) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 23);
  return s;
}

TEST_F(CopyFileTest, CopiesTheBytesWhole) {
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{65537},
                        std::size_t{3} << 20}) {
    SCOPED_TRACE(n);
    std::string bytes = pattern(n);
    write("src", bytes);
    std::string target = "copy" + std::to_string(n);
    ASSERT_TRUE(copy("src", target, TRUE));
    EXPECT_EQ(read(target), bytes);
  }
}

TEST_F(CopyFileTest, KeepsTheSourcesPermissions) {
  write("src", "x");
  ASSERT_EQ(chmod(at("src").c_str(), 0640), 0);
  ASSERT_TRUE(copy("src", "dst", TRUE));
  struct stat st;
  ASSERT_EQ(stat(at("dst").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(CopyFileTest, FailIfExistsLeavesATargetOfAnyCaseUntouched) {
  write("src", "new bytes");
  write("Target.Bin", "old");
  EXPECT_FALSE(copy("src", "TARGET.BIN", TRUE));
  EXPECT_FALSE(copy("src", "Target.Bin", TRUE));
  EXPECT_EQ(read("Target.Bin"), "old");
  EXPECT_NE(access(at("TARGET.BIN").c_str(), F_OK), 0);
}

TEST_F(CopyFileTest, WithoutFailIfExistsATargetOfAnyCaseIsReplaced) {
  write("src", "new bytes");
  write("Target.Bin", std::string(100000, 'o'));
  EXPECT_TRUE(copy("src", "TARGET.BIN", FALSE));
  EXPECT_EQ(read("Target.Bin"), "new bytes");
  EXPECT_NE(access(at("TARGET.BIN").c_str(), F_OK), 0);
}

TEST_F(CopyFileTest, FailuresLeaveTheTargetAsItWas) {
  write("src", "bytes");
  EXPECT_FALSE(copy("missing", "dst", FALSE));
  EXPECT_NE(access(at("dst").c_str(), F_OK), 0);
  // Onto itself, under another case: refused rather than emptied.
  EXPECT_FALSE(copy("src", "SRC", FALSE));
  EXPECT_EQ(read("src"), "bytes");
  ASSERT_EQ(mkdir(at("dir").c_str(), 0700), 0);
  EXPECT_FALSE(copy("dir", "dst", FALSE));
  EXPECT_NE(access(at("dst").c_str(), F_OK), 0);
}

// A source on another file system (tmpfs here, the target on disk): the
// kernel may refuse to copy between them, and the buffered copy takes over.
TEST_F(CopyFileTest, CopiesAcrossFileSystems) {
  char tmpl[] = "/dev/shm/zkcopy.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string shm = tmpl;
  std::string bytes = pattern(200000);
  std::ofstream(shm + "/src", std::ios::binary) << bytes;
  EXPECT_TRUE(zk::real_shell().CopyFileA((shm + "/src").c_str(), at("dst").c_str(), TRUE));
  EXPECT_EQ(read("dst"), bytes);
  std::system(("rm -rf '" + shm + "'").c_str());
}

}  // namespace
