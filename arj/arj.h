// The ARJ archive reader: its one state record, its statuses and its entry
// points. Everything the stub and the tools know of ARJ goes through here.
//
// The two entry points are complete operations: each opens the archive,
// walks its headers and closes it again before returning. The reader holds
// its state in one static record and is not reentrant.
#pragma once

#include <cstdint>
#include <cstdio>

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

// The text of a status ("CRC mismatch"), or nullptr for a value that is none.
const char* arj_status_text(int status);
// The constant's name ("ARJ_E_CRC_MISMATCH"), or nullptr.
const char* arj_status_name(int status);

// Counts the entries of the archive at `path`: the number of entry headers
// read before the end marker or the first header that fails, or a status
// (100, 101, 103, 104, 109, 111) when the main header cannot be had.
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
// status extracting this entry would give (114, 108, 112, 113, 107).
int16_t arj_check_entry(const ArjEntryInfo* entry);

// The name extraction writes the entry under (the stored name without its
// directory part), into `name_out` of 256 bytes; 0, or ARJ_E_BAD_NAME.
int16_t arj_entry_name(const ArjEntryInfo* entry, char* name_out);

// As arj_extract_entry, but decodes and checks the CRC without writing.
int16_t arj_test_entry(const char* path, int32_t n, char* name_out);
