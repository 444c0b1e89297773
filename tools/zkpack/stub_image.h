// What the build tool needs to know of an executable: whether it is an
// MZ/PE image, where its image ends, whether it carries an Authenticode
// signature, and the stub trailer the stub reads at start-up.
//
// The trailer's place and layout (in the DOS header of a PE stub, over the
// ELF header's section header offset in the native stub) are the stub's
// own, in format/stub_format.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/stub_format.h"

namespace zkpack {

constexpr long kPeTrailerOffset = zk::kWin32StubTrailerOffset;
constexpr long kElfTrailerOffset = zk::kElfStubTrailerOffset;
constexpr std::size_t kTrailerSize = zk::kStubTrailerSize;

enum class ExeKind { kPe, kElf };

struct StubTrailer {
  uint32_t payload_offset = 0;
  uint32_t payload_length = 0;
  uint8_t silent_flag = 0;
  // Whether the fields say a payload was appended. A PE stub leaves them 0.
  // An ELF stub holds its section header offset there until it is packed;
  // the high word of that offset, where the length goes, is 0 for any file
  // below 4 GiB, and a payload is never empty.
  bool present = false;
};

struct ExeImage {
  ExeKind kind = ExeKind::kPe;
  long trailer_offset = kPeTrailerOffset;
  uint64_t file_size = 0;
  uint64_t image_end = 0;  // end of the headers and the last section's raw data
  // The certificate table (data directory 4): a file offset and size; a
  // size of 0 means the file carries no Authenticode signature.
  uint32_t cert_offset = 0;
  uint32_t cert_size = 0;
  StubTrailer trailer;
};

// How much of the start of a file the headers must lie in. The PE headers
// and the section table come first in the file; real images keep them
// within the first few kilobytes.
constexpr std::size_t kHeaderWindow = 64 * 1024;

// Checks the image whose first bytes are `head` (up to kHeaderWindow of
// them) and whose whole length is `file_size`. Returns "" or why it is not
// an MZ/PE image, in a few words.
std::string parse_exe_image(const unsigned char* head, std::size_t head_size, uint64_t file_size, ExeImage* out);

// The same for the file at `path`; also says when it cannot be read.
std::string read_exe_image(const std::string& path, ExeImage* out);

// Whether the file starts like an executable ("MZ", or an ELF header)
// rather than an archive.
bool looks_executable(const std::string& path);

// Where an installer's parts lie, as `info` tells it: the image, the
// trailer, the payload and what follows it. Only for an image whose payload
// lies inside the file.
struct Layout {
  uint64_t payload_end = 0;
  uint64_t after = 0;   // bytes after the payload
  // A signature the certificate directory places after the payload and
  // inside the file, and the filler before it.
  bool signature_after_payload = false;
  uint64_t filler = 0;
  std::vector<std::string> lines;  // what `info` prints, one line each
};
Layout describe_layout(const ExeImage& image);

// The nine trailer bytes for the given fields.
void encode_trailer(const StubTrailer& t, unsigned char out[kTrailerSize]);

}  // namespace zkpack
