// Fuzz target over the reader's entry points: the input is taken as an
// archive file, counted, listed, every entry (up to a bound) extracted and
// test-decoded, and the walk's ends asked for. Nothing may crash or read or
// write outside its arrays; the sanitizers watch for that. Each entry is
// decoded two ways (resuming the last walk with the fast loops, a full walk
// with the careful loops alone), which must agree in status and in what
// they decoded. Everything happens in memory (fuzz/memory_files.h). The
// replayer can have each input's results written down (fuzz/transcript.h),
// so that the native and the Windows build can be held to the same results.
//
// Output is capped: an entry may claim a size of 2 GB, and the decoders go
// on to the size whatever the input, so writes past kOutputCap fail (105);
// a test, which writes nothing and so meets no cap, is made only of entries
// whose output fits under it. The cap lies above the decoders' window, so
// that an entry's output wraps it, and keeps the time an input takes near
// what its own bytes decode to.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "arj/arj.h"
#include "arj/internal.h"
#include "fuzz/memory_files.h"
#include "fuzz/transcript.h"
#include "platform/files.h"

namespace {

constexpr std::size_t kOutputCap = 1 << 16;
constexpr int kMaxEntries = 16;

// The archive and the output live in memory: no disk between an input and
// its verdict. A write that would take a file past kOutputCap fails.
const char kArchive[] = "IN.ARJ";
const char kOutput[] = "OUT.BIN";

struct Seen {
  int count = 0;
  int32_t orig_size[kMaxEntries] = {};
};

int visit(const ArjEntryInfo* e, void* ctx) {
  auto* s = static_cast<Seen*>(ctx);
  // What the tools rely on: an accepted name is a plain name of the folder.
  char name[256];
  if (arj_entry_name(e, name) == 0) {
    if (std::strpbrk(name, "/\\:") || name[0] == '\0') std::abort();
  }
  arj_check_entry(e);
  if (s->count < kMaxEntries) s->orig_size[s->count] = e->orig_size;
  ++s->count;
  return 0;
}

// What an extraction left in the output, which goes.
std::string take_output(zk_fuzz::MemoryFiles* files) {
  std::string bytes;
  files->get(kOutput, &bytes);
  files->remove(kOutput);
  return bytes;
}

// Whether a status says the decoders ran over the entry's data (to its
// end, or until its codes went wrong): only then does the reader's CRC
// register hold the CRC of what they made.
bool decoders_ran(int16_t status) {
  return status == ARJ_OK || status == ARJ_E_CRC_MISMATCH || status == ARJ_E_BAD_TABLE;
}

bool is_status(int16_t v) { return v == 0 || v == 1 || (v >= 100 && v <= 114 && v != 107); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // The reader's memory of its last walk outlives the layer of the last
  // input, whose file numbers start again.
  arj_reader.resume.valid = false;
  zk_fuzz::MemoryFiles files(kOutputCap);
  files.put(kArchive, data, size);
  zk::Files* previous = zk::set_files(&files);
  const char* archive = kArchive;
  const char* output = kOutput;

  int16_t count = arj_count_entries(archive);
  Seen seen;
  long end = 0;
  int16_t listed = arj_list_entries(archive, visit, &seen, &end);
  if (listed != count) std::abort();
  fuzz_note("count", count);
  fuzz_note("end", end);
  // The walk visits every entry it counts; with none visited, a count
  // other than 0 is the status the main header gave, and every extraction
  // meets that same header first (entry 0 below stands for them all).
  const bool count_is_status = seen.count == 0 && count != 0;
  if (count_is_status && !is_status(count)) std::abort();
  char name[256];
  const int last = seen.count < kMaxEntries ? seen.count : kMaxEntries;
  // Each entry two ways: resuming the last walk with the fast loops (as
  // the stub goes through a stage, entry after entry), and a full walk with
  // the careful loops only. The two must agree in status and in what they
  // decoded. An entry whose output fits under the cap (a text entry's may
  // double with its CRs) is extracted the fast way and test-decoded the
  // careful way: the test writes nothing, and the CRC of every byte the
  // decoders handed on (the reader's register, which a test keeps as an
  // extraction does) stands for the bytes; so the status of the test is
  // held to the extraction's too. A larger one is extracted both ways up to
  // the cap, and the bytes written compared.
  for (int n = 1; n <= last; ++n) {
    const int32_t claimed = seen.orig_size[n - 1];
    const bool fits = claimed >= 0 && static_cast<std::size_t>(claimed) <= kOutputCap / 2;
    arj_reader.careful_only = false;
    const int16_t extracted = arj_extract_entry(archive, n, output, name);
    const uint32_t extracted_crc = arj_reader.crc;
    const std::string bytes = take_output(&files);
    arj_reader.resume.valid = false;
    arj_reader.careful_only = true;
    if (fits) {
      const int16_t tested = arj_test_entry(archive, n, name);
      if (tested != extracted) std::abort();
      if (decoders_ran(tested) && arj_reader.crc != extracted_crc) std::abort();
    } else {
      const int16_t careful = arj_extract_entry(archive, n, output, name);
      if (careful != extracted || take_output(&files) != bytes) std::abort();
    }
    arj_reader.careful_only = false;
    if (!is_status(extracted) && extracted != ARJ_E_BAD_NAME) std::abort();
    fuzz_note("entry", n);
    fuzz_note("status", extracted);
    fuzz_note_bytes(name, bytes);
  }
  // The walk's ends: the entry after the last one counted (resuming after
  // it when the loop reached it), and entry 0, which no walk reaches.
  if (!count_is_status && count < kArjCountMax) {
    const int16_t past = arj_extract_entry(archive, count + 1, output, name);
    fuzz_note("past the last", past);
    if (past != ARJ_E_ENTRY_NOT_FOUND) std::abort();
  }
  const int16_t before_first = arj_extract_entry(archive, 0, output, name);
  fuzz_note("entry 0", before_first);
  const int16_t expected = count_is_status ? count : static_cast<int16_t>(ARJ_E_ENTRY_NOT_FOUND);
  if (before_first != expected) std::abort();
  if (std::memchr(name, 0, sizeof name) == nullptr) std::abort();
  // Every operation closes what it opened, on every path.
  if (files.open_count() != 0) std::abort();

  zk::set_files(previous);
  return 0;
}
