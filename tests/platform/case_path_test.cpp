#include "platform/posix/case_path.h"
#include "platform/posix/name_cache.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"

namespace {

// Runs on the file system given, or on /tmp.
class CasePathTest : public ::testing::Test {
 protected:
  void SetUp() override { make_root("/tmp"); }
  void make_root(const std::string& base) {
    std::string t = base + "/zkcase.XXXXXX";
    ASSERT_NE(mkdtemp(&t[0]), nullptr);
    root_ = t;
  }
  void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }
  void touch(const std::string& rel) {
    std::FILE* f = std::fopen((root_ + "/" + rel).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  // A shell command run by another process, behind the cache's back.
  void sh(const std::string& command) { ASSERT_EQ(std::system(("cd '" + root_ + "' && " + command).c_str()), 0); }
  std::string at(const std::string& rel) { return root_ + "/" + rel; }
  std::string resolve(const std::string& rel) { return zk::resolve_case(at(rel).c_str()); }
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

// The lookups that the cache of directory names answers, each after a change
// made by another process or by this one, on a disk file system and on
// tmpfs; with folders watched from their first lookup, from their third
// (the change from scans to the watch inside each case), and as the
// program has it.
struct CacheSetting {
  const char* base;
  unsigned scans_before_watch;
};

class CaseCacheTest : public CasePathTest, public ::testing::WithParamInterface<CacheSetting> {
 protected:
  void SetUp() override {
    make_root(GetParam().base);
    zk::set_case_cache_scans_before_watch(GetParam().scans_before_watch);
  }
  void TearDown() override {
    zk::set_case_cache_scans_before_watch(zk::kCaseCacheScansBeforeWatch);
    CasePathTest::TearDown();
  }
};

TEST_P(CaseCacheTest, SeesNamesCreatedByAnotherProcess) {
  EXPECT_EQ(resolve("NEW.TXT"), at("NEW.TXT"));  // absent: now cached as such
  sh("touch new.txt");
  EXPECT_EQ(resolve("NEW.TXT"), at("new.txt"));
  sh("mkdir Sub && touch Sub/Deep.Bin");
  EXPECT_EQ(resolve("SUB/DEEP.BIN"), at("Sub/Deep.Bin"));
}

TEST_P(CaseCacheTest, SeesNamesCreatedAndRenamedHere) {
  EXPECT_EQ(resolve("MADE.BIN"), at("MADE.BIN"));
  std::FILE* f = zk::files().fopen(at("Made.bin").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(resolve("MADE.BIN"), at("Made.bin"));
  ASSERT_EQ(std::rename(at("Made.bin").c_str(), at("Moved.bin").c_str()), 0);
  EXPECT_EQ(resolve("MOVED.BIN"), at("Moved.bin"));
  EXPECT_EQ(resolve("MADE.BIN"), at("MADE.BIN"));
}

TEST_P(CaseCacheTest, ForgetsNamesRemovedOrRenamedByAnotherProcess) {
  touch("Gone.txt");
  touch("Moving.txt");
  EXPECT_EQ(resolve("GONE.TXT"), at("Gone.txt"));
  EXPECT_EQ(resolve("MOVING.TXT"), at("Moving.txt"));
  sh("rm Gone.txt && mv Moving.txt Other.txt");
  EXPECT_EQ(resolve("GONE.TXT"), at("GONE.TXT"));
  EXPECT_EQ(resolve("MOVING.TXT"), at("MOVING.TXT"));
  EXPECT_EQ(resolve("OTHER.TXT"), at("Other.txt"));
  // A folder replaced by another of the same name in another case.
  sh("mkdir Dir && touch Dir/a");
  EXPECT_EQ(resolve("DIR/A"), at("Dir/a"));
  sh("rm -r Dir && mkdir dIR && touch dIR/A");
  EXPECT_EQ(resolve("DIR/a"), at("dIR/A"));
}

TEST_P(CaseCacheTest, AnotherNameOfTheSameFoldedFormGivesWhatAScanGives) {
  touch("abc");
  EXPECT_EQ(resolve("ABC"), at("abc"));
  sh("touch Abc aBc");
  // The uncached answer: the first entry in directory order.
  std::string first;
  DIR* d = opendir(root_.c_str());
  ASSERT_NE(d, nullptr);
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, "ABC") == 0) {
      first = e->d_name;
      break;
    }
  }
  closedir(d);
  EXPECT_EQ(resolve("ABC"), at(first));
}

// The unpack passes' pattern: a scratch file created in a folder given in
// another case, then moved to a new name that was looked up first, N times.
// The folders are read a bounded number of times, not once per file; and
// every name is found afterwards, and the scratch file's is not.
TEST_P(CaseCacheTest, ManyNewNamesCostNoScanEach) {
  sh("mkdir Sub && for i in $(seq 500); do touch Sub/old$i; done");
  unsigned long before = zk::case_cache_stats().scans;
  for (int i = 0; i < 2000; ++i) {
    std::string scratch = zk::resolve_case(at("SUB/Scratch.tmp").c_str());
    ASSERT_EQ(scratch, at("Sub/Scratch.tmp"));
    std::FILE* f = zk::files().fopen(at("sub/Scratch.tmp").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    std::string name = "File" + std::to_string(i) + ".Dat";
    ASSERT_EQ(resolve("SUB/" + name), at("Sub/" + name));
    ASSERT_EQ(std::rename(scratch.c_str(), at("Sub/" + name).c_str()), 0);
  }
  EXPECT_LT(zk::case_cache_stats().scans - before, 20u);
  EXPECT_EQ(resolve("SUB/SCRATCH.TMP"), at("Sub/SCRATCH.TMP"));
  for (int i = 0; i < 2000; i += 97) {
    EXPECT_EQ(resolve("sub/FILE" + std::to_string(i) + ".DAT"), at("Sub/File" + std::to_string(i) + ".Dat"));
  }
  EXPECT_EQ(resolve("SUB/OLD77"), at("Sub/old77"));
}

// A child made by fork() shares the parent's inotify queue; its lookups must
// not take the events that tell the parent about a change.
TEST_P(CaseCacheTest, AForkedChildLeavesTheParentItsEvents) {
  EXPECT_EQ(resolve("LATE.TXT"), at("LATE.TXT"));
  sh("touch Late.txt");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    zk::resolve_case(at("NOTHING").c_str());
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(resolve("LATE.TXT"), at("Late.txt"));
}

INSTANTIATE_TEST_SUITE_P(FileSystems, CaseCacheTest,
                         ::testing::Values(CacheSetting{"/tmp", 0}, CacheSetting{"/tmp", 2},
                                           CacheSetting{"/tmp", zk::kCaseCacheScansBeforeWatch},
                                           CacheSetting{"/dev/shm", 0}, CacheSetting{"/dev/shm", 2},
                                           CacheSetting{"/dev/shm", zk::kCaseCacheScansBeforeWatch}),
                         [](const ::testing::TestParamInfo<CacheSetting>& i) {
                           return std::string(std::string(i.param.base) == "/tmp" ? "Disk" : "Tmpfs") + "Watched" +
                                  (i.param.scans_before_watch == 0 ? "AtOnce"
                                                                   : "After" + std::to_string(i.param.scans_before_watch));
                         });

// The inotify instances this process holds.
int inotify_instances() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  while (dirent* e = readdir(d)) {
    char target[64] = {};
    std::string link = std::string("/proc/self/fd/") + e->d_name;
    if (readlink(link.c_str(), target, sizeof target - 1) > 0 && std::string(target) == "anon_inode:inotify") ++n;
  }
  closedir(d);
  return n;
}

// A folder looked up no more than the cache scans before it watches one
// costs no inotify instance (whose closing waits for the kernel); the next
// lookup there opens one. In a child, which starts without the parent's.
TEST_F(CasePathTest, AFewLookupsOpenNoEventQueue) {
  if (inotify_instances() < 0) GTEST_SKIP() << "no /proc/self/fd";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    for (unsigned i = 0; i < zk::kCaseCacheScansBeforeWatch; ++i) {
      if (resolve("NEW" + std::to_string(i)) != at("NEW" + std::to_string(i))) _exit(1);
    }
    if (inotify_instances() != 0) _exit(2);
    touch("late");
    if (resolve("LATE") != at("late")) _exit(3);
    _exit(inotify_instances() == 1 ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a scan's answer, 2: an instance too early, 3: the answer once "
                                       "watched, 4: no instance then";
}

}  // namespace
