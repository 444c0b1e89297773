// Writes ARJ archives: the headers, and the data of stored entries (method
// 0); the data of compressed entries comes from the caller (see
// begin_entry).
//
// Writes go through the file layer (zk::files()), as the reader's do, so
// that tests can fail or damage them.
//
// Layout written: main header, then per entry an entry header and the
// file's bytes, then the end marker. Every header carries the CRC-32 of its
// basic header and no extended header. Names are stored with their directory
// part and '/' separators; `entry_pos` points at the name without it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "arj/arj.h"

namespace zkpack {

// Largest size an entry or an archive may have: the reader keeps sizes and
// offsets in signed 32-bit fields.
constexpr uint64_t kMaxArjSize = kArjSizeMax;

// Longest stored name: what the reader keeps of it.
constexpr std::size_t kMaxStoredName = kArjNameMax;

// Whether `name` ('/' separators) is a plain path below an archive's root:
// no empty part, no "." or "..", no backslash. The writer stores no other.
bool plain_relative_name(const std::string& name);

class ArjWriter {
 public:
  // Writes to `out` from its current position on; `out` stays the caller's.
  explicit ArjWriter(std::FILE* out) : out_(out) {}

  // The main header, naming the archive `archive_name` (recorded only).
  // Each call returns "" or what went wrong, in a few words.
  std::string begin(const std::string& archive_name);

  // One binary entry from the file at `source`, under `stored_name` (with
  // '/' separators). The data is copied as it is read; the header is written
  // first with a blank CRC and rewritten once the size and CRC are known.
  std::string add_file(const std::string& source, const std::string& stored_name);

  // An entry whose data the caller writes itself, in two steps:
  // begin_entry() writes the header with stand-ins for what is not known
  // yet (the method given, `size` as both sizes, a blank CRC; a reader that
  // follows the writer may read it so, see Follower) and leaves the stream
  // where the data goes; once the data is out,
  // end_entry() rewrites the header with the method, the sizes and the
  // CRC (it keeps its length) and leaves the stream after the data, which
  // is `comp_size` bytes long (`size` when stored) whatever else was
  // written past it.
  struct PendingEntry {
    std::string stored;
    uint16_t entry_pos = 0;
    uint32_t date = 0;
    long header_at = 0;
    long data_at = 0;
  };
  std::string begin_entry(const std::string& source, const std::string& stored_name, PendingEntry* entry,
                          int method = 0, uint32_t size = 0);
  std::string end_entry(const PendingEntry& entry, int method, uint32_t comp_size, uint32_t size, uint32_t crc);

  // An entry whose data is all at hand: its final header, then the `n`
  // bytes of `data` (compressed with `method`, or stored with method 0,
  // when n is `size`), written in one go with nothing to rewrite.
  std::string add_entry(const std::string& source, const std::string& stored_name, int method, uint32_t size,
                        uint32_t crc, const uint8_t* data, std::size_t n);

  // The end marker.
  std::string finish();

 private:
  std::string write_header(const unsigned char* basic, std::size_t size);
  // The checks of a stored name, and the fields of `entry` but its offsets.
  std::string name_entry(const std::string& source, const std::string& stored_name, PendingEntry* entry);

  std::FILE* out_;
};

}  // namespace zkpack
