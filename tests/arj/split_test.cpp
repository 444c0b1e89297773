// Methods 1 to 3 decoded with threads ahead of the decoder: on real
// archives, damaged or not, the bytes, the pieces written and the statuses
// are those of the careful loops alone, and the threads' parts are taken.
#include <gtest/gtest.h>

#include "arj/arj.h"
#include "arj/internal.h"
#include "tests/arj/arj_test_util.h"
#include "tests/support/forwarding_files.h"

namespace zk_test {
namespace {

// Records the size of every piece written; refuses allocations above
// `refuse_above` bytes when it is set.
class PieceFiles : public ForwardingFiles {
 public:
  std::vector<std::size_t> writes;
  std::size_t refuse_above = 0;
  std::size_t fwrite(const void* buf, std::size_t size, std::size_t n, std::FILE* f) override {
    writes.push_back(size * n);
    return ForwardingFiles::fwrite(buf, size, n, f);
  }
  void* malloc(std::size_t size) override {
    if (refuse_above && size > refuse_above) return nullptr;
    return ForwardingFiles::malloc(size);
  }
};

// How an entry is decoded.
struct Way {
  const char* what;
  bool careful;
  int32_t piece;
  int32_t threads;
};
const Way kCareful = {"careful", true, 0, 0};
const Way kSplitWays[] = {
    {"4 KB parts, 3 threads", false, 4096, 3},
    {"16 KB parts, 1 thread", false, 16384, 1},
    {"32 KB parts, 6 threads", false, 32768, 6},
};

struct Result {
  int16_t status;
  Bytes bytes;
  std::vector<std::size_t> writes;
  int32_t taken;
};

Result extract(const std::string& archive, int n, const std::string& out, const Way& way,
               std::size_t refuse_above = 0) {
  PieceFiles files;
  files.refuse_above = refuse_above;
  arj_reader.careful_only = way.careful;
  arj_reader.split_piece = way.piece;
  arj_reader.split_threads = way.threads;
  arj_reader.split_taken = 0;
  Result r;
  {
    ScopedFiles scope(&files);
    r.status = arj_extract_entry(archive.c_str(), n, out.c_str(), nullptr);
  }
  r.taken = arj_reader.split_taken;
  arj_reader.careful_only = false;
  arj_reader.split_piece = 0;
  arj_reader.split_threads = 0;
  r.bytes = read_file(out);
  r.writes = files.writes;
  return r;
}

class Split : public ::testing::Test {
 protected:
  void SetUp() override {
    // Half a megabyte of each kind, and a text file archived as text.
    write_file(dir.file("T.TXT"), text_like(600000, 11));
    write_file(dir.file("B.BIN"), binary_like(600000, 12));
    write_file(dir.file("R.BIN"), random_bytes(200000, 13) + text_like(300000, 14));
    out = dir.file("out");
  }
  std::string archive(int method, const std::string& options = "") {
    const std::string name = "m" + std::to_string(method) + options + ".arj";
    EXPECT_EQ(run("cd '" + dir.path() + "' && arj a -m" + std::to_string(method) + " " + options + " -y " + name +
                  " T.TXT B.BIN R.BIN >/dev/null 2>&1"),
              0);
    return dir.file(name);
  }
  ScratchDir dir;
  std::string out;
};

TEST_F(Split, RealArchivesGiveTheDecoderBytesAndPieces) {
  for (int method : {1, 2, 3}) {
    for (const std::string& options : {std::string(), std::string("-t1")}) {
      const std::string a = archive(method, options);
      for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE("method " + std::to_string(method) + " " + options + " entry " + std::to_string(n));
        const Result want = extract(a, n, out, kCareful);
        ASSERT_EQ(want.status, ARJ_OK);
        for (const Way& way : kSplitWays) {
          SCOPED_TRACE(way.what);
          const Result got = extract(a, n, out, way);
          EXPECT_EQ(got.status, want.status);
          EXPECT_TRUE(got.bytes == want.bytes);
          EXPECT_EQ(got.writes, want.writes);
          // Every entry is several parts long at these sizes: the threads'
          // work must have been used, not only checked.
          EXPECT_GT(got.taken, 0);
        }
      }
    }
  }
}

TEST_F(Split, TestModeChecksTheSameBytes) {
  const std::string a = archive(1);
  Bytes bad = read_file(a);
  bad[bad.size() / 2] = static_cast<char>(bad[bad.size() / 2] ^ 0x10);
  write_file(dir.file("bad.arj"), bad);
  for (const std::string& path : {a, dir.file("bad.arj")}) {
    for (int n = 1; n <= 3; ++n) {
      arj_reader.careful_only = true;
      const int16_t want = arj_test_entry(path.c_str(), n, nullptr);
      arj_reader.careful_only = false;
      arj_reader.split_piece = 4096;
      arj_reader.split_threads = 3;
      EXPECT_EQ(arj_test_entry(path.c_str(), n, nullptr), want) << path << " entry " << n;
      arj_reader.split_piece = 0;
      arj_reader.split_threads = 0;
    }
  }
}

TEST_F(Split, DamagedAndCutArchivesGiveTheDecoderResults) {
  // Bytes changed at random places of the entries' data, and the archive
  // cut short at random places: whatever the threads made of it, the
  // status and the bytes written are those of the careful loops.
  const std::string a = archive(1);
  const Bytes whole = read_file(a);
  const std::string d = dir.file("d.arj");
  uint32_t rng = 5;
  auto next = [&rng] {
    rng = rng * 1103515245u + 12345u;
    return rng >> 8;
  };
  for (int round = 0; round < 24; ++round) {
    Bytes damaged = whole;
    if (round % 4 == 3) {
      damaged.resize(200 + next() % (whole.size() - 200));
    } else {
      for (int k = 0; k <= round % 3; ++k) {
        const std::size_t at = 200 + next() % (damaged.size() - 200);
        damaged[at] = static_cast<char>(damaged[at] ^ (1 + next() % 255));
      }
    }
    write_file(d, damaged);
    for (int n = 1; n <= 3; ++n) {
      SCOPED_TRACE("round " + std::to_string(round) + " entry " + std::to_string(n));
      const Result want = extract(d, n, out, kCareful);
      const Result got = extract(d, n, out, kSplitWays[0]);
      EXPECT_EQ(got.status, want.status);
      EXPECT_TRUE(got.bytes == want.bytes);
      EXPECT_EQ(got.writes, want.writes);
    }
  }
}

TEST_F(Split, WithoutRoomForThePartsTheDecoderGoesOnAlone) {
  // The parts' buffers are the only large allocations: refused, the entry
  // still extracts whole, with no part taken and no status of its own.
  const std::string a = archive(1);
  const Result want = extract(a, 2, out, kCareful);
  const Result got = extract(a, 2, out, kSplitWays[0], 1 << 20);
  EXPECT_EQ(got.status, ARJ_OK);
  EXPECT_TRUE(got.bytes == want.bytes);
  EXPECT_EQ(got.taken, 0);
}

}  // namespace
}  // namespace zk_test
