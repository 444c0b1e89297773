// Fuzz target over the compressor's round trip: the input's first byte
// picks the method (1 to 4, bits 0-1) and the effort (bit 2: max), the
// second where the data is cut into two pieces compressed apart (bits 0-6,
// in 128ths of the data; 0 keeps it whole), the rest is the data. The
// stream is stored as the one entry of an archive in memory, and the
// reader must give the data back, byte for byte, with a clean status: by
// its fast loops and by its careful ones, and when only testing.
//
// A second piece compressed with all the bytes before it as history must
// come out the same as with only the last history_bytes() of them: the
// encoder promises to look no further back.
//
// The replayer's transcript (fuzz/transcript.h) holds each stream's length
// and hash, so that the Windows build is held to compress exactly as the
// native one does.
#include <cstdint>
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
#include "tools/zkpack/crc32.h"

namespace {

const char kArchive[] = "RT.ARJ";
const char kOutput[] = "OUT.BIN";

// The max effort's optimal parse costs far more per byte: beyond this size
// an input would take seconds.
constexpr std::size_t kMaxEffortLimit = 8192;

void put16(std::string* out, uint32_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put32(std::string* out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// One header: its id, its basic header's size, the basic header (the
// fixed fields of 30 bytes, the name, an empty comment), its CRC-32, no
// extended header.
void put_header(std::string* out, int file_type, int method, uint32_t comp_size, uint32_t size, uint32_t crc,
                const char* name) {
  std::string h;
  h.push_back(30);  // the fixed fields' size
  h.push_back(11);  // the archiver's version
  h.push_back(1);   // the version needed
  h.push_back(2);   // host OS: UNIX, whose names keep every bit
  h.push_back(0);   // flags
  h.push_back(static_cast<char>(method));
  h.push_back(static_cast<char>(file_type));
  h.push_back(0);
  put32(&h, 0);  // date and time
  put32(&h, comp_size);
  put32(&h, size);
  put32(&h, crc);
  put16(&h, 0);  // entry_pos
  put16(&h, 0);  // mode
  put16(&h, 0);  // host data
  h += name;
  h.push_back(0);
  h.push_back(0);  // the comment
  put16(out, 0xEA60);
  put16(out, static_cast<uint32_t>(h.size()));
  *out += h;
  put32(out, zkpack::crc32_of(h.data(), h.size()));
  put16(out, 0);
}

std::string archive_of(const std::vector<uint8_t>& stream, int method, const uint8_t* data, std::size_t size) {
  std::string a;
  put_header(&a, 2, 0, 0, 0, 0, kArchive);
  put_header(&a, 0, method, static_cast<uint32_t>(stream.size()), static_cast<uint32_t>(size),
             zkpack::crc32_of(data, size), "DATA.BIN");
  a.append(reinterpret_cast<const char*>(stream.data()), stream.size());
  put16(&a, 0xEA60);
  put16(&a, 0);
  return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, std::size_t input_size) {
  if (input_size < 2) return 0;
  arjenc::Level level;
  level.method = 1 + (input[0] & 3);
  const uint8_t* data = input + 2;
  const std::size_t size = input_size - 2;
  level.max = (input[0] & 4) != 0 && size <= kMaxEffortLimit;
  const std::size_t cut = size * (input[1] & 0x7F) / 128;

  arjenc::BitWriter bits;
  if (cut == 0) {
    arjenc::compress(data, 0, size, level, &bits);
  } else {
    arjenc::BitWriter second;
    arjenc::compress(data, 0, cut, level, &bits);
    arjenc::compress(data, cut, size, level, &second);
    const std::size_t history = arjenc::history_bytes(level.method);
    if (cut > history) {
      arjenc::BitWriter shorter;
      arjenc::compress(data + (cut - history), history, size - (cut - history), level, &shorter);
      std::vector<uint8_t> a, b;
      shorter.finish(&a);
      second.finish(&b);
      if (a != b) std::abort();
    }
    bits.append(second);
  }
  std::vector<uint8_t> stream;
  bits.finish(&stream);
  fuzz_note("method", level.method);
  fuzz_note_bytes("stream", std::string(stream.begin(), stream.end()));

  const std::string archive = archive_of(stream, level.method, data, size);
  zk_fuzz::MemoryFiles files(size + 1);
  files.put(kArchive, archive.data(), archive.size());
  zk::Files* previous = zk::set_files(&files);
  arj_reader.resume.valid = false;
  char name[256];
  for (bool careful : {false, true}) {
    arj_reader.careful_only = careful;
    int16_t status = arj_extract_entry(kArchive, 1, kOutput, name);
    std::string out;
    files.get(kOutput, &out);
    files.remove(kOutput);
    if (status != ARJ_OK || out.size() != size || std::memcmp(out.data(), data, size) != 0) std::abort();
  }
  arj_reader.careful_only = false;
  if (arj_test_entry(kArchive, 1, name) != ARJ_OK) std::abort();
  zk::set_files(previous);
  return 0;
}
