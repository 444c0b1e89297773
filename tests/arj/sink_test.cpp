// The output sink: text entries (bit 7, CR LF), binary entries unchanged,
// write failures, allocation failures, and the pieces the stored copy
// hands over.
#include <gtest/gtest.h>

#include <cstring>

#include "arj/arj.h"
#include "arj/internal.h"
#include "tests/arj/arj_test_util.h"
#include "tests/support/forwarding_files.h"

namespace zk_test {
namespace {

EntrySpec entry(uint8_t type, uint8_t host, const Bytes& plain) {
  EntrySpec e;
  e.name = "T.TXT";
  e.file_type = type;
  e.host_os = host;
  e.data = plain;
  e.plain = plain;
  return e;
}

class Sink : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::string archive = dir.file("a.arj");
  std::string out = dir.file("out.txt");

  int16_t extract(const EntrySpec& e, const std::string& to) {
    write_file(archive, archive_of({e}));
    return arj_extract_entry(archive.c_str(), 1, to.c_str(), nullptr);
  }

  // good.arj, made by the archiver from the file `name` holding `content`,
  // stored: its bytes, and in *data_at where the content starts in them
  // (npos when the archive could not be made).
  Bytes stored_by_arj(const std::string& name, const Bytes& content, std::size_t* data_at) {
    write_file(dir.file(name), content);
    EXPECT_EQ(run("cd '" + dir.path() + "' && arj a -m0 -y good.arj " + name + " >/dev/null 2>&1"), 0);
    const Bytes good = read_file(dir.file("good.arj"));
    *data_at = good.find(content.substr(0, 64));
    return good;
  }
};

TEST_F(Sink, TextAndBinaryOutput) {
  const Bytes decoded("a\xE9\x0A\x8A" "b\x0D\x0A", 7);
  struct Case {
    uint8_t type;
    uint8_t host;
    Bytes want;
  } cases[] = {
      {1, 0, Bytes("ai\x0D\x0A\x0D\x0A" "b\x0D\x0D\x0A", 10)},   // bit 7 cleared, then CR LF
      {1, 2, Bytes("a\xE9\x0D\x0A\x8A" "b\x0D\x0D\x0A", 9)},    // UNIX: only the line ends
      {0, 0, decoded},                                             // binary: unchanged
      {0, 2, decoded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.host));
    // The CRC covers the bytes as decoded, so it passes in every case.
    ASSERT_EQ(extract(entry(c.type, c.host, decoded), out), ARJ_OK);
    EXPECT_TRUE(read_file(out) == c.want);
  }
}

TEST_F(Sink, CompressedTextEntryOfHostZero) {
  BitWriter w;
  const Bytes decoded("x\xE9\x0A\x8Ay", 5);
  for (unsigned char c : decoded) m4_literal(w, c);
  EntrySpec e = entry(1, 0, decoded);
  e.method = 4;
  e.data = w.bytes();
  ASSERT_EQ(extract(e, out), ARJ_OK);
  EXPECT_EQ(read_file(out), Bytes("xi\x0D\x0A\x0D\x0Ay", 7));
}

// putc fails from the k-th call on.
class FailingPutc : public ForwardingFiles {
 public:
  explicit FailingPutc(int ok_calls) : left_(ok_calls) {}
  int calls = 0;
  int putc(int c, std::FILE* f) override {
    ++calls;
    if (left_-- <= 0) return EOF;
    return ForwardingFiles::putc(c, f);
  }

 private:
  int left_;
};

TEST_F(Sink, TextWriteFailureStopsAtOnce) {
  EntrySpec e = entry(1, 2, "one\ntwo\nthree\n");
  // o n e CR LF t, then the 'w' fails; where the run-time's text stream
  // makes the CR itself, the line end is one call.
  const int ok_calls = zk::kTextStreamsTranslate ? 5 : 6;
  FailingPutc fake(ok_calls);
  {
    ScopedFiles scope(&fake);
    EXPECT_EQ(extract(e, out), ARJ_E_WRITE_FAILED);
  }
  EXPECT_EQ(fake.calls, ok_calls + 1);
  EXPECT_EQ(read_file(out), "one\r\nt");
}

// POSIX only: the tests of this suite need what only a POSIX system has (the
// device that is always full).
class SinkPosix : public Sink {};

#ifndef _WIN32
TEST_F(SinkPosix, FullDeviceIsAWriteFailure) {
  if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  BitWriter w;
  for (int i = 0; i < 100000; ++i) m4_literal(w, static_cast<uint8_t>(i));
  Bytes big;
  for (int i = 0; i < 100000; ++i) big += static_cast<char>(i);
  EntrySpec m4 = entry(0, 2, big);
  m4.method = 4;
  m4.data = w.bytes();
  struct Case {
    const char* what;
    EntrySpec e;
  } cases[] = {
      {"binary, large pieces", m4},
      {"binary, stored, small", entry(0, 2, "tiny")},
      {"text, stored", entry(1, 0, "text\nlines\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(extract(c.e, "/dev/full"), ARJ_E_WRITE_FAILED);
  }
}
#endif

// malloc fails for one size.
class FailingMalloc : public ForwardingFiles {
 public:
  explicit FailingMalloc(std::size_t size) : size_(size) {}
  void* malloc(std::size_t size) override {
    return size == size_ ? nullptr : ForwardingFiles::malloc(size);
  }

 private:
  std::size_t size_;
};

TEST_F(Sink, AllocationFailures) {
  BitWriter w;
  m4_literal(w, 'a');
  EntrySpec m4 = entry(0, 2, "a");
  m4.method = 4;
  m4.data = w.bytes();
  BitWriter w1;
  m13_block(w1, {{0, 'a'}, {0, 'b'}});
  EntrySpec m1 = entry(0, 2, "ab");
  m1.method = 1;
  m1.data = w1.bytes();
  struct Case {
    const char* what;
    EntrySpec e;
    std::size_t fail_size;
  } cases[] = {
      {"stored copy buffer", entry(0, 2, "stored"), 4096},
      {"method 4 window", m4, 26624},
      {"method 1 window", m1, 26624},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FailingMalloc fake(c.fail_size);
    std::remove(out.c_str());
    {
      ScopedFiles scope(&fake);
      EXPECT_EQ(extract(c.e, out), ARJ_E_NO_MEMORY);
    }
    // The output file was created, and nothing was written to it.
    EXPECT_TRUE(file_exists(out));
    EXPECT_EQ(read_file(out), "");
  }
}

// Records the pieces handed to fwrite, and the room asked for, on top of
// what Base does.
template <class Base>
class RecordingWritesOver : public Base {
 public:
  std::vector<std::size_t> writes;
  std::vector<int64_t> reserved;
  std::size_t fwrite(const void* buf, std::size_t size, std::size_t n, std::FILE* f) override {
    writes.push_back(size * n);
    return Base::fwrite(buf, size, n, f);
  }
  void reserve(std::FILE* f, int64_t size) override {
    reserved.push_back(size);
    Base::reserve(f, size);
  }
};
using RecordingWrites = RecordingWritesOver<ForwardingFiles>;

// The main header and the header of `e`, padded so that the entry's data
// starts at archive offset `data_at` (5000: 904 bytes past a page boundary).
Bytes headers_to(EntrySpec e, std::size_t data_at = 5000) {
  Bytes head = framed_header(main_header_spec());
  Bytes a = head + framed_header(e);
  EXPECT_LT(a.size(), data_at);
  e.extended = {Bytes(data_at - a.size() - 6, 'p')};
  a = head + framed_header(e);
  EXPECT_EQ(a.size(), data_at);
  return a;
}

Bytes pattern(std::size_t n) {
  Bytes b;
  for (std::size_t i = 0; i < n; ++i) b += static_cast<char>(i * 13 + (i >> 12));
  return b;
}

TEST_F(Sink, StoredCopyIsAlignedToTheArchive) {
  // An entry that fits the buffer goes to the sink in one piece; a larger
  // one in a first piece that ends on a page boundary of the archive, then
  // whole blocks, then the rest. Wherever the data starts in its page: on a
  // boundary, inside, or in the last cache line (where the pieces lie
  // elsewhere in the buffer).
  const std::size_t big = 3 * kStoredBlock + 5000;
  struct Case {
    std::size_t data_at;
    std::size_t size;
  } cases[] = {
      {5000, 12000},
      {5000, big},
      {8192, big},
      {8192 - kCopyLag, big},
      {8192 - kCopyLag + 1, 4000},
      {8192 - kCopyLag + 1, big},
      {8191, big},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.data_at) + " " + std::to_string(c.size));
    const std::size_t first = kStoredBlock - c.data_at % kStoredPage;
    const std::vector<std::size_t> pieces =
        c.size <= first ? std::vector<std::size_t>{c.size}
                        : std::vector<std::size_t>{first, kStoredBlock, kStoredBlock, c.size - first - 2 * kStoredBlock};
    const Bytes content = pattern(c.size);
    EntrySpec e = entry(0, 2, content);
    write_file(archive, headers_to(e, c.data_at) + content + end_marker());
    RecordingWrites rec;
    {
      ScopedFiles scope(&rec);
      ASSERT_EQ(arj_extract_entry(archive.c_str(), 1, out.c_str(), nullptr), ARJ_OK);
    }
    EXPECT_EQ(rec.writes, pieces);
    EXPECT_TRUE(read_file(out) == content);
  }
}

TEST_F(Sink, StoredDataCutShortKeepsTheWholePagesThatArrived) {
  // The archive ends inside the data: the pages of the archive that arrived
  // whole are in the file, nothing of the page the end falls in, and the
  // result is a read failure.
  struct Case {
    std::size_t declared;
    std::size_t present;  // data bytes in the file, from offset 5000
  } cases[] = {
      {20000, 3000},                     // the end inside the first page
      {20000, 10000},                    // pages 5000..8192 and 8192..12288
      {20000, 3192},                     // the end exactly on a boundary
      {3 * kStoredBlock, 2621440},       // the end inside the third block
      {3 * kStoredBlock, kStoredBlock},  // inside the second
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.declared) + "/" + std::to_string(c.present));
    const Bytes content = pattern(c.declared);
    EntrySpec e = entry(0, 2, content);
    write_file(archive, headers_to(e) + content.substr(0, c.present));
    EXPECT_EQ(arj_extract_entry(archive.c_str(), 1, out.c_str(), nullptr), ARJ_E_READ_FAILED);
    const std::size_t end = 5000 + c.present;
    const std::size_t whole = end / 4096 * 4096 > 5000 ? end / 4096 * 4096 - 5000 : 0;
    EXPECT_TRUE(read_file(out) == content.substr(0, whole)) << read_file(out).size() << " vs " << whole;
  }
}

TEST_F(Sink, LargeStoredEntriesOfTheArchiver) {
  // An entry of ten pieces stored by the archiver: good, damaged in its
  // sixth piece, and cut short inside its seventh. Extracted and tested,
  // each gives its status; the extraction writes the pieces the copy is
  // made of (the first cut to reach a page boundary of the archive, then
  // whole blocks) and, cut short, the whole pages that arrived.
  const Bytes content = pattern(9 * kStoredBlock + 777);
  std::size_t data_at = 0;
  const Bytes good = stored_by_arj("NINE.BIN", content, &data_at);
  ASSERT_NE(data_at, Bytes::npos);
  ASSERT_LT(data_at, static_cast<std::size_t>(kStoredPage));
  Bytes bad = good;
  bad[data_at + 5 * kStoredBlock + 3] ^= 0x01;
  write_file(dir.file("bad.arj"), bad);
  Bytes damaged = content;
  damaged[5 * kStoredBlock + 3] ^= 0x01;
  const std::size_t present = 6 * kStoredBlock + 5000;  // the end inside the seventh piece
  const Bytes arrived = content.substr(0, (data_at + present) / kStoredPage * kStoredPage - data_at);
  write_file(dir.file("cut.arj"), good.substr(0, data_at + present));

  const std::size_t first = kStoredBlock - data_at;
  std::vector<std::size_t> all(10, kStoredBlock);
  all[0] = first;
  all[9] = content.size() - first - 8 * kStoredBlock;
  std::vector<std::size_t> cut(all.begin(), all.begin() + 6);
  cut.push_back(arrived.size() - first - 5 * kStoredBlock);
  struct Case {
    const char* archive;
    int16_t status;
    const Bytes* written;
    std::vector<std::size_t> pieces;
  } cases[] = {{"good.arj", ARJ_OK, &content, all},
               {"bad.arj", ARJ_E_CRC_MISMATCH, &damaged, all},
               {"cut.arj", ARJ_E_READ_FAILED, &arrived, cut}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    const std::string a = dir.file(c.archive);
    RecordingWrites rec;
    {
      ScopedFiles scope(&rec);
      EXPECT_EQ(arj_extract_entry(a.c_str(), 1, out.c_str(), nullptr), c.status);
      EXPECT_EQ(arj_test_entry(a.c_str(), 1, nullptr), c.status);
    }
    EXPECT_TRUE(read_file(out) == *c.written);
    EXPECT_EQ(rec.writes, c.pieces);
  }

  if (file_exists("/dev/full")) {
    // A large piece the output does not take: 105 at the first.
    RecordingWrites rec;
    {
      ScopedFiles scope(&rec);
      EXPECT_EQ(arj_extract_entry(dir.file("good.arj").c_str(), 1, "/dev/full", nullptr), ARJ_E_WRITE_FAILED);
    }
    EXPECT_EQ(rec.writes.size(), 1u);
  }
}

TEST_F(Sink, StoredEntryAsksRoomForWhatTheCopyWrites) {
  // A stored binary entry of more than a block asks for its size, but never
  // for more than the archive holds from its data on: a header that claims
  // more than arrived asks for what arrived. An entry of a block or less,
  // a text entry (its line ends grow) and a test ask for nothing.
  const std::size_t big = 3 * kStoredBlock + 5000;
  struct Case {
    const char* what;
    uint8_t type;
    std::size_t declared;
    std::size_t present;
    bool test;
    std::vector<int64_t> want;
  } cases[] = {
      {"large", 0, big, big, false, {static_cast<int64_t>(big)}},
      {"cut short", 0, big, 2621440, false, {2621440}},
      {"one block", 0, kStoredBlock, kStoredBlock, false, {}},
      {"text", 1, big, big, false, {}},
      {"test", 0, big, big, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes content = pattern(c.declared);
    EntrySpec e = entry(c.type, 2, content);
    write_file(archive, headers_to(e) + content.substr(0, c.present));
    RecordingWrites rec;
    {
      ScopedFiles scope(&rec);
      if (c.test) {
        arj_test_entry(archive.c_str(), 1, nullptr);
      } else {
        arj_extract_entry(archive.c_str(), 1, out.c_str(), nullptr);
      }
    }
    EXPECT_EQ(rec.reserved, c.want);
  }
}

TEST_F(Sink, EmptyStoredEntry) {
  EntrySpec e = entry(0, 2, "");
  e.file_crc = 0;
  write_file(out, "old");
  ASSERT_EQ(extract(e, out), ARJ_OK);
  EXPECT_EQ(read_file(out), "");
}

TEST_F(Sink, TestModeWritesNothing) {
  EntrySpec good = entry(0, 2, "checked");
  EntrySpec bad = good;
  bad.data[0] ^= 1;
  write_file(archive, archive_of({good, bad}));
  RecordingWrites rec;
  char name[256];
  {
    ScopedFiles scope(&rec);
    EXPECT_EQ(arj_test_entry(archive.c_str(), 1, name), ARJ_OK);
    EXPECT_EQ(arj_test_entry(archive.c_str(), 2, name), ARJ_E_CRC_MISMATCH);
    EXPECT_EQ(arj_test_entry(archive.c_str(), 3, name), ARJ_E_ENTRY_NOT_FOUND);
  }
  EXPECT_TRUE(rec.writes.empty());
  EXPECT_STREQ(name, "T.TXT");
  EXPECT_FALSE(file_exists(dir.file("T.TXT")));
}

TEST(SinkUnit, LengthZeroWritesNothing) {
  arj_reader.crc = 0x12345678;
  arj_reader.output = nullptr;  // would crash if it were written to
  arj_reader.file_type = 0;
  EXPECT_EQ(write_decoded(reinterpret_cast<const uint8_t*>(""), 0), ARJ_OK);
  EXPECT_EQ(arj_reader.crc, 0x12345678u);
}

TEST(Statuses, NamesAndTextsFromOneTable) {
  EXPECT_STREQ(arj_status_text(106), "CRC mismatch");
  EXPECT_STREQ(arj_status_name(106), "ARJ_E_CRC_MISMATCH");
  EXPECT_STREQ(arj_status_name(107), "ARJ_E_BAD_NAME");
  EXPECT_EQ(arj_status_text(2), nullptr);
  EXPECT_EQ(arj_status_name(99), nullptr);
  for (int s = 100; s <= 114; ++s) EXPECT_NE(arj_status_name(s), nullptr) << s;
}

}  // namespace
}  // namespace zk_test
