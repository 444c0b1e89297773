// The reader's inner operations, shared by the files of arj/ (and reached by
// the unit tests of the decoders). Nothing outside arj/ and its tests needs
// this header: the public face is arj/arj.h.
//
// Statuses travel as values: every operation that can fail returns 0 or the
// status, raised once by arj_fail, and its caller forwards it unchanged with
// ARJ_FORWARD.
#pragma once

#include <cstdint>

#include "arj/arj.h"
#include "arj/crc32_fold.h"

// The one record of the reader's state.
extern ArjReader arj_reader;

// Hands a nonzero status up at once.
#define ARJ_FORWARD(expr)               \
  do {                                  \
    if (int16_t arj_s_ = (expr)) return arj_s_; \
  } while (0)

// A little-endian 32-bit field, as headers and the CRC's folding read them.
inline uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// ---- State, statuses, CRC, sink (state.cpp) ----

// The one place a status is raised: closes the archive (once) and returns
// the status unchanged.
int16_t arj_fail(int16_t status);
// Closes the archive when it is open; no status.
void arj_close_archive();
void crc32_make_table();
void crc32_update(const uint8_t* bytes, int32_t length);
// A working buffer, or nullptr after raising ARJ_E_NO_MEMORY.
uint8_t* alloc_or_fail(int32_t size);
// The archive stream, or nullptr after raising ARJ_E_OPEN_FAILED.
std::FILE* open_or_fail(const char* path, const char* mode);
// The output sink for decoded bytes: CRC, then the bytes to `output` (text
// entries with bit 7 cleared unless host OS 2, and LF as CR LF).
int16_t write_decoded(const uint8_t* bytes, int32_t length);

// ---- The archive through the reader's block buffer (input.cpp) ----
//
// These stand for fgetc, fread, fseek and ftell on `archive`, with the same
// results: a byte past the end reads as EOF (-1) and the position stays.

void in_reset();
int in_refill_getc();
inline int in_getc() {
  ArjInput& in = arj_reader.in;
  if (in.block_pos < in.block_len) return in.block[in.block_pos++];
  return in_refill_getc();
}
// Reads up to n bytes; returns how many arrived.
int32_t in_read(uint8_t* dst, int32_t n);
// The position, as ftell would give it.
int64_t in_tell();
// Moves to an absolute offset (0 or more; past the end is allowed).
void in_seek(int64_t offset);
// The file size as a seek to the end and ftell give it, or -1.
int64_t in_size();
// Near the block's end: moves its last page, which holds the bytes not yet
// handed out, to its front and fills the rest from the stream, where it
// stands at the block's end; what the block holds stays the stream's bytes
// around the position, so that a decoder's fast loop can run on instead of
// leaving the bytes up to the block's end to the careful input. False,
// with nothing moved, when the block holds less than a page, or more than
// a page after the position, or the stream stands elsewhere or at the
// file's end.
bool in_slide();

// ---- The stored copy (reader.cpp) ----

// The page its pieces are aligned to in the archive, and the largest piece:
// large enough that a read and a write cost little beside the bytes, small
// enough to stay a working buffer.
constexpr int32_t kStoredPage = 4096;
constexpr int32_t kStoredBlock = 1 << 20;
// How far a copy's destination must not lie ahead of its source within a
// page (see copy_stored): a cache line.
constexpr int32_t kCopyLag = 64;

// ---- Headers (headers.cpp) ----

// What arj_read_header found when it raised nothing: negative, so that no
// status (all 0 and up) can be taken for one of them.
enum : int16_t { kEndMarker = -1, kHeaderRead = -2 };
// Where skipping the data of an entry whose size is negative (2^31 bytes or
// more) leaves the stream: past the end of any archive the reader takes.
constexpr int64_t kPastTheEnd = INT64_MAX / 2;
// Offset of the first valid header at or after the current position, or -1.
int64_t arj_find_header();
// kHeaderRead, kEndMarker, or a raised status (ARJ_E_BAD_HEADER,
// ARJ_E_READ_FAILED, ARJ_E_HEADER_CRC, ARJ_E_NOT_ARJ).
int16_t arj_read_header(bool main_header);
void skip_entry_data();

// ---- Bit input and decoding tables (bitio.cpp) ----

void bits_init();
void bits_fill(int n);
uint16_t bits_get(int n);
// 0, or ARJ_E_BAD_TABLE raised.
int16_t build_decode_table(int symbol_count, const uint8_t* lengths, int table_bits,
                           uint16_t* table, int table_limit);
// For a complete code (its shares summing to exactly 65536), given the
// count of its codes of each length (count[1..16]; lengths all 16 or less,
// which it assumes and does not check), the part of build_decode_table
// that concerns the codes longer than the table: their cells, cleared and
// then leading to the trees, and the trees. The cells of the codes of up to
// table_bits bits are left as they are, for the caller to fill from
// `order` (symbol_count entries), where it lists the symbols of nonzero
// length in canonical order (by length, then symbol); the entries after
// them hold nothing to be read. decode13.cpp fills them when the careful
// loop first needs them.
int16_t build_long_codes(int symbol_count, const uint8_t* lengths, const uint16_t* count, int table_bits,
                         uint16_t* table, uint16_t* order);
// Decodes one symbol into *symbol and consumes its bits; 0, or
// ARJ_E_BAD_TABLE raised when the tables lead nowhere.
int16_t lookup_symbol(const uint16_t* table, int table_bits, int symbol_count,
                      const uint8_t* lengths, int* symbol);

// ---- Decoders (decode13.cpp, decode4.cpp) ----

int16_t read_aux_lengths(int symbol_count, int count_bits, int special_index);
int16_t read_cl_lengths();
int16_t read_block_header();
int16_t decode_char_len(int* symbol);
int16_t decode_position(int* distance);
int16_t decode_methods_1_3();

int m4_decode_length();
int m4_decode_position();
int16_t decode_method_4();

// ---- Entry names (names.cpp) ----

// The name an entry is written under: the stored name from entry_pos on,
// without anything up to its last '/' or '\\'. 0, or ARJ_E_BAD_NAME when
// that name is not a plain file name of the folder (see names.cpp).
int16_t arj_safe_entry_name(const char* file_name, uint16_t entry_pos, char* name_out);
