// The reader following an archive as it is written: an entry written under
// a header with stand-ins (its size and CRC put right once its data is out)
// is decoded while its data is still being written, and whatever the final
// header says, the result is the one the reader gives on the finished file.
#include "tools/zkpack/follow.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "arj/arj.h"
#include "platform/workers.h"
#include "tools/zkpack/arj_writer.h"
#include "tools/zkpack/commands.h"
#include "tools/zkpack/temp_files.h"

#include "tests/support/forwarding_files.h"
#include "tests/zkpack/test_util.h"

namespace zktest {
namespace {

// Counts the bytes the reader writes out, the decoded data of an entry: all
// that is written but the archive.
class CountingFiles : public zk_test::ForwardingFiles {
 public:
  std::FILE* archive = nullptr;
  std::atomic<int64_t> written{0};
  std::size_t fwrite(const void* buf, std::size_t size, std::size_t n, std::FILE* f) override {
    const std::size_t done = ForwardingFiles::fwrite(buf, size, n, f);
    if (f != archive) written += static_cast<int64_t>(done * size);
    return done;
  }
};

// The entry of a one-file archive the ARJ archiver made, method 1.
struct Source {
  std::string original;
  std::string data;  // the compressed stream
  uint32_t crc = 0;
};

const Source& source() {
  static const Source s = [] {
    TempDir t;
    Source r;
    r.original = text_lines(60000, 71) + random_bytes(200000, 72) + text_lines(60000, 73);
    write_file(t / "big.txt", r.original);
    arj_add(t.path(), t / "a.arj", "-m1", {"big.txt"});
    const std::string arj = read_file(t / "a.arj");
    const long at = entry_data_offset(t / "a.arj", 1);
    ArjEntryInfo info{};
    auto visit = [](const ArjEntryInfo* e, void* c) {
      *static_cast<ArjEntryInfo*>(c) = *e;
      return 1;
    };
    arj_list_entries((t / "a.arj").c_str(), visit, &info, nullptr);
    r.data = arj.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(info.comp_size));
    r.crc = info.file_crc;
    return r;
  }();
  return s;
}

// How the writer's side ends the entry it wrote under stand-ins.
enum class Ending {
  kFinal,          // the final header, the data as it is
  kWrongCrc,       // the final header with another CRC
  kShort,          // the data three bytes short of the stream, and said so
  kFlippedByte,    // a byte of the data changed on its way out
  kOtherMethod,    // the final header names another method (2: the same format)
  kStored,         // the data given up and written again, stored
};

struct Outcome {
  int16_t following = -1;  // the reader's result while it follows the writer
  int runs = 0;            // its runs (more than one: a run was void)
  bool decoded_early = false;  // it wrote out decoded bytes before the data was all written
  int16_t finished = -1;   // the reader's result on the finished file
  std::string extracted;   // what it extracted while following
};

struct Reading {
  zkpack::Follower* follower = nullptr;
  std::string view, out;
  int16_t status = -1;
  int runs = 0;
};

void read_entry(void* context) {
  auto* r = static_cast<Reading*>(context);
  char name[256];
  do {
    ++r->runs;
    r->status = arj_extract_entry(r->view.c_str(), 1, r->out.c_str(), name);
  } while (r->follower->last_run_void());
}

// Writes an archive of the one entry the way the pack writes a file of
// several pieces, with the reader following it on a thread of its own.
Outcome follow(Ending ending) {
  const Source& s = source();
  TempDir t;
  CountingFiles counting;
  zk_test::ScopedFiles scoped(&counting);
  Outcome o;
  {
    zkpack::TempFile file;
    std::FILE* out = file.open("w+b");
    EXPECT_TRUE(out);
    counting.archive = out;
    zkpack::ArjWriter writer(out);
    EXPECT_EQ(writer.begin("FOLLOW.ARJ"), "");
    const uint32_t size = static_cast<uint32_t>(s.original.size());
    zkpack::Follower follower(file, out);
    EXPECT_EQ(follower.error(), "");
    Reading reading;
    reading.follower = &follower;
    reading.view = follower.add_view("inner", 0);
    reading.out = t / "out.txt";
    zk::Workers& w = zk::workers();
    const int thread = w.start(read_entry, &reading);
    EXPECT_GE(thread, 0);

    zkpack::ArjWriter::PendingEntry e;
    EXPECT_EQ(writer.begin_entry("", "big.txt", &e, 1, size), "");
    follower.ahead(e.header_at, e.data_at);
    std::string data = s.data;
    if (ending == Ending::kShort) data.resize(data.size() - 3);
    if (ending == Ending::kFlippedByte) data[data.size() / 2] ^= 0x04;
    // All but the last piece, each final once written.
    constexpr std::size_t kPiece = 65536;
    const std::size_t last = (data.size() - 1) / kPiece * kPiece;
    for (std::size_t at = 0; at < last; at += kPiece) {
      EXPECT_EQ(std::fwrite(data.data() + at, 1, kPiece, out), kPiece);
      follower.final_until(std::ftell(out));
    }
    // The reader decodes what it has while the last piece is held back:
    // it writes out its first window's worth before long.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (counting.written < 65536 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    o.decoded_early = counting.written >= 65536;
    if (ending == Ending::kStored) {
      follower.abandon(e.header_at);
      EXPECT_EQ(std::fseek(out, e.data_at, SEEK_SET), 0);
      EXPECT_EQ(std::fwrite(s.original.data(), 1, size, out), size);
      EXPECT_EQ(writer.end_entry(e, 0, size, size, s.crc), "");
    } else {
      EXPECT_EQ(std::fwrite(data.data() + last, 1, data.size() - last, out), data.size() - last);
      const int method = ending == Ending::kOtherMethod ? 2 : 1;
      const uint32_t crc = ending == Ending::kWrongCrc ? s.crc ^ 1 : s.crc;
      EXPECT_EQ(writer.end_entry(e, method, static_cast<uint32_t>(data.size()), size, crc), "");
      follower.settle(e.header_at);
    }
    follower.final_until(std::ftell(out));
    EXPECT_EQ(writer.finish(), "");
    follower.close_view(reading.view, std::ftell(out));
    follower.finish();
    w.join(thread);
    std::fclose(out);
    o.following = reading.status;
    o.runs = reading.runs;
    o.extracted = read_file(reading.out);
    // The same file, finished, read the ordinary way.
    char name[256];
    fs::remove(reading.out);
    o.finished = arj_test_entry(file.path().c_str(), 1, name);
  }
  return o;
}

TEST(Follower, AnEntryIsDecodedWhileItsDataIsWrittenAndReadAsTheFinishedFileIs) {
  struct Case {
    const char* what;
    Ending ending;
    int16_t finished;  // the result on the finished file
    int runs;          // 2: the run under the stand-ins could not stand
  };
  const Case cases[] = {
      {"final header", Ending::kFinal, ARJ_OK, 1},
      {"another CRC in the final header", Ending::kWrongCrc, ARJ_E_CRC_MISMATCH, 1},
      // The reader takes zero bits past the size: under the stand-ins it
      // would have read the end marker there.
      {"data three bytes short of the stream", Ending::kShort, -1, 1},
      {"a byte of the data changed", Ending::kFlippedByte, -1, 1},
      {"another method in the final header", Ending::kOtherMethod, ARJ_OK, 2},
      {"the data given up and stored", Ending::kStored, ARJ_OK, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = follow(c.ending);
    EXPECT_TRUE(o.decoded_early);
    if (c.finished >= 0) {
      EXPECT_EQ(o.finished, c.finished);
    } else {
      EXPECT_NE(o.finished, ARJ_OK);
    }
    EXPECT_EQ(o.following, o.finished);
    EXPECT_EQ(o.runs, c.runs);
    if (o.finished == ARJ_OK) {
      EXPECT_TRUE(o.extracted == source().original);
    }
  }
}

// The pack itself, whose reading thread follows files of several pieces as
// they are written: one that compresses, one that turns out no smaller and
// goes stored in its last piece, after the others were written (and read),
// one whose pieces compress at first and then no more; on one thread and
// on several.
TEST(Follower, PackReadsFilesOfSeveralPiecesBackAsTheyAreWritten) {
  TempDir t;
  write_file(t / "inst.exe", "MZ pretend installer");
  const std::string text = text_lines(150000, 81);
  const std::string noise = random_bytes(3 << 20, 82);
  const std::string late = text_lines(30000, 83) + random_bytes(2 << 20, 84);
  write_file(t / "root/text.txt", text);
  write_file(t / "root/noise.bin", noise);
  write_file(t / "root/late.bin", late);
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    zkpack::PackOptions o;
    o.out = t / "setup.exe";
    o.replace = true;
    o.stub = test_stub();
    o.installer = t / "inst.exe";
    o.root = t / "root";
    o.threads = threads;
    testing::internal::CaptureStdout();
    const int status = zkpack::run_pack(o);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0);
    const Result listed = run(zkpack() + " list --inner " + q(o.out));
    ASSERT_EQ(listed.status, 0) << listed.out;
    auto method_of = [&](const std::string& name) {
      const std::size_t at = listed.out.find(" " + name + "\n");
      if (at == std::string::npos) return -1;
      const std::size_t line = listed.out.rfind('\n', at) + 1;
      return std::stoi(listed.out.substr(line + 6, 8));
    };
    EXPECT_EQ(method_of("text.txt"), 1) << listed.out;
    EXPECT_EQ(method_of("noise.bin"), 0) << listed.out;
    EXPECT_EQ(method_of("late.bin"), 1) << listed.out;
    const Result x = run(zkpack() + " extract --inner " + q(o.out) + " " + q(t / ("x" + std::to_string(threads))));
    ASSERT_EQ(x.status, 0) << x.out;
    EXPECT_TRUE(read_file(t / ("x" + std::to_string(threads) + "/text.txt")) == text);
    EXPECT_TRUE(read_file(t / ("x" + std::to_string(threads) + "/noise.bin")) == noise);
    EXPECT_TRUE(read_file(t / ("x" + std::to_string(threads) + "/late.bin")) == late);
  }
}

}  // namespace
}  // namespace zktest
