// The stub trailer and the payload copy.
#include "launcher/stub_trailer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "format/stub_format.h"
#include "tests/launcher/launcher_fake.h"
#include "tests/support/stub_image.h"

namespace fs = std::filesystem;
using zk_test::LauncherFake;
using zk_test::ProcessExit;

namespace {

// Compared whole with the box text, so it has no caption and no final line break.
const char kCorrupt[] =
    "The Installation files seems to be corrupt.\nPlease contact your vendor.\nInstallation "
    "cannot proceed further";

// A stand-in for the stub's own bytes: a header and some image after it.
std::string fake_stub() { return std::string(64, '\0') + zk_test::random_bytes(1000); }

// Each test builds an image, writes it to `exe`, calls the function under test and compares
// copied() with the payload. The fake lives as long as the test, so message boxes are recorded and
// a process exit arrives as an exception.
class StubTrailer : public ::testing::Test {
 protected:
  zk_test::TempFolder tmp;
  LauncherFake fake;
  std::string exe;
  std::string folder;  // the workspace folder string, with its separator
  void SetUp() override {
    exe = tmp.path() + "/stub.exe";
    folder = tmp.path() + "/ws/";
    // copy_payload does not make the folder; without this step it would return 0.
    fs::create_directory(folder);
  }
  zk_test::StubImage image(std::size_t payload_size, std::size_t trailing = 0) {
    zk_test::StubImage im;
    // 64 header bytes and 1000 random ones put the payload at offset 1064, which tests pass as
    // im.stub.size().
    im.stub = fake_stub();
    im.payload = zk_test::random_bytes(payload_size);
    im.trailing = zk_test::random_bytes(trailing);
    im.trailer_at = zk::kStubTrailerOffset;
    return im;
  }
  void write(const zk_test::StubImage& im) {
    ASSERT_TRUE(zk_test::write_file(exe, zk_test::build_stub_image(im)));
  }
  std::string copied() { return zk_test::read_file(folder + "ZKDATA.ARJ"); }
};

TEST_F(StubTrailer, ReadsOffsetLengthAndTheSignWidenedFlag) {
  struct {
    signed char stored;
    int read;
  } flags[] = {{0, 0}, {1, 1}, {2, 2}, {127, 127}, {-128, -128}, {-1, -1}};
  for (auto f : flags) {
    auto im = image(0);
    im.override_fields = true;
    // All eight bytes of the two fields differ and both top bits are set, so a swapped byte, a
    // swapped field or a signed reading would show. The offset lies far beyond the file's end: the
    // reader reports the fields without checking them against the file.
    im.offset = 0x89ABCDEFu;
    im.length = 0xFEDCBA98u;
    im.silent = f.stored;
    write(im);
    // 99 is not in the table, so an output left unwritten cannot pass for a result.
    int silent = 99;
    std::uint32_t offset = 0, length = 0;
    ASSERT_EQ(read_stub_trailer(exe.c_str(), &silent, &offset, &length), 1);
    EXPECT_EQ(silent, f.read);
    EXPECT_EQ(offset, 0x89ABCDEFu);
    EXPECT_EQ(length, 0xFEDCBA98u);
  }
}

TEST_F(StubTrailer, FlagByte0xFFArrivesAsMinusOne) {
  std::string bytes = zk_test::build_stub_image(image(10));
  // The flag follows two 4-byte fields, hence + 8. Patching the finished bytes tests the raw
  // value: read as unsigned it would arrive as 255.
  bytes[zk::kStubTrailerOffset + 8] = '\xFF';
  zk_test::write_file(exe, bytes);
  int silent = 0;
  std::uint32_t offset, length;
  ASSERT_EQ(read_stub_trailer(exe.c_str(), &silent, &offset, &length), 1);
  EXPECT_EQ(silent, -1);
}

TEST_F(StubTrailer, FailsWithoutTouchingTheOutputs) {
  // Distinct start values, compared once after all the failing calls, so a write by any of them is
  // noticed.
  int silent = 7;
  std::uint32_t offset = 8, length = 9;
  EXPECT_EQ(read_stub_trailer((tmp.path() + "/missing.exe").c_str(), &silent, &offset, &length), 0);
  EXPECT_EQ(read_stub_trailer(nullptr, &silent, &offset, &length), 0);
  EXPECT_EQ(read_stub_trailer(exe.c_str(), nullptr, &offset, &length), 0);
  // Too short to hold the whole trailer: one byte missing, or nearly empty.
  for (std::size_t size : {std::size_t(zk::kStubTrailerOffset + 8), std::size_t(0), std::size_t(1)}) {
    // At + 8 bytes the offset and length are complete and just the flag is missing. The reader
    // must therefore have all 9 bytes before it stores anything.
    zk_test::write_file(exe, std::string(size, '\x01'));
    EXPECT_EQ(read_stub_trailer(exe.c_str(), &silent, &offset, &length), 0) << size;
  }
  EXPECT_EQ(silent, 7);
  EXPECT_EQ(offset, 8u);
  EXPECT_EQ(length, 9u);
  zk_test::write_file(exe, std::string(zk::kStubTrailerOffset + 9, '\x01'));
  EXPECT_EQ(read_stub_trailer(exe.c_str(), &silent, &offset, &length), 1) << "just long enough";
}

TEST_F(StubTrailer, CopiesThePayloadWhateverItsLength) {
  // Lengths around the 4096-byte block, a multiple of it, and 0.
  for (std::size_t size : {0, 1, 4095, 4096, 4097, 8192, 100000}) {
    auto im = image(size, 333);  // bytes after the payload are not copied
    write(im);
    // The same target is used for each size, so every pass after the first also replaces an older
    // copy.
    ASSERT_EQ(copy_payload(exe.c_str(), folder.c_str(), std::uint32_t(im.stub.size()),
                           std::uint32_t(size)),
              1)
        << size;
    EXPECT_EQ(copied(), im.payload) << size;
    EXPECT_TRUE(fake.boxes.empty());
  }
}

// The limit is inclusive: 1064 + 5000 is exactly the file size of 6064. The next test shows that a
// length of 5001 is refused.
TEST_F(StubTrailer, APayloadEndingAtTheEndOfTheFileIsAccepted) {
  auto im = image(5000);
  write(im);
  ASSERT_EQ(copy_payload(exe.c_str(), folder.c_str(), std::uint32_t(im.stub.size()), 5000), 1);
  EXPECT_EQ(copied(), im.payload);
}

TEST_F(StubTrailer, APayloadBeyondTheEndEndsTheProcessWith130) {
  auto im = image(5000);
  write(im);
  const std::uint64_t size = im.stub.size() + 5000;
  // The end must be computed in more than 32 bits. 0xFFFFF000 + 0x2000 wraps to 0x1000, or 4096,
  // which is below the file size of 6064 and would pass a 32-bit check.
  struct {
    const char* what;
    std::uint32_t offset, length;
  } cases[] = {
      {"one byte beyond", std::uint32_t(im.stub.size()), 5001},
      {"offset beyond", std::uint32_t(size), 1},
      {"sum wraps to 0 in 32 bits", 0xFFFFFFFFu, 1},
      {"sum wraps to a small value", 0xFFFFF000u, 0x2000u},
      {"both near 2^32", 0xFFFFFFFEu, 0xFFFFFFFEu},
      {"length near 2^32", 0, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    // The fake outlasts the loop, so its boxes are emptied for each case; `files` is new each time
    // and its read count starts at 0.
    fake.boxes.clear();
    zk_test::HookedFiles files;
    fs::remove(folder + "ZKDATA.ARJ");
    try {
      // The fake's ExitProcess throws, so control must leave here by the exception; reaching the
      // next line means the range was accepted or merely reported.
      copy_payload(exe.c_str(), folder.c_str(), c.offset, c.length);
      ADD_FAILURE() << c.what << ": returned";
    } catch (const ProcessExit& e) {
      EXPECT_EQ(e.code, 130u) << c.what;
    }
    ASSERT_EQ(fake.boxes.size(), 1u) << c.what;
    EXPECT_EQ(fake.boxes[0].text, kCorrupt);
    EXPECT_EQ(fake.boxes[0].caption, "Installer");
    EXPECT_EQ(fake.boxes[0].style, 0x10u);
    EXPECT_EQ(fake.boxes[0].owner, nullptr);
    // Together with the missing copy below, this fixes the order: the range is tested before any
    // payload byte is read and before the target is created.
    EXPECT_EQ(files.reads, 0) << c.what << ": nothing is read";
    EXPECT_FALSE(fs::exists(folder + "ZKDATA.ARJ")) << c.what;
  }
}

TEST_F(StubTrailer, TruncatesAnOlderCopy) {
  // The old file is longer than the new payload. Without truncation, 49,900 of its bytes would
  // remain behind the 100 new ones.
  zk_test::write_file(folder + "ZKDATA.ARJ", std::string(50000, 'o'));
  auto im = image(100);
  write(im);
  ASSERT_EQ(copy_payload(exe.c_str(), folder.c_str(), std::uint32_t(im.stub.size()), 100), 1);
  EXPECT_EQ(copied(), im.payload);
}

TEST_F(StubTrailer, FailsOnAShortWriteOrRead) {
  for (bool short_write : {true, false}) {
    for (std::size_t size : {100, 4096, 10000}) {
      auto im = image(size);
      write(im);
      // Set up after write(im), so the hook acts on copy_payload alone. It drops one byte from the
      // first transfer and then disarms; the full blocks that follow in the 10000-byte case must
      // not hide that loss.
      zk_test::HookedFiles files;
      (short_write ? files.short_write_by : files.short_read_by) = 1;
      EXPECT_EQ(copy_payload(exe.c_str(), folder.c_str(), std::uint32_t(im.stub.size()),
                             std::uint32_t(size)),
                0)
          << (short_write ? "write " : "read ") << size;
    }
  }
  // These failures are reported by the result 0 alone, unlike a payload beyond the end, which
  // shows a box and ends the process.
  EXPECT_TRUE(fake.boxes.empty());
}

TEST_F(StubTrailer, FailsWhenAFileDoesNotOpen) {
  auto im = image(100);
  write(im);
  // Offset and length are valid throughout, so each 0 below comes from the path arguments and not
  // from the range test.
  const std::uint32_t offset = std::uint32_t(im.stub.size());
  EXPECT_EQ(copy_payload((tmp.path() + "/missing.exe").c_str(), folder.c_str(), offset, 100), 0);
  EXPECT_EQ(copy_payload(exe.c_str(), (tmp.path() + "/no-folder/").c_str(), offset, 100), 0);
  EXPECT_EQ(copy_payload(nullptr, folder.c_str(), offset, 100), 0);
  EXPECT_EQ(copy_payload(exe.c_str(), nullptr, offset, 100), 0);
  // With the separator and the file name this path has 311 characters.
  EXPECT_EQ(copy_payload(exe.c_str(), (std::string(300, 'd') + "/").c_str(), offset, 100), 0);
  EXPECT_TRUE(fake.boxes.empty());
}

}  // namespace
