// Archives made by the arj archiver at test time, every method, text and
// binary, and every byte extracted compared with the original.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "arj/arj.h"
#include "tests/arj/arj_test_util.h"

namespace zk_test {
namespace {

// A map from file name to contents drives these tests: make_archive writes its files to a scratch
// folder and packs them, and expect_all_extract looks up what each entry should hold in the same
// map. Listing comes first, because extraction goes by entry number while the map goes by name.
// The collect callback fills a Listed whose element n - 1 describes entry n, and that links the
// two. The last three tests extract by themselves, as they need a sample, another current folder
// or a particular path.
struct Listed {
  std::vector<std::string> names;  // stored names, archive order
  std::vector<int> methods;
  std::vector<int> types;
};

// Returning 0 lets the listing go on to the next entry. The context must point to a Listed, and
// the three vectors grow together so that one index serves them all.
int collect(const ArjEntryInfo* e, void* ctx) {
  auto* l = static_cast<Listed*>(ctx);
  l->names.push_back(e->file_name);
  l->methods.push_back(e->method);
  l->types.push_back(e->file_type);
  return 0;
}

class RealArchives : public ::testing::Test {
 protected:
  ScratchDir dir;

  // Writes each file below the scratch folder and archives them with arj.
  std::string make_archive(const std::string& name, const std::string& options,
                           const std::map<std::string, Bytes>& files) {
    std::string list;
    for (const auto& f : files) {
      std::string path = dir.file("src/" + f.first);
      // Names may hold folders, so the parents are made first; this also creates src itself.
      run("mkdir -p \"$(dirname '" + path + "')\"");
      write_file(path, f.second);
      list += " '" + f.first + "'";
    }
    std::string archive = dir.file(name);
    // Running inside src keeps the stored names relative, equal to the map's keys. The single
    // quotes protect spaces, but a name holding a single quote would break the command.
    int rc = run("cd '" + dir.path() + "/src' && arj a " + options + " -y '" + archive + "'" + list +
                 " >/dev/null 2>&1");
    EXPECT_EQ(rc, 0) << "arj failed for " << name;
    return archive;
  }

  // Extracts every entry and compares it with the original (CR LF for text).
  void expect_all_extract(const std::string& archive, const std::map<std::string, Bytes>& files,
                          int expect_method, int expect_type) {
    Listed l;
    int16_t count = arj_list_entries(archive.c_str(), collect, &l, nullptr);
    ASSERT_EQ(count, static_cast<int16_t>(files.size()));
    ASSERT_EQ(arj_count_entries(archive.c_str()), count);
    std::string out = dir.file("out.tmp");
    for (int n = 1; n <= count; ++n) {
      const std::string& stored = l.names[n - 1];
      auto it = files.find(stored);
      ASSERT_NE(it, files.end()) << stored;
      // The archiver stores what it cannot shrink, and files it finds not
      // to be text as binary: the originals chosen here are large enough
      // (or plain enough) to be taken as asked.
      if (expect_method >= 0 && it->second.size() >= 1000) {
        EXPECT_EQ(l.methods[n - 1], expect_method) << stored;
      }
      // The 40-byte b.txt of the text test is just long enough to be checked here; an empty file
      // is not.
      if (it->second.size() >= 40) {
        EXPECT_EQ(l.types[n - 1], expect_type) << stored;
      }
      // The listed type decides, not expect_type, so a short file stored as binary is still
      // compared correctly.
      const bool text = l.types[n - 1] == 1;
      // The filler makes a call that leaves the name unwritten fail the comparison below.
      char name[256] = "junk";
      ASSERT_EQ(arj_extract_entry(archive.c_str(), n, out.c_str(), name), 0) << stored;
      // Without a slash, find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
      // name; "dir/sub/deep.bin" gives "deep.bin".
      std::string base = stored.substr(stored.find_last_of('/') + 1);
      EXPECT_STREQ(name, base.c_str());
      Bytes want = text ? crlf(it->second) : it->second;
      Bytes got = read_file(out);
      ASSERT_EQ(got.size(), want.size()) << stored;
      EXPECT_TRUE(got == want) << stored;
      EXPECT_EQ(arj_test_entry(archive.c_str(), n, name), 0) << stored;
    }
    EXPECT_EQ(arj_extract_entry(archive.c_str(), count + 1, out.c_str(), nullptr), ARJ_E_ENTRY_NOT_FOUND);
  }
};

std::map<std::string, Bytes> binary_set() {
  return {
      {"empty.bin", Bytes()},
      {"one.bin", Bytes("Z")},
      {"w26623.bin", binary_like(26623, 1)},
      {"w26624.bin", binary_like(26624, 2)},
      {"w26625.bin", binary_like(26625, 3)},
      {"w53248.bin", binary_like(53248, 4)},
      {"runs.bin", Bytes(70000, 'A') + Bytes(300, 'B') + Bytes(26624, '\0') + "end"},
      {"mixed.bin", binary_like(300000, 5)},
      {"text.txt", text_like(90000, 6)},
      {"dir/sub/deep.bin", binary_like(40000, 7)},
      {"dir/other.bin", Bytes("\x0A\x8A\x0D\xE9\xFF", 5) + binary_like(1000, 8)},
  };
}

TEST_F(RealArchives, EveryMethodExtractsByteExact) {
  for (int m = 0; m <= 4; ++m) {
    SCOPED_TRACE("method " + std::to_string(m));
    auto files = binary_set();
    std::string a = make_archive("m" + std::to_string(m) + ".arj", "-m" + std::to_string(m), files);
    expect_all_extract(a, files, m, 0);
  }
}

// The method is left unchecked (-1), since the archiver may store such data whatever -m asks for.
TEST_F(RealArchives, IncompressibleDataIsStoredAndExtracts) {
  for (int m : {1, 4}) {
    std::map<std::string, Bytes> files = {{"noise.bin", random_bytes(100000, 9)}};
    std::string a = make_archive("noise" + std::to_string(m) + ".arj", "-m" + std::to_string(m), files);
    expect_all_extract(a, files, -1, 0);
  }
}

TEST_F(RealArchives, TextEntriesGetCrLfLineEnds) {
  for (int m = 0; m <= 4; ++m) {
    SCOPED_TRACE("method " + std::to_string(m));
    std::map<std::string, Bytes> files = {
        {"a.txt", text_like(50000, 10)},
        {"b.txt", "line one\nline two\n\nlast line without end"},
        {"empty.txt", ""},
    };
    std::string a = make_archive("t" + std::to_string(m) + ".arj", "-t1 -m" + std::to_string(m), files);
    expect_all_extract(a, files, -1, 1);
  }
}

TEST_F(RealArchives, ThousandEntries) {
  std::map<std::string, Bytes> files;
  for (int i = 0; i < 1000; ++i) {
    // Sizes run from 0 to 96 * 13 = 1248 bytes, with an empty file at every 97th i. The seed
    // differs for each file, so extracting the wrong non-empty entry shows.
    files["f" + std::to_string(i) + ".dat"] = text_like(static_cast<std::size_t>(i % 97) * 13, 100 + i);
  }
  std::string a = make_archive("many.arj", "-m1", files);
  Listed l;
  ASSERT_EQ(arj_list_entries(a.c_str(), collect, &l, nullptr), 1000);
  // A sample of entries, first, last and between (all 1000 would read
  // half a million headers).
  std::string out = dir.file("out.tmp");
  for (int n : {1, 2, 499, 500, 998, 999, 1000}) {
    char name[256];
    ASSERT_EQ(arj_extract_entry(a.c_str(), n, out.c_str(), name), 0) << n;
    // Names come from the listing because the map sorts them as strings (f10.dat before f2.dat),
    // so an entry's number does not give its i.
    EXPECT_EQ(name, l.names[n - 1]);
    EXPECT_TRUE(read_file(out) == files[l.names[n - 1]]) << n;
  }
  EXPECT_EQ(arj_extract_entry(a.c_str(), 1001, out.c_str(), nullptr), ARJ_E_ENTRY_NOT_FOUND);
}

TEST_F(RealArchives, EmptyOutputPathWritesEntryNameInCurrentFolder) {
  std::map<std::string, Bytes> files = {{"dir/sub/Name.Bin", binary_like(5000, 11)}};
  std::string a = make_archive("cwd.arj", "-m2", files);
  std::string here = dir.file("cwd");
  run("mkdir -p '" + here + "'");
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(here.c_str()), 0);
  char name[256];
  int16_t s = arj_extract_entry(a.c_str(), 1, "", name);
  // The current folder belongs to the whole process, so it is restored before the status is
  // checked; a failed extraction would otherwise leave later tests in the scratch folder.
  ASSERT_EQ(chdir(old), 0);
  ASSERT_EQ(s, 0);
  EXPECT_STREQ(name, "Name.Bin");
  EXPECT_TRUE(read_file(here + "/Name.Bin") == files["dir/sub/Name.Bin"]);
}

TEST_F(RealArchives, LowerCasePathOpensUpperCasedFile) {
  std::map<std::string, Bytes> files = {{"x.bin", binary_like(3000, 12)}};
  std::string a = make_archive("lower.arj", "-m3", files);
  // The reader upper-cases the path; the file layer finds it regardless of case.
  EXPECT_EQ(arj_count_entries(a.c_str()), 1);
  std::string out = dir.file("o.bin");
  EXPECT_EQ(arj_extract_entry(a.c_str(), 1, out.c_str(), nullptr), 0);
  EXPECT_TRUE(read_file(out) == files["x.bin"]);
}

}  // namespace
}  // namespace zk_test
