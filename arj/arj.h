// The ARJ archive reader: its one state record, its statuses and its entry
// points. Everything the stub and the tools know of ARJ goes through here.
//
// The two entry points are complete operations: each opens the archive,
// walks its headers and closes it again before returning. The reader holds
// its state in one static record and is not reentrant.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/files.h"

// Every status the reader can return: value, name, text. The tool prints
// "CRC mismatch (106)" from this same table.
#define ARJ_STATUSES(X)                                          \
  X(0, ARJ_OK, "success")                                        \
  X(1, ARJ_E_ENTRY_NOT_FOUND, "entry not found")                 \
  X(100, ARJ_E_NO_MAIN_HEADER, "no main header")                 \
  X(101, ARJ_E_BAD_HEADER, "bad header")                         \
  X(102, ARJ_E_BAD_TABLE, "bad Huffman table")                   \
  X(103, ARJ_E_OPEN_FAILED, "cannot open file")                  \
  X(104, ARJ_E_READ_FAILED, "read failed")                       \
  X(105, ARJ_E_WRITE_FAILED, "write failed")                     \
  X(106, ARJ_E_CRC_MISMATCH, "CRC mismatch")                     \
  X(107, ARJ_E_BAD_NAME, "unsafe entry name")                    \
  X(108, ARJ_E_ENCRYPTED, "encrypted entry")                     \
  X(109, ARJ_E_HEADER_CRC, "header CRC mismatch")                \
  X(110, ARJ_E_NO_MEMORY, "out of memory")                       \
  X(111, ARJ_E_NOT_ARJ, "not an ARJ archive")                    \
  X(112, ARJ_E_BAD_METHOD, "unsupported method")                 \
  X(113, ARJ_E_BAD_FILE_TYPE, "unsupported file type")           \
  X(114, ARJ_E_BAD_VERSION, "unsupported version")

enum ArjStatus : int16_t {
#define ARJ_STATUS_ENUM(value, name, text) name = value,
  ARJ_STATUSES(ARJ_STATUS_ENUM)
#undef ARJ_STATUS_ENUM
};

// Sizes the format fixes.
constexpr int kArjHeaderMax = 2600;       // largest basic header
constexpr int kArjWindowSize = 26624;     // the decoders' sliding window (0x6800)
constexpr int kArjSearchLimit = 500000;   // the first header must begin below this offset
// What the reader holds, and so what a tool writing archives for it must
// keep within: the characters of a stored name it keeps (a longer one is
// cut), entry sizes (signed 32-bit fields; also the offsets the tools are
// given, a `long` on the 32-bit build), and the entry count, which
// arj_count_entries returns in a signed 16-bit value and stops at.
constexpr int kArjNameMax = 511;
constexpr int32_t kArjSizeMax = INT32_MAX;
constexpr int16_t kArjCountMax = INT16_MAX;
// Not the format's but the reader's own: the longest output path an
// extraction takes.
constexpr int kArjOutputPathMax = 255;
// The reader's own read buffer for the archive: large enough that the bit
// input and the header reads cost one run-time call per block, not per byte.
constexpr int kArjInputBlock = 65536;
// The output stream's buffer: the decoders hand over 26624-byte windows and
// text entries go out byte by byte, which a buffer this size turns into few
// large writes to the file. (The stored copy of a binary entry writes its
// large pieces unbuffered.)
constexpr int kArjOutputBuffer = 262144;

// The archive as the reader sees it: a stream read through a block buffer of
// the reader's own. Offsets are 64-bit so that a seek past a 32-bit `long`
// is noticed instead of wrapping; a position past the end reads as the end.
struct ArjInput {
  int64_t block_offset;  // archive offset of block[0]
  int32_t block_len;     // valid bytes in block
  int32_t block_pos;     // next byte to hand out
  int64_t stream_pos;    // where the run-time stream stands, -1 when unknown
  int64_t eof_offset;    // an offset known to be at or past the end, or -1
  // On a cache line, as the output buffer: the system copies the archive
  // into it from page-aligned offsets, and a copy whose destination lies
  // less than a line ahead of its source within a page runs five times
  // slower on some processors (see copy_stored). Aligned, that distance is
  // a whole number of lines wherever the record lies.
  alignas(64) uint8_t block[kArjInputBlock];
};

// Where the walk of the last extraction (or test) ended, so that the next
// call for a later entry of the same unchanged archive resumes there instead
// of walking every header again from the first. The headers it passes over
// were read and checked by the earlier call, and the header buffer is put
// back as that walk left it, so the results are those of the full walk.
struct ArjResume {
  bool valid;
  char archive_path[512];      // as opened (upper-cased)
  zk::FileIdentity identity;   // the file then: volume, number, size, change time
  int32_t entry_number;        // the entry that walk reached
  int64_t next_header;         // offset of the header after it
  uint8_t header[kArjHeaderMax];  // the header buffer as the walk left it
  // The reached entry's header as it stands in the file (id to its data),
  // read again and compared before resuming: a file rewritten in place
  // within one tick of the clock can keep its size and change time.
  int64_t entry_header;        // offset of that header's id
  int32_t entry_header_len;
  uint8_t entry_header_bytes[4096];
};

// The whole state of the reader and the decoders. One static record
// (`arj_reader`); every operation works on it.
struct ArjReader {
  std::FILE* archive;          // open ("rb") while an operation runs
  std::FILE* output;           // the output file while an entry is extracted
  char archive_path[512];      // the caller's archive path, upper-cased
  char output_path_arg[kArjOutputPathMax + 1];  // the caller's output path; may be empty
  char output_path[260];       // the path actually opened for output
  char entry_name[256];        // name of the entry last reached by an extraction
  int32_t entry_count;         // entry headers read in this operation
  uint32_t crc_table[256];     // made by the first operation, kept after
  bool crc_table_made;
  uint32_t crc;

  // The last header read.
  uint8_t header[kArjHeaderMax];
  uint16_t header_size;
  uint8_t first_hdr_size;
  uint8_t arj_version;
  uint8_t min_version;
  uint8_t host_os;
  uint8_t arj_flags;
  uint16_t method;
  int32_t file_type;
  int32_t comp_size;  // counted down as the entry's data is consumed
  int32_t orig_size;
  uint32_t file_crc;
  uint16_t entry_pos;
  char file_name[kArjNameMax + 1];
  char comment[2048];

  // Bit input.
  uint16_t bit_buffer;   // the next 16 bits; the next bit is bit 15
  uint8_t byte_holder;   // the byte last taken from the archive
  int32_t holder_bits;   // low bits of byte_holder not yet in bit_buffer

  // Huffman decoding tables (methods 1 to 3).
  uint8_t cl_lengths[510];
  uint16_t cl_table[4096];
  uint8_t aux_lengths[19];
  uint16_t aux_table[256];
  uint16_t zero_child[1019];
  uint16_t one_child[1019];

  uint16_t block_remaining;  // char/length symbols left in the block
  // The fast loop's view of the current block's codes: one entry holds all
  // a step needs of a code (its symbol's meaning and the bits it takes; see
  // decode13.cpp), so that one lookup serves it. Made again when
  // block_serial moves.
  uint32_t block_serial;
  uint32_t fast_serial;
  uint16_t fast_cl[4096];
  uint32_t fast_pos[256];
  // A complete char/length code (cl_complete) keeps its symbols in
  // canonical order and the count of codes of each length, from which the
  // fast table is made. While the fast loop decodes alone, its cells of
  // codes of up to 12 bits in cl_table are filled only when the careful
  // loop first needs them: until then cl_fill_pending is set, and they are
  // those that cl_order and cl_count give.
  bool cl_complete;
  bool cl_fill_pending;
  uint16_t cl_order[510];
  uint16_t cl_count[17];
  uint8_t* window;           // kArjWindowSize bytes, allocated per entry
  // Methods 1-3 make every other round of the window here, so that the
  // round before stays whole beside the one being made (decode13.cpp).
  uint8_t window_round[kArjWindowSize];

  uint16_t m4_bits;       // method 4 bit holder: valid bits at the top
  int16_t m4_bit_count;

  // Beyond the format: test mode (decode and check, write nothing), the
  // switch of the fast loops, paths that did not fit their fields, and the
  // archive's read buffer.
  bool test_only;
  bool careful_only;  // the decoders' fast loops stay off (tests compare both)
  bool archive_path_unfit;
  bool output_path_unfit;
  ArjInput in;
  ArjResume resume;
  // On a cache line too: the stream writes it out whole, at offsets of
  // whole buffers (see ArjInput::block).
  alignas(64) char output_buffer[kArjOutputBuffer];
};

// The text of a status ("CRC mismatch"), or nullptr for a value that is none.
const char* arj_status_text(int status);
// The constant's name ("ARJ_E_CRC_MISMATCH"), or nullptr.
const char* arj_status_name(int status);

// Counts the entries of the archive at `path`: the number of entry headers
// read before the end marker or the first header that fails, or a status
// (ARJ_E_NO_MAIN_HEADER, ARJ_E_BAD_HEADER, ARJ_E_OPEN_FAILED,
// ARJ_E_READ_FAILED, ARJ_E_HEADER_CRC, ARJ_E_NOT_ARJ) when the main header
// cannot be had.
int16_t arj_count_entries(const char* path);

// Extracts entry n (from 1, archive order) into `output_path` (into a file
// of the entry's name in the current directory when it is empty). Returns 0
// or a status. Always copies the name of the last entry reached into
// `name_out`, which must hold 256 bytes.
int16_t arj_extract_entry(const char* path, int32_t n, const char* output_path, char* name_out);

// ---- What the tools need beyond the two entry points ----

// One entry header as read, handed to a visitor by arj_list_entries.
struct ArjEntryInfo {
  int32_t number;         // from 1, archive order
  long header_offset;     // archive offset of the entry's header id
  long data_offset;       // archive offset of the entry's first data byte
  uint8_t arj_version;
  uint8_t min_version;
  uint8_t host_os;
  uint8_t arj_flags;
  uint16_t method;
  int32_t file_type;
  int32_t comp_size;
  int32_t orig_size;
  uint32_t file_crc;
  uint16_t entry_pos;
  const char* file_name;  // the stored name, as the reader keeps it
};

// Called for each entry; a nonzero result stops the walk.
typedef int (*ArjEntryVisitor)(const ArjEntryInfo* entry, void* context);

// Walks the entries as arj_count_entries does and hands each to `visit`.
// Returns what arj_count_entries would. `end_offset`, when given, receives
// the archive offset just past the end marker (or -1 without one).
int16_t arj_list_entries(const char* path, ArjEntryVisitor visit, void* context, long* end_offset);

// The checks extraction makes before it opens an output file: 0, or the
// status extracting this entry would give (ARJ_E_BAD_VERSION,
// ARJ_E_ENCRYPTED, ARJ_E_BAD_METHOD, ARJ_E_BAD_FILE_TYPE, ARJ_E_BAD_NAME).
int16_t arj_check_entry(const ArjEntryInfo* entry);

// The name extraction writes the entry under (the stored name without its
// directory part), into `name_out` of 256 bytes; 0, or ARJ_E_BAD_NAME.
int16_t arj_entry_name(const ArjEntryInfo* entry, char* name_out);

// As arj_extract_entry, but decodes and checks the CRC without writing.
int16_t arj_test_entry(const char* path, int32_t n, char* name_out);

// For a tool that reads back an archive as it writes it, from within a read
// of the file layer while an entry is being decoded: that entry's header
// was read as first written, ahead of its data, with the original size
// standing in for the compressed size and a blank CRC; `frame` (`len`
// bytes, from the header id to the end of its extended headers) is the
// header that replaced it. The decoding goes on as if it had read that one.
// False, with nothing changed, unless `frame` is an intact header that
// differs from the one read in those two fields alone, its size no larger
// than the stand-in nor than what was already taken (see arj/settle.cpp).
bool arj_settle_entry(const uint8_t* frame, int32_t len);
