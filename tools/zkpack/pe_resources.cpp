/*
 * Takes the resource tree out of a 32-bit image and lays the image out again around a changed
 * tree. Reading parses the headers into a Layout, turns away images in which something besides the
 * base relocations would be upset by a resource section of another size, and only then walks the
 * tree. Building parses the kept bytes again, serialises the tree for the section's unchanged
 * address and patches a copy of the headers, so it leans on the checks made while reading.
 * Failures travel up as short strings, empty for success. The checksum class stands apart: it sums
 * a file fed to it in chunks of any length.
 */
#include "tools/zkpack/pe_resources.h"

#include <algorithm>

#include "tools/zkpack/le_fields.h"

namespace zkpack {

namespace {

// Rounds up by division, so the alignment need not be a power of two: 0x1234 with 0x200 gives
// 0x1400. An alignment of 0 leaves the value as it is instead of dividing by zero.
uint32_t align_up(uint32_t v, uint32_t a) { return a == 0 ? v : (v + a - 1) / a * a; }

// Offsets in the COFF header (from "PE\0\0"), the PE32 optional header and
// a section header.
constexpr uint32_t kCoffSections = 6, kCoffSymbolTable = 12, kCoffOptionalSize = 20;
// The optional header follows the 4 signature bytes and the 20 bytes of the COFF header.
constexpr uint32_t kOptAt = 24;
constexpr uint32_t kOptInitializedData = 8, kOptSectionAlign = 32, kOptFileAlign = 36, kOptImageSize = 56,
                   kOptChecksum = 64, kOptDirCount = 92, kOptDirs = 96;
constexpr uint32_t kSecVirtualSize = 8, kSecVirtualAddress = 12, kSecRawSize = 16, kSecRawPointer = 20,
                   kSecFlags = 36, kSectionHeader = 40;
constexpr uint32_t kScnInitializedData = 0x40;
constexpr uint32_t kDirResources = 2, kDirRelocations = 5, kDirDebug = 6;
constexpr uint32_t kDebugEntry = 28, kDebugRawPointer = 24;
// More resources than any real program has; a bound on a damaged tree.
constexpr std::size_t kMaxResources = 65536;

// The header fields that a new layout needs. The place of the header is kept with them because
// build_pe_image patches it at the same offset in its output, whose headers do not move.
struct Section {
  uint32_t header_at;  // file offset of its header
  uint32_t vsize, va, raw_size, raw_ptr, flags;
};

// Offsets here are absolute in the file. dir_count is the number of data directories that can
// really be read, not the number the header claims.
struct Layout {
  uint32_t opt_at = 0;
  uint32_t dir_count = 0;
  std::vector<Section> sections;
};

// Sections are appended, so the Layout passed in must be a fresh one.
std::string read_layout(const std::vector<unsigned char>& b, uint32_t pe_at, Layout* l) {
  if (pe_at + kOptAt > b.size()) return "no PE header";
  uint32_t count = get16(&b[pe_at + kCoffSections]);
  uint32_t opt_size = get16(&b[pe_at + kCoffOptionalSize]);
  l->opt_at = pe_at + kOptAt;
  if (opt_size < kOptDirs || l->opt_at + opt_size > b.size()) return "no optional header";
  if (get16(&b[l->opt_at]) != 0x10B) return "not a 32-bit (PE32) image";
  // The claimed count is capped by the room in the optional header: with 224 bytes, (224 - 96) / 8
  // = 16 directories fit, and a claim of 20 is cut to 16. dir_rva and dir_size rely on this to
  // stay inside the header.
  l->dir_count = std::min<uint32_t>(get32(&b[l->opt_at + kOptDirCount]), (opt_size - kOptDirs) / 8);
  uint32_t table = l->opt_at + opt_size;
  if (table + uint64_t{count} * kSectionHeader > b.size()) return "section table cut short";
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned char* h = &b[table + i * kSectionHeader];
    l->sections.push_back({table + i * kSectionHeader, get32(h + kSecVirtualSize), get32(h + kSecVirtualAddress),
                           get32(h + kSecRawSize), get32(h + kSecRawPointer), get32(h + kSecFlags)});
  }
  return "";
}

// A directory past the end of the table reads as 0, the same as one that is there but empty, so
// callers need a single test for both.
uint32_t dir_rva(const std::vector<unsigned char>& b, const Layout& l, uint32_t d) {
  return d < l.dir_count ? get32(&b[l.opt_at + kOptDirs + 8 * d]) : 0;
}
uint32_t dir_size(const std::vector<unsigned char>& b, const Layout& l, uint32_t d) {
  return d < l.dir_count ? get32(&b[l.opt_at + kOptDirs + 8 * d + 4]) : 0;
}

// The file offset of `size` bytes at `rva`, when a section holds them in
// the file; -1 otherwise.
int64_t file_offset(const Layout& l, uint32_t rva, uint32_t size) {
  // The bound is the raw size, not the virtual one, since bytes past the raw data exist only in
  // memory. For a section at 0x3000 with 0x400 raw bytes at file offset 0x1200, RVA 0x3010 gives
  // 0x1210.
  for (const Section& s : l.sections) {
    if (rva >= s.va && uint64_t{rva} + size <= uint64_t{s.va} + s.raw_size) return int64_t{s.raw_ptr} + (rva - s.va);
  }
  return -1;
}

// Reads the resource tree of the directory at `base` (a file offset; the
// tree's offsets are relative to it).
class TreeReader {
 public:
  // Keeps references to the image and the layout, so both must outlive the reader.
  TreeReader(const std::vector<unsigned char>& b, const Layout& l, uint32_t base, uint32_t size)
      : b_(b), l_(l), base_(base), size_(size) {}

  // Three nested loops instead of recursion fix the depth, so a directory that points back at
  // itself cannot lead the walk round in circles. The vectors are shared between rounds, as
  // entries() empties its output first. If a key path occurs twice, the later data replaces the
  // earlier.
  std::string read(ResTree* tree) {
    std::vector<std::pair<ResKey, uint32_t>> types, names, langs;
    if (std::string e = entries(0, true, &types); !e.empty()) return e;
    for (const auto& [type, type_off] : types) {
      if (std::string e = entries(type_off, true, &names); !e.empty()) return e;
      for (const auto& [name, name_off] : names) {
        if (std::string e = entries(name_off, false, &langs); !e.empty()) return e;
        for (const auto& [lang, data_off] : langs) {
          // Counted over the whole tree. Several entries may point at one directory, so the
          // section's size alone does not bound the number of leaves.
          if (++count_ > kMaxResources) return "more resources than it can hold";
          if (uint64_t{data_off} + 16 > size_) return "a resource entry beyond the resource section";
          const unsigned char* d = &b_[base_ + data_off];
          // Unlike the other offsets in the tree, this one is an RVA in the image, hence the
          // detour through file_offset.
          uint32_t rva = get32(d), n = get32(d + 4);
          int64_t at = file_offset(l_, rva, n);
          // file_offset goes by the section header alone, so the end of the data is compared with
          // the buffer as well.
          if (at < 0 || static_cast<uint64_t>(at) + n > b_.size()) return "a resource's data outside the image";
          ResData& data = (*tree)[type][name][lang];
          data.bytes.assign(b_.begin() + at, b_.begin() + at + n);
          data.codepage = get32(d + 8);
        }
      }
    }
    return "";
  }

 private:
  // The entries of the directory at `off`; `subdirs`: whether they must be
  // directories (the type and name levels) or data entries (languages).
  std::string entries(uint32_t off, bool subdirs, std::vector<std::pair<ResKey, uint32_t>>* out) {
    out->clear();
    if (uint64_t{off} + 16 > size_) return "a resource directory beyond the resource section";
    const unsigned char* d = &b_[base_ + off];
    // The header counts named and numbered entries separately; they lie in one run after it, so
    // the sum is enough to walk them.
    uint32_t n = get16(d + 12) + get16(d + 14);
    if (uint64_t{off} + 16 + 8 * uint64_t{n} > size_) return "a resource directory cut short";
    for (uint32_t i = 0; i < n; ++i) {
      const unsigned char* e = d + 16 + 8 * i;
      uint32_t name = get32(e), target = get32(e + 4);
      ResKey key;
      // The top bit tells a string's offset from a number. The string is a 16-bit length followed
      // by that many UTF-16 units, without a terminator.
      if (name & 0x80000000u) {
        uint32_t at = name & 0x7FFFFFFFu;
        // The length word must be known to lie inside the section before the second half reads it,
        // so the order of the two tests matters.
        if (uint64_t{at} + 2 > size_ || uint64_t{at} + 2 + 2 * uint64_t{get16(&b_[base_ + at])} > size_)
          return "a resource name beyond the resource section";
        key.is_id = false;
        for (uint32_t c = 0; c < get16(&b_[base_ + at]); ++c)
          key.name.push_back(static_cast<char16_t>(get16(&b_[base_ + at + 2 + 2 * c])));
      } else {
        key.id = static_cast<uint16_t>(name);
      }
      // The top bit of the target marks a subdirectory. Requiring it on the first two levels and
      // refusing it on the third holds the tree to the shape ResTree can store.
      if (((target & 0x80000000u) != 0) != subdirs) return "a resource tree that is not three levels deep";
      out->push_back({key, target & 0x7FFFFFFFu});
    }
    return "";
  }

  const std::vector<unsigned char>& b_;
  const Layout& l_;
  uint32_t base_, size_;
  std::size_t count_ = 0;
};

// The resource section's bytes for `tree`, for a section at `rva`.
std::vector<unsigned char> write_tree(const ResTree& tree, uint32_t rva) {
  // Directories first, breadth first (the root, the type directories, the
  // name directories), then the names' strings, the data entries and the
  // data, each piece aligned as the loader expects.
  uint32_t off = 16 + 8 * static_cast<uint32_t>(tree.size());
  std::vector<uint32_t> type_dirs, name_dirs;
  for (const auto& [type, names] : tree) {
    type_dirs.push_back(off);
    off += 16 + 8 * static_cast<uint32_t>(names.size());
  }
  std::size_t leaves = 0;
  for (const auto& [type, names] : tree) {
    for (const auto& [name, langs] : names) {
      name_dirs.push_back(off);
      off += 16 + 8 * static_cast<uint32_t>(langs.size());
      leaves += langs.size();
    }
  }
  // Every named key gets its string; the same name twice is written twice,
  // which costs a few bytes and keeps the layout a single pass.
  std::vector<std::pair<const ResKey*, uint32_t>> strings;
  // The pointers lead into the caller's tree, which stays unchanged until the strings are written
  // at the end.
  auto string_of = [&](const ResKey& k) {
    if (k.is_id) return;
    strings.push_back({&k, off});
    off += 2 + 2 * static_cast<uint32_t>(k.name.size());
  };
  for (const auto& [type, names] : tree) {
    string_of(type);
    for (const auto& [name, langs] : names) {
      string_of(name);
      for (const auto& [lang, data] : langs) string_of(lang);
    }
  }
  off = align_up(off, 4);
  uint32_t entries_at = off;
  off += 16 * static_cast<uint32_t>(leaves);
  std::vector<uint32_t> data_at;
  for (const auto& [type, names] : tree)
    for (const auto& [name, langs] : names)
      for (const auto& [lang, data] : langs) {
        off = align_up(off, 8);
        data_at.push_back(off);
        off += static_cast<uint32_t>(data.bytes.size());
      }

  // Starting from zeros settles the fields that are not written below, such as directory time
  // stamps and the reserved word of a data entry, and the padding too.
  std::vector<unsigned char> out(off, 0);
  std::size_t next_string = 0;
  // Each call for a named key uses up the next string, so it must be called exactly once per key
  // and in the order of the first pass. A changed loop order would attach names to the wrong
  // entries.
  auto key_field = [&](const ResKey& k) -> uint32_t {
    if (k.is_id) return k.id;
    return 0x80000000u | strings[next_string++].second;
  };
  // The format wants named entries before numbered ones. The map's ordering already delivers them
  // so, and only the two counts are left to write.
  auto dir_header = [&](uint32_t at, auto& level) {
    uint32_t named = 0;
    for (const auto& item : level) named += item.first.is_id ? 0 : 1;
    put16(&out[at + 12], named);
    put16(&out[at + 14], static_cast<uint32_t>(level.size()) - named);
  };
  // Keys are numbered in the order string_of saw them: type, its names,
  // each name's languages.
  dir_header(0, tree);
  // These three run on over the whole tree, matching type_dirs, name_dirs and data_at, while n and
  // g below start again in each directory.
  std::size_t t = 0, nd = 0, leaf = 0;
  for (const auto& [type, names] : tree) {
    put32(&out[16 + 8 * t], key_field(type));
    put32(&out[16 + 8 * t + 4], 0x80000000u | type_dirs[t]);
    dir_header(type_dirs[t], names);
    std::size_t n = 0;
    for (const auto& [name, langs] : names) {
      uint32_t e = type_dirs[t] + 16 + 8 * static_cast<uint32_t>(n);
      put32(&out[e], key_field(name));
      put32(&out[e + 4], 0x80000000u | name_dirs[nd]);
      dir_header(name_dirs[nd], langs);
      std::size_t g = 0;
      for (const auto& [lang, data] : langs) {
        uint32_t le = name_dirs[nd] + 16 + 8 * static_cast<uint32_t>(g);
        uint32_t entry = entries_at + 16 * static_cast<uint32_t>(leaf);
        put32(&out[le], key_field(lang));
        put32(&out[le + 4], entry);
        // The only place where the section's address enters the tree; everything else is relative
        // to the section's start.
        put32(&out[entry], rva + data_at[leaf]);
        put32(&out[entry + 4], static_cast<uint32_t>(data.bytes.size()));
        put32(&out[entry + 8], data.codepage);
        std::copy(data.bytes.begin(), data.bytes.end(), out.begin() + data_at[leaf]);
        ++g;
        ++leaf;
      }
      ++n;
      ++nd;
    }
    ++t;
  }
  for (const auto& [key, at] : strings) {
    put16(&out[at], static_cast<uint32_t>(key->name.size()));
    for (std::size_t c = 0; c < key->name.size(); ++c) put16(&out[at + 2 + 2 * c], key->name[c]);
  }
  return out;
}

}  // namespace

std::string read_pe_image(const std::vector<unsigned char>& file, uint64_t image_end, PeImage* img) {
  *img = PeImage();
  if (image_end > file.size() || file.size() < 64) return "cut short";
  // Only the image is kept, so offsets at or beyond the end of this buffer belong to an overlay.
  img->bytes.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(image_end));
  const std::vector<unsigned char>& b = img->bytes;
  img->pe_at = get32(&b[0x3C]);
  Layout l;
  if (std::string e = read_layout(b, img->pe_at, &l); !e.empty()) return e;
  uint32_t rva = dir_rva(b, l, kDirResources);
  if (rva == 0) return "has no resource section";
  // The section is later replaced from its first byte, so resources that begin in the middle of
  // one would take other contents with them.
  auto rsrc = std::find_if(l.sections.begin(), l.sections.end(), [&](const Section& s) { return s.va == rva; });
  if (rsrc == l.sections.end()) return "its resources do not start a section";
  img->rsrc_section = static_cast<uint32_t>(rsrc - l.sections.begin());

  // The resource section and what follows it are laid out anew; only the
  // base relocations may follow it, since nothing but their directory entry
  // points at them.
  uint32_t reloc_rva = dir_rva(b, l, kDirRelocations);
  // Lets through no section at all, or a single one that is both the last and the target of the
  // relocation directory.
  for (auto s = rsrc + 1; s != l.sections.end(); ++s) {
    if (s->va != reloc_rva || s + 1 != l.sections.end())
      return "sections other than the base relocations follow its resources";
  }
  // Everything before the resources is copied unchanged up to their raw pointer, so no earlier
  // section may reach past it. Sections without raw data have no bytes to lose and are passed
  // over.
  for (auto s = l.sections.begin(); s != rsrc; ++s) {
    if (s->raw_size != 0 && s->raw_ptr + uint64_t{s->raw_size} > rsrc->raw_ptr)
      return "its resources are not at the end of its file";
    if (s->va >= rsrc->va) return "its sections are not in address order";
  }
  uint32_t moved_from = rsrc->va;
  // Directories other than these two keep their addresses in the rebuilt image, so what they
  // describe must lie below the part that moves.
  for (uint32_t d = 0; d < l.dir_count; ++d) {
    if (d == kDirResources || d == kDirRelocations || dir_size(b, l, d) == 0) continue;
    if (dir_rva(b, l, d) >= moved_from) return "data directory " + std::to_string(d) + " lies in or after its resources";
  }
  // Debug data is found by file offset, which would move.
  uint32_t debug_rva = dir_rva(b, l, kDirDebug), debug_size = dir_size(b, l, kDirDebug);
  if (debug_size != 0) {
    int64_t at = file_offset(l, debug_rva, debug_size);
    if (at < 0) return "a debug directory outside the image";
    for (uint32_t i = 0; i + kDebugEntry <= debug_size; i += kDebugEntry) {
      if (get32(&b[at + i + kDebugRawPointer]) >= rsrc->raw_ptr) return "debug data after its resources";
    }
  }
  // With this settled, TreeReader may compare its offsets with the section's size alone and still
  // stay inside the buffer.
  if (uint64_t{rsrc->raw_ptr} + rsrc->raw_size > b.size()) return "its resource section lies beyond its end";
  TreeReader reader(b, l, rsrc->raw_ptr, rsrc->raw_size);
  return reader.read(&img->resources);
}

// Expects an image filled by read_pe_image, as its section index and layout rules are not checked
// again. Old values are read from `b` and new ones written to `o`, so no patch disturbs a later
// read.
std::string build_pe_image(const PeImage& img, std::vector<unsigned char>* out) {
  const std::vector<unsigned char>& b = img.bytes;
  Layout l;
  if (std::string e = read_layout(b, img.pe_at, &l); !e.empty()) return e;
  uint32_t file_align = get32(&b[l.opt_at + kOptFileAlign]);
  uint32_t section_align = get32(&b[l.opt_at + kOptSectionAlign]);
  if (file_align == 0 || section_align == 0) return "an image without alignments";
  const Section& rsrc = l.sections[img.rsrc_section];
  std::vector<unsigned char> tree = write_tree(img.resources, rsrc.va);
  if (tree.size() > 0x7FFFFFFF) return "resources too large";

  *out = std::vector<unsigned char>(b.begin(), b.begin() + rsrc.raw_ptr);
  std::vector<unsigned char>& o = *out;
  // The raw size is padded to the file alignment, while the virtual size and the directory get the
  // exact length: a tree of 0x1234 bytes with alignment 0x200 takes up 0x1400 in the file.
  uint32_t raw = align_up(static_cast<uint32_t>(tree.size()), file_align);
  o.insert(o.end(), tree.begin(), tree.end());
  o.resize(rsrc.raw_ptr + raw, 0);
  // Signed, because the new section may be smaller than the old one.
  int64_t init_delta = int64_t{raw} - rsrc.raw_size;
  put32(&o[rsrc.header_at + kSecVirtualSize], static_cast<uint32_t>(tree.size()));
  put32(&o[rsrc.header_at + kSecRawSize], raw);
  put32(&o[l.opt_at + kOptDirs + 8 * kDirResources + 4], static_cast<uint32_t>(tree.size()));

  // With the resources at 0x5000, a tree of 0x1234 bytes and alignment 0x1000, the next section
  // starts at 0x7000. When none follows, that is also the image's size.
  uint32_t next_va = align_up(rsrc.va + static_cast<uint32_t>(tree.size()), section_align);
  uint32_t image_size = next_va;
  for (std::size_t i = img.rsrc_section + 1; i < l.sections.size(); ++i) {
    // The base relocations, moved whole: their contents are RVAs of other
    // sections, none of which moves.
    const Section& s = l.sections[i];
    uint32_t ptr = static_cast<uint32_t>(o.size());
    if (s.raw_size != 0) {
      if (uint64_t{s.raw_ptr} + s.raw_size > b.size()) return "a section beyond the end of the image";
      o.insert(o.end(), b.begin() + s.raw_ptr, b.begin() + s.raw_ptr + s.raw_size);
    }
    put32(&o[s.header_at + kSecVirtualAddress], next_va);
    put32(&o[s.header_at + kSecRawPointer], s.raw_size != 0 ? ptr : 0);
    uint32_t reloc_rva = dir_rva(b, l, kDirRelocations);
    // Keeps the directory's distance from the start of its section and changes only the base.
    put32(&o[l.opt_at + kOptDirs + 8 * kDirRelocations], reloc_rva - s.va + next_va);
    image_size = align_up(next_va + std::max(s.vsize, s.raw_size), section_align);
    next_va = image_size;
  }
  put32(&o[l.opt_at + kOptImageSize], image_size);
  if (rsrc.flags & kScnInitializedData) {
    int64_t init = int64_t{get32(&b[l.opt_at + kOptInitializedData])} + init_delta;
    put32(&o[l.opt_at + kOptInitializedData], static_cast<uint32_t>(std::max<int64_t>(0, init)));
  }
  // A COFF symbol table after the image (an unstripped stub) moves with
  // the overlay that holds it.
  uint32_t symbols = get32(&b[img.pe_at + kCoffSymbolTable]);
  // The pointer moves by the change in the image's length: if the image grows by 0x400 bytes, so
  // does the offset. Zero means there is no table.
  if (symbols >= b.size())
    put32(&o[img.pe_at + kCoffSymbolTable], static_cast<uint32_t>(int64_t{symbols} + int64_t(o.size()) - int64_t(b.size())));
  else if (symbols != 0)
    return "a symbol table inside the image";
  // A sum over the old contents no longer holds; the caller computes it once the file is finished.
  put32(&o[l.opt_at + kOptChecksum], 0);
  return "";
}

// `head` must reach at least through the four bytes at 0x3C. A PE header at 0x80 puts the field at
// 0x80 + 88 = 0xD8.
uint32_t pe_checksum_offset(const unsigned char* head) { return get32(head + 0x3C) + kOptAt + kOptChecksum; }

void PeChecksum::add_byte(unsigned byte) {
  // The field's own bytes count as zero but still advance the position, so the pairing of bytes
  // and the final length stay right.
  if (at_ >= field_ && at_ < field_ + 4) byte = 0;
  ++at_;
  if (odd_ < 0) {
    odd_ = static_cast<int>(byte);
    return;
  }
  // The waiting byte is the low half of the word. The carry is then folded back in: 0xFFFF + 2 =
  // 0x10001 becomes 2.
  sum_ += static_cast<uint32_t>(odd_) | (byte << 8);
  sum_ = (sum_ & 0xFFFF) + (sum_ >> 16);
  odd_ = -1;
}

void PeChecksum::add(const unsigned char* data, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    // Whole words away from the field are summed in bulk: the one's-
    // complement sum does not depend on where the carries are folded in.
    uint64_t span = n - i;
    // A bulk run stops where the field begins. With the field at 216 and a first chunk of 300
    // bytes, 216 are summed in bulk, 4 singly and the last 80 in bulk again.
    if (at_ < field_) span = std::min<uint64_t>(span, field_ - at_);
    span &= ~uint64_t{1};
    // A byte left over from the previous chunk must find its partner first, or the words of the
    // bulk run would be split at the wrong places.
    if (odd_ >= 0 || (at_ >= field_ && at_ < field_ + 4) || span == 0) {
      add_byte(data[i++]);
      continue;
    }
    uint64_t s = 0;
    for (uint64_t j = 0; j < span; j += 2) s += data[i + j] | (data[i + j + 1] << 8);
    s += sum_;
    while (s >> 16) s = (s & 0xFFFF) + (s >> 16);
    sum_ = static_cast<uint32_t>(s);
    i += span;
    at_ += span;
  }
}

uint32_t PeChecksum::value() const {
  uint32_t sum = sum_;
  // A last unpaired byte counts as a word with a zero high half. Working on a copy leaves the
  // state alone, so more data may still be added afterwards.
  if (odd_ >= 0) {
    sum += static_cast<uint32_t>(odd_);
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return sum + static_cast<uint32_t>(at_);
}

}  // namespace zkpack
