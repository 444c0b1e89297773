// Fuzz target over the encoders: the input is compressed with every
// method and mode, whole and in two pieces (the second given the first as
// its history, as zkpack's threads compress a large file), written as an
// archive entry and decoded back through the reader, which must give the
// input unchanged (a seam is a block boundary, so the two streams differ;
// both must decode). The first input byte chooses where the cut falls.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "arj/arj.h"
#include "tools/arjenc/encoder.h"
#include "tools/zkpack/arj_writer.h"
#include "tools/zkpack/crc32.h"

namespace {

struct Mode {
  int method;
  bool max;
};
constexpr Mode kModes[] = {{1, false}, {2, false}, {3, false}, {4, false}, {1, true}, {4, true}};

// A folder of this process's own below the temporary directory.
const std::string& work_dir() {
  static const std::string dir = [] {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) std::abort();
    std::random_device seed;
    for (int tries = 0; tries < 100; ++tries) {
      std::filesystem::path d = base / ("zk-encode-fuzz-" + std::to_string(seed()));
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
  return bytes;
}

std::string* g_transcript = nullptr;

// The stream's length and a 64-bit FNV-1a hash of it, for the transcript:
// the Windows build must write the very same streams.
void note_stream(const Mode& m, const std::vector<uint8_t>& s) {
  if (!g_transcript) return;
  uint64_t h = 14695981039346656037ull;
  for (uint8_t b : s) h = (h ^ b) * 1099511628211ull;
  char line[96];
  std::snprintf(line, sizeof line, "m%d%s %zu %016llx; ", m.method, m.max ? "x" : "", s.size(),
                static_cast<unsigned long long>(h));
  *g_transcript += line;
}

}  // namespace

void arj_fuzz_transcribe(std::string* transcript) { g_transcript = transcript; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string archive = work_dir() + "/ENC.ARJ";
  const std::string source = work_dir() + "/SOURCE";
  const std::string output = work_dir() + "/OUT.BIN";
  if (std::FILE* f = std::fopen(source.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  const std::size_t cut = size ? data[0] * size / 256 : 0;
  const uint32_t crc = ~zkpack::crc32_update(0xFFFFFFFFu, data, size);
  for (const Mode& m : kModes) {
    arjenc::BitWriter whole, first, second;
    arjenc::compress(data, 0, size, {m.method, m.max}, &whole);
    arjenc::compress(data, 0, cut, {m.method, m.max}, &first);
    arjenc::compress(data, cut, size, {m.method, m.max}, &second);
    first.append(second);
    note_stream(m, whole.finish());
    std::FILE* f = std::fopen(archive.c_str(), "w+b");
    if (!f) std::abort();
    zkpack::ArjWriter w(f);
    if (!w.begin("ENC.ARJ").empty()) std::abort();
    for (const arjenc::BitWriter* bits : {&whole, &first}) {
      const std::vector<uint8_t> stream = bits->finish();
      zkpack::ArjWriter::PendingEntry e;
      if (!w.begin_entry(source, "DATA", &e).empty()) std::abort();
      if (!stream.empty() && std::fwrite(stream.data(), 1, stream.size(), f) != stream.size()) std::abort();
      if (!w.end_entry(e, m.method, static_cast<uint32_t>(stream.size()), static_cast<uint32_t>(size), crc).empty())
        std::abort();
    }
    if (!w.finish().empty() || std::fclose(f) != 0) std::abort();
    for (int32_t n = 1; n <= 2; ++n) {
      char name[256];
      std::remove(output.c_str());
      if (arj_extract_entry(archive.c_str(), n, output.c_str(), name) != 0) std::abort();
      const std::string back = read_all(output);
      if (back.size() != size || (size && std::memcmp(back.data(), data, size) != 0)) std::abort();
    }
  }
  return 0;
}
