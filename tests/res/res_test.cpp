// The resources as windres compiles them into the stub: dialog template 102
// field by field, the POSIX copy of it, and icon 128.
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix/resources.h"

namespace {

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A reader over little-endian resource data.
struct Reader {
  const std::string& d;
  std::size_t at;
  uint16_t u16() {
    uint16_t v = static_cast<uint8_t>(d.at(at)) | static_cast<uint8_t>(d.at(at + 1)) << 8;
    at += 2;
    return v;
  }
  uint32_t u32() {
    uint32_t lo = u16();
    return lo | static_cast<uint32_t>(u16()) << 16;
  }
  uint8_t u8() { return static_cast<uint8_t>(d.at(at++)); }
  void align4() { at = (at + 3) & ~std::size_t(3); }
  // A name or ordinal: "#128" for an ordinal, else the text (ASCII only here).
  std::string sz_or_ord() {
    uint16_t first = u16();
    if (first == 0xFFFF) return "#" + std::to_string(u16());
    std::string s;
    for (uint16_t c = first; c != 0; c = u16()) s += static_cast<char>(c);
    return s;
  }
};

struct Resource {
  std::string type, name;
  uint16_t language;
  std::string data;
};

std::vector<Resource> parse_res(const std::string& file) {
  std::vector<Resource> out;
  Reader r{file, 0};
  while (r.at + 8 <= file.size()) {
    std::size_t start = r.at;
    uint32_t data_size = r.u32();
    uint32_t header_size = r.u32();
    Resource res;
    res.type = r.sz_or_ord();
    res.name = r.sz_or_ord();
    r.align4();
    r.u32();  // data version
    r.u16();  // memory flags
    res.language = r.u16();
    r.at = start + header_size;
    res.data = file.substr(r.at, data_size);
    r.at += data_size;
    r.align4();
    if (data_size > 0) out.push_back(res);
  }
  return out;
}

const Resource* find(const std::vector<Resource>& all, const std::string& type,
                     const std::string& name) {
  for (const Resource& r : all) {
    if (r.type == type && r.name == name) return &r;
  }
  return nullptr;
}

// A control's class as the dialog manager looks it up: by ordinal for the
// predefined ones, otherwise by name without regard to case (windres writes
// the names in capitals).
std::string class_name(const std::string& c) {
  if (c == "#128") return "button";
  if (c == "#130") return "static";
  std::string lower = c;
  for (char& ch : lower) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
  return lower;
}

TEST(Resources, DialogTemplate102) {
  std::vector<Resource> all = parse_res(read_file(ZK_RES_FILE));
  const Resource* dlg = find(all, "#5", "#102");
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->language, 0x0409);  // U.S. English

  Reader r{dlg->data, 0};
  EXPECT_EQ(r.u16(), 1);       // DIALOGEX version
  EXPECT_EQ(r.u16(), 0xFFFF);  // its signature
  EXPECT_EQ(r.u32(), 0u);      // help id
  EXPECT_EQ(r.u32(), 0x00040000u);
  EXPECT_EQ(r.u32(), 0x90C000C0u);
  uint16_t items = r.u16();
  EXPECT_EQ(items, 4);
  int16_t box[4];
  for (int16_t& v : box) v = static_cast<int16_t>(r.u16());
  EXPECT_EQ(std::vector<int16_t>(box, box + 4), (std::vector<int16_t>{0, 0, 248, 55}));
  EXPECT_EQ(r.sz_or_ord(), "");  // no menu
  EXPECT_EQ(r.sz_or_ord(), "");  // the standard dialog class
  EXPECT_EQ(r.sz_or_ord(), "Unpacking ....");
  EXPECT_EQ(r.u16(), 8);  // points
  EXPECT_EQ(r.u16(), 0);  // weight
  EXPECT_EQ(r.u8(), 0);   // not italic
  EXPECT_EQ(r.u8(), 1);   // DEFAULT_CHARSET
  EXPECT_EQ(r.sz_or_ord(), "MS Sans Serif");

  struct Item {
    uint32_t id;
    std::string cls, text;
    int16_t x, y, cx, cy;
    uint32_t style;
  } want[] = {
      {2, "button", "Cancel", 191, 34, 50, 14, 0x50010000},
      {1003, "static", "Extracting files for installation.......", 40, 7, 200, 8, 0x50020000},
      {1001, "msctls_progress32", "Progress1", 41, 17, 200, 11, 0x50800000},
      {1002, "static", "#128", 12, 8, 20, 20, 0x50000003},
  };
  const zk::DialogTemplate* posix = zk::find_dialog_template(102);
  ASSERT_NE(posix, nullptr);
  ASSERT_EQ(posix->item_count, 4);
  EXPECT_EQ(posix->style, 0x90C000C0u);
  EXPECT_EQ(posix->ex_style, 0x00040000u);
  EXPECT_STREQ(posix->caption, "Unpacking ....");
  EXPECT_EQ(posix->cx, 248);
  EXPECT_EQ(posix->cy, 55);

  for (int i = 0; i < items && i < 4; ++i) {
    SCOPED_TRACE(i);
    r.align4();
    EXPECT_EQ(r.u32(), 0u);  // help id
    EXPECT_EQ(r.u32(), 0u);  // extended style
    EXPECT_EQ(r.u32(), want[i].style);
    int16_t x = static_cast<int16_t>(r.u16()), y = static_cast<int16_t>(r.u16());
    int16_t cx = static_cast<int16_t>(r.u16()), cy = static_cast<int16_t>(r.u16());
    EXPECT_EQ(std::vector<int16_t>({x, y, cx, cy}),
              std::vector<int16_t>({want[i].x, want[i].y, want[i].cx, want[i].cy}));
    EXPECT_EQ(r.u32(), want[i].id);
    EXPECT_EQ(class_name(r.sz_or_ord()), want[i].cls);
    EXPECT_EQ(r.sz_or_ord(), want[i].text);
    EXPECT_EQ(r.u16(), 0);  // no creation data

    // The POSIX dialog manager's copy of the same item.
    const zk::DialogItemTemplate& p = posix->items[i];
    EXPECT_EQ(static_cast<uint32_t>(p.id), want[i].id);
    EXPECT_EQ(p.window_class, want[i].cls);
    EXPECT_EQ(p.text ? std::string(p.text) : "#" + std::to_string(p.resource), want[i].text);
    EXPECT_EQ(std::vector<int16_t>({p.x, p.y, p.cx, p.cy}),
              std::vector<int16_t>({want[i].x, want[i].y, want[i].cx, want[i].cy}));
    EXPECT_EQ(p.style, want[i].style);
  }
}

TEST(Resources, Icon128IsOne32x32ImageIn16Colours) {
  std::vector<Resource> all = parse_res(read_file(ZK_RES_FILE));
  const Resource* group = find(all, "#14", "#128");
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->language, 0x0409);
  Reader g{group->data, 0};
  EXPECT_EQ(g.u16(), 0);
  EXPECT_EQ(g.u16(), 1);  // icons
  ASSERT_EQ(g.u16(), 1);  // one image
  EXPECT_EQ(g.u8(), 32);
  EXPECT_EQ(g.u8(), 32);
  EXPECT_EQ(g.u8(), 16);
  g.u8();
  EXPECT_EQ(g.u16(), 1);  // planes
  EXPECT_EQ(g.u16(), 4);  // bits per pixel
  uint32_t bytes = g.u32();
  uint16_t image_id = g.u16();
  const Resource* image = find(all, "#3", "#" + std::to_string(image_id));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->data.size(), bytes);
  Reader b{image->data, 0};
  EXPECT_EQ(b.u32(), 40u);  // BITMAPINFOHEADER
  EXPECT_EQ(b.u32(), 32u);
  EXPECT_EQ(b.u32(), 64u);  // colour and mask
  EXPECT_TRUE(zk::has_icon_resource(128));
}

}  // namespace
