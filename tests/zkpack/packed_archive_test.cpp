// Compressed archives as the build tool writes them: every method's stream
// must be read byte-exact by our reader, by the ARJ archiver and by 7-Zip,
// whatever the data (sizes around the window and the pieces, runs that end
// on the longest match, data that does not compress) and whatever the
// number of threads, which must not change a byte of the output.
#include "tools/zkpack/packed_archive.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "arj/arj.h"
#include "tools/zkpack/commands.h"
#include "tools/zkpack/crc32.h"

#include "tests/support/forwarding_files.h"
#include "tests/zkpack/test_util.h"

namespace zktest {
namespace {

struct Input {
  std::string stored;
  std::string bytes;
};

// Made once: the data that matters to an LZ77 encoder and its blocks.
const std::vector<Input>& inputs() {
  static const std::vector<Input> all = [] {
    std::vector<Input> v;
    const std::string unit = random_bytes(300, 31);
    std::string far;  // a repeat at the farthest distance of each window
    far = random_bytes(1000, 32) + random_bytes(15872 - 1000, 33);
    far += far.substr(0, 1000) + random_bytes(26624 - 15872 - 1000, 34);
    far += far.substr(15872, 1000);
    std::string pieces;  // more than one piece, repeats across the seams
    while (pieces.size() < zkpack::kPieceBytes * 2 + 4321) pieces += text_lines(50, static_cast<uint32_t>(pieces.size())) + unit;
    v.push_back({"empty", ""});
    v.push_back({"one", "A"});
    for (std::size_t n : {26623u, 26624u, 26625u, 53248u, 79873u})
      v.push_back({"text" + std::to_string(n), text_lines(n / 20 + 1, static_cast<uint32_t>(n)).substr(0, n)});
    for (std::size_t n : {257u, 258u, 259u, 512u, 513u, 70000u}) v.push_back({"run" + std::to_string(n), std::string(n, 'r')});
    v.push_back({"unit256", random_bytes(256, 35) + random_bytes(256, 35) + random_bytes(256, 35)});
    v.push_back({"unit257", random_bytes(257, 36) + random_bytes(257, 36) + "x"});
    v.push_back({"far", far});
    v.push_back({"noise", random_bytes(100000, 37)});
    v.push_back({"lines.txt", text_lines(5000, 38)});
    v.push_back({"dir/pieces", pieces});
    v.push_back({"dir/piece", pieces.substr(0, zkpack::kPieceBytes)});
    for (int i = 0; i < 200; ++i) v.push_back({"many/f" + std::to_string(i), text_lines(static_cast<std::size_t>(i % 17), i) + unit.substr(0, i)});
    for (const auto& [n, b] : binary_files()) v.push_back({"bin/" + n, b});
    return v;
  }();
  return all;
}

// The inputs written below `t`, once per folder.
std::vector<zkpack::PackedFile> sources(const TempDir& t) {
  std::vector<zkpack::PackedFile> files;
  for (const Input& in : inputs()) {
    std::string path = t / ("src/" + in.stored);
    if (!fs::exists(path)) write_file(path, in.bytes);
    files.push_back({path, in.stored});
  }
  return files;
}

std::string pack(const TempDir& t, const std::string& name, const std::vector<zkpack::PackedFile>& files,
                 const zkpack::PackSettings& s) {
  std::string path = t / name;
  std::FILE* f = std::fopen(path.c_str(), "w+b");
  EXPECT_NE(f, nullptr);
  zkpack::ArjWriter w(f);
  EXPECT_EQ(w.begin("OUT.ARJ"), "");
  EXPECT_EQ(zkpack::write_packed_entries(w, f, files, s), "");
  EXPECT_EQ(w.finish(), "");
  EXPECT_EQ(std::fclose(f), 0);
  return path;
}

struct Seen {
  std::vector<ArjEntryInfo> entries;
};
int visit(const ArjEntryInfo* e, void* ctx) {
  static_cast<Seen*>(ctx)->entries.push_back(*e);
  return 0;
}

struct Mode {
  int method;
  bool max;
};
const Mode kModes[] = {{1, false}, {2, false}, {3, false}, {4, false}, {1, true}, {4, true}};

std::string label(const Mode& m) { return "method " + std::to_string(m.method) + (m.max ? " max" : ""); }

TEST(PackedArchive, EveryMethodReadsBackByteExactInOurReaderArjAndSevenZip) {
  TempDir t;
  std::vector<zkpack::PackedFile> files = sources(t);
  for (const Mode& m : kModes) {
    SCOPED_TRACE(label(m));
    std::string archive = pack(t, "m" + std::to_string(m.method) + (m.max ? "x" : "") + ".arj", files, {m.method, m.max, 3});

    Seen seen;
    ASSERT_EQ(arj_list_entries(archive.c_str(), visit, &seen, nullptr), static_cast<int16_t>(files.size()));
    for (std::size_t i = 0; i < files.size(); ++i) {
      const Input& in = inputs()[i];
      const ArjEntryInfo& e = seen.entries[i];
      EXPECT_EQ(e.orig_size, static_cast<int32_t>(in.bytes.size())) << in.stored;
      // Compressed where that pays, stored where it does not: never larger.
      EXPECT_LE(e.comp_size, e.orig_size) << in.stored;
      EXPECT_EQ(e.method, e.comp_size < e.orig_size ? m.method : 0) << in.stored;
      std::string out = t / "ours.bin";
      char name[256];
      ASSERT_EQ(arj_extract_entry(archive.c_str(), static_cast<int32_t>(i + 1), out.c_str(), name), 0) << in.stored;
      EXPECT_EQ(read_file(out), in.bytes) << in.stored;
    }

    Result arj_t = run("arj t -y " + q(archive));
    EXPECT_EQ(arj_t.status, 0) << arj_t.out.substr(0, 2000);
    Result seven_t = run("7zz t " + q(archive));
    EXPECT_EQ(seven_t.status, 0) << seven_t.out.substr(0, 2000);
    EXPECT_NE(seven_t.out.find("Everything is Ok"), std::string::npos);
    std::string dir = t / ("x" + std::to_string(m.method) + (m.max ? "x" : ""));
    Result seven_x = run("7zz x -y -o" + q(dir) + " " + q(archive));
    ASSERT_EQ(seven_x.status, 0) << seven_x.out.substr(0, 2000);
    for (const Input& in : inputs()) EXPECT_EQ(read_file(dir + "/" + in.stored), in.bytes) << in.stored;
  }
}

// The streams themselves, also where they are not kept: every input
// compressed in one piece with every method and written as a compressed
// entry even when storing would be smaller (a byte, noise), so that the
// blocks of one symbol and the codes of one length are read too.
TEST(PackedArchive, EveryStreamDecodesEvenWhereItWouldNotBeKept) {
  TempDir t;
  std::vector<zkpack::PackedFile> files = sources(t);
  for (const Mode& m : kModes) {
    SCOPED_TRACE(label(m));
    std::string archive = t / "forced.arj";
    std::FILE* f = std::fopen(archive.c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    zkpack::ArjWriter w(f);
    ASSERT_EQ(w.begin("FORCED.ARJ"), "");
    std::vector<std::string> names;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string& bytes = inputs()[i].bytes;
      if (bytes.size() > 100000 || inputs()[i].stored.rfind("many/", 0) == 0) continue;
      arjenc::BitWriter bits;
      arjenc::compress(reinterpret_cast<const uint8_t*>(bytes.data()), 0, bytes.size(), {m.method, m.max}, &bits);
      std::vector<uint8_t> data;
      bits.finish(&data);
      zkpack::ArjWriter::PendingEntry e;
      ASSERT_EQ(w.begin_entry(files[i].path, files[i].stored, &e), "");
      if (!data.empty()) {
        ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
      }
      ASSERT_EQ(w.end_entry(e, m.method, static_cast<uint32_t>(data.size()), static_cast<uint32_t>(bytes.size()),
                            ~zkpack::crc32_update(0xFFFFFFFFu, bytes.data(), bytes.size())),
                "");
      names.push_back(inputs()[i].stored);
    }
    ASSERT_EQ(w.finish(), "");
    ASSERT_EQ(std::fclose(f), 0);
    Result arj_t = run("arj t -y " + q(archive));
    EXPECT_EQ(arj_t.status, 0) << arj_t.out.substr(0, 2000);
    Result seven_t = run("7zz t " + q(archive));
    EXPECT_EQ(seven_t.status, 0) << seven_t.out.substr(0, 2000);
    std::map<std::string, std::string> by_name;
    for (const Input& in : inputs()) by_name[in.stored] = in.bytes;
    for (std::size_t n = 0; n < names.size(); ++n) {
      std::string out = t / "ours.bin";
      char name[256];
      ASSERT_EQ(arj_extract_entry(archive.c_str(), static_cast<int32_t>(n + 1), out.c_str(), name), 0) << names[n];
      EXPECT_EQ(read_file(out), by_name[names[n]]) << names[n];
    }
  }
}

// What compresses must be compressed about as well as the ARJ archiver
// does it with the same method, and noise stored: the checks above would
// pass for an encoder that stores everything, or one that lost its way.
TEST(PackedArchive, CompressesAboutAsWellAsTheArchiverAndStoresWhatWouldGrow) {
  TempDir t;
  std::vector<zkpack::PackedFile> files = sources(t);
  const std::vector<std::string> compressible = {"lines.txt", "run70000", "dir/pieces", "text79873",
                                                 "bin/repeats.bin", "bin/runs.bin"};
  const std::vector<std::string> incompressible = {"noise", "one", "empty", "bin/noise.bin", "bin/empty.bin"};
  for (const Mode& m : kModes) {
    SCOPED_TRACE(label(m));
    std::string theirs = t / ("arj" + std::to_string(m.method) + (m.max ? "x" : "") + ".arj");
    arj_add(t.path() / "src", theirs, "-m" + std::to_string(m.method) + (m.max ? " -jm" : ""), compressible);
    Seen arj_seen;
    ASSERT_EQ(arj_list_entries(theirs.c_str(), visit, &arj_seen, nullptr), static_cast<int16_t>(compressible.size()));

    std::string archive = pack(t, "a.arj", files, {m.method, m.max, 2});
    Seen seen;
    ASSERT_EQ(arj_list_entries(archive.c_str(), visit, &seen, nullptr), static_cast<int16_t>(files.size()));
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string& n = inputs()[i].stored;
      const ArjEntryInfo& e = seen.entries[i];
      if (std::find(incompressible.begin(), incompressible.end(), n) != incompressible.end()) {
        EXPECT_EQ(e.method, 0) << n;
        EXPECT_EQ(e.comp_size, e.orig_size) << n;
      }
      auto at = std::find(compressible.begin(), compressible.end(), n);
      if (at != compressible.end()) {
        const ArjEntryInfo& a = arj_seen.entries[static_cast<std::size_t>(at - compressible.begin())];
        EXPECT_EQ(e.method, m.method) << n;
        EXPECT_LE(int64_t{e.comp_size} * 100, int64_t{a.comp_size} * 105 + 200) << n << ": the archiver's is " << a.comp_size;
      }
    }
  }
}

// The same archive, past the main header (which carries the time of
// writing), on one thread and on several.
TEST(PackedArchive, OutputIsTheSameWhateverTheThreadCount) {
  TempDir t;
  std::vector<zkpack::PackedFile> files = sources(t);
  auto entries_of = [](const std::string& path) {
    std::string a = read_file(path);
    const std::size_t first = 4 + (static_cast<unsigned char>(a[2]) | static_cast<unsigned char>(a[3]) << 8) + 4 + 2;
    return a.substr(first);
  };
  for (const Mode& m : kModes) {
    SCOPED_TRACE(label(m));
    const std::string one = entries_of(pack(t, "t1.arj", files, {m.method, m.max, 1}));
    for (int threads : {2, 5, 16}) EXPECT_TRUE(one == entries_of(pack(t, "tn.arj", files, {m.method, m.max, threads})))
        << threads << " threads";
  }
}

// A file that cannot be read as its size said fails the archive, named
// with what went wrong, after the files before it; whatever the threads.
TEST(PackedArchive, AnInputThatCannotBeReadIsNamedWithWhatFailed) {
  TempDir t;
  write_file(t / "before.txt", text_lines(3000, 71));
  write_file(t / "after.txt", text_lines(3000, 72));
  fs::create_directories(t / "folder");
  struct Case {
    std::string path;
    std::string error;  // what write_packed_entries says, after the path
  };
  std::vector<Case> cases = {
      {t / "missing.txt", ": cannot open: " + std::string(std::strerror(ENOENT))},
      {t / "folder", ": cannot tell its size"},
  };
  // A file of the system's that says it is longer than what it holds.
  const std::string short_file = "/sys/kernel/mm/transparent_hugepage/enabled";
  std::error_code ec;
  if (fs::file_size(short_file, ec) == 4096 && !ec) cases.push_back({short_file, ": changed while being packed"});
  for (const Case& c : cases) {
    for (int threads : {1, 3}) {
      SCOPED_TRACE(c.path + ", " + std::to_string(threads) + " threads");
      const std::vector<zkpack::PackedFile> files = {
          {t / "before.txt", "before.txt"}, {c.path, "bad"}, {t / "after.txt", "after.txt"}};
      std::FILE* f = std::fopen((t / "out.arj").c_str(), "w+b");
      ASSERT_NE(f, nullptr);
      zkpack::ArjWriter w(f);
      ASSERT_EQ(w.begin("OUT.ARJ"), "");
      EXPECT_EQ(zkpack::write_packed_entries(w, f, files, {1, false, threads}), c.path + c.error);
      std::fclose(f);
    }
  }
}

// A piece's stream depends on its bytes (and its history) alone, not on
// what the thread that compresses it did before: an encoder keeps its
// tables from piece to piece, uncleared so that a small file costs little,
// and must never take an entry of an earlier piece for one of this piece's
// positions. Each piece is compressed on a fresh thread, then again on a
// thread that first compressed another workload: the same piece, the
// bytes just before its history (an earlier piece's entries would find
// real matches there), a piece large enough to carry the tables' count
// far on, or many pieces too small to enter a position.
TEST(PackedArchive, APieceComesOutTheSameWhateverItsThreadCompressedBefore) {
  std::string data;
  const std::string unit = random_bytes(300, 91);
  while (data.size() < 300000) data += text_lines(40, static_cast<uint32_t>(data.size())) + unit;
  const std::string large = text_lines(60000, 92).substr(0, 3 * 1024 * 1024 / 2);
  const std::string tiny = "abcde";
  struct Range {
    const std::string* bytes;
    std::size_t begin, end;
  };
  auto bits_of = [](const Range& r, const Mode& m) {
    arjenc::BitWriter w;
    arjenc::compress(reinterpret_cast<const uint8_t*>(r.bytes->data()), r.begin, r.end, {m.method, m.max}, &w);
    std::vector<uint8_t> bytes;
    w.finish(&bytes);
    return std::make_pair(w.bit_count(), bytes);
  };
  const Range pieces[] = {{&data, 0, 20000}, {&data, 150000, 190000}, {&data, 290000, data.size()}};
  struct Before {
    const char* what;
    std::vector<Range> work;
  };
  for (const Mode& m : kModes) {
    SCOPED_TRACE(label(m));
    for (const Range& piece : pieces) {
      SCOPED_TRACE("piece at " + std::to_string(piece.begin));
      const std::size_t history = piece.begin >= 30000 ? piece.begin - 30000 : 0;
      const std::vector<Before> befores = {
          {"the same piece", {piece}},
          {"the bytes before its history", {{&data, history >= 20000 ? history - 20000 : 0, history}}},
          {"a large piece", {{&large, 0, m.max ? 100000 : large.size()}}},
          {"small pieces", std::vector<Range>(m.max ? 100 : 5000, Range{&tiny, 0, tiny.size()})},
      };
      std::pair<uint64_t, std::vector<uint8_t>> fresh;
      std::thread([&] { fresh = bits_of(piece, m); }).join();
      for (const Before& b : befores) {
        std::pair<uint64_t, std::vector<uint8_t>> after;
        std::thread([&] {
          for (const Range& r : b.work) bits_of(r, m);
          after = bits_of(piece, m);
        }).join();
        EXPECT_EQ(after.first, fresh.first) << "after " << b.what;
        EXPECT_TRUE(after.second == fresh.second) << "after " << b.what;
      }
    }
  }
}

// The cut: whole pieces while kTailShare of them are left, a kTailShare-th
// of what is left below that, in whole 4 KiB, never less than the least.
TEST(PackedArchive, PiecesGrowFinerTowardTheEndOfTheWork) {
  using zkpack::kLeastPieceBytes;
  using zkpack::kPieceBytes;
  using zkpack::kTailShare;
  struct Case {
    uint64_t left;
    std::size_t length;
  };
  const Case cases[] = {
      {uint64_t{1} << 40, kPieceBytes},
      {kTailShare * kPieceBytes, kPieceBytes},
      {kTailShare * kPieceBytes - 1, kPieceBytes - 4096},
      {kTailShare * (kPieceBytes / 2) + kTailShare * 4096 - 1, kPieceBytes / 2},
      {kTailShare * kLeastPieceBytes + kTailShare * 4096, kLeastPieceBytes + 4096},
      {kTailShare * kLeastPieceBytes, kLeastPieceBytes},
      {kTailShare * kLeastPieceBytes - 1, kLeastPieceBytes},
      {1, kLeastPieceBytes},
      {0, kLeastPieceBytes},
  };
  for (const Case& c : cases) EXPECT_EQ(zkpack::piece_length(c.left), c.length) << c.left << " bytes left";
}

// The pieces of files whose sizes are all known: each piece by the bytes
// left of all the files from it on; a file that fails in one piece.
std::vector<zkpack::Cut> cut_at_once(const std::vector<int64_t>& sizes) {
  auto fails = [&](std::size_t i) { return sizes[i] < 0 || static_cast<uint64_t>(sizes[i]) > zkpack::kMaxArjSize; };
  uint64_t left = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i)
    if (!fails(i)) left += static_cast<uint64_t>(sizes[i]);
  std::vector<zkpack::Cut> cuts;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const uint64_t size = sizes[i] < 0 ? 0 : static_cast<uint64_t>(sizes[i]);
    uint64_t at = 0;
    do {
      zkpack::Cut c;
      c.file = i;
      c.at = at;
      c.length = static_cast<std::size_t>(std::min<uint64_t>(size - at, zkpack::piece_length(left)));
      c.first = at == 0;
      at += c.length;
      if (!fails(i)) left -= c.length;
      c.last = at == size || fails(i);
      cuts.push_back(c);
    } while (!cuts.back().last);
  }
  return cuts;
}

std::string text_of(const std::vector<zkpack::Cut>& cuts) {
  std::ostringstream o;
  for (const zkpack::Cut& c : cuts)
    o << c.file << "@" << c.at << "+" << c.length << (c.first ? "F" : "") << (c.last ? "L" : "") << " ";
  return o.str();
}

// Sizes that come in a few files at a time, in any order, cut the files
// into the pieces that all the sizes known at once would give; and the
// pieces whose length is certain are cut before the last sizes are in.
TEST(PackedArchive, TheCutIsTheSameInWhateverOrderTheSizesComeIn) {
  const int64_t MiB = 1 << 20;
  auto many = [](std::size_t n, int64_t size) { return std::vector<int64_t>(n, size); };
  auto join = [](std::vector<int64_t> a, const std::vector<int64_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* what;
    std::vector<int64_t> sizes;
    std::size_t cut_early;  // pieces cut, in order, once the first 64 sizes are in
  };
  const Case cases[] = {
      {"nothing", {}, 0},
      {"the tail across a large file", {5 * MiB, 100000, 40 * MiB, 0, -1, 3 * MiB + 1}, 0},
      {"small files, then a large one", join(many(200, 10000), {20 * MiB}), 64},
      // 24 MiB less 64 KiB sized: whole pieces while 16 MiB of them are left.
      {"a large file, then small ones", join({20 * MiB}, many(300, 65536)), 8},
      {"one too large among others",
       {MiB, static_cast<int64_t>(zkpack::kMaxArjSize) + 1, 2 * MiB, static_cast<int64_t>(zkpack::kMaxArjSize)}, 3},
      {"small files alone", many(1000, 1000), 64},
      // 43 MiB sized: the files of a whole piece until 16 MiB are left.
      {"files of a whole piece and the least", join(many(40, MiB), many(100, zkpack::kLeastPieceBytes)), 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string expected = text_of(cut_at_once(c.sizes));
    const std::size_t n = c.sizes.size();
    for (std::size_t batch : {std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
      std::vector<std::size_t> order;  // the batches' first files
      for (std::size_t from = 0; from < n; from += batch) order.push_back(from);
      std::vector<std::vector<std::size_t>> orders = {order, {order.rbegin(), order.rend()}, order};
      std::shuffle(orders[2].begin(), orders[2].end(), std::mt19937(static_cast<unsigned>(batch + n)));
      for (std::size_t o = 0; o < orders.size(); ++o) {
        SCOPED_TRACE("batches of " + std::to_string(batch) + ", order " + std::to_string(o));
        std::vector<int64_t> sizes(n, -7);  // not yet in
        zkpack::Cutter cutter(sizes);
        std::vector<zkpack::Cut> cuts;
        for (std::size_t k = 0; k < orders[o].size(); ++k) {
          const std::size_t from = orders[o][k], to = std::min(n, from + batch);
          EXPECT_FALSE(cutter.done());
          for (std::size_t i = from; i < to; ++i) sizes[i] = c.sizes[i];
          cutter.sized(from, to, &cuts);
          if (o == 0 && batch == 64 && k == 0 && n > 64) {
            EXPECT_EQ(cuts.size(), c.cut_early);
          }
        }
        EXPECT_TRUE(cutter.done());
        EXPECT_EQ(text_of(cuts), expected);
      }
    }
  }
}

// A stage long enough to be cut into whole pieces before its tail: a file
// of exactly one whole piece, one of whole pieces whose last ones are cut
// finer, and a small one after them. Read back byte-exact by our reader,
// tested by the archiver, and the same bytes on one thread and on several.
TEST(PackedArchive, AStageOfWholePiecesAndAFinerTailReadsBack) {
  TempDir t;
  const std::string unit = random_bytes(300, 71);
  auto text_of = [&](std::size_t size) {
    std::string s;
    while (s.size() < size) s += text_lines(50, static_cast<uint32_t>(s.size() + size)) + unit;
    return s.substr(0, size);
  };
  const std::vector<Input> inputs = {
      {"whole", text_of(zkpack::kPieceBytes)},
      {"long", text_of(zkpack::kTailShare * zkpack::kPieceBytes + 3 * zkpack::kPieceBytes + 4321)},
      {"after", text_lines(300, 72)}};
  std::vector<zkpack::PackedFile> files;
  for (const Input& in : inputs) {
    write_file(t / ("src/" + in.stored), in.bytes);
    files.push_back({t / ("src/" + in.stored), in.stored});
  }
  auto entries_of = [](const std::string& path) {
    std::string a = read_file(path);
    const std::size_t first = 4 + (static_cast<unsigned char>(a[2]) | static_cast<unsigned char>(a[3]) << 8) + 4 + 2;
    return a.substr(first);
  };
  const std::string one = pack(t, "t1.arj", files, {1, false, 1});
  const std::string several = pack(t, "t4.arj", files, {1, false, 4});
  EXPECT_TRUE(entries_of(one) == entries_of(several));
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    std::string out = t / "ours.bin";
    char name[256];
    ASSERT_EQ(arj_extract_entry(several.c_str(), static_cast<int32_t>(i + 1), out.c_str(), name), 0) << inputs[i].stored;
    EXPECT_TRUE(read_file(out) == inputs[i].bytes) << inputs[i].stored;
  }
  Result arj_t = run("arj t -y " + q(several));
  EXPECT_EQ(arj_t.status, 0) << arj_t.out.substr(0, 2000);
}

// zkpack pack compresses both stages by default and keeps ROOT.ARJ itself
// stored; --method 0 stores everything; info tells each entry's method and
// ratio; the stub's reader is the judge.
TEST(PackedArchive, PackCompressesBothStagesWithTheChosenMethod) {
  TempDir t;
  write_file(t / "root/lines.txt", text_lines(4000, 41));
  write_file(t / "root/noise.bin", random_bytes(5000, 42));
  write_file(t / "outer/readme.txt", text_lines(500, 43));
  write_file(t / "inst.exe", read_file(test_stub()));
  struct Case {
    std::string options;
    int method;
  };
  for (const Case& c : {Case{"", 1}, Case{"--method 0", 0}, Case{"--method 3", 3}, Case{"--method 4 --max", 4}, Case{"--max", 1},
                        Case{"--method 2 --threads 1", 2}}) {
    SCOPED_TRACE(c.options);
    std::string out = t / "setup.exe";
    Result r = run(pack_cmd() + " --replace -o " + q(out) + " " + c.options + " --installer " + q(t / "inst.exe") +
                   " --outer " + q(t / "outer") + " --root " + q(t / "root"));
    ASSERT_EQ(r.status, 0) << r.out;
    Result outer = run(zkpack() + " list " + q(out));
    Result inner = run(zkpack() + " list --inner " + q(out));
    ASSERT_EQ(outer.status, 0) << outer.out;
    ASSERT_EQ(inner.status, 0) << inner.out;
    auto method_of = [](const std::string& listing, const std::string& name) {
      std::size_t at = listing.find(" " + name + "\n");
      if (at == std::string::npos) return -1;
      std::size_t line = listing.rfind('\n', at) + 1;
      return std::stoi(listing.substr(line + 6, 8));
    };
    EXPECT_EQ(method_of(outer.out, "ROOT.ARJ"), 0) << outer.out;
    EXPECT_EQ(method_of(outer.out, "readme.txt"), c.method) << outer.out;
    EXPECT_EQ(method_of(inner.out, "lines.txt"), c.method) << inner.out;
    EXPECT_EQ(method_of(inner.out, "noise.bin"), 0) << inner.out;
    // info shows each entry's method and ratio: the compressed size over
    // the original, as the same line's two sizes give it.
    Result info = run(zkpack() + " info " + q(out));
    ASSERT_EQ(info.status, 0) << info.out;
    for (const std::string name : {"lines.txt", "noise.bin", "readme.txt"}) {
      std::size_t at = info.out.find(" " + name + "\n");
      ASSERT_NE(at, std::string::npos) << info.out;
      std::istringstream line(info.out.substr(info.out.rfind('\n', at) + 1, at - info.out.rfind('\n', at)));
      int number = 0, method = -1;
      long orig = 0, comp = 0;
      std::string type, ratio;
      line >> number >> method >> type >> orig >> comp >> ratio;
      EXPECT_EQ(method, name == "noise.bin" ? 0 : c.method) << name << "\n" << info.out;
      ASSERT_FALSE(ratio.empty()) << info.out;
      EXPECT_EQ(ratio.back(), '%') << info.out;
      EXPECT_NEAR(std::stod(ratio), 100.0 * static_cast<double>(comp) / static_cast<double>(orig), 0.051) << name;
    }
    fs::remove_all(t / "x");
    Result x = run(zkpack() + " extract --inner " + q(out) + " " + q(t / "x"));
    ASSERT_EQ(x.status, 0) << x.out;
    EXPECT_EQ(read_file(t / "x/lines.txt"), read_file(t / "root/lines.txt"));
    EXPECT_EQ(read_file(t / "x/noise.bin"), read_file(t / "root/noise.bin"));
  }
}

// A file layer that damages one write of the installer's payload: one bit
// flipped in the middle of the first write that `pick` chooses among those
// made at or past `from` (the stub's end). The writer's threads take turns
// at the writes, so the counting needs no lock of its own.
class DamagingFiles : public zk_test::ForwardingFiles {
 public:
  long from = 0;
  std::function<bool(const std::string& bytes, int* seen)> pick;
  int seen = 0;
  bool damaged = false;
  std::size_t fwrite(const void* buf, std::size_t size, std::size_t n, std::FILE* f) override {
    std::string bytes(static_cast<const char*>(buf), size * n);
    if (!damaged && std::ftell(f) >= from && pick(bytes, &seen)) {
      bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x10);
      damaged = true;
    }
    return ForwardingFiles::fwrite(bytes.data(), size, n, f);
  }
};

// The payload is read back as it is written by the stub's reader, which
// decodes every entry: a write that went wrong anywhere in either stage
// (data compressed or stored, a header) fails the pack, and no installer
// appears, nor anything of the tool's beside it.
TEST(PackedArchive, APayloadDamagedAsItIsWrittenIsRefused) {
  TempDir t;
  write_file(t / "inst.exe", "MZ pretend installer");
  write_file(t / "outer/big.txt", text_lines(3000, 61));
  write_file(t / "root/a.txt", text_lines(4000, 62));
  write_file(t / "root/b.txt", text_lines(20000, 63) + random_bytes(300000, 64) + text_lines(20000, 65));
  write_file(t / "root/noise.bin", random_bytes(5000, 66));
  // The large writes past the stub, in order: big.txt's data, a.txt's,
  // b.txt's (several pieces, so more than one write), noise.bin's (stored).
  auto nth_large = [](int n) {
    return [n](const std::string& bytes, int* seen) { return bytes.size() >= 1000 && ++*seen == n; };
  };
  struct Case {
    const char* what;
    std::function<bool(const std::string&, int*)> pick;
  };
  const Case cases[] = {
      {"a payload entry's compressed data", nth_large(1)},
      {"a ROOT.ARJ entry's compressed data", nth_large(2)},
      {"a ROOT.ARJ entry's compressed data in its second piece", nth_large(4)},
      {"a ROOT.ARJ entry's stored data", [](const std::string& b, int*) { return b.size() == 5000; }},
      {"a ROOT.ARJ entry's header", [](const std::string& b, int*) { return b.find("noise.bin") != std::string::npos; }},
  };
  const std::string out = t / "setup.exe";
  zkpack::PackOptions o;
  o.out = out;
  o.stub = test_stub();
  o.installer = t / "inst.exe";
  o.outer = t / "outer";
  o.root = t / "root";
  o.threads = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DamagingFiles damaging;
    damaging.from = static_cast<long>(fs::file_size(test_stub()));
    damaging.pick = c.pick;
    zk::Files* before = zk::set_files(&damaging);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = zkpack::run_pack(o);
    const std::string output = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    zk::set_files(before);
    ASSERT_TRUE(damaging.damaged) << "nothing was damaged";
    EXPECT_EQ(status, 1) << output;
    EXPECT_NE(output.find("the payload written fails its own check"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(out));
    for (const auto& e : fs::directory_iterator(t.path()))
      EXPECT_EQ(e.path().filename().string().find(".zkpack-"), std::string::npos) << e.path();
  }
  // Undamaged, the same pack is made.
  testing::internal::CaptureStdout();
  const int status = zkpack::run_pack(o);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(fs::exists(out));
}

}  // namespace
}  // namespace zktest
