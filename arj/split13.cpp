// Methods 1 to 3 over several threads. A block of these methods holds its
// own codes and ends where the next block's count begins; only its matches
// reach back, at most 26623 bytes, into what came before it. So a thread can
// decode a later part of the stream before the decoder gets there, if it
// finds where a block starts and writes down, for each byte it copies from
// before its part, where in the window that byte came from.
//
// The entry's stream is cut into parts of split_piece bytes. The decoder
// does the first part itself. For each later part a thread looks, bit by bit
// from the part's first byte, for a place where a block's count and codes
// read as complete codes and a whole block decodes; from there it decodes
// blocks on until one would start past the part's end. While bytes from
// before the part can still be reached, it keeps 16-bit values (a byte, or
// a mark: 256 plus the place in the 26624 bytes before the part); once a
// whole window of known bytes is behind it, it goes on in bytes.
//
// Nothing a thread finds is taken on trust. At the start of every block the
// decoder compares the bit where it stands with the bit where the next
// part's first block begins. Only when they are the same does it take the
// part: it puts the window's bytes in for the marks, hands the bytes out in
// the pieces it would have written itself, and moves its input to the end
// of the part's last block. A part whose start it passes without landing
// on it is dropped, and the decoder decodes those blocks itself. From a true
// block start a thread reads the same bits with the same codes as the
// decoder, so its bytes are the decoder's. It stops before any block the
// decoder could fault (a code that is not complete, a distance of 26624 or
// more) or that does not fit its view of the input or its room, and the
// decoder, decoding that block itself, reports what it reports alone.
#include <atomic>
#include <cstring>
#include <new>

#include "arj/codes13.h"
#include "arj/fastbits.h"
#include "arj/internal.h"
#include "platform/files.h"
#include "platform/workers.h"

namespace {

constexpr int kW = kArjWindowSize;
// A part: compressed bytes of the stream handed to one thread, unless
// split_piece says otherwise. Large enough that finding the first block
// start costs little beside decoding the part.
constexpr int32_t kPieceDefault = 512 * 1024;
// What a thread may read past its part's end to finish the block that
// starts there: many times what a block arj writes takes (some 12 KB). A
// longer block is left to the decoder.
constexpr int32_t kOverhang = 256 * 1024;
// A thread's room for the bytes of one part, and for the 16-bit values
// before it goes on in bytes.
constexpr int32_t kRoom = 6 * 1024 * 1024;
constexpr int32_t kMarkedRoom = 2 * 1024 * 1024;
// Slack behind the room: a match of 256 and a 16-byte copy's overrun.
constexpr int32_t kSlack = 256 + 16;
constexpr int kMostThreads = 8;

// One part's codes: the char/length and position tables in the entries of
// codes13.h, and the code-length code's (symbol << 8 | length).
struct Codes {
  uint32_t cl[4096];
  uint64_t pt[256];
  uint16_t aux[256];
  Canon cl_long;
  Canon pt_long;
  Canon aux_long;
  uint8_t cl_lengths[kCharLenSymbols];
  uint8_t aux_lengths[kCodeLenSymbols];
};

uint64_t aux_entry(int v, int len) { return static_cast<uint64_t>(v) << 8 | static_cast<uint64_t>(len); }
// The code-length code's cell for codes longer than its table.
constexpr uint16_t kAuxLong = 0xFFFF;

// A code of one symbol, which takes no bits: every cell gives it.
template <typename T, uint64_t (*Entry)(int, int)>
void single_code(int v, int bits, T* table) {
  const T e = static_cast<T>(Entry(v, 0));
  for (int c = 0; c < 1 << bits; ++c) table[c] = e;
}

// The entry of a code longer than the table, from the 16 bits that begin it.
template <uint64_t (*Entry)(int, int)>
uint64_t long_entry(const Canon& k, const FastBits& b, int bits) {
  const uint32_t ahead = fast_bits_peek(b, 16);
  int len = bits + 1;
  while (len < 16 && ahead >= k.start[len + 1]) ++len;
  return Entry(k.order[k.first[len] + static_cast<int32_t>((ahead - k.start[len]) >> (16 - len))], len);
}

inline uint32_t next_char_len(const FastBits& b, const Codes& c) {
  const uint32_t e = c.cl[b.buf >> 52];
  return e & kTree ? static_cast<uint32_t>(long_entry<char_len_entry>(c.cl_long, b, 12)) : e;
}

// Takes a position code and its extra bits; the distance.
inline int take_distance(FastBits& b, const Codes& c) {
  uint64_t e = c.pt[b.buf >> 56];
  if (e & kPositionTree) e = long_entry<position_entry>(c.pt_long, b, 8);
  const int d = entry_distance(e, b.buf);
  fast_bits_drop(b, static_cast<int>(e & 0xFF));
  return d;
}

// A code's count of lengths (`bits` wide) and, when it is 0, the symbol of
// a code of one symbol that takes no bits (*single, else -1): false when
// the view ends first or either is out of range.
bool read_count(FastBits& b, int bits, int symbols, int* n, int* single) {
  if (!fast_bits_room(b)) return false;
  fast_bits_refill(b);
  *n = static_cast<int>(fast_bits_peek(b, bits));
  fast_bits_drop(b, bits);
  *single = -1;
  if (*n == 0) {
    *single = static_cast<int>(fast_bits_peek(b, bits));
    fast_bits_drop(b, bits);
    return *single < symbols;
  }
  return *n <= symbols;
}

// The lengths of the code-length code or of the position code, as
// read_aux_lengths reads them: false when the view ends first, or when they
// cannot form a complete code. *single as in read_count.
bool read_aux_lengths(FastBits& b, int symbols, int special, uint8_t* lengths, int* single) {
  int n;
  if (!read_count(b, 5, symbols, &n, single)) return false;
  if (n == 0) return true;
  // The codes' share of all bit sequences (65536 for a complete code) is
  // summed as the lengths come: a list that passes it cannot be complete,
  // which ends most tries at a place where no block starts within a few
  // lengths.
  uint32_t share = 0;
  int i = 0;
  while (i < n) {
    if (!fast_bits_room(b)) return false;
    fast_bits_refill(b);
    const uint32_t ahead = fast_bits_peek(b, 16);
    int v = static_cast<int>(ahead >> 13);
    if (v == 7) {
      for (uint32_t probe = 1u << 12; ahead & probe; probe >>= 1) ++v;
      if (v > 16) return false;  // no code is longer
    }
    if (v) {
      share += 1u << (16 - v);
      if (share > 65536) return false;
    }
    fast_bits_drop(b, v < 7 ? 3 : v - 3);
    lengths[i++] = static_cast<uint8_t>(v);
    if (i == special) {
      int z = static_cast<int>(fast_bits_peek(b, 2));
      fast_bits_drop(b, 2);
      while (z-- > 0) lengths[i++] = 0;
    }
  }
  for (; i < symbols; ++i) lengths[i] = 0;
  return share == 65536;
}

// The char/length code's lengths, as read_cl_lengths reads them (with the
// code-length code in c.aux): false when the view ends first, or when they
// cannot form a complete code. *single as above.
bool read_cl_lengths(FastBits& b, Codes& c, int aux_single, int* single) {
  int n;
  if (!read_count(b, 9, kCharLenSymbols, &n, single)) return false;
  if (n == 0) return true;
  if (aux_single >= 0) {
    // Every length is the one symbol's, and takes no bits: n lengths of
    // aux_single - 2, or zeros (runs of them take bits, but zeros alone
    // never make a complete code).
    const int len = aux_single - 2;
    if (len < 1 || static_cast<uint32_t>(n) << (16 - len) != 65536) return false;
    std::memset(c.cl_lengths, len, static_cast<std::size_t>(n));
    std::memset(c.cl_lengths + n, 0, static_cast<std::size_t>(kCharLenSymbols - n));
    return true;
  }
  uint32_t share = 0;  // as in read_aux_lengths
  int i = 0;
  while (i < n) {
    if (!fast_bits_room(b)) return false;
    fast_bits_refill(b);  // a code of 16 at most and a run of 9
    uint16_t e = c.aux[b.buf >> 56];
    if (e == kAuxLong) e = static_cast<uint16_t>(long_entry<aux_entry>(c.aux_long, b, 8));
    fast_bits_drop(b, e & 0xFF);
    const int v = e >> 8;
    if (v > 2) {
      share += 1u << (18 - v);
      if (share > 65536) return false;
      c.cl_lengths[i++] = static_cast<uint8_t>(v - 2);
      continue;
    }
    const int run = take_zero_run(b, v);
    if (i + run > kCharLenSymbols) return false;
    std::memset(c.cl_lengths + i, 0, static_cast<std::size_t>(run));
    i += run;
  }
  std::memset(c.cl_lengths + i, 0, static_cast<std::size_t>(kCharLenSymbols - i));
  return share == 65536;
}

// A block's count and codes, as the decoder reads them at a block's start:
// false when the view ends first or a code is not complete. The large
// tables are made only once all three codes have passed.
bool read_codes(FastBits& b, Codes& c, uint32_t* count) {
  if (!fast_bits_room(b)) return false;
  fast_bits_refill(b);
  *count = fast_bits_peek(b, 16);
  fast_bits_drop(b, 16);
  if (*count == 0) *count = 65536;
  int aux_single;
  if (!read_aux_lengths(b, kCodeLenSymbols, 3, c.aux_lengths, &aux_single)) return false;
  if (aux_single < 0) {
    build_code<uint16_t, aux_entry>(c.aux_lengths, kCodeLenSymbols, 8, kAuxLong, c.aux, c.aux_long);
  } else {
    single_code<uint16_t, aux_entry>(aux_single, 8, c.aux);
  }
  int cl_single;
  int pt_single;
  uint8_t pt_lengths[kPositionSymbols];
  if (!read_cl_lengths(b, c, aux_single, &cl_single) ||
      !read_aux_lengths(b, kPositionSymbols, -1, pt_lengths, &pt_single)) {
    return false;
  }
  if (cl_single < 0) {
    build_code<uint32_t, char_len_entry>(c.cl_lengths, kCharLenSymbols, 12, kTree, c.cl, c.cl_long);
  } else {
    single_code<uint32_t, char_len_entry>(cl_single, 12, c.cl);
  }
  if (pt_single < 0) {
    build_code<uint64_t, position_entry>(pt_lengths, kPositionSymbols, 8, kPositionTree, c.pt, c.pt_long);
  } else {
    single_code<uint64_t, position_entry>(pt_single, 8, c.pt);
  }
  return true;
}

// A block's symbols in 16-bit values, from out[i] on (out has kW marks in
// front of it). `last_mark` follows the last mark written. False when the
// block cannot be had whole here; i_io then tells how far it got, which the
// search counts.
bool marked_block(FastBits& b, const Codes& c, uint16_t* out, int32_t& i_io, int32_t& last_mark,
                  uint32_t count) {
  int32_t i = i_io;
  uint32_t left = count;
  for (; left > 0; --left) {
    if (i > kMarkedRoom || !fast_bits_room(b)) break;
    fast_bits_refill(b);
    const uint32_t e = next_char_len(b, c);
    fast_bits_drop(b, static_cast<int>(e & 0xFF));
    if (!(e & kMatch)) {
      out[i++] = static_cast<uint16_t>(e >> 16);
      continue;
    }
    const int length = static_cast<int>(e >> 16);
    const int d = take_distance(b, c);
    if (d >= kW) break;
    const uint16_t* s = out + i - d - 1;
    for (int k = 0; k < length; ++k) {
      const uint16_t v = s[k];
      out[i + k] = v;
      if (v > 255) last_mark = i + k;
    }
    i += length;
  }
  i_io = i;
  return left == 0;
}

// A block's symbols in bytes, from out[i] on, when every byte it can reach
// is known. False when the block cannot be had whole here.
bool byte_block(FastBits& b, const Codes& c, uint8_t* out, int32_t& i_io, uint32_t count) {
  constexpr uint32_t kRunMost = 4;  // literals per refill: 4 * 12 bits of the 56
  int32_t i = i_io;
  uint32_t left = count;
  while (left > 0) {
    if (i > kRoom || !fast_bits_room(b)) return false;
    fast_bits_refill(b);
    uint32_t e = next_char_len(b, c);
    if (!(e & kMatch)) {
      const uint32_t most = left < kRunMost ? left : kRunMost;
      uint32_t n = 0;
      do {
        fast_bits_drop(b, static_cast<int>(e & 0xFF));
        out[i + static_cast<int32_t>(n)] = static_cast<uint8_t>(e >> 16);
        e = c.cl[b.buf >> 52];
      } while (++n < most && !(e & (kMatch | kTree)));
      i += static_cast<int32_t>(n);
      left -= n;
      continue;
    }
    fast_bits_drop(b, static_cast<int>(e & 0xFF));
    --left;
    const int length = static_cast<int>(e >> 16);
    const int d = take_distance(b, c);
    if (d >= kW) return false;
    uint8_t* dst = out + i;
    const uint8_t* s = dst - d - 1;
    // The room's slack takes a step's overrun past the match's end; those
    // bytes are not made yet, so writing them changes nothing.
    if (d >= 15) {
      for (int k = 0; k < length; k += 16) copy16(dst + k, s + k);
    } else if (d == 0) {
      std::memset(dst, *s, static_cast<std::size_t>(length));
    } else if (d >= 7) {
      for (int k = 0; k < length; k += 8) copy8(dst + k, s + k);
    } else {
      for (int k = 0; k < length; ++k) dst[k] = s[k];
    }
    i += length;
  }
  i_io = i;
  return true;
}

struct Mark {
  int32_t at;     // the byte's place in the part
  uint16_t from;  // its place in the kW bytes before the part
};

// What a thread decoded of one part of the stream.
struct Part {
  int64_t first_byte;   // where the search for its first block begins
  int64_t stop_bit;     // blocks that start at or past this bit are the next part's
  // The thread's results.
  int64_t start_bit;    // where its first block begins, or -1 when none was found
  int64_t end_bit;      // where its last whole block ends
  int32_t length;       // the bytes those blocks make
  int32_t mark_count;
};

// What a thread decodes one part with, and the part it holds.
struct Slot {
  Part part;
  int32_t done_part;    // the part whose results are here, or -1
  uint8_t* bytes;       // kRoom + kSlack
  uint16_t* marked;     // kW marks, then kMarkedRoom + kSlack values
  Mark* marks;          // kMarkedRoom + kSlack
  Codes codes;
};

}  // namespace

struct ArjSplit {
  // The archive opened once more for the threads, which map their parts
  // of it: the reader's own stream may be closed at any time by a status.
  std::FILE* archive;
  int64_t data_offset;  // the archive offset of the stream's first byte
  int32_t comp_size;    // the stream's length
  int32_t piece;
  int32_t parts;        // counting the decoder's own first part
  int32_t slots;
  // Under the workers' lock: the next part a thread may take, and the parts
  // the decoder is done with (all below `released`).
  int32_t claimed;
  int32_t released;
  std::atomic<bool> stop;
  Slot slot[kMostThreads + 2];
};

namespace {

// A thread's view of the stream: bytes from `first` on.
struct View {
  zk::MappedRange range;
  int64_t first;
  int32_t length;
};

int64_t bit_at(const FastBits& b, const View& v) { return (v.first + (b.in - v.range.bytes)) * 8 - b.count; }

// Starts the bit register at a bit of the view; false when too little of
// the view is left.
bool bits_at(FastBits& b, const View& v, int64_t bit) {
  b.in = v.range.bytes + (bit / 8 - v.first);
  b.start = b.in;
  b.end = v.range.bytes + v.length;
  b.buf = 0;
  b.count = 0;
  b.input_bits = 0;
  if (!fast_bits_room(b)) return false;
  fast_bits_refill(b);
  fast_bits_drop(b, static_cast<int>(bit % 8));
  return true;
}

// Makes the bytes of what was decoded in 16-bit values, and the list of
// marks among them.
void settle_marks(Slot& s, int32_t n) {
  const uint16_t* v = s.marked + kW;
  int32_t m = 0;
  for (int32_t j = 0; j < n; ++j) {
    s.bytes[j] = static_cast<uint8_t>(v[j]);
    if (v[j] > 255) s.marks[m++] = Mark{j, static_cast<uint16_t>(v[j] - 256)};
  }
  s.part.mark_count = m;
}

void decode_view(const ArjSplit& split, Slot& s, const View& v) {
  Part& p = s.part;
  Codes& c = s.codes;
  uint16_t* const marked = s.marked + kW;
  FastBits b;
  uint32_t count = 0;
  int32_t i = 0;
  int32_t last_mark = -1;
  // A place is taken for a block's start when a whole block decodes from
  // it and the next block's codes read as complete too (or the part ends
  // there): a place where no block starts seldom passes the first test,
  // and all but never both.
  // Places that pass the codes' test but then fail are few in a real
  // stream; what a damaged or made-up one can make the search decode at
  // such places is bounded by the room of a part.
  bool next_read = false;
  int64_t tried = 0;
  for (int64_t bit = p.first_byte * 8; bit < p.stop_bit && tried < kRoom; ++bit) {
    if (split.stop.load(std::memory_order_relaxed)) return;
    if (!bits_at(b, v, bit)) return;
    i = 0;
    last_mark = -1;
    if (!read_codes(b, c, &count)) continue;
    if (!marked_block(b, c, marked, i, last_mark, count)) {
      tried += i + 1;
      continue;
    }
    const int64_t end = bit_at(b, v);
    if (end < p.stop_bit && !read_codes(b, c, &count)) {
      tried += i + 1;
      continue;
    }
    p.start_bit = bit;
    p.end_bit = end;
    next_read = end < p.stop_bit;
    break;
  }
  if (p.start_bit < 0) return;
  p.length = i;
  bool in_bytes = false;
  while (next_read && !split.stop.load(std::memory_order_relaxed)) {
    if (!in_bytes && p.length - 1 - last_mark >= kW) {
      // A whole window of known bytes: nothing before the part is in reach.
      settle_marks(s, p.length);
      in_bytes = true;
    }
    if (in_bytes ? !byte_block(b, c, s.bytes, i, count) : !marked_block(b, c, marked, i, last_mark, count)) break;
    p.end_bit = bit_at(b, v);
    p.length = i;
    next_read = p.end_bit < p.stop_bit && read_codes(b, c, &count);
  }
  if (!in_bytes) settle_marks(s, p.length);
}

// Decodes what it can of the slot's part, from a view of the part and of
// what its last block may need beyond it.
void decode_part(const ArjSplit& split, Slot& s) {
  Part& p = s.part;
  p.start_bit = -1;
  p.end_bit = -1;
  p.length = 0;
  p.mark_count = 0;
  View v;
  v.first = p.first_byte;
  const int64_t end = p.first_byte + split.piece + kOverhang;
  v.length = static_cast<int32_t>((end < split.comp_size ? end : split.comp_size) - p.first_byte);
  zk::Files& f = zk::files();
  if (!f.map_range(split.archive, split.data_offset + v.first, static_cast<std::size_t>(v.length), &v.range)) return;
  decode_view(split, s, v);
  f.unmap_range(v.range);
}

void split_job(void* context) {
  ArjSplit& s = *static_cast<ArjSplit*>(context);
  zk::Workers& t = zk::workers();
  t.lock();
  for (;;) {
    while (!s.stop && s.claimed < s.parts && s.claimed >= s.released + s.slots) t.wait();
    if (s.stop || s.claimed >= s.parts) break;
    const int32_t k = s.claimed++;
    Slot& slot = s.slot[k % s.slots];
    t.unlock();
    decode_part(s, slot);
    t.lock();
    slot.done_part = k;
    t.wake_all();
  }
  t.unlock();
}

// Sets part k of the plan into its slot.
void plan_part(ArjSplit& s, int32_t k) {
  Part& p = s.slot[k % s.slots].part;
  p.first_byte = static_cast<int64_t>(k) * s.piece;
  p.stop_bit = (p.first_byte + s.piece) * 8;
}

// Done with part k: its slot takes the part `slots` later.
void release(ArjSplit& s, int32_t k) {
  if (k + s.slots < s.parts) plan_part(s, k + s.slots);
  zk::Workers& t = zk::workers();
  t.lock();
  s.released = k + 1;
  t.wake_all();
  t.unlock();
}

void free_buffers(ArjSplit* s) {
  zk::Files& f = zk::files();
  for (int n = 0; n < kMostThreads + 2; ++n) {
    f.free(s->slot[n].bytes);
    f.free(s->slot[n].marked);
    f.free(s->slot[n].marks);
  }
  if (s->archive) f.fclose(s->archive);
  s->~ArjSplit();
  f.free(s);
}

// Hands out a part's bytes as the decoder would have from its window: the
// window filled from pos and written out whenever it is full, then whole
// windows straight from the part, and the window left holding the last
// kW bytes with the rest of a round from its start.
int16_t hand_out(const uint8_t* bytes, int32_t n, uint8_t* w, int32_t& pos) {
  int32_t done = kW - pos < n ? kW - pos : n;
  std::memcpy(w + pos, bytes, static_cast<std::size_t>(done));
  pos += done;
  if (pos < kW) return ARJ_OK;
  ARJ_FORWARD(write_decoded(w, kW));
  pos = 0;
  const int32_t first = done;
  while (n - done >= kW) {
    ARJ_FORWARD(write_decoded(bytes + done, kW));
    done += kW;
  }
  const int32_t tail = n - done;
  if (done - first >= kW) {
    std::memcpy(w + tail, bytes + done - kW + tail, static_cast<std::size_t>(kW - tail));
  }
  std::memcpy(w, bytes + done, static_cast<std::size_t>(tail));
  pos = tail;
  return ARJ_OK;
}

}  // namespace

ArjSplit* split_begin() {
  ArjReader& r = arj_reader;
  if (r.careful_only) return nullptr;
  const int32_t piece = r.split_piece > 0 ? r.split_piece : kPieceDefault;
  const int32_t parts = r.comp_size / piece;
  // As many threads as the platform has processors to spare, or as the
  // caller asks for (tests ask for them where there are none to spare).
  int threads = r.split_threads > 0 ? r.split_threads : zk::workers().spare();
  if (threads > kMostThreads) threads = kMostThreads;
  if (threads > parts - 2) threads = parts - 2;
  if (threads < 1) return nullptr;

  zk::Files& f = zk::files();
  void* at = f.malloc(sizeof(ArjSplit));
  if (!at) return nullptr;
  ArjSplit* s = new (at) ArjSplit();
  // The same file as the reader's, or no threads.
  zk::FileIdentity mine{};
  zk::FileIdentity again{};
  s->archive = f.fopen(r.archive_path, "rb");
  if (!s->archive || !f.identify(r.archive, &mine) || !f.identify(s->archive, &again) || !(mine == again)) {
    free_buffers(s);
    return nullptr;
  }
  s->data_offset = in_tell();
  s->comp_size = r.comp_size;
  s->piece = piece;
  s->parts = parts;
  s->slots = threads + 2 < parts - 1 ? threads + 2 : parts - 1;
  s->claimed = 1;
  s->released = 1;
  s->stop = false;
  bool ready = true;
  for (int n = 0; n < s->slots; ++n) {
    Slot& slot = s->slot[n];
    slot.done_part = -1;
    slot.bytes = static_cast<uint8_t*>(f.malloc(kRoom + kSlack));
    slot.marked = static_cast<uint16_t*>(f.malloc((kW + kMarkedRoom + kSlack) * sizeof(uint16_t)));
    slot.marks = static_cast<Mark*>(f.malloc((kMarkedRoom + kSlack) * sizeof(Mark)));
    if (!slot.bytes || !slot.marked || !slot.marks) {
      ready = false;
      break;
    }
    for (int j = 0; j < kW; ++j) slot.marked[j] = static_cast<uint16_t>(256 + j);
  }
  if (!ready) {
    free_buffers(s);
    return nullptr;
  }
  for (int32_t k = 1; k <= s->slots && k < parts; ++k) plan_part(*s, k);
  int started = 0;
  while (started < threads && zk::workers().start(split_job, s)) ++started;
  if (started == 0) {
    free_buffers(s);
    return nullptr;
  }
  return s;
}

int16_t split_take(ArjSplit* s, uint8_t* w, int32_t& pos, int64_t& produced) {
  ArjReader& r = arj_reader;
  zk::Workers& t = zk::workers();
  for (;;) {
    const int32_t k = s->released;
    if (k >= s->parts) return ARJ_OK;
    Slot& slot = s->slot[k % s->slots];
    Part& p = slot.part;
    // Where the decoder stands: the bits its input took, less those it
    // holds ahead (bit_buffer and the holder's).
    const int64_t bit = static_cast<int64_t>(s->comp_size - r.comp_size) * 8 - 16 - r.holder_bits;
    if (bit < p.first_byte * 8) return ARJ_OK;
    t.lock();
    while (slot.done_part != k) t.wait();
    t.unlock();
    if (p.start_bit > bit) return ARJ_OK;  // the decoder may yet land on it
    // Taken only from the very bit, with a whole window of bytes behind it
    // (as a distance may need) and ending before orig_size, where the
    // decoder would stop within the part.
    if (p.start_bit == bit && p.length > 0 && produced >= kW && produced + p.length < r.orig_size) {
      for (int32_t m = 0; m < p.mark_count; ++m) {
        int32_t from = pos + slot.marks[m].from;
        if (from >= kW) from -= kW;
        slot.bytes[slot.marks[m].at] = w[from];
      }
      ARJ_FORWARD(hand_out(slot.bytes, p.length, w, pos));
      produced += p.length;
      ++r.split_taken;
      const int64_t byte = p.end_bit / 8;
      in_seek(s->data_offset + byte);
      r.comp_size = s->comp_size - static_cast<int32_t>(byte);
      bits_init();
      bits_fill(static_cast<int>(p.end_bit % 8));
    }
    release(*s, k);
  }
}

void split_end(ArjSplit* s) {
  zk::Workers& t = zk::workers();
  t.lock();
  s->stop = true;
  t.wake_all();
  t.unlock();
  t.join_all();
  free_buffers(s);
}
