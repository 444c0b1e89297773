// Crafted compressed streams for methods 1-3 and 4: the format's corners,
// the output pieces, and every kind of damage the decoders must survive.
#include <gtest/gtest.h>

#include <cstring>

#include "arj/arj.h"
#include "arj/fastbits.h"
#include "arj/internal.h"
#include "tests/arj/arj_test_util.h"
#include "tests/support/forwarding_files.h"

namespace zk_test {
namespace {

// Records the size of every piece written and every allocation.
class RecordingFiles : public ForwardingFiles {
 public:
  std::vector<std::size_t> writes;
  std::vector<std::size_t> allocs;
  int frees = 0;
  std::size_t fwrite(const void* buf, std::size_t size, std::size_t n, std::FILE* f) override {
    writes.push_back(size * n);
    return ForwardingFiles::fwrite(buf, size, n, f);
  }
  void* malloc(std::size_t size) override {
    allocs.push_back(size);
    return ForwardingFiles::malloc(size);
  }
  void free(void* p) override {
    ++frees;
    ForwardingFiles::free(p);
  }
};

EntrySpec compressed(int method, const Bytes& stream, const Bytes& plain) {
  EntrySpec e;
  e.method = static_cast<uint8_t>(method);
  e.arj_version = 11;
  e.name = "OUT.BIN";
  e.data = stream;
  e.plain = plain;
  return e;
}

class Decode : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::string archive = dir.file("a.arj");
  std::string out = dir.file("out.bin");

  int16_t extract(const EntrySpec& e) {
    write_file(archive, archive_of({e}));
    return arj_extract_entry(archive.c_str(), 1, out.c_str(), nullptr);
  }
  // Extracts and expects success with exactly `plain` in the file.
  void expect_plain(const EntrySpec& e, const Bytes& plain) {
    ASSERT_EQ(extract(e), ARJ_OK);
    Bytes got = read_file(out);
    ASSERT_EQ(got.size(), plain.size());
    EXPECT_TRUE(got == plain);
  }
};

// ---- Method 4 ----

TEST_F(Decode, Method4Codes) {
  BitWriter w;
  m4_literal(w, 'A');
  m4_match(w, 3, 0);        // 10 0 0 000000000: length 3 at distance 0
  m4_match(w, 129, 3);      // seven 1 bits, then 7 value bits
  m4_match(w, 256, 1);
  m4_literal(w, 'B');
  for (int i = 0; i < 16000; ++i) m4_literal(w, static_cast<uint8_t>(i * 7));
  m4_match(w, 40, 7680);    // four 1 bits, then 13 value bits
  m4_match(w, 12, 15871);   // the largest distance
  m4_match(w, 5, 511);
  m4_match(w, 5, 512);
  m4_match(w, 5, 1535);
  m4_match(w, 5, 1536);
  std::vector<LzItem> items = {{0, 'A'}, {3, 0}, {129, 3}, {256, 1}, {0, 'B'}};
  for (int i = 0; i < 16000; ++i) items.push_back({0, static_cast<uint8_t>(i * 7)});
  for (LzItem m : {LzItem{40, 7680}, {12, 15871}, {5, 511}, {5, 512}, {5, 1535}, {5, 1536}}) items.push_back(m);
  Bytes plain = lz_expand(items);
  ASSERT_EQ(plain.substr(0, 4), "AAAA");
  expect_plain(compressed(4, w.bytes(), plain), plain);
}

TEST_F(Decode, Method4EndOfDataGivesZeroBytes) {
  BitWriter w;
  m4_literal(w, 'x');
  m4_literal(w, 'y');
  Bytes plain = Bytes("xy") + Bytes(50, '\0');
  expect_plain(compressed(4, w.bytes(), plain), plain);
}

TEST_F(Decode, Method4DistanceBeforeFirstByteCopiesZeros) {
  BitWriter w;
  m4_literal(w, 'q');
  m4_match(w, 10, 100);
  Bytes plain = "q" + Bytes(10, '\0');
  // The window of an earlier entry must not show through.
  BitWriter w1;
  for (int i = 0; i < 200; ++i) m4_literal(w1, 'E');
  EntrySpec first = compressed(4, w1.bytes(), Bytes(200, 'E'));
  first.name = "FIRST.BIN";
  write_file(archive, archive_of({first, compressed(4, w.bytes(), plain)}));
  ASSERT_EQ(arj_extract_entry(archive.c_str(), 1, out.c_str(), nullptr), ARJ_OK);
  ASSERT_EQ(arj_extract_entry(archive.c_str(), 2, out.c_str(), nullptr), ARJ_OK);
  EXPECT_TRUE(read_file(out) == plain);
}

TEST_F(Decode, BytesPastTheFileEndReadAsFF) {
  // 16000 literals fill 18000 bytes exactly; the entry claims 100 more that
  // the file does not have. Read as 0xFF they are all 1 bits: a match of 256
  // at distance 15871, twice.
  std::vector<LzItem> items;
  BitWriter w;
  for (int i = 0; i < 16000; ++i) {
    uint8_t b = static_cast<uint8_t>((i * 31) ^ (i >> 5));
    m4_literal(w, b);
    items.push_back({0, b});
  }
  items.push_back({256, 15871});
  items.push_back({256, 15871});
  Bytes plain = lz_expand(items);
  EntrySpec e = compressed(4, w.bytes(), plain);
  ASSERT_EQ(e.data.size(), 18000u);
  e.comp_size = 18100;
  write_file(archive, framed_header(main_header_spec()) + framed_header(e) + e.data);
  ASSERT_EQ(arj_extract_entry(archive.c_str(), 1, out.c_str(), nullptr), ARJ_OK);
  EXPECT_TRUE(read_file(out) == plain);
}

TEST_F(Decode, Method4MatchesOfEveryKindOverThreeRounds) {
  // Matches of every short distance (periods of 1 to 24 bytes) with lengths
  // around each copy step's size, matches that reach as far back as a code
  // can, and, early in each round of the window after the first, matches
  // whose source starts a few bytes before the window's end: some wrap to
  // its start, some end at it or just short of it. Over three rounds, so that
  // matches and literals meet the window's end at many phases; both loops
  // must give the byte-by-byte result, and the window goes out whole.
  std::vector<LzItem> items;
  std::size_t made = 0;
  auto add = [&](int length, int value) {
    items.push_back({length, value});
    made += length ? static_cast<std::size_t>(length) : 1;
  };
  uint32_t x = 5;
  for (int i = 0; i < 300; ++i) {
    x = x * 1103515245u + 12345u;
    add(0, static_cast<int>(x >> 24));
  }
  const int lengths[] = {3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 31, 32, 33, 100, 255, 256};
  std::size_t rounds_seen = 0;
  for (int d = 0; made < 3 * kArjWindowSize; d = (d + 1) % 25) {
    const int at = static_cast<int>(made % kArjWindowSize);
    if (made / kArjWindowSize > rounds_seen && at < 8000) {
      rounds_seen = made / kArjWindowSize;
      // The source starts k + 1 bytes before the end and ends `past` bytes
      // after it (wrapping) or before it.
      for (int past = -9; past <= 3; ++past) {
        for (int k : {2, 9, 10, 16, 25, 40}) {
          if (k + 1 + past < 3) continue;
          add(k + 1 + past, static_cast<int>(made % kArjWindowSize) + k);
          add(0, k);
        }
      }
    }
    for (int len : lengths) {
      // Distance 24 stands for the farthest one, once there is history.
      add(len, d < 24 ? d : made > 15872 ? 15871 : 299);
      add(0, 'a' + d);
    }
  }
  Bytes plain = lz_expand(items);
  BitWriter w;
  for (const LzItem& it : items) {
    if (it.length == 0) {
      m4_literal(w, static_cast<uint8_t>(it.value));
    } else {
      m4_match(w, it.length, it.value);
    }
  }
  std::vector<std::size_t> want(plain.size() / kArjWindowSize, kArjWindowSize);
  want.push_back(plain.size() % kArjWindowSize);
  for (bool careful : {false, true}) {
    SCOPED_TRACE(careful);
    arj_reader.careful_only = careful;
    RecordingFiles rec;
    {
      ScopedFiles scope(&rec);
      expect_plain(compressed(4, w.bytes(), plain), plain);
    }
    arj_reader.careful_only = false;
    EXPECT_EQ(rec.writes, want);
  }
}

TEST_F(Decode, Method4StopsAtTheEntrysSize) {
  // The stream goes on past the entry's size: literals, with a match here
  // and there. Decoding stops at the first item that reaches the size (a
  // match may pass it), whatever the size's phase among the items and
  // however far the input still reaches.
  std::vector<LzItem> items;
  BitWriter w;
  for (int i = 0; i < 3000; ++i) {
    LzItem it = i % 97 == 50 ? LzItem{5 + i % 11, i % 13} : LzItem{0, (i * 37) & 0xFF};
    items.push_back(it);
    if (it.length == 0) {
      m4_literal(w, static_cast<uint8_t>(it.value));
    } else {
      m4_match(w, it.length, it.value);
    }
  }
  const Bytes all = lz_expand(items);
  for (std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{1000}, std::size_t{1001},
                           std::size_t{1002}, std::size_t{1003}, std::size_t{2001}}) {
    // The bytes of the items up to the one that reaches `size`.
    std::size_t end = 0;
    for (const LzItem& it : items) {
      if (end >= size) break;
      end += it.length ? static_cast<std::size_t>(it.length) : 1;
    }
    for (bool careful : {false, true}) {
      SCOPED_TRACE(std::to_string(size) + (careful ? " careful" : " fast"));
      arj_reader.careful_only = careful;
      EntrySpec e = compressed(4, w.bytes(), all.substr(0, size));
      e.file_crc = crc32_of(all.substr(0, end));
      ASSERT_EQ(extract(e), ARJ_OK);
      arj_reader.careful_only = false;
      EXPECT_TRUE(read_file(out) == all.substr(0, end));
    }
  }
}

// ---- Methods 1 to 3 ----

TEST_F(Decode, Methods13Basics) {
  // A literal X and a match of 3 at distance 0 give XXXX.
  for (int method : {1, 2, 3}) {
    BitWriter w;
    std::vector<LzItem> items = {{0, 'X'}, {3, 0}, {0, 'Y'}, {4, 1}};
    m13_block(w, items);
    Bytes plain = lz_expand(items);
    ASSERT_EQ(plain, "XXXXYXYXY");
    expect_plain(compressed(method, w.bytes(), plain), plain);
  }
}

TEST_F(Decode, WideCopiesKeepTheHistoryPastAMatch) {
  // A full window of varied bytes, then short matches each followed by
  // matches that read the oldest bytes of the window: those just past the
  // short match's end, which a copy in wide steps passes over. Both loops
  // must give the byte-by-byte result.
  std::vector<LzItem> items;
  uint32_t x = 1;
  for (int i = 0; i < 27000; ++i) {
    x = x * 1103515245u + 12345u;
    items.push_back({0, static_cast<int>(x >> 24)});
  }
  for (int i = 0; i < 600; ++i) {
    items.push_back({3 + i % 30, 16 + i % 200});
    items.push_back({3 + i % 5, 26623 - i % 12});
    items.push_back({0, i & 0xFF});
  }
  Bytes plain = lz_expand(items);
  BitWriter w;
  m13_block(w, items);
  for (bool careful : {false, true}) {
    SCOPED_TRACE(careful);
    arj_reader.careful_only = careful;
    expect_plain(compressed(1, w.bytes(), plain), plain);
    arj_reader.careful_only = false;
  }
}

TEST_F(Decode, MatchesIntoTheRoundBefore) {
  // The window's rounds take turns in two buffers. Just after each round's
  // start come matches whose source begins 2 to 61 bytes before it, in the
  // other buffer: wholly there (also ending just short of that round's end
  // or at it) or running on into this round, and matches from 0 to 16
  // bytes behind; so too just before each round's end, some of them passing
  // the end. Three rounds,
  // so that each buffer follows the other, and a second entry decoded after
  // the first has left its bytes in both.
  constexpr int kW = 26624;
  const int lengths[] = {3, 5, 8, 13, 16, 17, 24, 40, 256};
  std::vector<std::vector<LzItem>> blocks(1);
  long made = 0;
  uint32_t x = 7;
  auto add = [&](LzItem it) {
    if (blocks.back().size() == 20000) blocks.emplace_back();
    blocks.back().push_back(it);
    made += it.length ? it.length : 1;
  };
  auto literal = [&] {
    x = x * 1103515245u + 12345u;
    add({0, static_cast<int>(x >> 24)});
  };
  for (int round = 1; round <= 3; ++round) {
    while (made < round * kW - 300) literal();
    for (int i = 0; made < round * kW + 40; ++i) {
      add({3 + (i * 7) % 40, i % 17});
      literal();
    }
    for (int i = 0; i < 180; ++i) {
      add({lengths[i % 9], static_cast<int>(made % kW) + 1 + i % 60});
      add({lengths[(i * 4) % 9], i % 17});
      literal();
    }
  }
  std::vector<LzItem> all;
  BitWriter w;
  for (const std::vector<LzItem>& b : blocks) {
    m13_block(w, b);
    all.insert(all.end(), b.begin(), b.end());
  }
  Bytes plain = lz_expand(all);
  EntrySpec first = compressed(1, w.bytes(), plain);
  first.name = "FIRST.BIN";
  write_file(archive, archive_of({first, compressed(1, w.bytes(), plain)}));
  for (bool careful : {false, true}) {
    SCOPED_TRACE(careful);
    arj_reader.careful_only = careful;
    for (int n : {1, 2}) {
      SCOPED_TRACE(n);
      EXPECT_EQ(arj_extract_entry(archive.c_str(), n, out.c_str(), nullptr), ARJ_OK);
      EXPECT_TRUE(read_file(out) == plain);
    }
    arj_reader.careful_only = false;
  }
}

TEST_F(Decode, MatchesAcrossTheWindowEnd) {
  // Runs up to just before the window's end, a match that crosses it, then
  // one whose distance is larger than the write position (position 8,
  // distance 10: the source starts at 26621 and wraps to 0).
  std::vector<LzItem> items;
  for (int i = 0; i < 300; ++i) items.push_back({0, static_cast<uint8_t>(i)});
  while (lz_expand(items).size() + 256 < 26620) items.push_back({256, 299});
  std::size_t have = lz_expand(items).size();
  items.push_back({static_cast<int>(26620 - have), 1000});
  items.push_back({10, 5000});  // 26620 .. 26629: crosses the end
  items.push_back({0, 'z'});
  items.push_back({0, 'w'});
  items.push_back({7, 10});
  items.push_back({200, 26623});
  // Sources just ahead of the write position (the window's previous round,
  // 1 to 9 bytes ahead), short and long, and far ahead.
  for (int d = 26614; d <= 26623; ++d) {
    items.push_back({static_cast<int>(3 + (d * 7) % 250), d});
    items.push_back({0, static_cast<uint8_t>(d)});
    items.push_back({4 + d % 5, d});
  }
  items.push_back({256, 20000});
  Bytes plain = lz_expand(items);
  BitWriter w;
  m13_block(w, items);
  RecordingFiles rec;
  {
    ScopedFiles scope(&rec);
    expect_plain(compressed(1, w.bytes(), plain), plain);
  }
  // The window goes out whole when full, then the rest.
  ASSERT_EQ(rec.writes.size(), 2u);
  EXPECT_EQ(rec.writes[0], 26624u);
  EXPECT_EQ(rec.writes[1], plain.size() - 26624);
}

TEST_F(Decode, OutputPiecesAreWholeWindows) {
  for (int method : {1, 4}) {
    SCOPED_TRACE(method);
    for (std::size_t size : {std::size_t{26624}, std::size_t{26624 * 2}, std::size_t{26625}}) {
      std::vector<LzItem> items;
      for (std::size_t i = 0; i < size; ++i) items.push_back({0, static_cast<uint8_t>(i % 251)});
      Bytes plain = lz_expand(items);
      BitWriter w;
      if (method == 1) {
        m13_block(w, items);
      } else {
        for (const LzItem& it : items) m4_literal(w, static_cast<uint8_t>(it.value));
      }
      RecordingFiles rec;
      {
        ScopedFiles scope(&rec);
        expect_plain(compressed(method, w.bytes(), plain), plain);
      }
      std::vector<std::size_t> want(size / 26624, 26624);
      if (size % 26624) want.push_back(size % 26624);
      EXPECT_EQ(rec.writes, want);
      // One window, released.
      EXPECT_EQ(std::count(rec.allocs.begin(), rec.allocs.end(), 26624u), 1);
    }
  }
}

TEST_F(Decode, BlockCounts) {
  // Count 1: a new block header before the second symbol.
  {
    BitWriter w;
    std::vector<LzItem> a = {{0, 'a'}};
    std::vector<LzItem> b = {{0, 'b'}, {3, 0}, {0, 'c'}};
    m13_block(w, a);
    m13_block(w, b);
    expect_plain(compressed(1, w.bytes(), "abbbbc"), "abbbbc");
  }
  // Count 0: the block serves 65536 symbols, then the next block begins.
  {
    std::vector<LzItem> big;
    for (int i = 0; i < 65536; ++i) big.push_back({0, static_cast<uint8_t>('a' + i % 3)});
    std::vector<LzItem> tail = {{0, '!'}, {0, '?'}};
    BitWriter w;
    m13_block(w, big, 0);
    m13_block(w, tail);
    Bytes plain = lz_expand(big) + "!?";
    expect_plain(compressed(2, w.bytes(), plain), plain);
  }
}

// The header of a block of `symbols` symbols whose codes have no lengths:
// the code-length code as the single symbol 2 (a run of zeros with a 9-bit
// count, which also fills the short table the position code shares with
// it), 510 zero char/length lengths as one run, 17 zero position lengths.
void block_without_lengths(BitWriter& w, int symbols) {
  w.put(symbols, 16);
  w.put(0, 5);
  w.put(2, 5);
  w.put(510, 9);
  w.put(510 - 20, 9);
  w.put(17, 5);
  for (int i = 0; i < 17; ++i) w.put(0, 3);
}

TEST_F(Decode, BlockOfAllZeroLengthsDecodesWithTheTablesLeftAsTheyWere) {
  // A block whose char/length and position lists hold lengths of 0 only:
  // the lists build nothing, so its symbols come from the tables as the
  // blocks before left them, every code taking no bits. Block 1's codes:
  // a match of length 3 is 0, 'b' is 10, 'a' and 'c' 110 and 111. Block 2
  // sends the code-length code as the single symbol 2 (which fills the
  // short table the position code shares with it), 510 zero lengths as one
  // run, and 17 zero position lengths, which leave that table as it stands:
  // position symbol 2, distance 2 plus one extra bit. Then the bits
  // 0101...: the first symbol is a match, its extra bit 0 (distance 2);
  // every symbol after it reads 10, 'b', and takes no bit. The fast loops
  // and the careful loops give the same, and so do both builds.
  std::vector<LzItem> first = {{0, 'a'}, {0, 'b'}, {0, 'c'}, {0, 'b'}};
  for (int i = 0; i < 400; ++i) first.push_back({3, 2});
  const int symbols = 3000;
  BitWriter w;
  m13_block(w, first);
  block_without_lengths(w, symbols);
  for (int i = 0; i < 4; ++i) w.put(0x5, 4);
  // A margin that lets the fast loops run.
  Bytes stream = w.bytes() + Bytes(4096, '\x55');
  Bytes plain = lz_expand(first);
  plain += plain.substr(plain.size() - 3) + Bytes(symbols - 1, 'b');
  for (bool careful : {false, true}) {
    SCOPED_TRACE(careful ? "careful" : "fast");
    arj_reader.careful_only = careful;
    expect_plain(compressed(1, stream, plain), plain);
    arj_reader.careful_only = false;
  }
}

TEST_F(Decode, AnEntryStartsFromEmptyTablesWhateverCameBefore) {
  // An entry whose first block's lists hold lengths of 0 only decodes with
  // empty tables: every symbol is the byte 0 and takes no bits. What the
  // entry before it left in the tables plays no part, on either loop.
  std::vector<LzItem> before = {{0, 'a'}, {0, 'b'}, {0, 'c'}};
  for (int i = 0; i < 400; ++i) before.push_back({3, 2});
  BitWriter full;
  m13_block(full, before);
  const Bytes before_plain = lz_expand(before);
  const EntrySpec first = compressed(1, full.bytes() + Bytes(4096, '\x55'), before_plain);

  const int symbols = 3000;
  BitWriter w;
  block_without_lengths(w, symbols);
  const Bytes plain(symbols, '\0');
  const EntrySpec empty_codes = compressed(1, w.bytes() + Bytes(4096, '\x55'), plain);
  for (bool careful : {false, true}) {
    SCOPED_TRACE(careful ? "careful" : "fast");
    arj_reader.careful_only = careful;
    expect_plain(first, before_plain);
    expect_plain(empty_codes, plain);
    arj_reader.careful_only = false;
  }
}

TEST_F(Decode, SingleSymbolCodes) {
  // Code-length code of one value, 3 (a length of 1), taking no bits; a
  // char/length count of 2 gives symbols 0 and 1 coded 0 and 1.
  {
    BitWriter w;
    w.put(8, 16);
    w.put(0, 5);
    w.put(3, 5);
    w.put(2, 9);
    w.put(0, 5);
    w.put(0, 5);
    w.put(0x69, 8);  // 01101001
    Bytes plain("\0\1\1\0\1\0\0\1", 8);
    expect_plain(compressed(1, w.bytes(), plain), plain);
  }
  // A char/length count of 0 with value 65: every symbol is 'A', no bits.
  {
    BitWriter w;
    w.put(100, 16);
    w.put(0, 5);
    w.put(0, 5);
    w.put(0, 9);
    w.put(65, 9);
    w.put(0, 5);
    w.put(0, 5);
    expect_plain(compressed(3, w.bytes(), Bytes(40, 'A')), Bytes(40, 'A'));
  }
}

TEST_F(Decode, EmptyEntries) {
  for (int method : {1, 4}) {
    RecordingFiles rec;
    {
      ScopedFiles scope(&rec);
      expect_plain(compressed(method, Bytes("\x12\x34\x56", 3), ""), "");
    }
    EXPECT_TRUE(rec.writes.empty());
    EXPECT_EQ(rec.allocs, std::vector<std::size_t>{26624});
  }
}

// A block's symbol count, the first field of each damage case below.
void block_start(BitWriter& w) { w.put(5, 16); }

// A block with a proper code-length code of symbols 0..18 all of length
// 4 or 5 (complete: 13 * 1/16 + 6 * 1/32), so any char/length list can follow.
void flat_code_length_code(BitWriter& w) {
  std::vector<int> t(19, 4);
  for (int i = 13; i < 19; ++i) t[i] = 5;
  put_aux_lengths(w, t, 5, 3);
}

TEST_F(Decode, DamagedStreamsAreBadTables) {
  struct Case {
    const char* what;
    void (*write)(BitWriter&);
  } cases[] = {
      {"code-length count above 19",
       [](BitWriter& w) {
         block_start(w);
         w.put(20, 5);
       }},
      {"code-length single value 19",
       [](BitWriter& w) {
         block_start(w);
         w.put(0, 5);
         w.put(19, 5);
       }},
      {"auxiliary length 17",
       [](BitWriter& w) {
         block_start(w);
         w.put(3, 5);
         w.put(7, 3);
         w.put(0x3FF, 10);  // ten 1 bits: 17
         w.put(0, 1);
         w.put(0, 3);
         w.put(0, 3);
         w.put(0, 2);
       }},
      {"auxiliary length 20 (a 17-bit fill)",
       [](BitWriter& w) {
         block_start(w);
         w.put(3, 5);
         w.put(7, 3);
         w.put(0x1FFF, 13);
         w.put(0, 3);
         w.put(0, 3);
         w.put(0, 2);
       }},
      {"incomplete code-length code",
       [](BitWriter& w) {
         block_start(w);
         put_aux_lengths(w, {1, 2, 3}, 5, 3);
       }},
      {"one symbol of length 1",
       [](BitWriter& w) {
         block_start(w);
         put_aux_lengths(w, {1}, 5, 3);
       }},
      {"over-full code past the table",
       [](BitWriter& w) {
         block_start(w);
         put_aux_lengths(w, {1, 1, 1, 1}, 5, 3);
       }},
      {"char/length count 511",
       [](BitWriter& w) {
         block_start(w);
         flat_code_length_code(w);
         w.put(511, 9);
       }},
      {"char/length single value 510",
       [](BitWriter& w) {
         block_start(w);
         flat_code_length_code(w);
         w.put(0, 9);
         w.put(510, 9);
       }},
      {"zero run past the length list",
       [](BitWriter& w) {
         block_start(w);
         w.put(0, 5);
         w.put(2, 5);  // every code-length symbol is 2: a run of 20 + 9 bits
         w.put(510, 9);
         w.put(15, 9);  // 20 + 15 = 35
         for (int i = 0; i < 14; ++i) w.put(0x1FF, 9);  // 531 each: past 510
       }},
      {"position count above 17",
       [](BitWriter& w) {
         block_start(w);
         w.put(0, 5);
         w.put(0, 5);
         w.put(0, 9);
         w.put(65, 9);
         w.put(18, 5);
       }},
      {"position single value 17",
       [](BitWriter& w) {
         block_start(w);
         w.put(0, 5);
         w.put(0, 5);
         w.put(0, 9);
         w.put(65, 9);
         w.put(0, 5);
         w.put(17, 5);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BitWriter w;
    c.write(w);
    for (int i = 0; i < 8; ++i) w.put(0, 16);
    EXPECT_EQ(extract(compressed(1, w.bytes(), Bytes(1000, 'x'))), ARJ_E_BAD_TABLE);
  }
}

TEST_F(Decode, DistancesOutsideTheEntry) {
  struct Case {
    const char* what;
    std::vector<LzItem> items;
    int16_t result;
  } cases[] = {
      {"distance 0 after one byte", {{0, 'a'}, {3, 0}}, ARJ_OK},
      {"distance 1 after one byte", {{0, 'a'}, {3, 1}}, ARJ_E_BAD_TABLE},
      {"distance 26623 once the window is full", {}, ARJ_OK},
      {"distance 26624", {}, ARJ_E_BAD_TABLE},
      {"distance 40000", {}, ARJ_E_BAD_TABLE},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.items.empty()) {
      for (int i = 0; i < 256; ++i) c.items.push_back({0, static_cast<uint8_t>(i)});
      for (int i = 0; i < 120; ++i) c.items.push_back({256, 255});
      int d = c.result == ARJ_OK ? 26623 : (std::strstr(c.what, "40000") ? 40000 : 26624);
      c.items.push_back({5, d});
    }
    BitWriter w;
    m13_block(w, c.items);
    Bytes plain = c.result == ARJ_OK ? lz_expand(c.items) : Bytes(40000, 'x');
    EXPECT_EQ(extract(compressed(1, w.bytes(), plain)), c.result);
  }
}

TEST_F(Decode, TruncatedRealStreams) {
  // A real archive whose compressed data is cut: no read failure, the
  // decoder stops on the size; 106, or 102 for a table read from the
  // damaged bytes.
  Bytes text;
  for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of the text\n";
  write_file(dir.file("t.bin"), text);
  for (int method : {1, 4}) {
    SCOPED_TRACE(method);
    std::string a = dir.file("r" + std::to_string(method) + ".arj");
    ASSERT_EQ(run("cd '" + dir.path() + "' && arj a -m" + std::to_string(method) + " -y '" + a +
                  "' t.bin >/dev/null 2>&1"),
              0);
    Bytes whole = read_file(a);
    long data_at = 0;
    auto visit = [](const ArjEntryInfo* e, void* ctx) {
      *static_cast<long*>(ctx) = e->data_offset;
      return 0;
    };
    ASSERT_EQ(arj_list_entries(a.c_str(), visit, &data_at, nullptr), 1);
    for (long keep : {data_at + 1, data_at + 100, data_at + 2000}) {
      write_file(archive, whole.substr(0, static_cast<std::size_t>(keep)));
      int16_t s = arj_extract_entry(archive.c_str(), 1, out.c_str(), nullptr);
      if (method == 4) {
        EXPECT_EQ(s, ARJ_E_CRC_MISMATCH);
      } else {
        EXPECT_TRUE(s == ARJ_E_CRC_MISMATCH || s == ARJ_E_BAD_TABLE) << s;
      }
      if (s == ARJ_E_CRC_MISMATCH) {
        // Decoding went on to the entry's size (the last match may pass it).
        EXPECT_GE(read_file(out).size(), text.size());
        EXPECT_LT(read_file(out).size(), text.size() + 256);
      }
    }
  }
}

// ---- The bit input and the table builder, on their own ----

class BitsAndTables : public ::testing::Test {
 protected:
  ScratchDir dir;
  void open_bytes(const Bytes& b) {
    write_file(dir.file("b"), b);
    arj_reader.archive = zk::files().fopen(dir.file("b").c_str(), "rb");
    in_reset();
    arj_reader.comp_size = static_cast<int32_t>(b.size());
  }
  void TearDown() override { arj_close_archive(); }
};

TEST_F(BitsAndTables, BitInput) {
  open_bytes("");
  bits_init();
  EXPECT_EQ(arj_reader.bit_buffer, 0);
  arj_close_archive();

  open_bytes("\xA5");
  bits_init();
  EXPECT_EQ(arj_reader.bit_buffer, 0xA500);
  EXPECT_EQ(arj_reader.comp_size, 0);
  arj_close_archive();

  open_bytes("\x12\x34\x56\x78\x9A");
  arj_reader.comp_size = 4;  // the fifth byte is not the entry's
  bits_init();
  ArjReader before = arj_reader;
  EXPECT_EQ(bits_get(0), 0);
  EXPECT_EQ(arj_reader.bit_buffer, before.bit_buffer);
  EXPECT_EQ(arj_reader.holder_bits, before.holder_bits);
  EXPECT_EQ(bits_get(4), 0x1);
  EXPECT_EQ(bits_get(12), 0x234);
  EXPECT_EQ(bits_get(16), 0x5678);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(bits_get(16), 0);
}

TEST_F(BitsAndTables, CanonicalTable) {
  uint8_t lengths[4] = {1, 2, 3, 3};
  uint16_t table[256];
  ASSERT_EQ(build_decode_table(4, lengths, 8, table, 256), ARJ_OK);
  for (int i = 0; i < 256; ++i) {
    int want = i < 128 ? 0 : i < 192 ? 1 : i < 224 ? 2 : 3;
    ASSERT_EQ(table[i], want) << i;
  }
  // All lengths 0: passes and leaves the table as it was.
  uint8_t zeros[19] = {};
  ASSERT_EQ(build_decode_table(19, zeros, 8, table, 256), ARJ_OK);
  EXPECT_EQ(table[200], 2);
  // A complete code of short lengths clears nothing and fills every entry.
  uint8_t two[2] = {1, 1};
  for (uint16_t& t : table) t = 77;
  ASSERT_EQ(build_decode_table(2, two, 8, table, 256), ARJ_OK);
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[255], 1);
}

TEST_F(BitsAndTables, LongCodesWalkTheTree) {
  // Symbol 0 of length 1, then lengths 2..12, and two of length 13: the
  // first creates node 510 and takes one tree step.
  std::vector<uint8_t> lengths(510, 0);
  for (int i = 0; i < 12; ++i) lengths[i] = static_cast<uint8_t>(i + 1);
  lengths[12] = 13;
  lengths[13] = 13;
  ASSERT_EQ(build_decode_table(510, lengths.data(), 12, arj_reader.cl_table, 4096), ARJ_OK);
  EXPECT_EQ(arj_reader.cl_table[4095], 510);
  EXPECT_EQ(arj_reader.zero_child[510], 12);
  EXPECT_EQ(arj_reader.one_child[510], 13);
  // Decoding 13 ones picks symbol 13 and consumes 13 bits.
  open_bytes("\xFF\xF8\x00");
  bits_init();
  int s = -1;
  ASSERT_EQ(lookup_symbol(arj_reader.cl_table, 12, 510, lengths.data(), &s), ARJ_OK);
  EXPECT_EQ(s, 13);
  EXPECT_EQ(arj_reader.bit_buffer, 0);
}

// The careful input and the fast loops' wide register hand the stream to
// each other exactly, also when the block was read anew just before the
// entry (the bytes before it are gone, and the way back gives none of them
// back).
TEST_F(BitsAndTables, WideRegisterHandsBackExactly) {
  Bytes stream;
  uint32_t x = 99;
  for (int i = 0; i < 200; ++i) {
    x = x * 1103515245u + 12345u;
    stream += static_cast<char>(x >> 16);
  }
  auto bit = [&](int i) { return (static_cast<unsigned char>(stream[i / 8]) >> (7 - i % 8)) & 1; };
  for (int j = 0; j <= 40; ++j) {
    SCOPED_TRACE(j);
    open_bytes(stream);
    bits_init();                     // bytes 0 and 1
    bits_get(8);                     // byte 2 taken
    ArjInput& in = arj_reader.in;
    in.block_offset = in_tell();     // the block is read anew from byte 3 on
    in.block_len = 0;
    in.block_pos = 0;
    bits_get(8);                     // byte 3 taken, from the new block
    FastBits32 b;
    ASSERT_TRUE(fast_bits_enter(b));
    for (int k = 0; k < j; k += 8) {
      fast_bits_refill(b);
      fast_bits_drop(b, j - k < 8 ? j - k : 8);
    }
    fast_bits_leave(b);
    ASSERT_GE(in.block_pos, 0);
    // The stream from bit 16 + j on.
    for (int at = 16 + j; at < 16 + j + 120; ++at) ASSERT_EQ(bits_get(1), bit(at)) << at;
    arj_close_archive();
  }
}

// Method 4's entry to the 32-bit register starts at the first bit its own
// holder took from the careful input, read anew from the block buffer; the
// way back leaves the careful input exactly where the register stood, to
// the end of the entry's bytes and the zero bits past them. When the bits
// it would read again are in a block read before the current one, it does
// not start, and the careful input stays as it was.
TEST_F(BitsAndTables, RegisterEnteredBehindTheInputHandsBackExactly) {
  const Bytes stream = random_bytes(120, 41);
  const int stream_bits = 8 * static_cast<int>(stream.size());
  auto bit = [&](int i) {
    return i < stream_bits ? (static_cast<unsigned char>(stream[i / 8]) >> (7 - i % 8)) & 1 : 0;
  };
  auto bits_at = [&](int i, int n) {
    uint32_t v = 0;
    for (int k = 0; k < n; ++k) v = v << 1 | static_cast<uint32_t>(bit(i + k));
    return v;
  };
  for (int before : {0, 1, 2, 7, 8, 9, 15, 16, 17, 23, 24, 30}) {
    for (int ahead : {0, 1, 7, 8, 9, 15, 16}) {
      for (int dropped : {0, 1, 7, 8, 9, 16, 17, 23, 24, 31, 40}) {
        SCOPED_TRACE(std::to_string(before) + " " + std::to_string(ahead) + " " + std::to_string(dropped));
        open_bytes(stream);
        bits_init();
        for (int k = 0; k < before; k += 16) bits_get(before - k < 16 ? before - k : 16);
        bits_get(ahead);  // what the caller's holder takes
        FastBits32 b;
        ASSERT_TRUE(fast_bits_enter_behind(b, ahead));
        fast_bits_refill(b);
        ASSERT_EQ(fast_bits_peek(b, 24), bits_at(before, 24));
        for (int k = 0; k < dropped; k += 8) {
          fast_bits_refill(b);
          fast_bits_drop(b, dropped - k < 8 ? dropped - k : 8);
        }
        fast_bits_leave_exact(b);
        for (int at = before + dropped; at < stream_bits + 40; ++at) ASSERT_EQ(bits_get(1), bit(at)) << at;
        arj_close_archive();
      }
    }
  }

  // The block read anew from byte 3 on, after the careful input has taken
  // byte 3 from it and the holder the 16 bits before bit_buffer's: neither
  // the holder's bits nor bit_buffer's first byte are in the block.
  open_bytes(stream);
  bits_init();       // bytes 0 and 1
  bits_get(8);       // byte 2 taken
  ArjInput& in = arj_reader.in;
  in.block_offset = in_tell();
  in.block_len = 0;
  in.block_pos = 0;
  bits_get(8);       // byte 3 taken, from the new block; bit_buffer holds bits 16 to 31
  FastBits32 b;
  EXPECT_FALSE(fast_bits_enter_behind(b, 16));
  EXPECT_FALSE(fast_bits_enter_behind(b, 0));
  EXPECT_EQ(bits_get(16), bits_at(16, 16));
  // Bytes 3 to 7 are in it now: the holder's 16 bits from bit 32 on are.
  bits_get(16);
  ASSERT_TRUE(fast_bits_enter_behind(b, 16));
  fast_bits_refill(b);
  EXPECT_EQ(fast_bits_peek(b, 24), bits_at(32, 24));
  fast_bits_leave_exact(b);
  for (int at = 32; at < stream_bits + 40; ++at) ASSERT_EQ(bits_get(1), bit(at)) << at;
}

TEST_F(BitsAndTables, WalkThatLeadsNowhereStops) {
  // Old tables can hold a cycle of node numbers (an empty code leaves them
  // in place): the walk ends after the longest code instead of looping.
  open_bytes("\0\0\0");
  bits_init();
  uint16_t table[256];
  for (uint16_t& t : table) t = 17;
  arj_reader.zero_child[17] = 18;
  arj_reader.zero_child[18] = 17;
  arj_reader.one_child[17] = 18;
  arj_reader.one_child[18] = 17;
  uint8_t lengths[17] = {};
  int s = -1;
  EXPECT_EQ(lookup_symbol(table, 8, 17, lengths, &s), ARJ_E_BAD_TABLE);
}

}  // namespace
}  // namespace zk_test

namespace zk_test {
namespace {

// The fast loops and the careful loops, on real streams of every method
// with damage put in at random places, and cut short at random places: the
// same status, the same bytes and the same pieces written every time.
TEST(FastAndCareful, AgreeOnDamagedAndCutRealStreams) {
  ScratchDir dir;
  Bytes text;
  for (int i = 0; i < 6000; ++i) text += "entry " + std::to_string(i * 7919 % 4099) + " of the archive; ";
  Bytes bin;
  for (int i = 0; i < 120000; ++i) bin += static_cast<char>((i * 2654435761u >> 13) & (i % 7 ? 0x0F : 0xFF));
  write_file(dir.file("t.txt"), text);
  write_file(dir.file("b.bin"), bin);
  uint32_t rng = 7;
  struct Way {
    int method;
    const char* options;  // -t1: the text file archived as text
    int rounds;
  } ways[] = {{1, "", 60}, {1, "-t1", 20}, {2, "", 20}, {3, "", 20}, {4, "", 60}};
  for (const Way& way : ways) {
    SCOPED_TRACE("method " + std::to_string(way.method) + " " + way.options);
    std::string a = dir.file("m.arj");
    std::remove(a.c_str());
    ASSERT_EQ(run("cd '" + dir.path() + "' && arj a -m" + std::to_string(way.method) + " " + way.options +
                  " -y m.arj t.txt b.bin >/dev/null 2>&1"),
              0);
    const Bytes whole = read_file(a);
    std::string damaged = dir.file("d.arj");
    std::string out = dir.file("out");
    for (int round = 0; round < way.rounds; ++round) {
      Bytes d = whole;
      rng = rng * 1103515245u + 12345u;
      if (round % 5 == 4) {
        d.resize(200 + (rng >> 8) % (d.size() - 200));
      } else {
        for (int k = 0; k < 1 + round % 4; ++k) {
          rng = rng * 1103515245u + 12345u;
          std::size_t at = 200 + (rng >> 8) % (d.size() - 200);  // past the headers of the first entry
          d[at] = static_cast<char>(d[at] ^ (1 + (rng >> 3) % 255));
        }
      }
      write_file(damaged, d);
      for (int n = 1; n <= 2; ++n) {
        int16_t s[2];
        Bytes o[2];
        std::vector<std::size_t> pieces[2];
        for (int careful = 0; careful < 2; ++careful) {
          RecordingFiles rec;
          arj_reader.careful_only = careful == 1;
          {
            ScopedFiles scope(&rec);
            s[careful] = arj_extract_entry(damaged.c_str(), n, out.c_str(), nullptr);
          }
          o[careful] = read_file(out);
          pieces[careful] = rec.writes;
        }
        arj_reader.careful_only = false;
        EXPECT_EQ(s[0], s[1]) << "round " << round << " entry " << n;
        EXPECT_TRUE(o[0] == o[1]) << "round " << round << " entry " << n;
        EXPECT_EQ(pieces[0], pieces[1]) << "round " << round << " entry " << n;
      }
    }
  }
}

}  // namespace
}  // namespace zk_test
