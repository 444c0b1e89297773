// Finding the first header of an archive and reading one header (the main
// header or an entry header) into the header fields of the record.
//
// Framing of every header: id 0xEA60, basic header size N (0: end marker),
// N bytes of basic header, their CRC-32, then extended headers (a 16-bit
// size, the data, a 4-byte CRC) until a size of 0. All values little-endian.
#include <cstring>

#include "arj/internal.h"

namespace {

// -1 at the end of the file or on a read error, as fgetc.
int read_u16() {
  int lo = in_getc();
  if (lo < 0) return -1;
  int hi = in_getc();
  if (hi < 0) return -1;
  return lo | (hi << 8);
}

// False at the end of the file or on a read error.
bool read_u32(uint32_t* value) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    int b = in_getc();
    if (b < 0) return false;
    v |= static_cast<uint32_t>(b) << (8 * i);
  }
  *value = v;
  return true;
}

// Reads up to n bytes (fewer at the end of the file) and runs the CRC over
// the bytes that arrived.
void read_with_crc(uint8_t* buf, int32_t n) {
  int32_t got = in_read(buf, n);
  crc32_update(buf, got);
}

// Copies the zero-terminated text at header[from] into out (at most
// capacity - 1 characters, always terminated). Only the `size` bytes of this
// header are looked at: a text without its zero ends there, and a start at or
// past the end gives an empty text. Returns the offset just past the text's
// own zero in the header (its full length, not the cut copy's), or `size`.
int copy_header_text(int from, int size, char* out, int capacity, bool clear_bit7) {
  const uint8_t* h = arj_reader.header;
  int i = from;
  int k = 0;
  for (; i < size && h[i] != 0; ++i) {
    if (k < capacity - 1) {
      uint8_t c = h[i];
      out[k++] = static_cast<char>(clear_bit7 ? c & 0x7F : c);
    }
  }
  out[k] = '\0';
  return i < size ? i + 1 : size;
}

}  // namespace

int64_t arj_find_header() {
  ArjReader& r = arj_reader;
  int64_t p = in_tell();
  int64_t last = in_size() - 2;
  if (last > kArjSearchLimit) last = kArjSearchLimit;
  while (p < last) {
    in_seek(p);
    int c = in_getc();
    if (c < 0) return -1;
    // Scan for 0x60 0xEA. A 0x60 followed by something else does not consume
    // that byte: it is examined as a possible 0x60 in turn.
    bool candidate = false;
    while (p < last) {
      if (c == 0x60) {
        c = in_getc();
        if (c < 0) return -1;
        if (c == 0xEA) {
          candidate = true;
          break;
        }
        ++p;
        continue;
      }
      ++p;
      if (p >= last) break;
      c = in_getc();
      if (c < 0) return -1;
    }
    if (!candidate) return -1;
    int n = read_u16();
    if (n < 0) return -1;
    if (n <= kArjHeaderMax) {
      r.crc = 0xFFFFFFFFu;
      read_with_crc(r.header, n);
      uint32_t stored;
      if (!read_u32(&stored)) return -1;
      if (stored == ~r.crc) {
        in_seek(p);
        return p;
      }
    }
    ++p;
  }
  return -1;
}

int16_t arj_read_header(bool main_header) {
  ArjReader& r = arj_reader;
  int id = read_u16();
  if (id < 0) return arj_fail(ARJ_E_READ_FAILED);
  if (id != 0xEA60) return arj_fail(main_header ? ARJ_E_NOT_ARJ : ARJ_E_BAD_HEADER);
  int n = read_u16();
  if (n < 0) return arj_fail(ARJ_E_READ_FAILED);
  r.header_size = static_cast<uint16_t>(n);
  if (n == 0) return kEndMarker;
  if (n > kArjHeaderMax) return arj_fail(ARJ_E_BAD_HEADER);

  r.crc = 0xFFFFFFFFu;
  read_with_crc(r.header, n);
  uint32_t stored;
  if (!read_u32(&stored)) return arj_fail(ARJ_E_READ_FAILED);
  if (stored != ~r.crc) return arj_fail(ARJ_E_HEADER_CRC);

  // The fields sit at fixed offsets of the 2600-byte buffer; a header shorter
  // than 30 bytes leaves older bytes there, which are read as they are.
  const uint8_t* h = r.header;
  r.first_hdr_size = h[0];
  r.arj_version = h[1];
  r.min_version = h[2];
  r.host_os = h[3];
  r.arj_flags = h[4];
  r.method = h[5];
  r.file_type = h[6];
  r.comp_size = static_cast<int32_t>(le32(h + 12));
  r.orig_size = static_cast<int32_t>(le32(h + 16));
  r.file_crc = le32(h + 20);
  r.entry_pos = static_cast<uint16_t>(h[24] | h[25] << 8);

  // Every host but UNIX (2) stores names and comments in a code page whose
  // upper half the reader does not keep.
  const bool clear = r.host_os != 2;
  int after_name = copy_header_text(r.first_hdr_size, n, r.file_name, sizeof r.file_name, clear);
  copy_header_text(after_name, n, r.comment, sizeof r.comment, clear);

  // Extended headers are passed over unchecked.
  int m = read_u16();
  while (m != 0) {
    if (m < 0) return arj_fail(ARJ_E_READ_FAILED);
    in_seek(in_tell() + m + 4);
    m = read_u16();
  }
  return kHeaderRead;
}

void skip_entry_data() {
  ArjReader& r = arj_reader;
  // A negative size stands for 2^31 bytes or more, far past the end of any
  // archive the reader takes: the next read meets the end of the file. (A
  // backward seek here could make the walk read the same header forever.)
  if (r.comp_size < 0) {
    in_seek(kPastTheEnd);
    return;
  }
  in_seek(in_tell() + r.comp_size);
}
