// Fuzz target over the encoders: the input is compressed with every
// method and mode, whole and in two pieces (the second given the first as
// its history, as zkpack's threads compress a large file), written as
// archive entries and decoded back through the reader, with its fast loops
// and with its careful ones, which must give the input unchanged. (A seam
// is a block boundary, so the two streams differ; both must decode.) The
// first input byte chooses where the cut falls.
//
// The archive goes through the writer into a temporary stream, then into
// memory for the reader; the decoded bytes stay in memory.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "arj/arj.h"
#include "arj/internal.h"
#include "fuzz/memory_files.h"
#include "fuzz/transcript.h"
#include "platform/files.h"
#include "tools/arjenc/encoder.h"
#include "tools/zkpack/arj_writer.h"
#include "tools/zkpack/crc32.h"

namespace {

struct Mode {
  const char* name;
  int method;
  bool max;
};
constexpr Mode kModes[] = {{"m1", 1, false}, {"m2", 2, false}, {"m3", 3, false},
                           {"m4", 4, false}, {"m1max", 1, true}, {"m4max", 4, true}};

const char kArchive[] = "ENC.ARJ";
const char kOutput[] = "OUT.BIN";

// An archive of one entry per stream, each of the input's size and CRC.
std::string archive_of(const std::vector<std::vector<uint8_t>>& streams, int method, std::size_t size, uint32_t crc) {
  std::FILE* f = std::tmpfile();
  if (!f) std::abort();
  zkpack::ArjWriter w(f);
  if (!w.begin(kArchive).empty()) std::abort();
  for (const std::vector<uint8_t>& s : streams) {
    zkpack::ArjWriter::PendingEntry e;
    if (!w.begin_entry("", "DATA", &e).empty()) std::abort();
    if (!s.empty() && std::fwrite(s.data(), 1, s.size(), f) != s.size()) std::abort();
    if (!w.end_entry(e, method, static_cast<uint32_t>(s.size()), static_cast<uint32_t>(size), crc).empty())
      std::abort();
  }
  if (!w.finish().empty()) std::abort();
  std::string bytes;
  std::rewind(f);
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  std::fclose(f);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::size_t cut = size ? data[0] * size / 256 : 0;
  const uint32_t crc = ~zkpack::crc32_update(0xFFFFFFFFu, data, size);
  const std::string input(reinterpret_cast<const char*>(data), size);
  for (const Mode& m : kModes) {
    const arjenc::Level level{m.method, m.max};
    arjenc::BitWriter whole, first, second;
    arjenc::compress(data, 0, size, level, &whole);
    arjenc::compress(data, 0, cut, level, &first);
    arjenc::compress(data, cut, size, level, &second);
    first.append(second);
    const std::vector<uint8_t> streams[2] = {whole.finish(), first.finish()};
    // The streams themselves: the Windows build must write the very same.
    fuzz_note_bytes(m.name, std::string(streams[0].begin(), streams[0].end()));
    const std::string archive = archive_of({streams[0], streams[1]}, m.method, size, crc);

    arj_reader.resume.valid = false;
    zk_fuzz::MemoryFiles files(size + 1);
    files.put(kArchive, archive.data(), archive.size());
    zk::Files* previous = zk::set_files(&files);
    for (int32_t n = 1; n <= 2; ++n) {
      for (bool careful : {false, true}) {
        arj_reader.careful_only = careful;
        arj_reader.resume.valid = false;
        char name[256];
        if (arj_extract_entry(kArchive, n, kOutput, name) != 0) std::abort();
        std::string back;
        if (!files.get(kOutput, &back) || back != input) std::abort();
        files.remove(kOutput);
      }
    }
    arj_reader.careful_only = false;
    zk::set_files(previous);
  }
  return 0;
}
