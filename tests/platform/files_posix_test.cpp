// The POSIX file operations: what opening an existing file for writing
// leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "platform/files.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writing an existing file with "wb" gives what emptying it would: its new
// bytes under its permissions, through every hard link, behind a symbolic
// link the link itself untouched. A file of one link may be made anew
// instead, which a handle opened before the write tells apart: it keeps
// the old bytes.
TEST(RewriteExisting, GivesWhatEmptyingTheFileWould) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("zk-rewrite-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string plain = (dir / "plain").string(), linked = (dir / "linked").string(),
                    other = (dir / "other").string(), target = (dir / "target").string(),
                    link = (dir / "link").string(), empty = (dir / "empty").string();
  for (const std::string& p : {plain, linked, target}) std::ofstream(p, std::ios::binary) << "old bytes";
  std::ofstream(empty, std::ios::binary).flush();
  ::chmod(plain.c_str(), 0640);
  ::chmod(linked.c_str(), 0604);
  fs::create_hard_link(linked, other);
  fs::create_symlink(target, link);
  std::FILE* before = std::fopen(plain.c_str(), "rb");
  ASSERT_NE(before, nullptr);

  zk::Files& f = zk::real_files();
  for (const std::string& p : {plain, linked, link, empty}) {
    std::FILE* out = f.fopen(p.c_str(), "wb");
    ASSERT_NE(out, nullptr) << p;
    ASSERT_EQ(f.fwrite("new", 1, 3, out), 3u);
    ASSERT_EQ(f.fclose(out), 0);
  }
  struct stat st;
  EXPECT_EQ(slurp(plain), "new");
  ASSERT_EQ(::stat(plain.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  char old[16] = {};
  EXPECT_EQ(std::fread(old, 1, sizeof old, before), 9u);
  EXPECT_STREQ(old, "old bytes");
  std::fclose(before);

  EXPECT_EQ(slurp(linked), "new");
  EXPECT_EQ(slurp(other), "new");
  ASSERT_EQ(::stat(linked.c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 2u);
  EXPECT_EQ(st.st_mode & 07777, 0604u);

  EXPECT_EQ(slurp(target), "new");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(slurp(empty), "new");
  fs::remove_all(dir);
}

// Room set aside for a file to be written: on ext4 its blocks, the length
// left as it is; on tmpfs nothing (there it would only clear pages that the
// writes overwrite). Each where a folder of that kind is at hand.
TEST(Reserve, SetsRoomAsideOnExt4Only) {
  namespace fs = std::filesystem;
  struct Case {
    fs::path base;
    long magic;
    bool room;
  } cases[] = {
      {fs::temp_directory_path(), 0xEF53, true},
      {fs::current_path(), 0xEF53, true},
      {"/dev/shm", 0x01021994, false},
  };
  const int64_t size = 4 << 20;
  int ran = 0;
  for (const Case& c : cases) {
    struct statfs sf;
    if (::statfs(c.base.c_str(), &sf) != 0 || static_cast<long>(sf.f_type) != c.magic) continue;
    SCOPED_TRACE(c.base.string());
    ++ran;
    const std::string file = (c.base / ("zk-reserve-" + std::to_string(::getpid()))).string();
    zk::Files& f = zk::real_files();
    std::FILE* out = f.fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    f.reserve(out, size);
    struct stat st;
    ASSERT_EQ(::fstat(::fileno(out), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    if (c.room) {
      EXPECT_GE(static_cast<int64_t>(st.st_blocks) * 512, size);
    } else {
      EXPECT_EQ(st.st_blocks, 0);
    }
    ASSERT_EQ(f.fwrite("new", 1, 3, out), 3u);
    ASSERT_EQ(f.fclose(out), 0);
    EXPECT_EQ(slurp(file), "new");
    std::remove(file.c_str());
  }
  if (ran == 0) GTEST_SKIP() << "neither ext4 nor tmpfs at hand";
}

}  // namespace
