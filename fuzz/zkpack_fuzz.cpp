// Fuzz target over zkpack's reading of an installer: the input is the
// installer file. Its image is read as `info` and the other commands read
// it (MZ/PE or ELF headers, the section table or the program headers, the
// certificate directory, the trailer), the layout `info` reports is
// described, and the payload it names is read as both stages, decoded and
// checked, as `info` does. What must hold:
// - an image taken for an executable ends inside the file;
// - the layout is described only for a payload inside the file, its
//   numbers add up to the file's length, and a signature it reports after
//   the payload lies inside the file;
// - the stages read and check without fault whatever the payload.
// The replayer's transcript (fuzz/transcript.h) holds the verdict, the
// layout's lines, every entry's line and every problem.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/memory_files.h"
#include "fuzz/transcript.h"
#include "platform/files.h"
#include "tools/zkpack/stages.h"
#include "tools/zkpack/stub_image.h"

namespace {

// Entries decode into memory; one that claims more fails to write.
constexpr std::size_t kOutputCap = 1 << 18;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  zkpack::ExeImage image;
  const std::size_t head = size < zkpack::kHeaderWindow ? size : zkpack::kHeaderWindow;
  std::string verdict = zkpack::parse_exe_image(data, head, size, &image);
  fuzz_note_text(verdict.empty() ? "an image" : verdict);
  if (!verdict.empty()) return 0;
  if (image.image_end > image.file_size || image.file_size != size) std::abort();
  const zkpack::StubTrailer& t = image.trailer;
  if (!t.present || uint64_t{t.payload_offset} + t.payload_length > size) return 0;

  zkpack::Layout layout = zkpack::describe_layout(image);
  for (const std::string& line : layout.lines) fuzz_note_text(line);
  if (layout.payload_end != uint64_t{t.payload_offset} + t.payload_length ||
      layout.payload_end + layout.after != size)
    std::abort();
  if (layout.signature_after_payload &&
      (image.cert_offset < layout.payload_end || layout.filler != image.cert_offset - layout.payload_end ||
       uint64_t{image.cert_offset} + image.cert_size > size))
    std::abort();

  zk_fuzz::MemoryFiles files(kOutputCap);
  files.put(zkpack::kPayloadName, data + t.payload_offset, t.payload_length);
  zk::Files* previous = zk::set_files(&files);
  zkpack::Stage payload = zkpack::read_stage(zkpack::kPayloadName, zkpack::kPayloadName, true);
  zkpack::Stage inner = zkpack::read_inner_stage(zkpack::kPayloadName, payload, true);
  std::vector<std::string> problems = zkpack::check_stages(payload, inner);
  for (const zkpack::Stage* stage : {&payload, &inner}) {
    for (const zkpack::StageEntry& e : stage->entries) fuzz_note_text(zkpack::entry_line(zkpack::view(e)));
    for (const std::string& p : stage->problems) fuzz_note_text(p);
  }
  for (const std::string& p : problems) fuzz_note_text(p);
  if (files.open_count() != 0) std::abort();
  zk::set_files(previous);
  return 0;
}
