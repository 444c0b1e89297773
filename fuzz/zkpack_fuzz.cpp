// Fuzz target over zkpack's reading of an installer: the input is the
// installer file. Its image is read as `info` and the other commands read
// it (MZ/PE or ELF headers, the section table or the program headers, the
// certificate directory, the trailer), the layout `info` reports is
// described, and the payload it names is read as both stages, decoded and
// checked, as `info` does (the inner archive extracted into memory). What must hold:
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
const char kInnerCopy[] = "INNER.ARJ";

// The inner stage as read_inner_stage finds it, the inner archive
// extracted into memory rather than into one of zkpack's temporary files
// (those are real files, held open beside this layer).
zkpack::Stage inner_stage(const zkpack::Stage& payload) {
  zkpack::Stage inner;
  inner.label = zkpack::kInnerName;
  inner.present = false;
  for (const zkpack::StageEntry& e : payload.entries) {
    ArjEntryInfo info = zkpack::view(e);
    if (arj_check_entry(&info) != 0 || zkpack::fold_case(zkpack::written_name(info)) != zkpack::kInnerName) continue;
    char name[256] = {0};
    int16_t s = arj_extract_entry(zkpack::kPayloadName, e.info.number, kInnerCopy, name);
    if (s != 0) {
      inner.present = true;
      inner.problems.push_back("cannot be extracted from the payload: " + zkpack::status_text(s));
      return inner;
    }
    return zkpack::read_stage(kInnerCopy, zkpack::kInnerName, true);
  }
  return inner;
}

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
  zkpack::Stage inner = inner_stage(payload);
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
