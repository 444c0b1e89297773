// Helpers of the reader's tests: a scratch folder, file access, and the
// means to craft archives the archiver cannot make (a header builder, a bit
// writer, small encoders for methods 1-3 and 4).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zk_test {

using Bytes = std::string;  // raw bytes; std::string keeps comparisons readable

// A fresh folder below /tmp, removed with everything in it at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

Bytes read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& bytes);
bool file_exists(const std::string& path);
// Runs a shell command; its exit status.
int run(const std::string& command);

uint32_t crc32_of(const Bytes& bytes);

// Test data, the same for the same seed: text-like bytes (words and line
// ends), random bytes, and binary-like bytes (records with runs, repeats
// and noise).
Bytes text_like(std::size_t size, uint32_t seed);
Bytes random_bytes(std::size_t size, uint32_t seed);
Bytes binary_like(std::size_t size, uint32_t seed);
// LF as CR LF, as text entries are stored.
Bytes crlf(const Bytes& text);

// One entry (or the main header) as crafted.
constexpr int64_t kAuto = INT64_MIN;  // a size or CRC taken from the data
struct EntrySpec {
  uint8_t arj_version = 11;
  uint8_t min_version = 1;
  uint8_t host_os = 0;
  uint8_t flags = 0;
  uint8_t method = 0;
  uint8_t file_type = 0;
  std::string name = "FILE.BIN";
  std::string comment;
  uint16_t entry_pos = 0;
  Bytes data;                 // the bytes stored after the header
  int64_t comp_size = kAuto;  // data.size()
  int64_t orig_size = kAuto;  // plain.size()
  Bytes plain;                // the decoded bytes, for the CRC and orig_size
  int64_t file_crc = kAuto;   // CRC of plain
  std::vector<Bytes> extended;  // extended headers' data
  int first_hdr_size = 30;
  Bytes raw_basic;            // when not empty: the whole basic header as is
};

// A stored (method 0) entry of that name and content.
EntrySpec stored(const std::string& name, const Bytes& content);
// The basic header bytes of an entry.
Bytes basic_header(const EntrySpec& e);
// id, size, basic header, its CRC, extended headers and the final 0 size.
Bytes framed_header(const EntrySpec& e);
// A main header (file type 2) as the archiver writes one.
EntrySpec main_header_spec();
// A whole archive: main header, each entry's header and data, end marker.
Bytes archive_of(const std::vector<EntrySpec>& entries);
inline Bytes end_marker() { return Bytes("\x60\xEA\x00\x00", 4); }

// Bits, most significant first.
class BitWriter {
 public:
  void put(uint32_t value, int bits);
  Bytes bytes() const;  // padded with zero bits to a whole byte

 private:
  std::vector<uint8_t> out_;
  uint32_t acc_ = 0;
  int n_ = 0;
};

// Method 4 items.
void m4_literal(BitWriter& w, uint8_t byte);
void m4_match(BitWriter& w, int length, int distance);

// Methods 1-3: one block of literals and matches with codes built from the
// symbol frequencies. Item: a literal when length is 0, else a match.
struct LzItem {
  int length;    // 0 or 3..256
  int value;     // the literal byte, or the distance (0..)
};
void m13_block(BitWriter& w, const std::vector<LzItem>& items, int block_count = -1);
// Huffman code lengths (at most max_len) for the frequencies.
std::vector<int> code_lengths(const std::vector<long>& freq, int max_len);
// The auxiliary length list as the decoder reads it (count field, lengths,
// the zero-run field after the third when special_index is 3).
void put_aux_lengths(BitWriter& w, const std::vector<int>& lengths, int count_bits, int special_index);

// What a reference decode of the items gives.
Bytes lz_expand(const std::vector<LzItem>& items);

}  // namespace zk_test
