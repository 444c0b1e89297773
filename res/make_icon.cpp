// Writes a 32 x 32, 16-colour Windows icon file from a text picture:
//   make_icon picture.txt out.ico
// The picture has 32 lines of 32 characters, one per pixel: 0-9 and A-F are
// the standard 16-colour palette, '.' is transparent; lines that start with
// '#' are comments. The output depends on the picture alone, so the icon in
// the repository can be checked against its picture.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 32;

// The standard VGA palette, as B, G, R.
const uint8_t kPalette[16][3] = {
    {0, 0, 0},       {0, 0, 128},   {0, 128, 0},   {0, 128, 128},   {128, 0, 0},     {128, 0, 128},
    {128, 128, 0},   {192, 192, 192}, {128, 128, 128}, {0, 0, 255},   {0, 255, 0},     {0, 255, 255},
    {255, 0, 0},     {255, 0, 255}, {255, 255, 0}, {255, 255, 255}};

void put16(std::vector<uint8_t>& out, unsigned v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

int pixel_index(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // transparent
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_icon picture.txt out.ico\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line.size() != kSize || line.find_first_not_of("0123456789ABCDEF.") != std::string::npos) {
      std::fprintf(stderr, "make_icon: bad picture line: %s\n", line.c_str());
      return 1;
    }
    rows.push_back(line);
  }
  if (rows.size() != kSize) {
    std::fprintf(stderr, "make_icon: the picture needs %d lines, not %zu\n", kSize, rows.size());
    return 1;
  }

  // The image: a BITMAPINFOHEADER of twice the height (colour bits, then
  // the transparency mask), the palette, 4-bit colour rows and 1-bit mask
  // rows, both bottom row first; each row is a whole number of 32-bit words
  // (16 and 4 bytes here).
  const uint32_t xor_bytes = kSize * kSize / 2;
  const uint32_t and_bytes = kSize * 4;
  std::vector<uint8_t> image;
  put32(image, 40);
  put32(image, kSize);
  put32(image, kSize * 2);
  put16(image, 1);  // planes
  put16(image, 4);  // bits per pixel
  put32(image, 0);  // BI_RGB
  put32(image, xor_bytes + and_bytes);
  put32(image, 0);
  put32(image, 0);
  put32(image, 16);
  put32(image, 0);
  for (const auto& c : kPalette) {
    image.insert(image.end(), c, c + 3);
    image.push_back(0);
  }
  for (int y = kSize - 1; y >= 0; --y) {
    for (int x = 0; x < kSize; x += 2) {
      int hi = pixel_index(rows[y][x]);
      int lo = pixel_index(rows[y][x + 1]);
      // Transparent pixels are black in the colour bits, set in the mask.
      image.push_back(static_cast<uint8_t>(((hi < 0 ? 0 : hi) << 4) | (lo < 0 ? 0 : lo)));
    }
  }
  for (int y = kSize - 1; y >= 0; --y) {
    for (int x = 0; x < kSize; x += 8) {
      uint8_t bits = 0;
      for (int b = 0; b < 8; ++b) {
        if (pixel_index(rows[y][x + b]) < 0) bits |= static_cast<uint8_t>(0x80 >> b);
      }
      image.push_back(bits);
    }
  }

  // ICONDIR and its one ICONDIRENTRY, then the image.
  std::vector<uint8_t> file;
  put16(file, 0);
  put16(file, 1);  // an icon
  put16(file, 1);  // one image
  file.push_back(kSize);
  file.push_back(kSize);
  file.push_back(16);  // colours
  file.push_back(0);
  put16(file, 1);  // planes
  put16(file, 4);  // bits per pixel
  put32(file, static_cast<uint32_t>(image.size()));
  put32(file, 6 + 16);
  file.insert(file.end(), image.begin(), image.end());

  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
    std::fprintf(stderr, "make_icon: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
