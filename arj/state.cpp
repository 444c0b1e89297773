// The reader's state record, its statuses, the CRC-32, the allocation and
// open routines that raise their own statuses, and the output sink.
#include <cstdint>
#include <cstring>

#include "arj/internal.h"
#include "platform/files.h"

ArjReader arj_reader;

const char* arj_status_text(int status) {
  switch (status) {
#define ARJ_STATUS_TEXT(value, name, text) \
  case value:                              \
    return text;
    ARJ_STATUSES(ARJ_STATUS_TEXT)
#undef ARJ_STATUS_TEXT
  }
  return nullptr;
}

const char* arj_status_name(int status) {
  switch (status) {
#define ARJ_STATUS_NAME(value, name, text) \
  case value:                              \
    return #name;
    ARJ_STATUSES(ARJ_STATUS_NAME)
#undef ARJ_STATUS_NAME
  }
  return nullptr;
}

void arj_close_archive() {
  ArjReader& r = arj_reader;
  if (r.archive) {
    zk::files().fclose(r.archive);
    r.archive = nullptr;
  }
}

int16_t arj_fail(int16_t status) {
  arj_close_archive();
  return status;
}

void crc32_make_table() {
  // The table depends on nothing but the polynomial: every operation asks
  // for it, the first one makes it.
  if (arj_reader.crc_table_made) return;
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    arj_reader.crc_table[i] = c;
  }
  arj_reader.crc_table_made = true;
}

namespace {

// Tables for sixteen bytes per step: slice[k][b] is the CRC register's
// change for byte b followed by k zero bytes. They depend on nothing but the
// polynomial, so they are made once per run, from the table above.
uint32_t g_slice[16][256];
bool g_slice_ready = false;

void make_slices() {
  const uint32_t* t = arj_reader.crc_table;
  for (int i = 0; i < 256; ++i) g_slice[0][i] = t[i];
  for (int k = 1; k < 16; ++k) {
    for (int i = 0; i < 256; ++i) {
      uint32_t c = g_slice[k - 1][i];
      g_slice[k][i] = (c >> 8) ^ t[c & 0xFF];
    }
  }
  g_slice_ready = true;
}

}  // namespace

namespace {

// Below this many bytes the folding's fixed costs (the head up to a 16-byte
// boundary, the four registers, the last reduction of sixteen bytes) are
// not worth it, and the slice tables serve.
constexpr int32_t kFoldMinRun = 256;

uint32_t crc_bytes(uint32_t crc, const uint8_t* bytes, int32_t length) {
  const uint32_t* t = arj_reader.crc_table;
  for (int32_t i = 0; i < length; ++i) crc = t[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

}  // namespace

// One table lookup per byte, the careful form. A long run goes through the
// carry-less multiplication where the processor has it, from its first
// 16-byte boundary on; otherwise its bulk goes sixteen bytes per step
// through the slice tables. The result is the same either way.
void crc32_update(const uint8_t* bytes, int32_t length) {
  ArjReader& r = arj_reader;
  uint32_t crc = r.crc;
  int32_t i = 0;
  if (length >= kFoldMinRun && crc32_fold_available()) {
    const int32_t head = static_cast<int32_t>((16 - reinterpret_cast<std::uintptr_t>(bytes) % 16) % 16);
    crc = crc_bytes(crc, bytes, head);
    const int32_t bulk = (length - head) & ~15;
    crc = crc32_fold(crc, bytes + head, bulk, r.crc_table, crc32_fold_wide_available());
    i = head + bulk;
  } else if (length >= 64) {
    if (!g_slice_ready) make_slices();
    for (; i + 16 <= length; i += 16) {
      const uint32_t a = crc ^ le32(bytes + i);
      const uint32_t b = le32(bytes + i + 4);
      const uint32_t c = le32(bytes + i + 8);
      const uint32_t d = le32(bytes + i + 12);
      crc = g_slice[15][a & 0xFF] ^ g_slice[14][(a >> 8) & 0xFF] ^ g_slice[13][(a >> 16) & 0xFF] ^
            g_slice[12][a >> 24] ^ g_slice[11][b & 0xFF] ^ g_slice[10][(b >> 8) & 0xFF] ^
            g_slice[9][(b >> 16) & 0xFF] ^ g_slice[8][b >> 24] ^ g_slice[7][c & 0xFF] ^
            g_slice[6][(c >> 8) & 0xFF] ^ g_slice[5][(c >> 16) & 0xFF] ^ g_slice[4][c >> 24] ^
            g_slice[3][d & 0xFF] ^ g_slice[2][(d >> 8) & 0xFF] ^ g_slice[1][(d >> 16) & 0xFF] ^
            g_slice[0][d >> 24];
    }
  }
  r.crc = crc_bytes(crc, bytes + i, length - i);
}

uint8_t* alloc_or_fail(int32_t size) {
  auto* p = static_cast<uint8_t*>(zk::files().malloc(static_cast<std::size_t>(size)));
  if (!p) arj_fail(ARJ_E_NO_MEMORY);
  return p;
}

std::FILE* open_or_fail(const char* path, const char* mode) {
  std::FILE* f = zk::files().fopen(path, mode);
  if (!f) arj_fail(ARJ_E_OPEN_FAILED);
  return f;
}

int16_t write_decoded(const uint8_t* bytes, int32_t length) {
  ArjReader& r = arj_reader;
  if (length <= 0) return ARJ_OK;
  crc32_update(bytes, length);
  if (r.test_only) return ARJ_OK;
  zk::Files& f = zk::files();
  if (r.file_type != 1) {
    // One call per piece: the decoders' windows go out whole.
    if (f.fwrite(bytes, 1, static_cast<std::size_t>(length), r.output) <
        static_cast<std::size_t>(length)) {
      return arj_fail(ARJ_E_WRITE_FAILED);
    }
    return ARJ_OK;
  }
  // Text: bit 7 cleared unless the archive was made on UNIX (host OS 2), and
  // each LF stored as CR LF. A "w" stream does the latter itself where the
  // run-time translates; elsewhere the CR is written here, so the file holds
  // the same bytes on every platform.
  const uint8_t mask = r.host_os == 2 ? 0xFF : 0x7F;
  for (int32_t i = 0; i < length; ++i) {
    int c = bytes[i] & mask;
    if (!zk::kTextStreamsTranslate && c == '\n' && f.putc('\r', r.output) == EOF) {
      return arj_fail(ARJ_E_WRITE_FAILED);
    }
    if (f.putc(c, r.output) == EOF) return arj_fail(ARJ_E_WRITE_FAILED);
  }
  return ARJ_OK;
}
