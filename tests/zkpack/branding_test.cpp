// zkpack pack's branding: the icon, version information and manifest it
// writes into the Windows stub's resources, judged by wrestool and icotool
// (icoutils), osslsigncode and the archivers; and what it refuses.
#include <functional>

#include "tests/zkpack/test_util.h"

namespace zktest {
namespace {

// An installer program and a root folder of two files.
std::string parts(const TempDir& t) {
  // Each path goes through q, so the returned options can be pasted into a command line; the
  // caller adds -o and the rest. The files are written as a side effect, so a test calls this
  // before its first pack and keeps the string for later ones.
  write_file(t / "parts/inst.exe", "MZ pretend installer");
  write_file(t / "parts/root/readme.txt", "read me\n");
  write_file(t / "parts/root/data/values.bin", random_bytes(5000, 7));
  return "--installer " + q(t / "parts/inst.exe") + " --root " + q(t / "parts/root");
}

// An .ico of several images, made by ImageMagick.
std::string make_icon(const TempDir& t, const std::string& name, const std::string& sizes,
                      const std::string& colours = "red-blue") {
  std::string ico = t / name;
  // ImageMagick puts one image into the .ico for each size named: "256,48,32,16" gives four, and
  // the tests below count on that number. The check is an EXPECT because gtest's ASSERT macros
  // return without a value and cannot stand in a function that returns a string.
  Result r = run("convert -size 256x256 gradient:" + colours + " -define icon:auto-resize=" + sizes + " " + q(ico));
  EXPECT_EQ(r.status, 0) << r.out;
  return ico;
}

// wrestool's listing of one resource type (3 icon images, 14 group icons,
// 16 version, 24 manifest): one line per resource.
std::vector<std::string> listed(const std::string& exe, int type) {
  // The exit status is left unchecked: callers judge by the number of lines, and a type that is
  // absent must give an empty list.
  Result r = run("wrestool -l --type=" + std::to_string(type) + " " + q(exe));
  std::vector<std::string> lines;
  // Splits at newlines. A last line without its newline ends at the end of the text, and blank
  // lines are dropped, so the size of the result is the number of resources listed.
  std::size_t at = 0;
  while (at < r.out.size()) {
    std::size_t nl = r.out.find('\n', at);
    if (nl == std::string::npos) nl = r.out.size();
    if (nl > at) lines.push_back(r.out.substr(at, nl - at));
    at = nl + 1;
  }
  return lines;
}

// Returns the bytes wrestool extracts for the options in `what`. They go through a file by
// redirection, since they are binary. Each call overwrites extracted.bin, which is why the content
// is returned and not the path.
std::string extracted(const TempDir& t, const std::string& exe, const std::string& what) {
  std::string out = t / "extracted.bin";
  Result r = run("wrestool -x " + what + " " + q(exe) + " >" + q(out));
  EXPECT_EQ(r.status, 0) << r.out;
  return read_file(out);
}

// Widens ASCII to UTF-16 little-endian by a zero byte after each character: "AB" becomes 41 00 42
// 00. No terminator is added, so the result can be searched for inside a longer text. Characters
// beyond ASCII would come out wrong; the test spells those bytes itself.
std::string utf16(const std::string& ascii) {
  std::string s;
  for (char c : ascii) s += c, s += '\0';
  return s;
}

// The images of an .ico file, as its directory gives them.
std::vector<std::string> ico_images(const std::string& ico) {
  // Reads 32 bits, least significant byte first. The bytes pass through unsigned char so that
  // values from 0x80 up are not sign-extended, and the top one is made 32 bits unsigned before its
  // shift, which could otherwise reach the sign bit of an int.
  auto u32 = [&](std::size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(ico[at]) | static_cast<unsigned char>(ico[at + 1]) << 8 |
                                 static_cast<unsigned char>(ico[at + 2]) << 16 |
                                 static_cast<uint32_t>(static_cast<unsigned char>(ico[at + 3])) << 24);
  };
  std::vector<std::string> images;
  // The header is 6 bytes with the image count at offset 4, and directory entries of 16 bytes
  // follow. An entry has its image's size at 8 and its file offset at 12: for the second image (i
  // = 1) these are read at 30 and 34. The file is taken to be well formed; nothing here checks the
  // offsets.
  std::size_t count = static_cast<unsigned char>(ico[4]) | static_cast<unsigned char>(ico[5]) << 8;
  for (std::size_t i = 0; i < count; ++i) images.push_back(ico.substr(u32(6 + 16 * i + 12), u32(6 + 16 * i + 8)));
  return images;
}

// Packs once with all kinds of branding, then reads each resource back with outside tools, so that
// an error shared by zkpack's writer and its own info command would still show. The product
// version has two numbers and the comment has letters beyond ASCII, to exercise the padding with
// zeros and the conversion of text.
TEST(Branding, IconVersionAndManifestAsWrestoolSeesThem) {
  TempDir t;
  std::string ico = make_icon(t, "app.ico", "256,48,32,16");
  std::string setup = t / "setup.exe";
  Result r = run(zkpack() + " pack -o " + q(setup) + " " + parts(t) + " --icon " + q(ico) +
                 " --product 'Demo Product' --company 'Demo Co' --description 'Demo setup' --file-version 1.2.3.4"
                 " --product-version 1.2 --copyright 'Copyright 2026 Demo' --version-info OriginalFilename=setup.exe"
                 " --version-info Comments=Grüße --manifest requireAdministrator");
  ASSERT_EQ(r.status, 0) << r.out;

  // Every image of the .ico, and one group icon 128 that names them.
  EXPECT_EQ(listed(setup, 3).size(), 4u) << run("wrestool -l " + q(setup)).out;
  // One group must name all the images; its size is asserted before groups[0] is used.
  std::vector<std::string> groups = listed(setup, 14);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_NE(groups[0].find("--name=128 --language=1033"), std::string::npos) << groups[0];
  // Without --raw, wrestool joins the group and the images it names into an .ico file again, so a
  // group that names the wrong images shows up in the comparisons below.
  std::string icon = extracted(t, setup, "--type=14 --name=128");
  write_file(t / "back.ico", icon);
  EXPECT_EQ(run("icotool -l " + q(t / "back.ico")).out, run("icotool -l " + q(ico)).out);
  // icotool's listing compares what the directories say of the images; this compares the image
  // data itself, in directory order.
  std::vector<std::string> given = ico_images(read_file(ico)), back = ico_images(icon);
  EXPECT_EQ(back, given) << "the images come back byte for byte";

  std::vector<std::string> versions = listed(setup, 16);
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_NE(versions[0].find("--name=1 --language=1033"), std::string::npos) << versions[0];
  // Taken raw, because the checks below look for exact bytes: UTF-16 strings and little-endian
  // fields.
  std::string version = extracted(t, setup, "--raw --type=16");
  for (const char* text : {"VS_VERSION_INFO", "040904B0", "ProductName", "Demo Product", "CompanyName", "Demo Co",
                           "FileDescription", "Demo setup", "FileVersion", "1.2.3.4", "ProductVersion",
                           "LegalCopyright", "Copyright 2026 Demo", "OriginalFilename", "setup.exe", "Translation"})
    EXPECT_NE(version.find(utf16(text)), std::string::npos) << text;
  // The length is given because the text holds zero bytes, at which a plain literal would end. The
  // ten bytes are the five UTF-16 units of the Comments value.
  EXPECT_NE(version.find(std::string("G\0r\0\xFC\0\xDF\0e\0", 10)), std::string::npos) << "UTF-8 becomes UTF-16";
  // The fixed part: signature, then file version 1.2.3.4 and product 1.2.0.0.
  EXPECT_NE(version.find(std::string("\xBD\x04\xEF\xFE\0\0\1\0" "\2\0\1\0\4\0\3\0" "\2\0\1\0\0\0\0\0", 24)),
            std::string::npos);

  ASSERT_EQ(listed(setup, 24).size(), 1u);
  std::string manifest = extracted(t, setup, "--raw --type=24 --name=1");
  EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>"),
            std::string::npos) << manifest;
  EXPECT_NE(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos) << "Windows 10 is listed";

  // The dialog template is kept, the payload still reads, and info tells.
  EXPECT_EQ(listed(setup, 5).size(), 1u);
  EXPECT_EQ(run(zkpack() + " test --inner " + q(setup)).status, 0);
  EXPECT_EQ(run("7zz t " + q(setup)).status, 0);
  Result info = run(zkpack() + " info --brief " + q(setup));
  EXPECT_NE(info.out.find("branding: icon 128 (4 images), version information (ProductName \"Demo Product\", "
                          "CompanyName \"Demo Co\", FileVersion \"1.2.3.4\"), manifest (requireAdministrator)"),
            std::string::npos)
      << info.out;
}

// The image is laid out anew around the larger resources: objdump reads
// it, its sections follow each other, the signature added afterwards
// verifies, and packing again with --replace replaces the old branding
// (no old image is left behind).
TEST(Branding, ImageStaysSoundAndSigningAfterPackingVerifies) {
  TempDir t;
  std::string setup = t / "setup.exe";
  std::string p = parts(t);
  ASSERT_EQ(run(zkpack() + " pack -o " + q(setup) + " " + p + " --icon " + q(make_icon(t, "a.ico", "256,48,32,16")) +
                " --product Demo --manifest asInvoker")
                .status,
            0);
  Result dump = run("i686-w64-mingw32-objdump -h -p " + q(setup));
  ASSERT_EQ(dump.status, 0) << dump.out;
  EXPECT_NE(dump.out.find("Resource Directory [.rsrc]"), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("Base Relocation Directory [.reloc]"), std::string::npos) << dump.out;

  // The base relocations moved behind the larger resources, unchanged: the
  // same blocks and fixups as the stub's own.
  auto relocations = [](const std::string& exe) {
    // Cuts the relocation listing out of objdump's output, from its heading to the resource
    // listing if one follows, else to the end. The rest of the output differs between the stub and
    // the packed file and must stay out of the comparison.
    std::string dump = run("i686-w64-mingw32-objdump -p " + q(exe)).out;
    std::size_t at = dump.find("PE File Base Relocations");
    if (at == std::string::npos) return std::string();
    std::size_t end = dump.find("The .rsrc Resource Directory", at);
    return dump.substr(at, end == std::string::npos ? std::string::npos : end - at);
  };
  std::string stub_relocations = relocations(win32_bin("zkstub.exe"));
  // Without the heading the lambda gives an empty string, and two empty strings would compare
  // equal; this makes sure there are fixups to compare.
  ASSERT_NE(stub_relocations.find("Number of fixups"), std::string::npos);
  EXPECT_EQ(relocations(setup), stub_relocations);

  std::string cert, key;
  make_signing_cert(t.path(), &cert, &key);
  std::string signed_exe = t / "signed.exe";
  // Signing writes a new file, so setup.exe stays unsigned and can serve as the stub of the second
  // pack below.
  Result s = run("osslsigncode sign -certs " + q(cert) + " -key " + q(key) + " -n Demo -in " + q(setup) + " -out " +
                 q(signed_exe));
  ASSERT_EQ(s.status, 0) << s.out;
  Result v = run("osslsigncode verify -CAfile " + q(cert) + " -in " + q(signed_exe));
  EXPECT_EQ(v.status, 0) << v.out;
  EXPECT_NE(v.out.find("Signature verification: ok"), std::string::npos) << v.out;
  EXPECT_EQ(v.out.find("invalid PE checksum"), std::string::npos) << v.out;
  EXPECT_EQ(listed(signed_exe, 3).size(), 4u);

  std::string again = t / "again.exe";
  // The stub here is an installer already branded and packed. The new icon has two sizes and other
  // colours, so an image left from the first four would show in the count, and a wrong one in the
  // bytes.
  ASSERT_EQ(run(zkpack() + " pack -o " + q(again) + " --replace --stub " + q(setup) + " " + p + " --icon " +
                q(make_icon(t, "b.ico", "32,16", "green-yellow")))
                .status,
            0);
  EXPECT_EQ(listed(again, 3).size(), 2u) << run("wrestool -l " + q(again)).out;
  EXPECT_EQ(ico_images(extracted(t, again, "--type=14 --name=128")), ico_images(read_file(t / "b.ico")));
  EXPECT_EQ(listed(again, 24).size(), 1u) << "the manifest of the first pack stays";
  EXPECT_EQ(run(zkpack() + " test --inner " + q(again)).status, 0);
}

// What follows a stub's image (an overlay) follows the rewritten image, and
// the payload comes after it.
TEST(Branding, TheStubsOverlayStaysAfterItsImage) {
  TempDir t;
  std::string overlay = "an overlay of the stub's own, " + random_bytes(3000, 9);
  write_file(t / "stub.exe", read_file(win32_bin("zkstub.exe")) + overlay);
  std::string setup = t / "setup.exe";
  ASSERT_EQ(run(zkpack() + " pack -o " + q(setup) + " --stub " + q(t / "stub.exe") + " " + parts(t) +
                " --icon " + q(make_icon(t, "a.ico", "48,32,16")))
                .status,
            0);
  std::string bytes = read_file(setup);
  // The payload's file offset is read from three bytes at 0x20, lowest first: 00 34 01 would be
  // 0x013400, or 78848.
  uint32_t payload_at = static_cast<unsigned char>(bytes[0x20]) | static_cast<unsigned char>(bytes[0x21]) << 8 |
                        static_cast<unsigned char>(bytes[0x22]) << 16;
  // Keeps the unsigned subtraction below from wrapping around.
  ASSERT_GT(payload_at, overlay.size());
  EXPECT_EQ(bytes.substr(payload_at - overlay.size(), overlay.size()), overlay);
  EXPECT_EQ(bytes.substr(payload_at, 2), "\x60\xEA") << "the payload's first header";
  EXPECT_EQ(run(zkpack() + " test --inner " + q(setup)).status, 0);
  EXPECT_EQ(listed(setup, 3).size(), 3u);
}

// Reads from the highest byte down, shifting each into place: 78 56 34 12 gives 0x12345678. The
// caller must make sure that four bytes lie at `at`.
uint32_t le32(const std::string& s, std::size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}
// The inverse of le32. It overwrites in place and never changes the length, so offsets worked out
// beforehand stay valid.
void put_le32(std::string* s, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>(v >> (8 * i));
}

// A stub whose resource tree is damaged in ways no linker makes: each is
// refused with what is wrong, and nothing is written.
TEST(Branding, DamagedResourceTreesAreRefused) {
  TempDir t;
  std::string p = parts(t);
  std::string stub = read_file(win32_bin("zkstub.exe"));
  // The resource section's file offset: data directory 2 names its RVA,
  // the section table where that RVA lies in the file.
  uint32_t pe = le32(stub, 0x3C), opt = pe + 24;
  uint32_t sections = static_cast<unsigned char>(stub[pe + 6]);
  // The section table follows the optional header, whose size is the 16-bit field at pe + 20; the
  // mask drops the field after it.
  uint32_t table = opt + (le32(stub, pe + 20) & 0xFFFF);
  // In a 32-bit image the data directories start 96 bytes into the optional header and take 8
  // bytes each, so number 2 is at opt + 112.
  uint32_t rva = le32(stub, opt + 96 + 8 * 2), at = 0;
  for (uint32_t i = 0; i < sections; ++i)
    if (le32(stub, table + 40 * i + 12) == rva) at = le32(stub, table + 40 * i + 20);
  // `at` stays 0 if no section starts at that RVA, and the damage below would then land in the
  // file's first header.
  ASSERT_NE(at, 0u);
  // The root's first entry leads to the first type directory, whose first
  // entry leads to a name directory, whose first entry is a leaf.
  uint32_t type_dir = le32(stub, at + 16 + 4) & 0x7FFFFFFF;
  // A directory has a 16-byte header and then 8-byte entries, with the offset in an entry's second
  // half. Offsets count from the start of the section, and the top bit, masked off here, marks a
  // subdirectory. A leaf has that bit clear, so the next line needs no mask.
  uint32_t name_dir = le32(stub, at + type_dir + 16 + 4) & 0x7FFFFFFF;
  uint32_t leaf = le32(stub, at + name_dir + 16 + 4);
  // Each damage changes one field of a copy of the stub. The first sets the root's count of
  // entries by ID to 0x7FFF, which would need 262136 bytes of entries; the third drops the
  // subdirectory bit, so the first level claims to be a leaf.
  struct Case {
    const char* name;
    std::function<void(std::string*)> damage;
    const char* message;
  } cases[] = {
      {"entries beyond the section", [&](std::string* s) { (*s)[at + 14] = '\xFF', (*s)[at + 15] = '\x7F'; },
       "a resource directory cut short"},
      {"a directory beyond the section", [&](std::string* s) { put_le32(s, at + 16 + 4, 0x80000000u | 0x7FFFFF00u); },
       "a resource directory beyond the resource section"},
      {"a leaf where a directory belongs", [&](std::string* s) { put_le32(s, at + 16 + 4, type_dir); },
       "a resource tree that is not three levels deep"},
      {"data outside the image", [&](std::string* s) { put_le32(s, at + leaf, 0x7FFF0000u); },
       "a resource's data outside the image"},
      {"no resource directory", [&](std::string* s) { put_le32(s, opt + 96 + 8 * 2, 0); }, "has no resource section"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so that damages do not add up and each message belongs to one
    // cause.
    std::string damaged = stub;
    c.damage(&damaged);
    write_file(t / "stub.exe", damaged);
    std::string out = t / "s.exe";
    // --manifest is what makes the pack rewrite the resources; the value itself does not matter
    // here.
    Result r = run(zkpack() + " pack -o " + q(out) + " --stub " + q(t / "stub.exe") + " " + p + " --manifest asInvoker");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(std::string("stub.exe: its resources cannot be rewritten: ") + c.message), std::string::npos)
        << r.out;
    EXPECT_FALSE(fs::exists(out));
  }
}

// Without branding options the stub's resources are its own: icon 128 with
// its one image, the dialog, no version information, no manifest.
TEST(Branding, NoneWithoutTheOptions) {
  TempDir t;
  std::string setup = t / "setup.exe";
  ASSERT_EQ(run(zkpack() + " pack -o " + q(setup) + " " + parts(t)).status, 0);
  EXPECT_EQ(listed(setup, 3).size(), 1u);
  EXPECT_EQ(listed(setup, 14).size(), 1u);
  EXPECT_TRUE(listed(setup, 16).empty());
  EXPECT_TRUE(listed(setup, 24).empty());
  Result info = run(zkpack() + " info --brief " + q(setup));
  EXPECT_NE(info.out.find("branding: icon 128 (1 image), no manifest"), std::string::npos) << info.out;
}

// Exit status 1 is for files that cannot be used, 2 for a command line that is wrong in itself.
// The cases share one output path that must never come into being.
TEST(Branding, Refusals) {
  TempDir t;
  std::string p = parts(t);
  write_file(t / "notes.ico", "these are notes, not an icon");
  std::string good = make_icon(t, "good.ico", "32,16");
  std::string ico = read_file(good);
  // The missing 100 bytes are the end of the last image, while the directory still promises its
  // full size.
  write_file(t / "cut.ico", ico.substr(0, ico.size() - 100));
  std::string zero = ico;
  // Clears just the image count in the header; the rest of the file stays as it was.
  zero[4] = zero[5] = '\0';
  write_file(t / "empty.ico", zero);
  std::string out = t / "s.exe";
  std::string pack = zkpack() + " pack -o " + q(out) + " " + p + " ";
  // Of the values below, 70000 is refused because a version number has 16 bits, at most 65535, and
  // the printf makes the bytes FF FE, which occur in no UTF-8 text.
  struct Case {
    std::string args;
    int status;
    std::string message;
  } cases[] = {
      {"--icon " + q(t / "notes.ico"), 1, "notes.ico: not an icon file (.ico): no icon directory at its start"},
      {"--icon " + q(t / "cut.ico"), 1, "cut.ico: not an icon file (.ico): image 2 lies outside the file"},
      {"--icon " + q(t / "empty.ico"), 1, "empty.ico: not an icon file (.ico): it holds no image"},
      {"--icon " + q(t / "gone.ico"), 1, "gone.ico: no such file"},
      {"--icon /dev/null", 1, "/dev/null: not a regular file"},
      {"--icon " + q(good) + " --stub " + q(win32_bin("sample_cleanup.exe")), 1,
       "its resources cannot be rewritten: has no resource section"},
      {"--manifest requireAdmin", 2, "not requireAdmin; did you mean requireAdministrator?"},
      {"--manifest asinvoker", 2, "did you mean asInvoker?"},
      {"--manifest asInvoker --manifest asInvoker", 2, "--manifest given twice"},
      {"--file-version 1.2.beta", 2, "FileVersion 1.2.beta: not a version of up to four numbers"},
      {"--product-version 1.2.3.4.5", 2, "ProductVersion 1.2.3.4.5: not a version"},
      {"--file-version 70000", 2, "FileVersion 70000: not a version"},
      {"--version-info ProductName", 2, "--version-info takes KEY=VALUE"},
      {"--version-info CompnayName=X", 2, "unknown version information field CompnayName; did you mean CompanyName?"},
      {"--product A --version-info ProductName=B", 2, "ProductName given twice"},
      {"--product \"$(printf '\\377\\376')\"", 2, "ProductName: the text is not UTF-8"},
      {"--prodcut X", 2, "unknown option --prodcut; did you mean --product?"},
  };
  for (const Case& c : cases) {
    Result r = run(pack + c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << "\n" << r.out;
    EXPECT_FALSE(fs::exists(out)) << c.args;
  }
  // The native stub has no resources to brand.
  Result r = run(zkpack() + " pack -o " + q(out) + " --stub " + q(ZKSTUB_BIN) + " " + p + " --manifest asInvoker");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("are for the Windows stub"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace zktest
