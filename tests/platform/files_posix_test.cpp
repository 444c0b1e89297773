// The POSIX file operations' read-only views of a file's bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "platform/files.h"

namespace {

class MapRange : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zk-map-XXXXXX";
    const int fd = ::mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    path_ = tmpl;
    for (int i = 0; i < 3 * 4096 + 100; ++i) content_ += static_cast<char>(i * 7 + i / 4096);
    ASSERT_EQ(::write(fd, content_.data(), content_.size()), static_cast<ssize_t>(content_.size()));
    ::close(fd);
    stream_ = std::fopen(path_.c_str(), "rb");
    ASSERT_NE(stream_, nullptr);
  }
  void TearDown() override {
    if (stream_) std::fclose(stream_);
    std::remove(path_.c_str());
  }

  std::string path_;
  std::string content_;
  std::FILE* stream_ = nullptr;
};

TEST_F(MapRange, GivesTheBytesOfRangesWithinTheFileOnly) {
  const int64_t size = static_cast<int64_t>(content_.size());
  struct Case {
    int64_t offset;
    std::size_t length;
    bool mapped;
  } cases[] = {
      {0, content_.size(), true},          // the whole file
      {5000, 6000, true},                  // starting inside a page
      {size - 10, 10, true},               // ending at the end
      {4096, 1, true},
      {size - 10, 11, false},              // one byte past the end
      {size, 1, false},                    // starting at the end
      {0, 0, false},                       // nothing
      {-1, 10, false},
  };
  zk::Files& f = zk::real_files();
  ASSERT_EQ(std::fseek(stream_, 123, SEEK_SET), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
    zk::MappedRange view{};
    ASSERT_EQ(f.map_range(stream_, c.offset, c.length, &view), c.mapped);
    if (!c.mapped) continue;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.bytes), c.length),
              content_.substr(static_cast<std::size_t>(c.offset), c.length));
    f.unmap_range(view);
  }
  // The stream reads on from where it stood.
  EXPECT_EQ(std::ftell(stream_), 123);
  EXPECT_EQ(std::fgetc(stream_), static_cast<unsigned char>(content_[123]));
}

}  // namespace
