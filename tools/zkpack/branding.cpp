/*
 * Turns an icon file, version strings and a manifest level into Windows resources, puts them into
 * a resource tree, and describes in one line what a tree holds of them. Version fields are checked
 * when they are set; apply_branding() then builds the binary forms without checking them again.
 * Version information is nested blocks, written from the innermost out by block() and read back by
 * version_strings(). An icon becomes one resource per image plus a group that lists their ids.
 * Functions that can fail return "" for success or the reason as text.
 */
#include "tools/zkpack/branding.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "tools/zkpack/cli.h"
#include "tools/zkpack/le_fields.h"

namespace zkpack {

namespace {

// Low byte first, as resources are stored; bits above the low 16 are dropped, so 0x0409 becomes 09
// 04.
void append16(std::vector<unsigned char>* v, uint32_t x) {
  v->push_back(static_cast<unsigned char>(x));
  v->push_back(static_cast<unsigned char>(x >> 8));
}
void append32(std::vector<unsigned char>* v, uint32_t x) {
  append16(v, x & 0xFFFF);
  append16(v, x >> 16);
}
// Aligns by the vector's own size. This holds in the finished resource only because each nested
// block is itself placed at a multiple of 4.
void pad4(std::vector<unsigned char>* v) {
  while (v->size() % 4) v->push_back(0);
}

// The names of the version information's strings, and the short options
// for the common ones.
const std::vector<std::string> kVersionKeys = {"Comments",        "CompanyName",      "FileDescription",
                                               "FileVersion",     "InternalName",     "LegalCopyright",
                                               "LegalTrademarks", "OriginalFilename", "PrivateBuild",
                                               "ProductName",     "ProductVersion",   "SpecialBuild"};

// UTF-8 as given on the command line, to the UTF-16 Windows keeps. "" and
// false for text that is not UTF-8.
bool utf16_of(const std::string& s, std::u16string* out) {
  out->clear();
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte's top bits give the number of bytes that follow: 110 one, 1110 two, 11110
    // three. A continuation byte or anything from 0xF8 up gives -1.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    // A sequence cut off by the end of the text is refused here, so that the loop below never
    // reads past it.
    if (extra < 0 || (extra > 0 && i + extra >= s.size())) return false;
    // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for one, two or three more
    // bytes. E2 82 AC thus gives 2, then 0x82, then 0x20AC.
    uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 2) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Refuses a code point written in more bytes than it needs (C0 80 for 0), one past Unicode's
    // end, and the surrogates, which only UTF-16 may use.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
    if (cp >= 0x10000) {
      // Above 0xFFFF two units are needed, each carrying 10 bits of the code point less 0x10000:
      // 0x1F600 leaves 0xF600 and becomes D83D DE00.
      out->push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(cp));
    }
    i += extra + 1;
  }
  return true;
}

// The way back from utf16_of(), for showing strings read from a resource.
std::string utf8_of(const std::u16string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    // The length is tested before the next unit is looked at. When the two units form a pair, the
    // statement below also steps i over the second.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | cp >> 18);
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// Widens char by char without decoding, so it suits ASCII only; the field names it is given from
// kVersionKeys are all that.
std::u16string ascii16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// "1.2.3.4" as the two 32-bit halves of a fixed version; missing parts are 0.
bool parse_version(const std::string& text, uint32_t* ms, uint32_t* ls) {
  uint32_t parts[4] = {0, 0, 0, 0};
  std::size_t n = 0, i = 0;
  while (i < text.size()) {
    // A fifth number, an empty part ("1..2") and a leading dot or sign all end here.
    if (n == 4 || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    uint32_t v = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      v = v * 10 + static_cast<uint32_t>(text[i++] - '0');
      // Tested after every digit, so v stays far below 32 bits however long the number is.
      if (v > 0xFFFF) return false;
    }
    parts[n++] = v;
    // Only a dot may follow a number, and only if more text follows it: "1.2" passes, "1.2." and
    // "1.2b" do not.
    if (i < text.size() && (text[i++] != '.' || i == text.size())) return false;
  }
  // Empty text is no version. The outputs are written only after this, so a failed call leaves
  // them as they were.
  if (n == 0) return false;
  *ms = parts[0] << 16 | parts[1];
  *ls = parts[2] << 16 | parts[3];
  return true;
}

// One block of a version resource: length, value length, type (1 text, 0
// binary), key, the value aligned to 4 bytes, then the children, each
// aligned to 4 bytes. The length covers all of it but no padding after it.
std::vector<unsigned char> block(const std::u16string& key, const std::vector<unsigned char>& value,
                                 uint32_t value_length, bool text,
                                 const std::vector<std::vector<unsigned char>>& children) {
  // Six bytes are held for the three 16-bit header fields, which are filled in at the end, when
  // the length is known. The key "Translation" ends at 6 + 24 = 30, its value starts at 32, and
  // with 4 bytes of value the length is 36.
  std::vector<unsigned char> b(6, 0);
  for (char16_t c : key) append16(&b, c);
  append16(&b, 0);
  pad4(&b);
  b.insert(b.end(), value.begin(), value.end());
  for (const std::vector<unsigned char>& c : children) {
    // Padding goes before each child and not after it, so the last child leaves none at the end of
    // the block.
    pad4(&b);
    b.insert(b.end(), c.begin(), c.end());
  }
  put16(&b[0], static_cast<uint32_t>(b.size()));
  // The unit is the caller's to get right: 16-bit characters with the closing zero for strings,
  // bytes for binary values. "Foo" has a value length of 4 though it takes 8 bytes.
  put16(&b[2], value_length);
  put16(&b[4], text ? 1 : 0);
  return b;
}

// Makes one string block per field, in the order the fields were given, and picks the two numeric
// versions out of the same loop. The enclosing blocks follow from the inside out, since the length
// of each covers its children.
std::vector<unsigned char> version_resource(const Branding& br) {
  uint32_t file_ms = 0, file_ls = 0, product_ms = 0, product_ls = 0;
  bool file_given = false, product_given = false;
  std::vector<std::vector<unsigned char>> strings;
  for (const auto& [key, value] : br.version) {
    std::u16string text;
    utf16_of(value, &text);  // checked when the field was set
    if (key == "FileVersion") file_given = parse_version(value, &file_ms, &file_ls);
    if (key == "ProductVersion") product_given = parse_version(value, &product_ms, &product_ls);
    std::vector<unsigned char> v;
    for (char16_t c : text) append16(&v, c);
    append16(&v, 0);
    strings.push_back(block(ascii16(key), v, static_cast<uint32_t>(text.size() + 1), true, {}));
  }
  // Each fixed version stands in for the other when only one is given.
  if (!file_given) file_ms = product_ms, file_ls = product_ls;
  if (!product_given) product_ms = file_ms, product_ls = file_ls;

  // The fixed part is thirteen 32-bit values, 52 bytes, found by position alone, so their order
  // must not change.
  std::vector<unsigned char> fixed;
  append32(&fixed, 0xFEEF04BD);  // signature
  append32(&fixed, 0x00010000);  // structure version 1.0
  append32(&fixed, file_ms);
  append32(&fixed, file_ls);
  append32(&fixed, product_ms);
  append32(&fixed, product_ls);
  append32(&fixed, 0x3F);        // flags mask: all defined flags
  append32(&fixed, 0);           // flags: a release build
  append32(&fixed, 0x00040004);  // VOS_NT_WINDOWS32
  append32(&fixed, 1);           // VFT_APP
  append32(&fixed, 0);           // subtype
  append32(&fixed, 0);           // date, high and low
  append32(&fixed, 0);

  // U.S. English (0x0409) in Unicode (code page 1200, 0x04B0).
  std::vector<unsigned char> table = block(u"040904B0", {}, 0, true, strings);
  std::vector<unsigned char> string_info = block(u"StringFileInfo", {}, 0, true, {table});
  // Language first, then code page. The pair has to agree with the string table's key above,
  // because programs that read version information form the table's name from it.
  std::vector<unsigned char> translation;
  append16(&translation, kLangEnUs);
  append16(&translation, 1200);
  std::vector<unsigned char> var = block(u"Translation", translation, 4, false, {});
  std::vector<unsigned char> var_info = block(u"VarFileInfo", {}, 0, true, {var});
  return block(u"VS_VERSION_INFO", fixed, static_cast<uint32_t>(fixed.size()), false, {string_info, var_info});
}

// The level goes into the XML just as it is given, so it must be one of the names
// check_manifest_level() accepts.
std::string manifest_text(const std::string& level) {
  // The supported-OS entries are Vista, 7, 8, 8.1 and 10/11: Windows then
  // gives the program its real version and none of its compatibility
  // shims. The execution level keeps Windows from guessing that a program
  // named like an installer needs elevation.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
         "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\r\n"
         "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\r\n"
         "    <security>\r\n"
         "      <requestedPrivileges>\r\n"
         "        <requestedExecutionLevel level=\"" +
         level +
         "\" uiAccess=\"false\"/>\r\n"
         "      </requestedPrivileges>\r\n"
         "    </security>\r\n"
         "  </trustInfo>\r\n"
         "  <compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\">\r\n"
         "    <application>\r\n"
         "      <supportedOS Id=\"{e2011457-1546-43c5-a5fe-008deee3d3f0}\"/>\r\n"
         "      <supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>\r\n"
         "      <supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>\r\n"
         "      <supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>\r\n"
         "      <supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>\r\n"
         "    </application>\r\n"
         "  </compatibility>\r\n"
         "</assembly>\r\n";
}

// The images of an .ico file and their directory entries. "" or why the
// file is not an icon file.
struct IconImage {
  // The first 12 of the 16 bytes of a directory entry in the file. A group icon resource starts
  // its entries with the same 12, so they are copied unchanged; only the file offset after them is
  // left out.
  unsigned char entry[12];  // width, height, colours, reserved, planes, bit count, size
  std::vector<unsigned char> bytes;
};

// Loads the file into memory, then checks and copies image by image. On an error the images before
// the bad one are already in *images, so the caller must not use them.
std::string read_icon_file(const std::string& path, std::vector<IconImage>* images) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::string("cannot open: ") + std::strerror(errno);
  std::vector<unsigned char> b;
  unsigned char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && b.size() < (64u << 20)) b.insert(b.end(), buf, buf + n);
  std::fclose(f);
  const std::string no = "not an icon file (.ico): ";
  // The size is tested first, so that the header fields can be read. Type 1 is an icon; cursor
  // files share the layout with type 2.
  if (b.size() < 6 || get16(&b[0]) != 0 || get16(&b[2]) != 1) return no + "no icon directory at its start";
  uint32_t count = get16(&b[4]);
  if (count == 0) return no + "it holds no image";
  if (6 + 16 * std::size_t{count} > b.size()) return no + "its directory is cut short";
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned char* e = &b[6 + 16 * i];
    uint32_t size = get32(e + 8), at = get32(e + 12);
    // Eight bytes at least, so that the signature comparison below stays inside the image. The sum
    // is made in 64 bits because an offset near 2^32 would wrap round and seem to fit. An image
    // may not start inside the directory either.
    if (size < 8 || uint64_t{at} + size > b.size() || at < 6 + 16 * count)
      return no + "image " + std::to_string(i + 1) + " lies outside the file";
    const unsigned char* img = &b[at];
    bool png = std::memcmp(img, "\x89PNG\r\n\x1a\n", 8) == 0;
    // Bitmaps in an icon have no file header: they begin with the BITMAPINFOHEADER, whose first
    // field is its own size, 40.
    bool dib = size >= 40 && get32(img) == 40;
    if (!png && !dib) return no + "image " + std::to_string(i + 1) + " is neither a bitmap nor a PNG picture";
    IconImage image;
    std::memcpy(image.entry, e, 12);
    image.bytes.assign(img, img + size);
    images->push_back(std::move(image));
  }
  return "";
}

// The icon ids a group icon's data names.
std::vector<uint16_t> group_members(const std::vector<unsigned char>& g) {
  std::vector<uint16_t> ids;
  if (g.size() < 6) return ids;
  uint32_t count = get16(&g[4]);
  // Six bytes of header, then 14 per image with the id in the last two. The count is only an upper
  // limit: 34 bytes hold two entries even if it says three.
  for (uint32_t i = 0; i < count && 6 + 14 * (i + 1) <= g.size(); ++i) ids.push_back(static_cast<uint16_t>(get16(&g[6 + 14 * i + 12])));
  return ids;
}

std::string apply_icon(const std::string& path, ResTree* tree) {
  std::vector<IconImage> images;
  // Done before the tree is touched, so an unusable icon file leaves it unchanged.
  if (std::string e = read_icon_file(path, &images); !e.empty()) return e;
  ResKey lang = ResKey::of(kLangEnUs);
  auto& groups = (*tree)[ResKey::of(kRtGroupIcon)];
  auto& icons = (*tree)[ResKey::of(kRtIcon)];
  auto old = groups.find(ResKey::of(kStubIconId));
  if (old != groups.end()) {
    // The old images go unless another group icon shows them too.
    std::set<uint16_t> kept;
    for (const auto& [name, langs] : groups)
      if (!(name == ResKey::of(kStubIconId)))
        for (const auto& [l, data] : langs)
          for (uint16_t id : group_members(data.bytes)) kept.insert(id);
    // The new icon takes over the first language of the one it replaces; U.S. English serves when
    // there was none.
    if (!old->second.empty()) lang = old->second.begin()->first;
    for (const auto& [l, data] : old->second)
      for (uint16_t id : group_members(data.bytes))
        if (!kept.count(id)) icons.erase(ResKey::of(id));
    // Only now, since the loop above still reads the old group's ids.
    groups.erase(old);
  }
  std::vector<unsigned char> group;
  append16(&group, 0);
  append16(&group, 1);
  append16(&group, static_cast<uint32_t>(images.size()));
  // Ids are given from 1 up, skipping those in use. If the old group had 1, 2 and 3 and another
  // group shows 3 too, three new images get 1, 2 and 4.
  uint16_t next = 1;
  for (IconImage& image : images) {
    while (icons.count(ResKey::of(next))) ++next;
    // The 16-bit counter wraps from 65535 to 0, so 0 means that the ids have run out.
    if (next == 0) return "too many icon images";
    icons[ResKey::of(next)][lang] = ResData{std::move(image.bytes), 0};
    // The 12 copied bytes and the 2 of the id make the 14 that group_members() steps by.
    group.insert(group.end(), image.entry, image.entry + 12);
    append16(&group, next);
    ++next;
  }
  groups[ResKey::of(kStubIconId)][lang] = ResData{group, 0};
  return "";
}

// Replaces every language of resource `type`/`id` with `bytes` in U.S. English.
void put_resource(ResTree* tree, uint16_t type, uint16_t id, std::vector<unsigned char> bytes) {
  auto& langs = (*tree)[ResKey::of(type)][ResKey::of(id)];
  // Otherwise a copy in another language would stay beside the new one, and Windows could choose
  // it by the user's language.
  langs.clear();
  langs[ResKey::of(kLangEnUs)] = ResData{std::move(bytes), 0};
}

// The strings of a version resource, "" keys skipped; for describing it.
void version_strings(const std::vector<unsigned char>& v, std::size_t at, std::size_t end, int depth,
                     std::vector<std::pair<std::string, std::string>>* out) {
  // Goes through the blocks side by side in at .. end and descends into their children. Depth 0 is
  // the root, 1 StringFileInfo and its like, 2 a string table, 3 the strings themselves.
  while (at + 6 <= end && depth < 4) {
    std::size_t len = get16(&v[at]), value_len = get16(&v[at + 2]);
    bool text = get16(&v[at + 4]) == 1;
    // A length below 6 could keep the loop on the same spot, and one past the end would lead the
    // reads out of the parent.
    if (len < 6 || at + len > end) return;
    std::u16string key;
    std::size_t p = at + 6;
    while (p + 2 <= at + len && get16(&v[p]) != 0) key.push_back(static_cast<char16_t>(get16(&v[p]))), p += 2;
    // Past the key's closing zero, then up to a multiple of 4: in a block at 0 the key
    // "FileVersion" ends at 28, its zero at 30, and the value starts at 32.
    p = (p + 2 + 3) & ~std::size_t{3};
    if (depth == 3 && text) {
      std::u16string value;
      for (std::size_t i = 0; i < value_len && p + 2 * i + 2 <= at + len; ++i) {
        char16_t c = static_cast<char16_t>(get16(&v[p + 2 * i]));
        if (c == 0) break;
        value.push_back(c);
      }
      out->push_back({utf8_of(key), utf8_of(value)});
    } else {
      // Text lengths count characters and are doubled; binary ones count bytes. In the root that
      // version_resource() writes, the value starts at 40 and takes 52 bytes, so the children
      // start at 92.
      std::size_t children = (p + (text ? 2 * value_len : value_len) + 3) & ~std::size_t{3};
      if (depth == 0 || (depth == 1 && key == u"StringFileInfo") || depth == 2)
        version_strings(v, children, at + len, depth + 1, out);
    }
    at = (at + len + 3) & ~std::size_t{3};
  }
}

}  // namespace

// Command-line options and the fields they set. set_version_field() cuts two characters off each
// option to get its short name, so every one has to start with "--".
const std::vector<std::pair<std::string, std::string>>& version_options() {
  static const std::vector<std::pair<std::string, std::string>> options = {
      {"--product", "ProductName"},        {"--company", "CompanyName"},
      {"--description", "FileDescription"}, {"--file-version", "FileVersion"},
      {"--product-version", "ProductVersion"}, {"--copyright", "LegalCopyright"},
  };
  return options;
}

// Takes a field by its full name or its short one, both case-sensitive, and stores it under the
// full name. Nothing is added to the branding unless every check passes.
std::string set_version_field(Branding* b, const std::string& key, const std::string& value) {
  std::string name;
  for (const auto& [option, field] : version_options())
    if (key == option.substr(2) || key == field) name = field;
  for (const std::string& k : kVersionKeys)
    if (key == k) name = k;
  if (name.empty()) {
    std::vector<std::string> known = kVersionKeys;
    for (const auto& [option, field] : version_options()) known.push_back(option.substr(2));
    return "unknown version information field " + key + did_you_mean(key, known) +
           " (known: CompanyName, FileDescription, FileVersion, ProductName, ProductVersion, LegalCopyright, ...)";
  }
  // Converted only to check it: the value is stored as UTF-8, and version_resource() converts it
  // again without looking at the result.
  std::u16string text;
  if (!utf16_of(value, &text)) return name + ": the text is not UTF-8";
  uint32_t ms, ls;
  if ((name == "FileVersion" || name == "ProductVersion") && !parse_version(value, &ms, &ls))
    return name + " " + value + ": not a version of up to four numbers below 65536, like 1.2.0.5";
  // Compared by full name, so "file-version" and "FileVersion" count as the same field.
  for (const auto& [k, v] : b->version)
    if (k == name) return name + " given twice";
  b->version.push_back({name, value});
  return "";
}

std::string set_version_pair(Branding* b, const std::string& pair) {
  // Splits at the first '=', so the value may contain more of them: "Comments=a=b" sets Comments
  // to "a=b". An empty key or value is refused.
  std::size_t eq = pair.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == pair.size())
    return "--version-info takes KEY=VALUE, like ProductName=Foo, not " + pair;
  return set_version_field(b, pair.substr(0, eq), pair.substr(eq + 1));
}

std::string check_manifest_level(const std::string& level) {
  static const std::vector<std::string> levels = {"asInvoker", "highestAvailable", "requireAdministrator"};
  for (const std::string& l : levels)
    if (level == l) return "";
  return "--manifest takes asInvoker, highestAvailable or requireAdministrator, not " + level +
         did_you_mean(level, levels);
}

// An empty part of the branding leaves the tree's resources of that kind alone. The icon goes
// first, being the only step that can fail, so an error comes before the version or manifest is
// replaced.
std::string apply_branding(const Branding& b, ResTree* tree) {
  if (!b.icon.empty()) {
    if (std::string e = apply_icon(b.icon, tree); !e.empty()) return e;
  }
  if (!b.version.empty()) put_resource(tree, kRtVersion, 1, version_resource(b));
  if (!b.manifest.empty()) {
    std::string text = manifest_text(b.manifest);
    // Windows looks for a program's own manifest under id 1.
    put_resource(tree, kRtManifest, 1, std::vector<unsigned char>(text.begin(), text.end()));
  }
  return "";
}

std::string describe_branding(const ResTree& tree) {
  std::vector<std::string> parts;
  // Looks a type up without creating it; null when the tree has none.
  auto type = [&](uint16_t t) -> const std::map<ResKey, std::map<ResKey, ResData>>* {
    auto it = tree.find(ResKey::of(t));
    return it == tree.end() ? nullptr : &it->second;
  };
  if (auto* groups = type(kRtGroupIcon)) {
    auto it = groups->find(ResKey::of(kStubIconId));
    if (it != groups->end() && !it->second.empty()) {
      // Counted in the first language only, as the version and manifest below are also read from
      // their first entry and language.
      std::size_t n = group_members(it->second.begin()->second.bytes).size();
      parts.push_back("icon " + std::to_string(kStubIconId) + " (" + std::to_string(n) + " image" + (n == 1 ? "" : "s") + ")");
    }
  }
  if (auto* versions = type(kRtVersion)) {
    std::string what = "version information";
    if (!versions->empty() && !versions->begin()->second.empty()) {
      const std::vector<unsigned char>& v = versions->begin()->second.begin()->second.bytes;
      std::vector<std::pair<std::string, std::string>> strings;
      version_strings(v, 0, v.size(), 0, &strings);
      std::string shown;
      for (const auto& [k, val] : strings)
        if (k == "ProductName" || k == "FileVersion" || k == "CompanyName")
          shown += (shown.empty() ? "" : ", ") + k + " \"" + val + "\"";
      if (!shown.empty()) what += " (" + shown + ")";
    }
    parts.push_back(what);
  }
  if (auto* manifests = type(kRtManifest)) {
    std::string level = "no execution level";
    if (!manifests->empty() && !manifests->begin()->second.empty()) {
      const std::vector<unsigned char>& m = manifests->begin()->second.begin()->second.bytes;
      std::string text(m.begin(), m.end());
      std::size_t at = text.find("level=\"");
      // Skips the 7 characters of level=" and takes the text up to the next quote, or all the rest
      // if there is none.
      if (at != std::string::npos) level = text.substr(at + 7, text.find('"', at + 7) - at - 7);
    }
    parts.push_back("manifest (" + level + ")");
  } else {
    parts.push_back("no manifest");
  }
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

}  // namespace zkpack
