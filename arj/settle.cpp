// Settling an entry whose header was read before its data was all written:
// a tool that reads an archive back while writing it (zkpack's pack) writes
// a large entry's header first with stand-ins for what only the end of its
// data tells, the compressed size (the original size, which compressed data
// never exceeds) and the CRC, and rewrites it at the end. Until the
// reader's input nears the entry's real end, every test the reader makes
// of the size left comes out the same under the stand-in as under the real
// size (the stand-in is no smaller), so up to there it does exactly what it
// does under the final header; the tool hands it that header before then.
// Nothing in the stub calls this.
#include <cstring>

#include "arj/internal.h"

namespace {

// Offsets in the basic header of the two fields that may change.
constexpr int kCompSizeAt = 12;
constexpr int kFileCrcAt = 20;
constexpr int kFirstFieldsEnd = 24;

bool only_settled_fields_differ(const uint8_t* a, const uint8_t* b, int n) {
  for (int i = 0; i < n; ++i) {
    const bool settled = (i >= kCompSizeAt && i < kCompSizeAt + 4) || (i >= kFileCrcAt && i < kFileCrcAt + 4);
    if (!settled && a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

bool arj_settle_entry(const uint8_t* frame, int32_t len) {
  ArjReader& r = arj_reader;
  if (!r.archive || len < 4 || frame[0] != 0x60 || frame[1] != 0xEA) return false;
  const int n = frame[2] | frame[3] << 8;
  if (n != r.header_size || n < kFirstFieldsEnd || len != 4 + n + 4 + 2) return false;
  const uint8_t* basic = frame + 4;
  // The basic header's own CRC, computed apart from the entry's running one.
  const uint32_t running = r.crc;
  r.crc = 0xFFFFFFFFu;
  crc32_update(basic, n);
  const bool intact = ~r.crc == le32(basic + n) && frame[len - 2] == 0 && frame[len - 1] == 0;
  r.crc = running;
  if (!intact || !only_settled_fields_differ(basic, r.header, n)) return false;

  const int32_t stand_in = static_cast<int32_t>(le32(r.header + kCompSizeAt));
  const int32_t comp_size = static_cast<int32_t>(le32(basic + kCompSizeAt));
  const int32_t taken = stand_in - r.comp_size;
  if (comp_size < 0 || comp_size > stand_in || taken > comp_size) return false;
  r.comp_size = comp_size - taken;
  r.file_crc = le32(basic + kFileCrcAt);
  std::memcpy(r.header, basic, static_cast<std::size_t>(n));
  // The walk's record of the entry, for the next call to resume from.
  ArjResume& k = r.resume;
  if (k.entry_number == r.entry_count) {
    k.next_header += comp_size - stand_in;
    std::memcpy(k.header, basic, static_cast<std::size_t>(n));
    if (k.valid && k.entry_header_len == len) std::memcpy(k.entry_header_bytes, frame, static_cast<std::size_t>(len));
  }
  return true;
}
