/*
 * Turns the first bytes of an executable into an ExeImage, and an ExeImage into the lines that
 * describe an installer's layout. read_exe_image fetches the header window and the file's full
 * length, then leaves the judging to parse_exe_image, which works on memory alone and branches to
 * parse_elf for ELF input. Both parsers take the trailer early and then raise image_end to the
 * furthest byte the headers claim in the file. describe_layout builds on those fields, so it needs
 * an image that parsed without an error. encode_trailer is the reverse of read_trailer.
 */
#include "tools/zkpack/stub_image.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/zkpack/le_fields.h"

namespace zkpack {

namespace {

constexpr std::size_t kDosHeader = 64;
constexpr std::size_t kPeSignatureAndCoff = 4 + 20;
constexpr std::size_t kSectionHeader = 40;
constexpr uint32_t kPe32Magic = 0x10B;
constexpr uint32_t kPe32PlusMagic = 0x20B;
constexpr uint32_t kSecurityDirectory = 4;

}  // namespace

namespace {

constexpr std::size_t kElf64Header = 64;
constexpr std::size_t kElf64ProgramHeader = 56;

// Does no bounds check: the callers first make sure that the whole 64-byte header was read.
// `present` is left to them, because the two formats judge it differently.
void read_trailer(const unsigned char* head, long at, StubTrailer* t) {
  t->payload_offset = zk::get_le32(head + at + zk::kTrailerPayloadOffsetAt);
  t->payload_length = zk::get_le32(head + at + zk::kTrailerPayloadLengthAt);
  t->silent_flag = head[at + zk::kTrailerSilentFlagAt];
}

std::string parse_elf(const unsigned char* head, std::size_t head_size, ExeImage* img) {
  // Byte 4 is the ELF class (2 is 64-bit) and byte 5 the byte order (1 is little-endian). The
  // field offsets used below hold only for that class.
  if (head_size < kElf64Header || head[4] != 2 || head[5] != 1)
    return "an ELF file, but not the native stub's kind (64-bit, little-endian)";
  img->kind = ExeKind::kElf;
  img->trailer_offset = kElfTrailerOffset;
  read_trailer(head, kElfTrailerOffset, &img->trailer);
  img->trailer.present = img->trailer.payload_length != 0;
  // The image ends where the last segment's bytes in the file end; the
  // section headers may lie beyond, and packing gives them up.
  // Offsets and sizes are 64-bit: each sum is checked so that it cannot
  // wrap (an offset near 2^64 plus a size would land inside the file).
  uint64_t ph_at = get64(head + 0x20);
  uint32_t ph_size = get16(head + 0x36), ph_count = get16(head + 0x38);
  // The order matters: ph_at is compared with head_size first, so that the subtraction cannot
  // wrap.
  if (ph_size < kElf64ProgramHeader || ph_at > head_size || uint64_t{ph_count} * ph_size > head_size - ph_at)
    return "an ELF file without readable program headers";
  // Starts at the end of the program header table, so the headers count even when no segment
  // covers them. With ph_at 64 and two entries of 56 bytes this is 176; a segment of 512 bytes at
  // 4096 then raises it to 4608.
  img->image_end = ph_at + uint64_t{ph_count} * ph_size;
  for (uint32_t i = 0; i < ph_count; ++i) {
    const unsigned char* ph = head + ph_at + uint64_t{i} * ph_size;
    // The size at 32 is the segment's size in the file, not in memory, since zero-filled memory
    // takes no room there.
    uint64_t offset = get64(ph + 8), size = get64(ph + 32);
    if (size > UINT64_MAX - offset) return "an ELF file whose segments reach beyond its end";
    if (offset + size > img->image_end) img->image_end = offset + size;
  }
  if (img->image_end > img->file_size) return "an ELF file whose segments reach beyond its end";
  return "";
}

}  // namespace

// Resets *img first, then fills it step by step, so after an error it may be half filled. Use its
// fields only when the result is "".
std::string parse_exe_image(const unsigned char* head, std::size_t head_size, uint64_t file_size, ExeImage* img) {
  *img = ExeImage();
  img->file_size = file_size;
  if (head_size >= 4 && std::memcmp(head, "\x7F" "ELF", 4) == 0) return parse_elf(head, head_size, img);
  if (head_size < kDosHeader || head[0] != 'M' || head[1] != 'Z') return "not an MZ/PE executable";
  read_trailer(head, kPeTrailerOffset, &img->trailer);
  img->trailer.present = img->trailer.payload_offset != 0 || img->trailer.payload_length != 0;

  // Every offset below is checked against what was read, so that a damaged
  // header is reported and never read past.
  uint64_t pe_at = get32(head + 0x3C);
  // pe_at is 64 bits wide, so adding to a 32-bit value from the file cannot wrap. A PE header
  // inside the first 64 bytes is refused, as it would overlap the DOS header.
  if (pe_at < kDosHeader || pe_at + kPeSignatureAndCoff > head_size || std::memcmp(head + pe_at, "PE\0\0", 4) != 0)
    return "not an MZ/PE executable (no PE header)";
  uint32_t sections = get16(head + pe_at + 6);
  uint32_t optional_size = get16(head + pe_at + 20);
  uint64_t opt_at = pe_at + kPeSignatureAndCoff;
  // The minimum of 64 covers the SizeOfHeaders read at offset 60 below.
  if (optional_size < 64 || opt_at + optional_size > head_size)
    return "not an MZ/PE executable (no optional header)";
  const unsigned char* opt = head + opt_at;
  uint32_t magic = get16(opt);
  std::size_t dirs_at;
  if (magic == kPe32Magic)
    dirs_at = 96;
  else if (magic == kPe32PlusMagic)
    dirs_at = 112;
  else
    return "not an MZ/PE executable (unknown optional header)";
  if (optional_size < dirs_at) return "not an MZ/PE executable (optional header too short)";
  // The directory count is the four bytes just before the directories, at 92 for PE32 and 108 for
  // PE32+.
  uint32_t dir_count = get32(opt + dirs_at - 4);
  // The count and the header's size must both reach entry 4; for PE32 that takes 96 + 40 = 136
  // bytes. Otherwise the certificate fields stay 0, which means no signature.
  if (dir_count > kSecurityDirectory && dirs_at + 8 * (kSecurityDirectory + 1) <= optional_size) {
    img->cert_offset = get32(opt + dirs_at + 8 * kSecurityDirectory);
    img->cert_size = get32(opt + dirs_at + 8 * kSecurityDirectory + 4);
  }

  img->image_end = get32(opt + 60);  // SizeOfHeaders
  uint64_t table_at = opt_at + optional_size;
  if (table_at + uint64_t{sections} * kSectionHeader > head_size)
    return "not an MZ/PE executable (section table cut short)";
  for (uint32_t i = 0; i < sections; ++i) {
    const unsigned char* sh = head + table_at + i * kSectionHeader;
    uint32_t raw_size = get32(sh + 16);
    uint64_t end = uint64_t{get32(sh + 20)} + raw_size;
    // A section without raw data takes no room in the file, so its file pointer is ignored. One of
    // 0x600 bytes at 0x400 ends at 0xA00.
    if (raw_size != 0 && end > img->image_end) img->image_end = end;
  }
  // Bytes beyond image_end are fine, since a payload or signature goes there; only an image longer
  // than its file is refused.
  if (img->image_end > file_size) return "not an MZ/PE executable (sections beyond the end of the file)";
  return "";
}

std::string read_exe_image(const std::string& path, ExeImage* out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::string("cannot open: ") + std::strerror(errno);
  std::vector<unsigned char> head(kHeaderWindow);
  std::size_t n = std::fread(head.data(), 1, head.size(), f);
  long size = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
  std::fclose(f);
  if (size < 0) return "cannot read";
  // n may be less than the window for a short file; the parser checks against n, not the buffer's
  // size.
  return parse_exe_image(head.data(), n, static_cast<uint64_t>(size), out);
}

bool looks_executable(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned char m[4] = {0, 0, 0, 0};
  std::size_t n = std::fread(m, 1, 4, f);
  std::fclose(f);
  // Looks only at the magic bytes, so a file that passes can still be refused by parse_exe_image.
  // A two-byte file can match only "MZ".
  return (n >= 2 && m[0] == 'M' && m[1] == 'Z') || (n == 4 && std::memcmp(m, "\x7F" "ELF", 4) == 0);
}

namespace {

template <typename... Args>
std::string format(const char* fmt, Args... args) {
  // Longer text is cut to 255 characters.
  char line[256];
  std::snprintf(line, sizeof line, fmt, args...);
  return line;
}

}  // namespace

Layout describe_layout(const ExeImage& img) {
  Layout out;
  const StubTrailer& t = img.trailer;
  out.payload_end = uint64_t{t.payload_offset} + t.payload_length;
  // Unsigned, so it would wrap for a payload reaching past the file's end; the caller rules that
  // out. A file of 1000 bytes with 300 payload bytes at 600 gives payload_end 900 and after 100.
  out.after = img.file_size - out.payload_end;
  out.lines.push_back(format("  stub:     %s, its headers and %s end at %" PRIu64,
                             img.kind == ExeKind::kPe ? "MZ/PE" : "ELF (the native stub)",
                             img.kind == ExeKind::kPe ? "sections" : "segments", img.image_end));
  out.lines.push_back(format("  trailer:  payload_offset %" PRIu32 ", payload_length %" PRIu32 ", silent_flag %u (%s run)",
                             t.payload_offset, t.payload_length, unsigned{t.silent_flag},
                             t.silent_flag == 0   ? "standard"
                             : t.silent_flag == 1 ? "silent"
                                                  : "neither standard nor silent"));
  out.lines.push_back(format("  payload:  %" PRIu32 " bytes, bytes %" PRIu32 " to %" PRIu64, t.payload_length,
                             t.payload_offset, out.payload_end));
  const uint64_t cert_end = uint64_t{img.cert_offset} + img.cert_size;
  // Tested first, so a certificate table running past the file's end never sets
  // signature_after_payload, wherever it starts.
  if (img.cert_size != 0 && cert_end > img.file_size) {
    out.lines.push_back(format("  after it: %" PRIu64 " bytes; the certificate directory names bytes %" PRIu32
                               " to %" PRIu64 ", past the end of the file: no signature that holds",
                               out.after, img.cert_offset, cert_end));
  } else if (img.cert_size != 0 && img.cert_offset >= out.payload_end) {
    out.signature_after_payload = true;
    // Cannot wrap, as this branch requires cert_offset to be at or after payload_end. With the
    // payload ending at 900 and the table at 904, the filler is 4.
    out.filler = img.cert_offset - out.payload_end;
    out.lines.push_back(format("  after it: %" PRIu64 " bytes: %" PRIu64
                               " bytes of filler, then an Authenticode signature at %" PRIu32 " (%" PRIu32 " bytes)",
                               out.after, out.filler, img.cert_offset, img.cert_size));
  } else if (img.cert_size != 0) {
    out.lines.push_back(format("  after it: %" PRIu64 " bytes; an Authenticode signature at %" PRIu32 " (%" PRIu32
                               " bytes) lies before the payload's end",
                               out.after, img.cert_offset, img.cert_size));
  } else if (out.after != 0) {
    out.lines.push_back(format("  after it: %" PRIu64 " bytes of filler, which the stub ignores; no signature", out.after));
  } else {
    out.lines.push_back("  after it: nothing; the payload ends the file; no signature");
  }
  return out;
}

// `present` is not written: it has no byte of its own and is worked out again from the fields on
// reading.
void encode_trailer(const StubTrailer& t, unsigned char out[kTrailerSize]) {
  zk::put_le32(out + zk::kTrailerPayloadOffsetAt, t.payload_offset);
  zk::put_le32(out + zk::kTrailerPayloadLengthAt, t.payload_length);
  out[zk::kTrailerSilentFlagAt] = t.silent_flag;
}

}  // namespace zkpack
