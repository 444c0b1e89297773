// The workspace operations: free space, the room below the temporary
// directory, the name search.
#include "launcher/workspace.h"

#include "arj/arj.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "tests/launcher/launcher_fake.h"
#include "tests/support/stub_image.h"

namespace fs = std::filesystem;
using zk_test::LauncherFake;

namespace {

constexpr std::uint64_t kMB = 1048576;

// The platform's separator: a directory that ends with another character
// gets one added, which counts against the room for the workspace.
const std::string kSep(1, zk::kPathSep);

struct FreeSpaceCase {
  const char* what;
  std::uint64_t available;
  int threshold;
  int expected;
};

TEST(HasFreeSpace, CountsWholeMegabytesAvailableToTheCaller) {
  const FreeSpaceCase cases[] = {
      {"exactly 50 MB", 50 * kMB, 50, 1},
      {"one byte less", 50 * kMB - 1, 50, 0},
      {"a remainder below 1 MB is dropped", 49 * kMB + kMB - 1, 50, 0},
      {"far more", std::uint64_t(1) << 42, 50, 1},
      {"threshold 0 fails", std::uint64_t(1) << 42, 0, 0},
      {"negative threshold fails", std::uint64_t(1) << 42, -1, 0},
      {"nothing free", 0, 1, 0},
  };
  for (const auto& c : cases) {
    LauncherFake fake;
    fake.ex_available = c.available;
    EXPECT_EQ(has_free_space("/tmp/", c.threshold), c.expected) << c.what;
  }
}

TEST(HasFreeSpace, FailsOnAMissingPathOrAFailedQuery) {
  LauncherFake fake;
  EXPECT_EQ(has_free_space(nullptr, 50), 0);
  fake.ex_fails = true;
  EXPECT_EQ(has_free_space("/tmp/", 50), 0);
}

TEST(HasFreeSpace, LooksTheCallUpOnEveryCall) {
  LauncherFake fake;
  ASSERT_EQ(has_free_space("/tmp/", 50), 1);
  ASSERT_EQ(has_free_space("/tmp/", 50), 1);
  EXPECT_EQ(fake.proc_lookups, 2);
}

TEST(HasFreeSpace, WithoutTheLookupTheOldCallCountsBeyond32Bits) {
  LauncherFake fake;
  fake.ex_missing = true;
  // 8 * 512 * 2,000,000 bytes = 7812 MB; cut to 32 bits it would be 3716 MB.
  fake.old_sectors_per_cluster = 8;
  fake.old_bytes_per_sector = 512;
  fake.old_free_clusters = 2000000;
  EXPECT_EQ(has_free_space("/tmp/", 7812), 1);
  EXPECT_EQ(has_free_space("/tmp/", 7813), 0);
  EXPECT_EQ(has_free_space("/tmp/", 5000), 1);
  // Exactly 50 MB through the old call.
  fake.old_sectors_per_cluster = 1;
  fake.old_bytes_per_sector = 1024;
  fake.old_free_clusters = 50 * 1024;
  EXPECT_EQ(has_free_space("/tmp/", 50), 1);
  fake.old_free_clusters = 50 * 1024 - 1;
  EXPECT_EQ(has_free_space("/tmp/", 50), 0);
  fake.old_fails = true;
  EXPECT_EQ(has_free_space("/tmp/", 1), 0);
}

// Windows asks about the drive's root; POSIX has no drive letters, and the
// query names the folder itself.
TEST(HasFreeSpace, AsksAboutTheVolumeOfThePath) {
#ifdef _WIN32
  const std::string path = "D:\\var\\tmp\\x\\", root = "D:\\";
#else
  const std::string path = "/var/tmp/x/", root = path;
#endif
  LauncherFake fake;
  ASSERT_EQ(has_free_space(path.c_str(), 1), 1);
  ASSERT_EQ(fake.roots.size(), 1u);
  EXPECT_EQ(fake.roots[0], root);
}

TEST(HasFreeSpace, RealQueryOnTheTemporaryDirectory) {
  LauncherFake fake;
  fake.fake_free_space = false;
  zk_test::TempFolder tmp;
  EXPECT_EQ(has_free_space((tmp.path() + kSep).c_str(), 1), 1);
  EXPECT_EQ(has_free_space("/no/such/folder/", 1), 0);
}

class FolderName : public ::testing::Test {
 protected:
  zk_test::TempFolder tmp;
  LauncherFake fake;
  char name[kPathMax];
  void SetUp() override {
    fake.fake_clock = true;
    std::memset(name, 0, sizeof name);
  }
  void take(std::time_t t) { fs::create_directory(tmp.path() + "/" + zk_test::folder_name_for(t)); }
};

TEST_F(FolderName, HasTheFormZKnnnnDotIns) {
  ASSERT_EQ(make_unique_folder_name(tmp.path().c_str(), name), 1);
  EXPECT_EQ(name, zk_test::folder_name_for(fake.now - 1));
  EXPECT_EQ(std::strlen(name), kWorkspaceNameLength);
  EXPECT_EQ(std::string(name).substr(0, 2), "ZK");
  EXPECT_EQ(std::string(name).substr(6), ".ins");
  EXPECT_EQ(fs::directory_iterator(tmp.path()), fs::directory_iterator()) << "nothing is created";
}

TEST_F(FolderName, ReseedsBeforeEveryCandidateAndMovesOnOnlyWithTheClock) {
  const std::time_t t0 = fake.now;
  fake.calls_per_second = 5;
  take(t0);
  ASSERT_NE(zk_test::folder_name_for(t0), zk_test::folder_name_for(t0 + 1));
  ASSERT_EQ(make_unique_folder_name((tmp.path() + "/").c_str(), name), 1);
  EXPECT_EQ(name, zk_test::folder_name_for(t0 + 1));
  // The taken name was tested once for each call of the clock in its second.
  std::vector<unsigned> expected = {unsigned(t0), unsigned(t0), unsigned(t0), unsigned(t0),
                                    unsigned(t0), unsigned(t0 + 1)};
  EXPECT_EQ(fake.seeds, expected);
}

TEST_F(FolderName, AFileOfTheNameCountsAsTaken) {
  zk_test::write_file(tmp.path() + "/" + zk_test::folder_name_for(fake.now), "x");
  ASSERT_EQ(make_unique_folder_name(tmp.path().c_str(), name), 1);
  EXPECT_EQ(name, zk_test::folder_name_for(fake.now - 1));
  EXPECT_EQ(fake.seeds.size(), 2u);
}

TEST_F(FolderName, GivesUpAfterABoundedNumberOfTakenNames) {
  const std::time_t t0 = fake.now;
  for (int i = 0; i < kMaxFolderNames - 1; ++i) take(t0 + i);
  ASSERT_EQ(make_unique_folder_name(tmp.path().c_str(), name), 1) << "one name left";
  EXPECT_EQ(name, zk_test::folder_name_for(t0 + kMaxFolderNames - 1));

  fake.now = t0;
  take(t0 + kMaxFolderNames - 1);
  EXPECT_EQ(make_unique_folder_name(tmp.path().c_str(), name), 0);
}

TEST_F(FolderName, RefusesMissingArgumentsAndADirectoryWithoutRoom) {
  EXPECT_EQ(make_unique_folder_name(nullptr, name), 0);
  EXPECT_EQ(make_unique_folder_name(tmp.path().c_str(), nullptr), 0);
  // dir + '/' + name + '/' + "NEWFILE.TMP" must fit the reader's 255, which
  // is tighter than 259 for a 12-character name.
  std::string fits =
      "/" + std::string(kArjOutputPathMax - 1 - 1 - kWorkspaceNameLength - 1 - kScratchFileNameLength, 'd');
  std::string too_long = fits + "d";
  EXPECT_EQ(make_unique_folder_name(fits.c_str(), name), 1);
  EXPECT_EQ(make_unique_folder_name(too_long.c_str(), name), 0);
  EXPECT_EQ(make_unique_folder_name((fits + kSep).c_str(), name), 1) << "its separator is its own";
  EXPECT_EQ(make_unique_folder_name(std::string(5000, 'd').c_str(), name), 0);
  // The same rule answers for the start-up sequence.
  EXPECT_TRUE(workspace_fits_below(fits.c_str()));
  EXPECT_TRUE(workspace_fits_below((fits + kSep).c_str()));
  EXPECT_FALSE(workspace_fits_below(too_long.c_str()));
  EXPECT_FALSE(workspace_fits_below((too_long + kSep).c_str()));
}

// Runs started in the same second draw other names: the seed mixes in the
// process id.
TEST_F(FolderName, TheSeedDiffersBetweenProcessesOfOneSecond) {
  EXPECT_EQ(folder_name_seed(1000000, 0), 1000000u);
  std::set<std::string> names;
  for (DWORD pid = 1000; pid < 1020; ++pid) {
    fake.pid = pid;
    fake.seeds.clear();
    fake.now = 1000000;
    ASSERT_EQ(make_unique_folder_name(tmp.path().c_str(), name), 1);
    ASSERT_EQ(fake.seeds.size(), 1u);
    EXPECT_EQ(fake.seeds[0], folder_name_seed(1000000, pid));
    names.insert(name);
  }
  // Twenty runs of one second: at most a few draw the same name of 10,000.
  EXPECT_GE(names.size(), 18u);
}

}  // namespace
