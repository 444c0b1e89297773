// zkpack info, list, test and extract: the same reader the stub carries,
// over an archive or over an installer's payload (and, with --inner, over
// the payload's "ROOT.ARJ").
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "platform/files.h"
#include "tools/zkpack/branding.h"
#include "tools/zkpack/commands.h"
#include "tools/zkpack/pe_resources.h"
#include "tools/zkpack/progress.h"
#include "tools/zkpack/stages.h"
#include "tools/zkpack/stub_image.h"
#include "tools/zkpack/temp_files.h"
#include "tools/zkpack/user_files.h"

namespace fs = std::filesystem;

namespace zkpack {

namespace {

void say(const std::string& file, const std::string& reason) {
  std::fprintf(stderr, "zkpack: %s: %s\n", file.c_str(), reason.c_str());
}

// The archive a command works on: FILE itself, a copy of an installer's
// payload, or the inner archive extracted from either. The copies are
// temporary files that go when this goes.
struct Input {
  std::string archive;
  bool installer = false;
  ExeImage image;
  std::unique_ptr<TempFile> payload_copy;
  std::unique_ptr<TempFile> inner_copy;
};

// "" or why FILE cannot be worked on.
std::string open_input(const std::string& file, bool inner, Input* in) {
  std::string problem = input_file_problem(file);
  if (!problem.empty()) return problem;
  in->archive = file;
  if (looks_executable(file)) {
    in->installer = true;
    std::string err = read_exe_image(file, &in->image);
    if (!err.empty()) return err;
    const StubTrailer& t = in->image.trailer;
    if (!t.present) return "an executable that carries no payload";
    if (uint64_t{t.payload_offset} + t.payload_length > in->image.file_size)
      return "its payload lies beyond the end of the file (the stub would end with exit code 130)";
    in->payload_copy = std::make_unique<TempFile>();
    if (in->payload_copy->path().empty()) return in->payload_copy->error();
    std::FILE* copy = in->payload_copy->open("wb");
    if (!copy) return std::string("cannot write a temporary copy: ") + std::strerror(errno);
    err = copy_range(file, t.payload_offset, t.payload_length, copy);
    if (std::fclose(copy) != 0 && err.empty()) err = std::string("cannot write a temporary copy: ") + std::strerror(errno);
    if (!err.empty()) return err;
    in->archive = in->payload_copy->path();
  }
  if (inner) {
    Stage payload = read_stage(in->archive, kPayloadName, false);
    // A damaged payload still gives the entries before the damage, as it
    // does to the stub; only one that gives none is the end here.
    if (payload.entries.empty() && !payload.problems.empty()) return payload.problems.front();
    for (const StageEntry& e : payload.entries) {
      ArjEntryInfo info = view(e);
      if (arj_check_entry(&info) != 0 || fold_case(written_name(info)) != kInnerName) continue;
      in->inner_copy = std::make_unique<TempFile>();
      if (in->inner_copy->path().empty()) return in->inner_copy->error();
      char name[256] = {0};
      int16_t s = arj_extract_entry(in->archive.c_str(), e.info.number, in->inner_copy->path().c_str(), name);
      if (s != 0) return std::string(kInnerName) + " cannot be extracted: " + status_text(s);
      in->archive = in->inner_copy->path();
      return "";
    }
    return std::string("holds no ") + kInnerName;
  }
  return "";
}

const char* kListHead = "     #  method  type      original  compressed   ratio  CRC-32    name";

void print_entries(const Stage& stage) {
  uint64_t orig = 0, comp = 0;
  std::printf("%s\n", kListHead);
  for (const StageEntry& e : stage.entries) {
    std::printf("%s\n", entry_line(view(e)).c_str());
    orig += static_cast<uint32_t>(e.info.orig_size);
    comp += static_cast<uint32_t>(e.info.comp_size);
  }
  std::printf("%6zu entries  %10" PRIu64 "  %10" PRIu64 "  %s\n", stage.entries.size(), orig, comp,
              ratio_text(comp, orig).c_str());
}

// The command's name for FILE with --inner: "setup.exe:ROOT.ARJ".
std::string label_of(const std::string& file, bool inner) { return inner ? file + ":" + kInnerName : file; }

}  // namespace

int run_list(const std::string& file, bool inner) {
  Input in;
  std::string err = open_input(file, inner, &in);
  if (!err.empty()) return say(file, err), 1;
  Stage stage = read_stage(in.archive, inner ? kInnerName : kPayloadName, false);
  if (!stage.entries.empty() || stage.problems.empty()) print_entries(stage);
  for (const std::string& p : stage.problems) say(label_of(file, inner), p);
  return stage.problems.empty() ? 0 : 1;
}

int run_test(const std::string& file, bool inner) {
  Input in;
  std::string err = open_input(file, inner, &in);
  if (!err.empty()) return say(file, err), 1;
  std::string label = label_of(file, inner);
  Stage stage = read_stage(in.archive, inner ? kInnerName : kPayloadName, false);
  int failed = 0;
  for (const StageEntry& e : stage.entries) {
    char name[256] = {0};
    int16_t s = arj_test_entry(in.archive.c_str(), e.info.number, name);
    if (s != 0) {
      ++failed;
      say(label, "entry " + std::to_string(e.info.number) + " \"" + e.stored + "\": " + status_text(s));
    }
  }
  for (const std::string& p : stage.problems) say(label, p);
  std::string beyond = stage_limit_problem(stage.entries.size());
  if (!beyond.empty()) say(label, beyond);
  if (failed == 0 && stage.problems.empty() && beyond.empty()) {
    std::printf("%s: %zu entries OK\n", label.c_str(), stage.entries.size());
    return 0;
  }
  return 1;
}

int run_extract(const std::string& file, const std::string& dir, bool inner) {
  Input in;
  std::string err = open_input(file, inner, &in);
  if (!err.empty()) return say(file, err), 1;
  std::string label = label_of(file, inner);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir, ec)) return say(dir, "cannot create the folder"), 1;

  // Counted, not listed: an archive of many entries costs no memory per entry.
  std::size_t count = 0;
  Stage stage = count_stage(in.archive, inner ? kInnerName : kPayloadName, &count);
  if (count == 0 && !stage.problems.empty()) {
    for (const std::string& p : stage.problems) say(label, p);
    return 1;
  }
  if (std::string beyond = stage_limit_problem(count); !beyond.empty()) return say(label, beyond), 1;
  // As the stub does: each entry into a scratch file, which only a
  // verified extraction turns into a file of the entry's name; a file that
  // exists under that name (in any case of letters) is never replaced. A
  // fresh scratch file for every entry: the last one became that file.
  const std::string scratch_base = (fs::path(dir) / "NEWFILE").string();
  uint64_t total = 0;
  arj_list_entries(
      in.archive.c_str(),
      [](const ArjEntryInfo* e, void* sum) {
        *static_cast<uint64_t*>(sum) += static_cast<uint32_t>(e->orig_size);
        return 0;
      },
      &total, nullptr);
  Progress progress("extracting into " + dir, total);
  int status = 0;
  for (int32_t n = 1; n <= static_cast<int32_t>(count); ++n) {
    TempFile scratch(scratch_base);
    if (scratch.path().empty()) return progress.clear(), say(dir, scratch.error()), 1;
    char name[256] = {0};
    int16_t s = arj_extract_entry(in.archive.c_str(), n, scratch.path().c_str(), name);
    if (s != 0) {
      progress.clear();
      say(label, "entry " + std::to_string(n) + " \"" + stored_name(in.archive, n) + "\": " + status_text(s) +
                     "; the stub stops the stage here, so no later entry is extracted");
      return 1;
    }
    progress.advance(static_cast<uint64_t>(std::max<int64_t>(scratch.size(), 0)));
    std::string target = (fs::path(dir) / name).string();
    progress.clear();
    // Never replacing a name that exists, in any case of letters, nor
    // following a link put there.
    bool existed = false;
    err = scratch.move_to_new(target, &existed);
    if (existed) {
      say(target, "exists, not replaced (entry " + std::to_string(n) + ")");
      continue;
    }
    if (!err.empty()) {
      say(target, "cannot write: " + err);
      status = 1;
      continue;
    }
    std::printf("%s\n", target.c_str());
  }
  progress.finish();
  for (const std::string& p : stage.problems) {
    say(label, p);
    status = 1;
  }
  return status;
}

namespace {

// "3 stored, 2 method 1": how many entries of the stage use each method.
std::string method_mix(const Stage& stage) {
  std::map<int, std::size_t> count;
  for (const StageEntry& e : stage.entries) ++count[e.info.method];
  std::string out;
  for (const auto& [method, n] : count) {
    if (!out.empty()) out += ", ";
    out += std::to_string(n) + (method == 0 ? " stored" : " method " + std::to_string(method));
  }
  return out.empty() ? "none" : out;
}

void print_stage_summary(const char* what, const Stage& stage) {
  uint64_t orig = 0, comp = 0;
  for (const StageEntry& e : stage.entries) {
    orig += static_cast<uint32_t>(e.info.orig_size);
    comp += static_cast<uint32_t>(e.info.comp_size);
  }
  std::printf("  %-9s %s: %zu entr%s, %" PRIu64 " bytes (%" PRIu64 " compressed); methods: %s\n", what,
              stage.label.c_str(), stage.entries.size(), stage.entries.size() == 1 ? "y" : "ies", orig, comp,
              method_mix(stage).c_str());
}

// What the stub's resources hold of an author's branding, or why they
// cannot be read.
std::string branding_of(const std::string& file, const ExeImage& img) {
  std::vector<unsigned char> image(img.image_end);
  std::FILE* f = std::fopen(file.c_str(), "rb");
  std::size_t n = f ? std::fread(image.data(), 1, image.size(), f) : 0;
  if (f) std::fclose(f);
  PeImage pe;
  std::string err = n == image.size() ? read_pe_image(image, img.image_end, &pe) : "cannot read the image";
  return err.empty() ? describe_branding(pe.resources) : "resources unreadable: " + err;
}

// The installer's own lines of the summary: the stub, the trailer, where
// the payload lies and what follows it.
void print_installer_summary(const std::string& file, const ExeImage& img) {
  std::printf("%s: installer, %" PRIu64 " bytes\n", file.c_str(), img.file_size);
  // The branding line follows the stub's line.
  std::vector<std::string> lines = describe_layout(img).lines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::printf("%s\n", lines[i].c_str());
    if (i == 0 && img.kind == ExeKind::kPe) std::printf("  branding: %s\n", branding_of(file, img).c_str());
  }
}

}  // namespace

int run_info(const std::string& file, bool brief) {
  Input in;
  std::string err = open_input(file, false, &in);
  if (!err.empty()) return say(file, err), 1;

  Stage payload = read_stage(in.archive, kPayloadName, true);
  if (!in.installer && payload.entries.empty() && payload.read_status == ARJ_E_NOT_ARJ)
    return say(file, "neither an installer nor an ARJ archive (the reader says: " + status_text(ARJ_E_NOT_ARJ) + ")"), 1;
  Stage inner = read_inner_stage(in.archive, payload, true);
  std::vector<std::string> problems = check_stages(payload, inner);

  // The summary first, so that a large installer's tables do not bury it.
  if (in.installer)
    print_installer_summary(file, in.image);
  else
    std::printf("%s: archive\n", file.c_str());
  print_stage_summary("stage 1:", payload);
  if (inner.present)
    print_stage_summary("stage 2:", inner);
  else
    std::printf("  stage 2:  none (no %s in the payload)\n", kInnerName);
  if (problems.empty())
    std::printf("verdict: the stub unpacks everything\n");
  else
    std::printf("verdict: %zu problem%s (below)\n", problems.size(), problems.size() == 1 ? "" : "s");

  if (!brief) {
    std::printf("stage 1, %s:\n", kPayloadName);
    print_entries(payload);
    if (inner.present && (!inner.entries.empty() || inner.problems.empty())) {
      std::printf("stage 2, %s:\n", kInnerName);
      print_entries(inner);
    }
  }
  for (const std::string& p : problems) say(file, p);
  return problems.empty() ? 0 : 1;
}

}  // namespace zkpack
