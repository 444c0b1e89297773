// The writer's archives must be read by the ARJ archiver, by 7-Zip and by
// our own reader, with every byte and every name as written.
#include "tools/zkpack/arj_writer.h"

#include <cstdio>

#include "arj/arj.h"

#include "tests/zkpack/test_util.h"

namespace zktest {
namespace {

struct Source {
  std::string stored;
  std::string bytes;
};

// Sizes around the stored copy's 4096-byte blocks and the writer's own
// 64 KiB buffer, an empty file, and names with and without folders.
std::vector<Source> sample_sources() {
  return {
      {"EMPTY.DAT", ""},
      {"one.txt", "x"},
      {"dir/block.bin", random_bytes(4096, 1)},
      {"dir/sub/odd.bin", random_bytes(4097, 2)},
      {"dir/sub/big.bin", random_bytes(200000, 3)},
      {"a/b/c/d/Deep Name With Blanks.txt", text_lines(300, 4)},
  };
}

std::string write_archive(const TempDir& t, const std::vector<Source>& sources) {
  std::string path = t / "out.arj";
  std::FILE* f = std::fopen(path.c_str(), "w+b");
  EXPECT_NE(f, nullptr);
  zkpack::ArjWriter w(f);
  EXPECT_EQ(w.begin("OUT.ARJ"), "");
  int i = 0;
  for (const Source& s : sources) {
    std::string src = t / ("src" + std::to_string(i++));
    write_file(src, s.bytes);
    EXPECT_EQ(w.add_file(src, s.stored), "") << s.stored;
  }
  EXPECT_EQ(w.finish(), "");
  EXPECT_EQ(std::fclose(f), 0);
  return path;
}

TEST(ArjWriter, ArchiverAndSevenZipTestAndExtractEveryByte) {
  TempDir t;
  std::vector<Source> sources = sample_sources();
  std::string archive = write_archive(t, sources);

  Result arj_t = run("arj t -y " + q(archive));
  EXPECT_EQ(arj_t.status, 0) << arj_t.out;
  Result seven_t = run("7zz t " + q(archive));
  EXPECT_EQ(seven_t.status, 0) << seven_t.out;
  EXPECT_NE(seven_t.out.find("Everything is Ok"), std::string::npos) << seven_t.out;

  // 7-Zip keeps the folders: the stored names arrive whole.
  Result seven_x = run("7zz x -y -o" + q(t / "x7") + " " + q(archive));
  ASSERT_EQ(seven_x.status, 0) << seven_x.out;
  for (const Source& s : sources) EXPECT_EQ(read_file(t / ("x7/" + s.stored)), s.bytes) << s.stored;

  // The ARJ archiver with "e" drops the folders, as the stub does.
  Result arj_e = run("cd " + q(t.path().string()) + " && mkdir xa && cd xa && arj e -y ../out.arj");
  ASSERT_EQ(arj_e.status, 0) << arj_e.out;
  for (const Source& s : sources) {
    std::string base = s.stored.substr(s.stored.rfind('/') == std::string::npos ? 0 : s.stored.rfind('/') + 1);
    EXPECT_EQ(read_file(t / ("xa/" + base)), s.bytes) << s.stored;
  }
}

// The stub's reader: every entry extracts to its bytes under the name
// without its folder, and the header fields are the writer's.
TEST(ArjWriter, OurReaderExtractsEveryEntry) {
  TempDir t;
  std::vector<Source> sources = sample_sources();
  std::string archive = write_archive(t, sources);
  ASSERT_EQ(arj_count_entries(archive.c_str()), static_cast<int16_t>(sources.size()));
  for (std::size_t i = 0; i < sources.size(); ++i) {
    char name[256] = {0};
    std::string out = t / "entry.out";
    ASSERT_EQ(arj_extract_entry(archive.c_str(), static_cast<int32_t>(i + 1), out.c_str(), name), 0) << i;
    const std::string& stored = sources[i].stored;
    EXPECT_EQ(name, stored.substr(stored.rfind('/') == std::string::npos ? 0 : stored.rfind('/') + 1));
    EXPECT_EQ(read_file(out), sources[i].bytes) << stored;
  }
  struct Seen {
    std::vector<ArjEntryInfo> entries;
    std::vector<std::string> names;
  } seen;
  long end = -1;
  arj_list_entries(
      archive.c_str(),
      [](const ArjEntryInfo* e, void* c) {
        static_cast<Seen*>(c)->entries.push_back(*e);
        static_cast<Seen*>(c)->names.push_back(e->file_name);
        return 0;
      },
      &seen, &end);
  EXPECT_EQ(end, static_cast<long>(fs::file_size(archive)));
  ASSERT_EQ(seen.entries.size(), sources.size());
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const ArjEntryInfo& e = seen.entries[i];
    EXPECT_EQ(seen.names[i], sources[i].stored);
    EXPECT_EQ(e.method, 0);
    EXPECT_EQ(e.file_type, 0);
    EXPECT_EQ(e.host_os, 2);  // UNIX, as the ARJ archiver records it on Linux
    EXPECT_EQ(e.comp_size, static_cast<int32_t>(sources[i].bytes.size()));
    EXPECT_EQ(e.orig_size, e.comp_size);
    EXPECT_EQ(arj_check_entry(&e), 0);
  }
}

TEST(ArjWriter, ArchiveOfNoEntriesIsValid) {
  TempDir t;
  std::string archive = write_archive(t, {});
  // The ARJ archiver reads it but counts an archive without files as an
  // error of its own (it deletes such archives itself), so only its reading
  // is checked here.
  Result arj_t = run("arj t -y " + q(archive));
  EXPECT_NE(arj_t.out.find("0 file(s)"), std::string::npos) << arj_t.out;
  EXPECT_EQ(arj_t.out.find("CRC error"), std::string::npos) << arj_t.out;
  EXPECT_EQ(run("7zz t " + q(archive)).status, 0);
  EXPECT_EQ(arj_count_entries(archive.c_str()), 0);
}

TEST(ArjWriter, RefusesWhatItCannotStore) {
  TempDir t;
  std::FILE* f = std::fopen((t / "x.arj").c_str(), "w+b");
  ASSERT_NE(f, nullptr);
  zkpack::ArjWriter w(f);
  ASSERT_EQ(w.begin("X.ARJ"), "");
  EXPECT_NE(w.add_file(t / "missing", "MISSING"), "");
  write_file(t / "src", "abc");
  EXPECT_NE(w.add_file(t / "src", std::string(512, 'n')), "");
  EXPECT_EQ(w.add_file(t / "src", std::string(511, 'n')), "");
  // Names that would lead another extractor out of its folder, or that
  // name no file below it, are never written.
  for (const char* bad : {"../outside.txt", "a/../../b", "..", "/etc/passwd", "a//b", "./a", "a/./b", "dir/",
                          "a\\..\\b", "a/.."}) {
    SCOPED_TRACE(bad);
    long before = std::ftell(f);
    EXPECT_NE(w.add_file(t / "src", bad), "");
    EXPECT_EQ(std::ftell(f), before) << "nothing written";
  }
  for (const char* good : {"..a", "a..", "a/...b/c", ".hidden/x"}) EXPECT_EQ(w.add_file(t / "src", good), "") << good;
  ASSERT_EQ(w.finish(), "");
  std::fclose(f);
  Result l = run("arj l " + q(t / "x.arj"));
  EXPECT_EQ(l.out.find(".."), l.out.find("..a")) << l.out;
}

}  // namespace
}  // namespace zktest
