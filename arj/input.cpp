// The archive read through the reader's own block buffer. Every read of the
// archive (header bytes, the search, stored data, the bit input) goes
// through here, so the run-time is called once per block instead of once per
// byte. The results are those of fgetc, fread, fseek and ftell on the stream:
// the buffer changes how often the run-time is asked, never what is read.
#include <climits>
#include <cstring>

#include "arj/internal.h"
#include "platform/files.h"

namespace {

// After a seek, a read takes only the rest of this page (see refill).
constexpr int64_t kSeekRead = 4096;
// What in_slide keeps of the block: a page.
constexpr int32_t kSlideKeep = 4096;

// Whether a 64-bit offset can be handed to fseek, whose offset is a `long`
// (32 bits on the Windows target).
bool fits_long(int64_t offset) { return offset >= 0 && offset <= static_cast<int64_t>(LONG_MAX); }

// Empties the block at the current position, which it returns.
int64_t drop_block() {
  ArjInput& in = arj_reader.in;
  const int64_t at = in.block_offset + in.block_pos;
  in.block_offset = at;
  in.block_len = 0;
  in.block_pos = 0;
  return at;
}

// Reads up to `want` bytes at offset `at` into dst, seeking first when the
// stream stands elsewhere; keeps the stream's position and marks the end of
// the file once a read comes up short (or fails, which fgetc would report as
// EOF too), so nothing past it is asked for again. Returns the bytes read.
std::size_t read_at(int64_t at, uint8_t* dst, std::size_t want) {
  ArjInput& in = arj_reader.in;
  if (in.eof_offset >= 0 && at >= in.eof_offset) return 0;
  if (!fits_long(at)) return 0;
  zk::Files& f = zk::files();
  if (in.stream_pos != at && f.fseek(arj_reader.archive, static_cast<long>(at), SEEK_SET) != 0) {
    in.stream_pos = -1;
    return 0;
  }
  std::size_t got = f.fread(dst, 1, want, arj_reader.archive);
  in.stream_pos = at + static_cast<int64_t>(got);
  if (got < want) in.eof_offset = in.stream_pos;
  return got;
}

// Loads the block that starts at the current position. Returns the bytes now
// available (0 at the end of the file or on a read error).
int32_t refill() {
  ArjInput& in = arj_reader.in;
  const int64_t at = drop_block();
  // Reading on from the last block takes a whole block; after a seek (a
  // header walk skipping entry data) only the rest of the 4096-byte page,
  // since a header is usually all that is wanted there.
  const bool onward = in.stream_pos == at;
  const std::size_t want = onward ? sizeof in.block : static_cast<std::size_t>(kSeekRead - at % kSeekRead);
  in.block_len = static_cast<int32_t>(read_at(at, in.block, want));
  return in.block_len;
}

}  // namespace

void in_reset() {
  ArjInput& in = arj_reader.in;
  in.block_offset = 0;
  in.block_len = 0;
  in.block_pos = 0;
  in.stream_pos = 0;
  in.eof_offset = -1;
}

int in_refill_getc() {
  if (refill() == 0) return EOF;
  ArjInput& in = arj_reader.in;
  return in.block[in.block_pos++];
}

namespace {

// Reads straight from the stream into dst, past the block buffer, which is
// empty: what refill would have loaded block by block, in one run-time call,
// so a long read costs no copy through the block.
int32_t read_direct(uint8_t* dst, int32_t want) {
  const int64_t at = drop_block();
  std::size_t got = read_at(at, dst, static_cast<std::size_t>(want));
  arj_reader.in.block_offset = at + static_cast<int64_t>(got);
  return static_cast<int32_t>(got);
}

}  // namespace

int32_t in_read(uint8_t* dst, int32_t n) {
  ArjInput& in = arj_reader.in;
  int32_t done = 0;
  while (done < n) {
    if (in.block_pos == in.block_len) {
      // A block or more still wanted: no reason to pass it through the block.
      if (n - done >= static_cast<int32_t>(sizeof in.block)) {
        done += read_direct(dst + done, n - done);
        break;
      }
      if (refill() == 0) break;
    }
    int32_t take = in.block_len - in.block_pos;
    if (take > n - done) take = n - done;
    std::memcpy(dst + done, in.block + in.block_pos, static_cast<std::size_t>(take));
    in.block_pos += take;
    done += take;
  }
  return done;
}

bool in_slide() {
  ArjInput& in = arj_reader.in;
  const int64_t end = in.block_offset + in.block_len;
  if (in.block_len < kSlideKeep || in.block_len - in.block_pos > kSlideKeep) return false;
  if (in.stream_pos != end || (in.eof_offset >= 0 && end >= in.eof_offset)) return false;
  // The page kept puts the read that follows where a refill's would land
  // within a page (see ArjInput::block), and that read takes whole pages
  // too: the run-time reads those straight into the block, and any other
  // size in two calls, the rest through a buffer of its own.
  std::memmove(in.block, in.block + in.block_len - kSlideKeep, kSlideKeep);
  in.block_offset = end - kSlideKeep;
  in.block_pos -= in.block_len - kSlideKeep;
  in.block_len = kSlideKeep + static_cast<int32_t>(read_at(end, in.block + kSlideKeep, sizeof in.block - kSlideKeep));
  return true;
}

int64_t in_tell() {
  const ArjInput& in = arj_reader.in;
  return in.block_offset + in.block_pos;
}

void in_seek(int64_t offset) {
  ArjInput& in = arj_reader.in;
  if (offset >= in.block_offset && offset <= in.block_offset + in.block_len) {
    in.block_pos = static_cast<int32_t>(offset - in.block_offset);
    return;
  }
  in.block_offset = offset;
  in.block_len = 0;
  in.block_pos = 0;
}

int64_t in_size() {
  ArjInput& in = arj_reader.in;
  zk::Files& f = zk::files();
  in.stream_pos = -1;
  if (f.fseek(arj_reader.archive, 0, SEEK_END) != 0) return -1;
  long size = f.ftell(arj_reader.archive);
  if (size < 0) return -1;
  in.stream_pos = size;
  return size;
}
