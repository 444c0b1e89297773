// Crafted archives for what the archiver cannot make: every status of the
// reader, the header search's bounds, header sizes, extended headers,
// truncation, names and comments of other hosts, and unsafe entry names.
#include <gtest/gtest.h>

#include <cstring>

#include "arj/arj.h"
#include "arj/internal.h"
#include "platform/files.h"
#include "tests/arj/arj_test_util.h"
#include "tests/support/forwarding_files.h"

namespace zk_test {
namespace {

class Crafted : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::string archive = dir.file("a.arj");
  std::string out = dir.file("out.bin");

  int16_t extract(const Bytes& bytes, int32_t n, char* name = nullptr) {
    write_file(archive, bytes);
    char scratch[256];
    return arj_extract_entry(archive.c_str(), n, out.c_str(), name ? name : scratch);
  }
  int16_t count(const Bytes& bytes) {
    write_file(archive, bytes);
    return arj_count_entries(archive.c_str());
  }
};

// ---- The statuses of the entry points ----

struct StatusCase {
  const char* what;
  Bytes bytes;
  int32_t n;
  int16_t extract_result;
  int16_t count_result;
};

std::vector<StatusCase> status_cases() {
  std::vector<StatusCase> c;
  EntrySpec good = stored("GOOD.BIN", "hello, world");
  c.push_back({"success", archive_of({good}), 1, ARJ_OK, 1});
  c.push_back({"main header and end marker only", archive_of({}), 1, ARJ_E_ENTRY_NOT_FOUND, 0});
  c.push_back({"entry 0", archive_of({good}), 0, ARJ_E_ENTRY_NOT_FOUND, 1});
  c.push_back({"entry -1", archive_of({good}), -1, ARJ_E_ENTRY_NOT_FOUND, 1});
  c.push_back({"entry above the count", archive_of({good, good}), 3, ARJ_E_ENTRY_NOT_FOUND, 2});
  c.push_back({"first header is an end marker", Bytes(2, 'x') + Bytes("\x60\xEA\0\0\0\0\0\0", 8) + "tail", 1,
               ARJ_E_NO_MAIN_HEADER, ARJ_E_NO_MAIN_HEADER});
  c.push_back({"no header at all", Bytes(5000, 'x'), 1, ARJ_E_NOT_ARJ, ARJ_E_NOT_ARJ});
  c.push_back({"empty file", Bytes(), 1, ARJ_E_NOT_ARJ, ARJ_E_NOT_ARJ});
  c.push_back({"two bytes", Bytes("\x60\xEA", 2), 1, ARJ_E_NOT_ARJ, ARJ_E_NOT_ARJ});
  {
    // The archive ends inside the main header's extended-header sizes.
    Bytes main = framed_header(main_header_spec());
    c.push_back({"main header cut in its extended sizes", main.substr(0, main.size() - 1), 1,
                 ARJ_E_READ_FAILED, ARJ_E_READ_FAILED});
  }
  {
    EntrySpec e = good;
    e.comp_size = 1000;  // more stored bytes than the file holds
    Bytes a = framed_header(main_header_spec()) + framed_header(e) + e.data;
    c.push_back({"stored data cut short", a, 1, ARJ_E_READ_FAILED, 1});
  }
  {
    EntrySpec e = good;
    e.data[3] ^= 0x20;
    c.push_back({"damaged stored byte", archive_of({e}), 1, ARJ_E_CRC_MISMATCH, 1});
  }
  {
    EntrySpec e = good;
    e.name = "CON.TXT";
    c.push_back({"device name", archive_of({e}), 1, ARJ_E_BAD_NAME, 1});
  }
  {
    EntrySpec e = good;
    e.flags = 0x01;
    c.push_back({"encrypted", archive_of({e}), 1, ARJ_E_ENCRYPTED, 1});
  }
  {
    EntrySpec e = good;
    e.method = 5;
    c.push_back({"method 5", archive_of({e}), 1, ARJ_E_BAD_METHOD, 1});
    e.method = 4;
    e.arj_version = 1;
    c.push_back({"method 4 of archiver version 1", archive_of({e}), 1, ARJ_E_BAD_METHOD, 1});
  }
  {
    EntrySpec e = good;
    e.file_type = 3;  // a directory
    c.push_back({"directory entry", archive_of({e}), 1, ARJ_E_BAD_FILE_TYPE, 1});
  }
  {
    EntrySpec e = good;
    e.min_version = 4;
    c.push_back({"minimum version 4", archive_of({e}), 1, ARJ_E_BAD_VERSION, 1});
    // The checks come in order: version before encryption before method.
    e.flags = 1;
    e.method = 9;
    e.file_type = 3;
    c.push_back({"version checked first", archive_of({e}), 1, ARJ_E_BAD_VERSION, 1});
    e.min_version = 1;
    c.push_back({"then encryption", archive_of({e}), 1, ARJ_E_ENCRYPTED, 1});
    e.flags = 0;
    c.push_back({"then method", archive_of({e}), 1, ARJ_E_BAD_METHOD, 1});
    e.method = 0;
    e.name = "NUL";
    c.push_back({"then file type, before the name", archive_of({e}), 1, ARJ_E_BAD_FILE_TYPE, 1});
  }
  {
    // An entry header after the first with a wrong id: the count stops there.
    Bytes a = framed_header(main_header_spec()) + framed_header(good) + good.data;
    Bytes bad = framed_header(good);
    bad[1] = '\xEB';
    a += bad + good.data + end_marker();
    c.push_back({"second entry with a wrong id", a, 2, ARJ_E_ENTRY_NOT_FOUND, 1});
    c.push_back({"first entry of that archive", a, 1, ARJ_OK, 1});
  }
  {
    // Entry k + 1 with a corrupted basic header: counted k, k + 2 not found.
    Bytes a = framed_header(main_header_spec()) + framed_header(good) + good.data;
    Bytes bad = framed_header(good);
    bad[10] ^= 1;
    a += bad + good.data + framed_header(good) + good.data + end_marker();
    c.push_back({"header CRC of entry 2", a, 3, ARJ_E_ENTRY_NOT_FOUND, 1});
  }
  {
    // Truncated right after the data of entry 2: two counted, no third.
    Bytes a = framed_header(main_header_spec());
    for (int i = 0; i < 2; ++i) a += framed_header(good) + good.data;
    c.push_back({"truncated after entry 2", a, 3, ARJ_E_ENTRY_NOT_FOUND, 2});
    c.push_back({"truncated after entry 2, entry 2", a, 2, ARJ_OK, 2});
    Bytes h = framed_header(good);
    c.push_back({"truncated inside entry 3's header", a + h.substr(0, 20), 3, ARJ_E_ENTRY_NOT_FOUND, 2});
  }
  {
    // An original size of 2^31 or more (negative) decodes nothing.
    EntrySpec e = good;
    e.method = 4;
    e.orig_size = -1;
    e.file_crc = 0;
    c.push_back({"negative original size", archive_of({e}), 1, ARJ_OK, 1});
    e.file_crc = 1;
    c.push_back({"negative original size, CRC", archive_of({e}), 1, ARJ_E_CRC_MISMATCH, 1});
  }
  {
    EntrySpec e = good;
    e.comp_size = -5;  // 2^31 or more: past the end, not back into the header
    Bytes a = archive_of({e, good});
    c.push_back({"negative compressed size ends the walk", a, 2, ARJ_E_ENTRY_NOT_FOUND, 1});
  }
  return c;
}

// Counts the streams opened and closed, to show that every path closes
// what it opened.
class CountingFiles : public ForwardingFiles {
 public:
  int opened = 0;
  int closed = 0;
  std::FILE* fopen(const char* path, const char* mode) override {
    std::FILE* f = ForwardingFiles::fopen(path, mode);
    if (f) ++opened;
    return f;
  }
  int fclose(std::FILE* f) override {
    ++closed;
    return ForwardingFiles::fclose(f);
  }
};

TEST_F(Crafted, EveryStatusOfTheEntryPoints) {
  for (const StatusCase& c : status_cases()) {
    SCOPED_TRACE(c.what);
    std::remove(out.c_str());
    write_file(archive, c.bytes);
    CountingFiles counting;
    {
      ScopedFiles scope(&counting);
      char name[256];
      EXPECT_EQ(arj_extract_entry(archive.c_str(), c.n, out.c_str(), name), c.extract_result);
      EXPECT_EQ(arj_count_entries(archive.c_str()), c.count_result);
      // Counting twice gives the same.
      EXPECT_EQ(arj_count_entries(archive.c_str()), c.count_result);
      // Test mode gives what extraction gives, without an output file.
      EXPECT_EQ(arj_test_entry(archive.c_str(), c.n, name), c.extract_result);
    }
    EXPECT_EQ(counting.opened, counting.closed) << "every stream closed";
    EXPECT_EQ(arj_reader.archive, nullptr);
    EXPECT_EQ(arj_reader.output, nullptr);
    if (c.extract_result >= ARJ_E_ENCRYPTED || c.extract_result == ARJ_E_BAD_NAME) {
      EXPECT_FALSE(file_exists(out)) << "no output file before the checks pass";
    }
  }
}

TEST_F(Crafted, OpenFailures) {
  char name[256];
  EXPECT_EQ(arj_count_entries(dir.file("missing.arj").c_str()), ARJ_E_OPEN_FAILED);
  EXPECT_EQ(arj_extract_entry(dir.file("missing.arj").c_str(), 1, out.c_str(), name), ARJ_E_OPEN_FAILED);
  write_file(archive, archive_of({stored("A.BIN", "abc")}));
  EXPECT_EQ(arj_extract_entry(archive.c_str(), 1, dir.file("no/such/dir/x").c_str(), name),
            ARJ_E_OPEN_FAILED);
  // Paths that do not fit their fields are refused rather than cut to
  // another file's name.
  std::string long_out(300, 'o');
  EXPECT_EQ(arj_extract_entry(archive.c_str(), 1, long_out.c_str(), name), ARJ_E_OPEN_FAILED);
  std::string long_archive = dir.path() + "/" + std::string(600, 'a');
  EXPECT_EQ(arj_count_entries(long_archive.c_str()), ARJ_E_OPEN_FAILED);
  // After an operation that counted, a file without a header still gives 111.
  EXPECT_EQ(arj_count_entries(archive.c_str()), 1);
  write_file(dir.file("plain.txt"), Bytes(600000, 'q'));
  EXPECT_EQ(arj_count_entries(dir.file("plain.txt").c_str()), ARJ_E_NOT_ARJ);
  EXPECT_EQ(arj_extract_entry(dir.file("plain.txt").c_str(), 1, out.c_str(), name), ARJ_E_NOT_ARJ);
}

TEST_F(Crafted, CountStopsAtTheLargest16BitValue) {
  EntrySpec e = stored("E.BIN", "");
  e.file_crc = 0;
  Bytes one = framed_header(e);
  Bytes a = framed_header(main_header_spec());
  for (int i = 0; i < 32800; ++i) a += one;
  write_file(archive, a + end_marker());
  EXPECT_EQ(arj_count_entries(archive.c_str()), 32767);
  char name[256];
  EXPECT_EQ(arj_extract_entry(archive.c_str(), 32800, out.c_str(), name), ARJ_OK);
  EXPECT_EQ(arj_extract_entry(archive.c_str(), 32801, out.c_str(), name), ARJ_E_ENTRY_NOT_FOUND);
}

TEST_F(Crafted, ChecksLeaveAnExistingOutputFileUntouched) {
  EntrySpec e = stored("A.BIN", "new content");
  e.flags = 1;
  write_file(out, "old content");
  EXPECT_EQ(extract(archive_of({e}), 1), ARJ_E_ENCRYPTED);
  EXPECT_EQ(read_file(out), "old content");
}

// ---- The header search ----

TEST_F(Crafted, SearchWindowBounds) {
  Bytes a = archive_of({stored("A.BIN", "abc")});
  EXPECT_EQ(count(Bytes(499999, 'x') + a), 1);
  EXPECT_EQ(count(Bytes(500000, 'x') + a), ARJ_E_NOT_ARJ);
  // 0x60 bytes just before do not hide the header: a 0x60 followed by
  // another 0x60 is examined again.
  EXPECT_EQ(count(Bytes(100, '\x60') + a), 1);
  // A stray id with a size above 2600, or with a wrong CRC, is passed over.
  EXPECT_EQ(count(Bytes("\x60\xEA\x29\x0A", 4) + a), 1);
  Bytes bad = framed_header(main_header_spec());
  bad[bad.size() - 3] ^= 0x55;  // its CRC
  EXPECT_EQ(count(bad + a), 1);
  // A file of fewer than 8 bytes holds no header that passes.
  EXPECT_EQ(count(Bytes("\x60\xEA\0\0\0\0\0", 7)), ARJ_E_NOT_ARJ);
}

TEST_F(Crafted, BasicHeaderSizeLimit) {
  EntrySpec m = main_header_spec();
  EntrySpec e = stored("A.BIN", "abc");
  // 30 fixed bytes, the name and its zero, the comment and its zero.
  const std::size_t fixed = 30 + e.name.size() + 2;
  e.comment = std::string(2600 - fixed, 'c');
  ASSERT_EQ(basic_header(e).size(), 2600u);
  EXPECT_EQ(count(archive_of({e})), 1);
  EXPECT_EQ(extract(archive_of({e}), 1), ARJ_OK);
  e.comment += 'c';
  ASSERT_EQ(basic_header(e).size(), 2601u);
  // As an entry header it ends the walk; as the first header it is passed
  // over by the search.
  EXPECT_EQ(count(archive_of({stored("B.BIN", "x"), e})), 1);
  EXPECT_EQ(count(framed_header(e) + end_marker()), ARJ_E_NOT_ARJ);
}

// Reads the header at `offset` of the file directly: the statuses the
// entry points turn into a shorter count.
int16_t read_header_at(const std::string& path, long offset, bool main_header) {
  ArjReader& r = arj_reader;
  crc32_make_table();
  r.archive = zk::files().fopen(path.c_str(), "rb");
  if (!r.archive) return -1;
  in_reset();
  in_seek(offset);
  int16_t s = arj_read_header(main_header);
  arj_close_archive();
  return s;
}

TEST_F(Crafted, HeaderReadStatuses) {
  EntrySpec e = stored("A.BIN", "abc");
  Bytes h = framed_header(e);
  struct Case {
    const char* what;
    Bytes bytes;
    bool main_header;
    int16_t result;
  } cases[] = {
      {"entry header", h, false, kHeaderRead},
      {"end marker", end_marker(), false, kEndMarker},
      {"wrong id, entry", "\x61" + h.substr(1), false, ARJ_E_BAD_HEADER},
      {"wrong id, main", "\x61" + h.substr(1), true, ARJ_E_NOT_ARJ},
      {"size 2601", Bytes("\x60\xEA\x29\x0A", 4) + Bytes(2700, '\0'), false, ARJ_E_BAD_HEADER},
      {"header CRC", h.substr(0, 6) + "X" + h.substr(7), false, ARJ_E_HEADER_CRC},
      {"end inside the id", h.substr(0, 1), false, ARJ_E_READ_FAILED},
      {"end inside the stored CRC", h.substr(0, h.size() - 4), false, ARJ_E_READ_FAILED},
      {"end inside the extended sizes", h.substr(0, h.size() - 1), false, ARJ_E_READ_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(archive, c.bytes);
    EXPECT_EQ(read_header_at(archive, 0, c.main_header), c.result);
    EXPECT_EQ(arj_reader.archive, nullptr);
  }
}

TEST_F(Crafted, ExtendedHeadersAreSkippedUnchecked) {
  EntrySpec e = stored("A.BIN", "payload bytes");
  e.extended = {Bytes("UT\x05\0\x01\x02\x03\x04\x05", 9), Bytes(300, 'e')};
  Bytes h = framed_header(e);
  // Spoil the first extended header's CRC: nothing notices.
  h[4 + basic_header(e).size() + 4 + 2 + 9] ^= 0xFF;
  Bytes a = framed_header(main_header_spec()) + h + e.data + framed_header(e) + e.data + end_marker();
  write_file(archive, a);
  EXPECT_EQ(arj_count_entries(archive.c_str()), 2);
  EXPECT_EQ(arj_extract_entry(archive.c_str(), 2, out.c_str(), nullptr), ARJ_OK);
  EXPECT_EQ(read_file(out), "payload bytes");
}

// ---- Names and comments ----

TEST_F(Crafted, HostOsDecidesBit7OfNamesAndComments) {
  for (uint8_t host : {0, 2}) {
    SCOPED_TRACE(static_cast<int>(host));
    EntrySpec e = stored("DIR\xAFN\xC1ME.BIN", "x");  // 0xAF is '/' once bit 7 is gone
    e.host_os = host;
    e.comment = "caf\xE9";
    e.entry_pos = 4;
    write_file(archive, archive_of({e}));
    ASSERT_EQ(arj_count_entries(archive.c_str()), 1);
    char name[256];
    if (host == 0) {
      EXPECT_STREQ(arj_reader.file_name, "DIR/NAME.BIN");
      EXPECT_STREQ(arj_reader.comment, "cafi");
      EXPECT_EQ(arj_extract_entry(archive.c_str(), 1, out.c_str(), name), ARJ_OK);
      EXPECT_STREQ(name, "NAME.BIN");
    } else {
      EXPECT_STREQ(arj_reader.file_name, "DIR\xAFN\xC1ME.BIN");
      EXPECT_STREQ(arj_reader.comment, "caf\xE9");
      EXPECT_EQ(arj_extract_entry(archive.c_str(), 1, out.c_str(), name), ARJ_OK);
      EXPECT_STREQ(name, "N\xC1ME.BIN");
    }
  }
}

TEST_F(Crafted, LongNameIsCutAndCommentFoundAfterIt) {
  EntrySpec e = stored(std::string(600, 'n'), "x");
  e.comment = "the comment";
  write_file(archive, archive_of({e}));
  ASSERT_EQ(arj_count_entries(archive.c_str()), 1);
  EXPECT_EQ(std::strlen(arj_reader.file_name), 511u);
  EXPECT_STREQ(arj_reader.comment, "the comment");
  // The name to write is cut to its field as well.
  char name[256];
  EXPECT_EQ(arj_extract_entry(archive.c_str(), 1, out.c_str(), name), ARJ_OK);
  EXPECT_EQ(std::string(name), std::string(255, 'n'));
}

TEST_F(Crafted, NamesAndCommentsStayInsideTheHeader) {
  // No zero after the name, a first header size past the header: the texts
  // end with the header and nothing after it is taken.
  EntrySpec e = stored("A.BIN", "x");
  Bytes basic = basic_header(e);
  basic.resize(basic.size() - 2);  // drop the name's zero and the comment
  e.raw_basic = basic;
  write_file(archive, archive_of({e}));
  ASSERT_EQ(arj_count_entries(archive.c_str()), 1);
  EXPECT_STREQ(arj_reader.file_name, "A.BIN");
  EXPECT_STREQ(arj_reader.comment, "");
  EntrySpec f = stored("A.BIN", "x");
  f.first_hdr_size = 200;
  Bytes b2 = basic_header(f).substr(0, 40);
  f.raw_basic = b2;
  write_file(archive, archive_of({f}));
  ASSERT_EQ(arj_count_entries(archive.c_str()), 1);
  EXPECT_STREQ(arj_reader.file_name, "");
  EXPECT_EQ(arj_extract_entry(archive.c_str(), 1, out.c_str(), nullptr), ARJ_E_BAD_NAME);
}

TEST_F(Crafted, SlashFlagKeepsNamesAsStored) {
  EntrySpec e = stored("dir/sub/file.ext", "x");
  e.flags = 0x10;
  e.entry_pos = 8;
  char name[256];
  EXPECT_EQ(extract(archive_of({e}), 1, name), ARJ_OK);
  EXPECT_STREQ(arj_reader.file_name, "dir/sub/file.ext");
  EXPECT_STREQ(name, "file.ext");
}

// ---- Entry names that are no plain file name of the folder ----

TEST(EntryNames, SafeFormAndRefusals) {
  struct Case {
    const char* stored;
    uint16_t entry_pos;
    int16_t result;
    const char* name;
  } cases[] = {
      {"DIR/SUB/FILE.EXT", 8, ARJ_OK, "FILE.EXT"},
      {"DIR/SUB/FILE.EXT", 0, ARJ_OK, "FILE.EXT"},   // the directory part goes anyway
      {"..\\..\\evil.exe", 0, ARJ_OK, "evil.exe"},
      {"/etc/passwd", 0, ARJ_OK, "passwd"},
      {"a/b", 99, ARJ_E_BAD_NAME, ""},                // entry_pos past the name
      {"dir/", 0, ARJ_E_BAD_NAME, ""},
      {"", 0, ARJ_E_BAD_NAME, ""},
      {".", 0, ARJ_E_BAD_NAME, "."},
      {"x/..", 0, ARJ_E_BAD_NAME, ".."},
      {"C:", 0, ARJ_E_BAD_NAME, "C:"},
      {"C:evil.exe", 0, ARJ_E_BAD_NAME, "C:evil.exe"},
      {"file.txt:stream", 0, ARJ_E_BAD_NAME, "file.txt:stream"},
      {"tab\there", 0, ARJ_E_BAD_NAME, "tab\there"},
      {"name.", 0, ARJ_E_BAD_NAME, "name."},
      {"name ", 0, ARJ_E_BAD_NAME, "name "},
      {"CON", 0, ARJ_E_BAD_NAME, "CON"},
      {"con.txt", 0, ARJ_E_BAD_NAME, "con.txt"},
      {"Prn.log.old", 0, ARJ_E_BAD_NAME, "Prn.log.old"},
      {"AUX", 0, ARJ_E_BAD_NAME, "AUX"},
      {"nul .x", 0, ARJ_E_BAD_NAME, "nul .x"},
      {"CONIN$", 0, ARJ_E_BAD_NAME, "CONIN$"},
      {"conout$.dat", 0, ARJ_E_BAD_NAME, "conout$.dat"},
      {"COM0", 0, ARJ_E_BAD_NAME, "COM0"},
      {"com9.txt", 0, ARJ_E_BAD_NAME, "com9.txt"},
      {"LPT1", 0, ARJ_E_BAD_NAME, "LPT1"},
      {"lpt5  .c", 0, ARJ_E_BAD_NAME, "lpt5  .c"},
      {"COM\xB9", 0, ARJ_E_BAD_NAME, "COM\xB9"},            // COM with superscript one
      {"lpt\xB2.txt", 0, ARJ_E_BAD_NAME, "lpt\xB2.txt"},      // and two,
      {"Com\xB3 .log", 0, ARJ_E_BAD_NAME, "Com\xB3 .log"},    // and three
      {"COM\xB4", 0, ARJ_OK, "COM\xB4"},                      // an acute accent, no digit
      {"COM\xB9\xB9", 0, ARJ_OK, "COM\xB9\xB9"},
      {"what?.txt", 0, ARJ_E_BAD_NAME, "what?.txt"},
      {"*.*", 0, ARJ_E_BAD_NAME, "*.*"},
      {"a|b", 0, ARJ_E_BAD_NAME, "a|b"},
      {"<in", 0, ARJ_E_BAD_NAME, "<in"},
      {"out>", 0, ARJ_E_BAD_NAME, "out>"},
      {"say \"hi\"", 0, ARJ_E_BAD_NAME, "say \"hi\""},
      {"COM10", 0, ARJ_OK, "COM10"},
      {"CONX.TXT", 0, ARJ_OK, "CONX.TXT"},
      {"LPT", 0, ARJ_OK, "LPT"},
      {"..a", 0, ARJ_OK, "..a"},
      {"inst.exe", 0, ARJ_OK, "inst.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    ArjEntryInfo info{};
    info.file_name = c.stored;
    info.entry_pos = c.entry_pos;
    info.min_version = 1;
    char name[256];
    EXPECT_EQ(arj_entry_name(&info, name), c.result);
    EXPECT_STREQ(name, c.name);
    EXPECT_EQ(arj_check_entry(&info), c.result);
  }
}

TEST_F(Crafted, UnsafeNameOpensNoFile) {
  for (const char* bad : {"..", "AUX.BIN", "dir/"}) {
    SCOPED_TRACE(bad);
    ScratchDir cwd;
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(cwd.path().c_str()), 0);
    EntrySpec e = stored(bad, "data");
    write_file(archive, archive_of({e}));
    char name[256];
    int16_t with_empty_path = arj_extract_entry(archive.c_str(), 1, "", name);
    int16_t with_path = arj_extract_entry(archive.c_str(), 1, out.c_str(), name);
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(with_empty_path, ARJ_E_BAD_NAME);
    EXPECT_EQ(with_path, ARJ_E_BAD_NAME);
    EXPECT_FALSE(file_exists(out));
    EXPECT_EQ(run("test -z \"$(ls -A '" + cwd.path() + "')\""), 0) << "nothing created";
  }
}

TEST_F(Crafted, NameOutKeepsTheLastEntryReached) {
  Bytes a = archive_of({stored("ONE.BIN", "1"), stored("TWO.BIN", "2")});
  write_file(archive, a);
  char name[256];
  ASSERT_EQ(arj_extract_entry(archive.c_str(), 2, out.c_str(), name), ARJ_OK);
  EXPECT_STREQ(name, "TWO.BIN");
  std::strcpy(name, "junk");
  EXPECT_EQ(arj_count_entries(archive.c_str()), 2);
  EXPECT_EQ(arj_extract_entry(archive.c_str(), 7, out.c_str(), name), ARJ_E_ENTRY_NOT_FOUND);
  EXPECT_STREQ(name, "TWO.BIN");
}

TEST_F(Crafted, ListReportsOffsetsAndEndMarker) {
  EntrySpec a = stored("A.BIN", "aaaa");
  EntrySpec b = stored("B.BIN", "bb");
  Bytes bytes = Bytes(7, 'j') + archive_of({a, b});
  write_file(archive, bytes);
  std::vector<ArjEntryInfo> seen;
  std::vector<std::string> names;
  long end = 0;
  auto visit = [](const ArjEntryInfo* e, void* ctx) {
    static_cast<std::vector<ArjEntryInfo>*>(ctx)->push_back(*e);
    return 0;
  };
  ASSERT_EQ(arj_list_entries(archive.c_str(), visit, &seen, &end), 2);
  ASSERT_EQ(seen.size(), 2u);
  const long first = 7 + static_cast<long>(framed_header(main_header_spec()).size());
  EXPECT_EQ(seen[0].header_offset, first);
  EXPECT_EQ(seen[0].data_offset, first + static_cast<long>(framed_header(a).size()));
  EXPECT_EQ(seen[1].header_offset, seen[0].data_offset + 4);
  EXPECT_EQ(seen[1].comp_size, 2);
  EXPECT_EQ(seen[1].file_crc, crc32_of("bb"));
  EXPECT_EQ(end, static_cast<long>(bytes.size()));
  // A visitor that stops the walk, and an archive without an end marker.
  auto stop = [](const ArjEntryInfo*, void*) { return 1; };
  EXPECT_EQ(arj_list_entries(archive.c_str(), stop, nullptr, &end), 1);
  EXPECT_EQ(end, -1);
  write_file(archive, bytes.substr(0, bytes.size() - 4));
  EXPECT_EQ(arj_list_entries(archive.c_str(), nullptr, nullptr, &end), 2);
  EXPECT_EQ(end, -1);
}

}  // namespace
}  // namespace zk_test
