// The resources of a 32-bit Windows image (PE32), read into a tree and
// written back: zkpack rewrites the stub's resource section to give an
// installer its icon, version information and manifest.
//
// The resource section is a three-level tree (type, name, language) of
// directories whose leaves point at the data by RVA. Rewriting it changes
// its size, so the image is laid out anew from the resource section on: the
// section's header, the sections after it (only the base relocations may
// follow it, which nothing but their data directory entry points at), the
// data directories, SizeOfInitializedData and SizeOfImage. What lies after
// the image in the file (an overlay) is kept after the new image. The
// checksum is left to pe_checksum() over the finished file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zkpack {

// Resource types used here.
constexpr uint16_t kRtIcon = 3;
constexpr uint16_t kRtGroupIcon = 14;
constexpr uint16_t kRtVersion = 16;
constexpr uint16_t kRtManifest = 24;
// U.S. English, the language of the stub's own resources.
constexpr uint16_t kLangEnUs = 0x0409;

// A type, name or language: a number, or a string (UTF-16).
struct ResKey {
  bool is_id = true;
  uint16_t id = 0;
  std::u16string name;

  static ResKey of(uint16_t id) { return ResKey{true, id, {}}; }
  // The order the tree keeps: named entries first, by their text, then
  // numbered ones in ascending order.
  bool operator<(const ResKey& o) const {
    if (is_id != o.is_id) return !is_id;
    return is_id ? id < o.id : name < o.name;
  }
  bool operator==(const ResKey& o) const { return is_id == o.is_id && (is_id ? id == o.id : name == o.name); }
};

struct ResData {
  std::vector<unsigned char> bytes;
  uint32_t codepage = 0;
};

// type -> name -> language -> data.
using ResTree = std::map<ResKey, std::map<ResKey, std::map<ResKey, ResData>>>;

// A PE32 image split where the resource section begins: everything before
// it stays byte for byte.
struct PeImage {
  std::vector<unsigned char> bytes;  // the whole image, headers to the last section's raw data
  ResTree resources;
  uint32_t pe_at = 0;                 // offset of "PE\0\0"
  uint32_t rsrc_section = 0;          // index of the resource section
};

// Reads the image in `file` (its first `image_end` bytes are the image).
// Returns "" or why its resources cannot be rewritten, in a few words.
std::string read_pe_image(const std::vector<unsigned char>& file, uint64_t image_end, PeImage* out);

// The image with `img.resources` written as its resource section, laid out
// as described above. Returns "" or why not.
std::string build_pe_image(const PeImage& img, std::vector<unsigned char>* out);

// The offset of the checksum field in a PE file whose first bytes are `head`.
uint32_t pe_checksum_offset(const unsigned char* head);

// The PE checksum of a whole file, the checksum field itself counted as 0:
// the 16-bit one's-complement sum of its little-endian words, plus its length.
class PeChecksum {
 public:
  explicit PeChecksum(uint32_t field_offset) : field_(field_offset) {}
  void add(const unsigned char* data, std::size_t n);
  uint32_t value() const;

 private:
  void add_byte(unsigned byte);

  uint32_t field_;
  uint64_t at_ = 0;
  uint32_t sum_ = 0;
  int odd_ = -1;  // a byte waiting for its pair, or -1
};

}  // namespace zkpack
