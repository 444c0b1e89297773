// The archive cut short while the reader works on it: archives made by the
// archiver, shortened on disk at chosen moments of an extraction by a file
// layer that truncates the file after a given number of reads. Whenever the
// cut comes, the entry ends with its status (the stored copy with a read
// failure and the whole pages that arrived, a compressed entry with a CRC
// mismatch or a bad table), never with a signal or a success.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "arj/arj.h"
#include "arj/internal.h"
#include "tests/arj/arj_test_util.h"
#include "tests/support/forwarding_files.h"

namespace zk_test {
namespace {

// Truncates `path` to `cut_to` bytes right after the reader's read number
// `cut_after` of the archive (0: as soon as it is opened), and notes how
// far into the file the reads had come by then.
class CuttingFiles : public ForwardingFiles {
 public:
  std::string path;
  int cut_after = 0;
  long cut_to = 0;
  int reads = 0;
  long read_end = 0;
  long cut_read_end = 0;  // read_end when the cut came
  std::FILE* fopen(const char* p, const char* mode) override {
    std::FILE* f = ForwardingFiles::fopen(p, mode);
    if (f && mode[0] == 'r' && cut_after == 0) cut();
    return f;
  }
  std::size_t fread(void* buf, std::size_t size, std::size_t n, std::FILE* f) override {
    const std::size_t got = ForwardingFiles::fread(buf, size, n, f);
    read_end = std::max(read_end, ForwardingFiles::ftell(f));
    if (++reads == cut_after) cut();
    if (reads == cut_after) cut_read_end = read_end;
    return got;
  }

 private:
  void cut() { EXPECT_EQ(::truncate(path.c_str(), cut_to), 0); }
};

int visit_first(const ArjEntryInfo* e, void* context) {
  *static_cast<ArjEntryInfo*>(context) = *e;
  return 1;
}

class Cut : public ::testing::Test {
 protected:
  void SetUp() override {
    // Several blocks of the reader's input and pieces of the stored copy.
    content = binary_like(3 * kStoredBlock + 54321, 21);
    write_file(dir.file("DATA.BIN"), content);
    for (int method : {0, 1, 4}) {
      const std::string name = "m" + std::to_string(method) + ".arj";
      ASSERT_EQ(run("cd '" + dir.path() + "' && arj a -m" + std::to_string(method) + " -y " + name +
                    " DATA.BIN >/dev/null 2>&1"),
                0);
      whole[method] = read_file(dir.file(name));
      ArjEntryInfo e{};
      ASSERT_EQ(arj_list_entries(dir.file(name).c_str(), visit_first, &e, nullptr), 1);
      data_at[method] = e.data_offset;
      comp_size[method] = e.comp_size;
    }
  }
  ScratchDir dir;
  Bytes content;
  Bytes whole[5];
  long data_at[5] = {};
  long comp_size[5] = {};
};

TEST_F(Cut, AtAnyMomentGivesTheEntrysStatus) {
  const std::string archive = dir.file("cut.arj");
  const std::string out = dir.file("out");
  // Where the file is cut to: at the entry's data (the headers were read,
  // none of the data), inside its data, near its end.
  struct Where {
    const char* what;
    double share;  // of the entry's data that stays
  } wheres[] = {{"at the data", 0.0}, {"inside the data", 0.4}, {"near the end", 0.97}};
  for (int method : {0, 1, 4}) {
    for (const Where& where : wheres) {
      // Read 1 brings in the headers (and the start of the data); later
      // reads are the data's.
      for (int cut_after : {0, 1, 2, 3, 5}) {
        SCOPED_TRACE("method " + std::to_string(method) + ", " + where.what + ", after read " +
                     std::to_string(cut_after));
        const long cut_to = data_at[method] + static_cast<long>(where.share * comp_size[method]);
        write_file(archive, whole[method]);
        CuttingFiles files;
        files.path = archive;
        files.cut_after = cut_after;
        files.cut_to = cut_to;
        int16_t status;
        {
          ScopedFiles scope(&files);
          status = arj_extract_entry(archive.c_str(), 1, out.c_str(), nullptr);
        }
        const Bytes got = read_file(out);
        // What the reader had read before the cut still counts; after it,
        // the file ends at cut_to.
        const long end = files.reads >= cut_after ? std::max(cut_to, files.cut_read_end) : -1;
        if (end < 0 || end >= data_at[method] + comp_size[method]) {
          // The cut came after the entry's data had been read.
          EXPECT_EQ(status, ARJ_OK);
          EXPECT_TRUE(got == content);
        } else if (method == 0) {
          // What had arrived goes out in whole pages of the archive, and
          // nothing after them.
          EXPECT_EQ(status, ARJ_E_READ_FAILED);
          const long pages = end / kStoredPage * kStoredPage - data_at[method];
          EXPECT_TRUE(got == content.substr(0, static_cast<std::size_t>(std::max(pages, 0L))));
        } else {
          // Past the file's end the input reads as 0xFF bytes: the entry
          // decodes to its size (the last match may pass it) and fails its
          // check, or its codes cannot be built.
          EXPECT_TRUE(status == ARJ_E_CRC_MISMATCH || status == ARJ_E_BAD_TABLE) << status;
          EXPECT_LE(got.size(), content.size() + 256);
        }
        if (cut_after == 0) {
          // Cut before the first read, the file is simply a shorter one.
          Bytes shorter = whole[method].substr(0, static_cast<std::size_t>(cut_to));
          write_file(archive, shorter);
          EXPECT_EQ(arj_extract_entry(archive.c_str(), 1, out.c_str(), nullptr), status);
          EXPECT_TRUE(read_file(out) == got);
        }
      }
    }
  }
}

TEST_F(Cut, BeforeTheHeadersAreReadGivesTheHeadersStatus) {
  // Cut when opened, to nothing or inside the main header: no whole header
  // to be found, for counting and extracting alike.
  const std::string archive = dir.file("cut.arj");
  struct Case {
    long cut_to;
    int16_t count;
    int16_t extract;
  } cases[] = {{0, ARJ_E_NOT_ARJ, ARJ_E_NOT_ARJ}, {20, ARJ_E_NOT_ARJ, ARJ_E_NOT_ARJ}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cut_to);
    for (int op = 0; op < 2; ++op) {
      write_file(archive, whole[1]);
      CuttingFiles files;
      files.path = archive;
      files.cut_to = c.cut_to;
      ScopedFiles scope(&files);
      if (op == 0) {
        EXPECT_EQ(arj_count_entries(archive.c_str()), c.count);
      } else {
        EXPECT_EQ(arj_extract_entry(archive.c_str(), 1, dir.file("out").c_str(), nullptr), c.extract);
      }
    }
  }
}

}  // namespace
}  // namespace zk_test
