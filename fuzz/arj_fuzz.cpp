// Fuzz target over the reader's entry points: the input is taken as an
// archive file, counted, listed, every entry (up to a bound) extracted and
// test-decoded, and the walk's ends asked for. Nothing may crash or read or
// write outside its arrays; the sanitizers watch for that. Each entry is
// extracted three ways (resuming the last walk, a full walk, the careful
// loops alone), which must agree in status and bytes. The replayer can have
// each input's results written down (arj_fuzz_transcribe), so that the
// native and the Windows build can be held to the same results.
//
// Output is capped: an entry may claim a size of 2 GB, and the decoders go
// on to the size whatever the input, so writes past kOutputCap fail (105)
// and test decoding is skipped for entries above it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "arj/arj.h"
#include "arj/internal.h"
#include "platform/files.h"
#include "tests/support/forwarding_files.h"

namespace {

constexpr std::size_t kOutputCap = 1 << 18;
constexpr int kMaxEntries = 16;

// The real file operations, with writes failing once kOutputCap bytes have
// gone out in the current extraction.
class CappedFiles : public zk_test::ForwardingFiles {
 public:
  std::size_t written = 0;
  std::size_t fwrite(const void* buf, std::size_t size, std::size_t n, std::FILE* f) override {
    if (written + size * n > kOutputCap) return 0;
    written += size * n;
    return ForwardingFiles::fwrite(buf, size, n, f);
  }
  int putc(int c, std::FILE* f) override {
    if (++written > kOutputCap) return EOF;
    return ForwardingFiles::putc(c, f);
  }
};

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

// A folder of this process's own below the temporary directory (the
// replayer also runs on the Windows build, which has no mkdtemp).
const std::string& work_dir() {
  static const std::string dir = [] {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) std::abort();
    std::random_device seed;
    for (int tries = 0; tries < 100; ++tries) {
      std::filesystem::path d = base / ("zk-arj-fuzz-" + std::to_string(seed()));
      if (std::filesystem::create_directory(d, ec)) return d.string();
    }
    std::abort();
  }();
  return dir;
}

std::string read_all(const std::string& path) {
  std::string bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
  }
  std::remove(path.c_str());
  return bytes;
}

bool is_status(int16_t v) { return v == 0 || v == 1 || (v >= 100 && v <= 114 && v != 107); }

// What the replayer asked to be told of each input (arj_fuzz_transcribe).
std::string* g_transcript = nullptr;

// Appends to the transcript: the results, the names and the bytes written
// (their length and a 64-bit FNV-1a hash), in a form that reads the same
// on every platform, so that two builds' transcripts can be compared.
void note(const char* what, long value) {
  if (g_transcript) *g_transcript += std::string(what) + " " + std::to_string(value) + "; ";
}

void note_output(const char* name, const std::string& bytes) {
  if (!g_transcript) return;
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  char hex[32];
  std::snprintf(hex, sizeof hex, "%08x%08x", static_cast<unsigned>(h >> 32),
                static_cast<unsigned>(h & 0xFFFFFFFFu));
  std::string shown;
  for (const char* p = name; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c > 0x20 && c < 0x7F && c != '%') {
      shown += static_cast<char>(c);
    } else {
      char esc[4];
      std::snprintf(esc, sizeof esc, "%%%02X", c);
      shown += esc;
    }
  }
  *g_transcript += "name " + shown + " bytes " + std::to_string(bytes.size()) + " " + hex + "; ";
}

}  // namespace

void arj_fuzz_transcribe(std::string* transcript) { g_transcript = transcript; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string archive = work_dir() + "/IN.ARJ";
  const std::string output = work_dir() + "/OUT.BIN";
  if (std::FILE* f = std::fopen(archive.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  CappedFiles capped;
  zk::Files* previous = zk::set_files(&capped);

  int16_t count = arj_count_entries(archive.c_str());
  Seen seen;
  long end = 0;
  int16_t listed = arj_list_entries(archive.c_str(), visit, &seen, &end);
  if (listed != count) std::abort();
  note("count", count);
  note("end", end);
  char name[256];
  const int last = count < 100 && count < kMaxEntries ? count : kMaxEntries;
  // Each entry three ways: resuming the last walk with the fast loops, a
  // full walk with the fast loops, a full walk with the careful loops only.
  // All three must agree in status and in every byte written.
  std::string first_output;
  for (int n = 1; n <= last; ++n) {
    int16_t results[3];
    std::string outputs[3];
    for (int way = 0; way < 3; ++way) {
      capped.written = 0;
      if (way > 0) arj_reader.resume.valid = false;
      arj_reader.careful_only = way == 2;
      results[way] = arj_extract_entry(archive.c_str(), n, output.c_str(), name);
      outputs[way] = read_all(output);
    }
    arj_reader.careful_only = false;
    if (results[0] != results[1] || results[1] != results[2]) std::abort();
    if (outputs[0] != outputs[1] || outputs[1] != outputs[2]) std::abort();
    if (!is_status(results[0]) && results[0] != ARJ_E_BAD_NAME) std::abort();
    note("entry", n);
    note("status", results[0]);
    note_output(name, outputs[0]);
    if (seen.orig_size[n - 1] >= 0 && static_cast<std::size_t>(seen.orig_size[n - 1]) <= kOutputCap) {
      note("test", arj_test_entry(archive.c_str(), n, name));
    }
  }
  note("entry 0", arj_extract_entry(archive.c_str(), 0, output.c_str(), name));
  if (count >= 0 && count < 100) {
    note("past the last", arj_extract_entry(archive.c_str(), count + 1, output.c_str(), name));
  }
  if (std::memchr(name, 0, sizeof name) == nullptr) std::abort();

  zk::set_files(previous);
  return 0;
}
