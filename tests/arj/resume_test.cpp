// The walk that resumes where the last extraction ended: the same results
// as walking from the first header every time, and a full walk whenever the
// archive is not the one the last walk saw.
#include <gtest/gtest.h>

#include "arj/arj.h"
#include "arj/internal.h"
#include "tests/arj/arj_test_util.h"

namespace zk_test {
namespace {

std::vector<EntrySpec> mixed_entries() {
  std::vector<EntrySpec> v;
  v.push_back(stored("ONE.BIN", "first entry"));
  EntrySpec enc = stored("TWO.BIN", "encrypted");
  enc.flags = 1;
  v.push_back(enc);
  EntrySpec bad = stored("THREE.BIN", "bad crc!");
  bad.data[0] ^= 1;
  v.push_back(bad);
  v.push_back(stored("FOUR.BIN", "fourth"));
  EntrySpec odd = stored("FIVE.BIN", Bytes(5000, 'v'));
  odd.extended = {Bytes(40, 'x')};
  v.push_back(odd);
  v.push_back(stored("SIX.BIN", "six"));
  return v;
}

struct Result {
  int16_t status;
  Bytes output;
  std::string name;
  bool operator==(const Result& o) const { return status == o.status && output == o.output && name == o.name; }
};

class Resume : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::string archive = dir.file("a.arj");
  std::string out = dir.file("out.bin");

  Result extract(int n, bool full_walk) {
    if (full_walk) arj_reader.resume.valid = false;
    std::remove(out.c_str());
    char name[256];
    Result r;
    r.status = arj_extract_entry(archive.c_str(), n, out.c_str(), name);
    r.output = file_exists(out) ? read_file(out) : "(none)";
    r.name = name;
    return r;
  }
};

TEST_F(Resume, SameResultsAsTheFullWalk) {
  write_file(archive, archive_of(mixed_entries()));
  // Orders an unpack pass and the tools use: every entry in turn, some
  // skipped, a step back, past the end.
  for (const std::vector<int>& order :
       {std::vector<int>{1, 2, 3, 4, 5, 6, 7}, {1, 4, 6}, {2, 5, 3, 6, 1}, {6, 7, 8}, {0, 1, -1, 2}}) {
    std::vector<Result> full, resumed;
    arj_reader.entry_name[0] = '\0';  // no name from an earlier order
    for (int n : order) full.push_back(extract(n, true));
    arj_reader.resume.valid = false;
    arj_reader.entry_name[0] = '\0';
    for (int n : order) resumed.push_back(extract(n, false));
    ASSERT_EQ(full.size(), resumed.size());
    for (std::size_t i = 0; i < full.size(); ++i) {
      EXPECT_TRUE(full[i] == resumed[i]) << "entry " << order[i] << ": " << full[i].status << " vs "
                                         << resumed[i].status;
    }
  }
  // The walk to entry 4 is remembered, and the next call resumes from it.
  EXPECT_EQ(extract(4, true).status, ARJ_OK);
  EXPECT_TRUE(arj_reader.resume.valid);
  EXPECT_EQ(arj_reader.resume.entry_number, 4);
  EXPECT_EQ(extract(6, false).output, "six");
  EXPECT_EQ(arj_reader.resume.entry_number, 6);
}

TEST_F(Resume, AnotherFileAtThePathIsWalkedAfresh) {
  std::vector<EntrySpec> a = {stored("A1.BIN", "aaaa"), stored("A2.BIN", "bbbb"), stored("A3.BIN", "cccc")};
  std::vector<EntrySpec> b = {stored("B1.BIN", "dddd"), stored("B2.BIN", "eeee"), stored("B3.BIN", "ffff")};
  Bytes first = archive_of(a);
  Bytes second = archive_of(b);
  ASSERT_EQ(first.size(), second.size());
  // Rewritten in place at once: the same file, the same size, most likely
  // the same change time.
  write_file(archive, first);
  EXPECT_EQ(extract(1, false).output, "aaaa");
  write_file(archive, second);
  Result r = extract(2, false);
  EXPECT_EQ(r.output, "eeee");
  EXPECT_EQ(r.name, "B2.BIN");
  // A shorter file: the entry after the last one reached is gone.
  write_file(archive, archive_of({b[0], b[1]}));
  EXPECT_EQ(extract(3, false).status, ARJ_E_ENTRY_NOT_FOUND);
  // A missing file.
  std::remove(archive.c_str());
  EXPECT_EQ(extract(4, false).status, ARJ_E_OPEN_FAILED);
}

TEST_F(Resume, DamageAfterTheLastEntryReachedShowsAsInTheFullWalk) {
  std::vector<EntrySpec> v = mixed_entries();
  Bytes bytes = archive_of(v);
  write_file(archive, bytes);
  ASSERT_EQ(extract(1, false).status, ARJ_OK);
  // Cut the file in the third entry's header: the walk from entry 1 on
  // meets the end of the file there, as a full walk would.
  Bytes cut = bytes.substr(0, framed_header(main_header_spec()).size() + framed_header(v[0]).size() +
                                  v[0].data.size() + framed_header(v[1]).size() + v[1].data.size() + 10);
  write_file(archive, cut);
  EXPECT_EQ(extract(2, false).status, ARJ_E_ENCRYPTED);
  EXPECT_EQ(extract(3, false).status, ARJ_E_ENTRY_NOT_FOUND);
  arj_reader.resume.valid = false;
  EXPECT_EQ(extract(3, false).status, ARJ_E_ENTRY_NOT_FOUND);
}

}  // namespace
}  // namespace zk_test
