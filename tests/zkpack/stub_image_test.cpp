// How zkpack reads an executable's headers and tells an installer's layout,
// over hand-made images: the damage here (offsets that wrap, directories
// that point past the end) is nothing a linker writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/zkpack/stub_image.h"

namespace {

using Bytes = std::vector<unsigned char>;

void put(Bytes* b, std::size_t at, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) (*b)[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

struct PeFields {
  uint32_t sections = 1;
  uint32_t raw_ptr = 512, raw_size = 512;
  uint32_t cert_offset = 0, cert_size = 0;
};

// A 32-bit PE image: headers, one section of raw data ending at 1024, the
// trailer naming `payload` bytes after it.
Bytes pe(const PeFields& f, std::size_t payload) {
  Bytes b(1024 + payload);
  b[0] = 'M';
  b[1] = 'Z';
  put(&b, 0x20, 1024, 4);
  put(&b, 0x24, payload, 4);
  put(&b, 0x3C, 64, 4);
  b[64] = 'P';
  b[65] = 'E';
  put(&b, 68, 0x14C, 2);
  put(&b, 70, f.sections, 2);
  put(&b, 84, 224, 2);
  put(&b, 88, 0x10B, 2);
  put(&b, 88 + 60, 512, 4);   // SizeOfHeaders
  put(&b, 88 + 92, 16, 4);    // data directories
  put(&b, 88 + 128, f.cert_offset, 4);
  put(&b, 88 + 132, f.cert_size, 4);
  put(&b, 312 + 16, f.raw_size, 4);
  put(&b, 312 + 20, f.raw_ptr, 4);
  return b;
}

struct ElfFields {
  uint64_t ph_offset = 64;
  uint32_t ph_count = 1;
  uint64_t segment_offset = 0, segment_size = 256;
};

// A 64-bit ELF image of one segment ending at 256, the trailer naming
// `payload` bytes after it.
Bytes elf(const ElfFields& f, std::size_t payload) {
  Bytes b(256 + payload);
  const unsigned char ident[] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
  for (std::size_t i = 0; i < sizeof ident; ++i) b[i] = ident[i];
  put(&b, 0x20, f.ph_offset, 8);
  put(&b, 0x28, 256, 4);
  put(&b, 0x2C, payload, 4);
  put(&b, 0x36, 56, 2);
  put(&b, 0x38, f.ph_count, 2);
  put(&b, 64 + 8, f.segment_offset, 8);
  put(&b, 64 + 32, f.segment_size, 8);
  return b;
}

std::string parse(const Bytes& b, zkpack::ExeImage* img) {
  return zkpack::parse_exe_image(b.data(), b.size(), b.size(), img);
}

TEST(StubImage, HeadersAreReadOrRefusedWithoutReadingPastThem) {
  struct Case {
    const char* what;
    Bytes image;
    const char* verdict;  // "" accepted, or a part of the refusal
    uint64_t image_end;
  };
  PeFields sections_past_end;
  sections_past_end.raw_ptr = 0xFFFFFF00;
  PeFields many_sections;
  many_sections.sections = 0xFFFF;
  ElfFields ph_wrapping;
  ph_wrapping.ph_offset = UINT64_MAX - 15;  // plus one header of 56 bytes wraps to 40
  ElfFields ph_past_end;
  ph_past_end.ph_count = 0xFFFF;
  ElfFields segment_wrapping;
  segment_wrapping.segment_offset = UINT64_MAX - 0xFF;  // plus 0x200 wraps to 0x100
  segment_wrapping.segment_size = 0x200;
  const Case cases[] = {
      {"a PE stub with a payload", pe({}, 100), "", 1024},
      {"an ELF stub with a payload", elf({}, 100), "", 256},
      {"PE: a section's data beyond the end", pe(sections_past_end, 100), "sections beyond the end", 0},
      {"PE: a section table past the bytes read", pe(many_sections, 100), "section table cut short", 0},
      {"ELF: program headers at an offset that wraps", elf(ph_wrapping, 100), "without readable program headers", 0},
      {"ELF: program headers past the end", elf(ph_past_end, 100), "without readable program headers", 0},
      {"ELF: a segment whose end wraps", elf(segment_wrapping, 100), "segments reach beyond its end", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zkpack::ExeImage img;
    std::string verdict = parse(c.image, &img);
    if (*c.verdict == '\0') {
      EXPECT_EQ(verdict, "");
      EXPECT_EQ(img.image_end, c.image_end);
      EXPECT_TRUE(img.trailer.present);
    } else {
      EXPECT_NE(verdict.find(c.verdict), std::string::npos) << verdict;
    }
  }
}

TEST(StubImage, LayoutTellsWhereTheSignatureLies) {
  struct Case {
    const char* what;
    PeFields fields;
    bool signature_after_payload;
    uint64_t filler;
    const char* line;  // a part of the last line
  };
  // The payload is 100 bytes at 1024; the file ends at 1124 + 40 + 64.
  const uint32_t end = 1124;
  const Case cases[] = {
      {"no signature", {}, false, 0, "bytes of filler, which the stub ignores"},
      {"a signature after 40 bytes of filler", {1, 512, 512, end + 40, 64}, true, 40,
       "40 bytes of filler, then an Authenticode signature at 1164 (64 bytes)"},
      {"a signature inside the payload", {1, 512, 512, 1030, 64}, false, 0, "lies before the payload's end"},
      {"a signature reaching past the end", {1, 512, 512, end + 40, 65}, false, 0,
       "names bytes 1164 to 1229, past the end of the file"},
      {"a signature whose end wraps in 32 bits", {1, 512, 512, 0xFFFFFFF0, 0x20}, false, 0,
       "past the end of the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = pe(c.fields, 100);
    b.resize(end + 40 + 64);
    zkpack::ExeImage img;
    ASSERT_EQ(parse(b, &img), "");
    zkpack::Layout layout = zkpack::describe_layout(img);
    EXPECT_EQ(layout.payload_end, end);
    EXPECT_EQ(layout.after, 40u + 64u);
    EXPECT_EQ(layout.signature_after_payload, c.signature_after_payload);
    EXPECT_EQ(layout.filler, c.filler);
    ASSERT_FALSE(layout.lines.empty());
    EXPECT_NE(layout.lines.back().find(c.line), std::string::npos) << layout.lines.back();
  }
}

}  // namespace
