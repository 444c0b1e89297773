// zkpack pack: the stub, then the payload, then the trailer that tells the
// stub where the payload lies. Everything that could make the stub lose a
// file is refused before anything is written, and the installer appears
// under its name only when it is complete.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/workers.h"
#include "tools/zkpack/arj_writer.h"
#include "tools/zkpack/branding.h"
#include "tools/zkpack/commands.h"
#include "tools/zkpack/crc32.h"
#include "tools/zkpack/embedded_stub.h"
#include "tools/zkpack/follow.h"
#include "tools/zkpack/packed_archive.h"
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

// The bytes an entry or header takes in an archive the writer makes.
uint64_t entry_bytes(const std::string& stored, uint64_t size) { return 4 + 30 + stored.size() + 2 + 4 + 2 + size; }
uint64_t archive_overhead(const std::string& name) { return 4 + 30 + name.size() + 2 + 4 + 2 + 4; }

struct SourceFile {
  std::string path;    // on disk
  std::string stored;  // in the archive
  uint64_t size = 0;
};

// A file given on the command line: it must be a regular file.
bool add_single(const std::string& path, const std::string& stored, std::vector<SourceFile>* out) {
  std::error_code ec;
  std::string problem = input_file_problem(path);
  if (!problem.empty()) {
    say(path, problem);
    return false;
  }
  out->push_back({path, stored, fs::file_size(path, ec)});
  return true;
}

// The files of folder `dir` and its subfolders, each stored under `prefix`
// and its own path below `dir`, never under a link's target: a link to a
// file is stored under the link's name with the content of the file it
// leads to, and a link to a folder is walked like a folder of that name.
// `above` holds the folders being walked (as their canonical paths), so a
// link that leads back into one of them, which would never end, is refused.
bool walk_folder(const fs::path& dir, const std::string& prefix, std::vector<fs::path>* above,
                 std::vector<SourceFile>* out) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    std::string stored = prefix + path.filename().string();
    bool link = it->is_symlink(ec);
    fs::file_status target = fs::status(path, ec);
    if (link && !fs::exists(target)) {
      say(path.string(), "a link to nothing");
      return false;
    }
    if (fs::is_directory(target)) {
      // The stub makes no folders; only the files below them count.
      fs::path real = fs::canonical(path, ec);
      if (ec) return say(path.string(), "cannot read the folder: " + ec.message()), false;
      if (std::find(above->begin(), above->end(), real) != above->end()) {
        say(path.string(), "a link back to the folder " + real.string() + " above it, which would never end");
        return false;
      }
      above->push_back(real);
      bool walked = walk_folder(path, stored + "/", above, out);
      above->pop_back();
      if (!walked) return false;
      continue;
    }
    if (!fs::is_regular_file(target)) {
      say(path.string(), "not a regular file");
      return false;
    }
    out->push_back({path.string(), stored, fs::file_size(path, ec)});
  }
  if (ec) {
    say(dir.string(), "cannot read the folder: " + ec.message());
    return false;
  }
  return true;
}

// Every file below `dir`, stored under its path relative to `dir`, in a
// fixed order so that the same folder always gives the same archive.
bool add_tree(const std::string& dir, std::vector<SourceFile>* out) {
  std::error_code ec;
  std::string problem = input_folder_problem(dir);
  if (!problem.empty()) {
    say(dir, problem);
    return false;
  }
  std::vector<SourceFile> found;
  std::vector<fs::path> above{fs::canonical(dir, ec)};
  if (ec) return say(dir, "cannot read the folder: " + ec.message()), false;
  if (!walk_folder(dir, "", &above, &found)) return false;
  std::sort(found.begin(), found.end(), [](const SourceFile& a, const SourceFile& b) { return a.stored < b.stored; });
  out->insert(out->end(), found.begin(), found.end());
  return true;
}

Stage plan_stage(const std::string& label, const std::vector<SourceFile>& files) {
  Stage stage;
  stage.label = label;
  int32_t number = 0;
  for (const SourceFile& f : files) {
    StageEntry e = planned_entry(f.stored, f.size, f.path);
    e.info.number = ++number;
    stage.entries.push_back(e);
  }
  return stage;
}

uint64_t archive_size(const std::string& name, const std::vector<SourceFile>& files) {
  uint64_t total = archive_overhead(name);
  for (const SourceFile& f : files) total += entry_bytes(f.stored, f.size);
  return total;
}

std::vector<PackedFile> packed_files(const std::vector<SourceFile>& files) {
  std::vector<PackedFile> packed;
  for (const SourceFile& f : files) packed.push_back({f.path, f.stored});
  return packed;
}

// The two stages as the reading thread finds them, and what it is told.
struct Followed {
  Follower* follower = nullptr;
  std::string payload_view, inner_view;
  int32_t payload_entries = 0, inner_entries = 0;
  Stage payload, inner;
};

// Reads both stages as the stub will: every entry of ROOT.ARJ decoded as
// it comes, then those of the payload, ROOT.ARJ's own CRC among them.
void read_followed(void* context) {
  auto* f = static_cast<Followed*>(context);
  const auto void_run = [f]() { return f->follower->last_run_void(); };
  f->inner = read_stage_in_order(f->inner_view, kInnerName, f->inner_entries, void_run);
  f->payload = read_stage_in_order(f->payload_view, kPayloadName, f->payload_entries, void_run);
}

// The CRC of bytes [from, to) of the file, as written (and flushed).
std::string crc_of_range(TempFile& file, int64_t from, int64_t to, uint32_t* crc) {
  TempFile::ReadsAt reads(file);
  std::vector<unsigned char> buf(1 << 20);
  uint32_t c = 0xFFFFFFFFu;
  for (int64_t at = from; at < to;) {
    const std::size_t want = static_cast<std::size_t>(std::min<int64_t>(to - at, static_cast<int64_t>(buf.size())));
    if (reads.read(at, buf.data(), want) != static_cast<int64_t>(want)) return "cannot read back what was written";
    c = crc32_update(c, buf.data(), want);
    at += static_cast<int64_t>(want);
  }
  *crc = ~c;
  return "";
}

// Writes the payload made of `outer` and of ROOT.ARJ made of `root` into
// `out` (the installer's file `file`) from where it stands, and sets
// `*length` to its size. ROOT.ARJ, stored, is written in its place in the
// payload, not copied there. What is written is read back and decoded by
// the reader as the stub will read it, on a thread of its own that
// follows the writer, each entry as soon as it is final; a fault found
// there is the tool's own (the encoder's too), and no installer is made
// from it. "" or what failed.
std::string write_payload(TempFile& file, std::FILE* out, const std::vector<SourceFile>& outer,
                          const std::vector<SourceFile>& root, const PackSettings& settings, Progress* progress,
                          uint64_t* length) {
  const long payload_at = std::ftell(out);
  ArjWriter payload(out);
  ArjWriter::PendingEntry root_entry;
  std::string err = payload_at < 0 ? "cannot tell position" : payload.begin(kPayloadName);
  if (err.empty()) err = write_packed_entries(payload, out, packed_files(outer), settings, progress);
  if (err.empty()) err = payload.begin_entry("", kInnerName, &root_entry);
  if (!err.empty()) return err;

  Follower follower(file, out);
  if (!follower.error().empty()) return follower.error();
  Followed f;
  f.follower = &follower;
  f.payload_view = follower.add_view(kPayloadName, payload_at, root_entry.header_at);
  f.inner_view = follower.add_view(kInnerName, root_entry.data_at);
  f.payload_entries = static_cast<int32_t>(outer.size() + 1);
  f.inner_entries = static_cast<int32_t>(root.size());
  zk::Workers& w = zk::workers();
  const int reader = w.start(read_followed, &f);

  ArjWriter inner(out);
  err = inner.begin(kInnerName);
  if (err.empty()) err = write_packed_entries(inner, out, packed_files(root), settings, progress, &follower);
  if (err.empty()) err = inner.finish();
  const long inner_end = std::ftell(out);
  uint32_t crc = 0;
  const uint32_t inner_size = static_cast<uint32_t>(inner_end - root_entry.data_at);
  if (err.empty()) {
    follower.close_view(f.inner_view, inner_end);
    err = crc_of_range(file, root_entry.data_at, inner_end, &crc);
  }
  if (err.empty()) err = payload.end_entry(root_entry, 0, inner_size, inner_size, crc);
  if (err.empty()) err = payload.finish();
  const long payload_end = std::ftell(out);
  if (err.empty()) follower.close_view(f.payload_view, payload_end);
  follower.finish();
  if (reader >= 0)
    w.join(reader);
  else if (err.empty())
    read_followed(&f);  // no thread to spare: read it all now
  if (!err.empty()) return err;
  *length = static_cast<uint64_t>(payload_end - payload_at);

  // ROOT.ARJ was read where it lies in the payload, which is what the stub
  // reads once it has extracted it: the payload's entry must be a stored
  // copy of exactly those bytes.
  std::vector<std::string> problems;
  for (const StageEntry& e : f.payload.entries) {
    if (e.stored != kInnerName) continue;
    if (e.info.method != 0 || e.info.file_type != 0 || e.info.data_offset != root_entry.data_at - payload_at ||
        static_cast<uint32_t>(e.info.comp_size) != inner_size)
      problems.push_back(std::string(kInnerName) + " is not the archive written in its place");
  }
  for (const std::string& p : check_stages(f.payload, f.inner)) problems.push_back(p);
  if (!problems.empty()) return "the payload written fails its own check: " + problems.front();
  return "";
}

// The first `size` bytes of the file at `path`.
std::string read_range(const std::string& path, uint64_t size, std::vector<unsigned char>* out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::string("cannot open: ") + std::strerror(errno);
  out->resize(size);
  std::size_t n = std::fread(out->data(), 1, out->size(), f);
  std::fclose(f);
  return n == size ? "" : "cut short";
}

// Computes the PE checksum of the open file `f` and writes it in.
std::string write_pe_checksum(std::FILE* f) {
  std::vector<unsigned char> buf(1 << 16);
  if (std::fseek(f, 0, SEEK_SET) != 0) return "cannot seek";
  std::size_t n = std::fread(buf.data(), 1, buf.size(), f);
  if (n < 0x40) return "cannot read back";
  uint32_t field = pe_checksum_offset(buf.data());
  PeChecksum sum(field);
  while (n > 0) {
    sum.add(buf.data(), n);
    n = std::fread(buf.data(), 1, buf.size(), f);
  }
  if (std::ferror(f)) return "cannot read back";
  unsigned char v[4];
  for (int i = 0; i < 4; ++i) v[i] = static_cast<unsigned char>(sum.value() >> (8 * i));
  if (std::fseek(f, field, SEEK_SET) != 0 || std::fwrite(v, 1, 4, f) != 4)
    return std::string("write failed: ") + std::strerror(errno);
  return "";
}

bool report(const std::string& prefix, const std::vector<std::string>& problems) {
  for (const std::string& p : problems) {
    if (prefix.empty())
      std::fprintf(stderr, "zkpack: %s\n", p.c_str());
    else
      say(prefix, p);
  }
  return problems.empty();
}

// An input of the pack, by what it is to the user: "the stub", "the
// installer", a file below --root...
struct Input {
  std::string what;
  std::string path;
};

// Refuses an OUT that is one of the inputs, by the file it reaches, not by
// how its path is spelt: another spelling, a link to the input, a second
// (hard) link of it. The installer replaces OUT, so that input would be
// gone. True when OUT is none of them.
bool out_is_no_input(const std::string& out, const std::vector<Input>& inputs) {
  std::error_code ec;
  if (!fs::exists(out, ec)) return true;  // nothing there (or a link to nothing, which the rename replaces)
  for (const Input& in : inputs) {
    if (fs::equivalent(out, in.path, ec)) {
      say(out, "is " + in.what + (in.path == out ? "" : " (" + in.path + ")") +
                   ", which writing the installer there would destroy: give -o another name");
      return false;
    }
  }
  return true;
}

}  // namespace

int run_pack(const PackOptions& o) {
  std::string err = output_file_problem(o.out);
  if (!err.empty()) return say(o.out, err), 1;

  // The stub: its image, its trailer, its signature.
  ExeImage img;
  std::string stub_label = o.stub.empty() ? "built-in stub" : o.stub;
  if (o.stub.empty()) {
    if (kEmbeddedStubSize == 0) {
      std::fprintf(stderr, "zkpack: this zkpack was built without a stub; give one with --stub\n");
      return 2;
    }
    err = parse_exe_image(kEmbeddedStub, std::min(kEmbeddedStubSize, kHeaderWindow), kEmbeddedStubSize, &img);
  } else {
    err = input_file_problem(o.stub);
    if (err.empty()) err = read_exe_image(o.stub, &img);
  }
  if (!err.empty()) return say(stub_label, err), 1;
  if (img.cert_size != 0) {
    say(stub_label,
        "carries an Authenticode signature, which appending a payload would break: pack the unsigned stub, then sign "
        "the installer");
    return 1;
  }
  uint64_t stub_length = img.file_size;
  if (img.trailer.present) {
    char what[96];
    std::snprintf(what, sizeof what, "(offset %" PRIu32 ", length %" PRIu32 ")", img.trailer.payload_offset,
                  img.trailer.payload_length);
    if (!o.replace) return say(stub_label, std::string("already carries a payload ") + what + "; give --replace to pack it anew"), 1;
    if (img.trailer.payload_offset < img.image_end || img.trailer.payload_offset > img.file_size)
      return say(stub_label, std::string("its payload fields ") + what + " point into its image or beyond its end"), 1;
    stub_length = img.trailer.payload_offset;  // the old payload and whatever followed it go
  }

  // The author's branding goes into the stub's resources, which are laid out
  // anew; what followed the stub's image (an overlay) stays after it.
  std::vector<unsigned char> branded;
  if (!o.branding.icon.empty() && !(err = input_file_problem(o.branding.icon)).empty())
    return say(o.branding.icon, err), 1;
  if (o.branding.any()) {
    if (img.kind != ExeKind::kPe)
      return say(stub_label, "--icon, --version-info and --manifest are for the Windows stub, and this is the native one"), 1;
    std::vector<unsigned char> image;
    if (o.stub.empty()) {
      image.assign(kEmbeddedStub, kEmbeddedStub + img.image_end);
    } else if (!(err = read_range(o.stub, img.image_end, &image)).empty()) {
      return say(o.stub, err), 1;
    }
    PeImage pe;
    if (!(err = read_pe_image(image, img.image_end, &pe)).empty())
      return say(stub_label, "its resources cannot be rewritten: " + err), 1;
    if (!(err = apply_branding(o.branding, &pe.resources)).empty()) return say(o.branding.icon, err), 1;
    if (!(err = build_pe_image(pe, &branded)).empty())
      return say(stub_label, "its resources cannot be rewritten: " + err), 1;
  }
  uint64_t overlay = stub_length - img.image_end;
  uint64_t installer_stub_length = branded.empty() ? stub_length : branded.size() + overlay;

  // The payload: given, or planned from the parts and checked before any of
  // it is written.
  std::vector<Input> inputs;
  if (!o.stub.empty()) inputs.push_back({"the stub", o.stub});
  std::vector<SourceFile> outer, root;
  std::unique_ptr<Progress> progress;
  uint64_t payload_length = 0;
  std::error_code ec;
  if (!o.payload.empty()) {
    if (!(err = input_file_problem(o.payload)).empty()) return say(o.payload, err), 1;
    inputs.push_back({"the payload", o.payload});
    if (!out_is_no_input(o.out, inputs)) return 1;
    payload_length = fs::file_size(o.payload, ec);
    if (ec) return say(o.payload, "cannot read the payload: " + ec.message()), 1;
    if (payload_length > kMaxArjSize) return say(o.payload, "larger than 2^31-1 bytes"), 1;
    if (installer_stub_length + payload_length > kMaxArjSize)
      return say(o.out, "the installer would be larger than 2^31-1 bytes"), 1;
    progress = std::make_unique<Progress>("packing " + o.out, payload_length);
    Stage payload = read_stage(o.payload, kPayloadName, true);
    Stage inner = read_inner_stage(o.payload, payload, true);
    if (!report(o.payload, check_stages(payload, inner))) return 1;
  } else {
    if (!add_single(o.installer, kInstallerName, &outer)) return 1;
    if (!o.cleanup.empty() && !add_single(o.cleanup, kCleanupName, &outer)) return 1;
    if (!o.outer.empty() && !add_tree(o.outer, &outer)) return 1;
    if (!add_tree(o.root, &root)) return 1;
    inputs.push_back({"the installer", o.installer});
    if (!o.cleanup.empty()) inputs.push_back({"the cleanup tool", o.cleanup});
    std::size_t singles = o.cleanup.empty() ? 1 : 2;  // the installer and the cleanup tool come first
    for (std::size_t i = singles; i < outer.size(); ++i) inputs.push_back({"a file below --outer", outer[i].path});
    for (const SourceFile& f : root) inputs.push_back({"a file below --root", f.path});
    if (!out_is_no_input(o.out, inputs)) return 1;
    uint64_t root_size = archive_size(kInnerName, root);
    Stage inner = plan_stage(kInnerName, root);
    inner.source = o.root;
    std::vector<SourceFile> with_root = outer;
    with_root.push_back({"", kInnerName, root_size});
    Stage payload = plan_stage(kPayloadName, with_root);
    payload.entries.back().source = o.root;
    if (!report("", check_stages(payload, inner))) return 1;
    if (archive_size(kPayloadName, with_root) > kMaxArjSize)
      return say(o.out, "the payload would be larger than 2^31-1 bytes"), 1;
    uint64_t file_bytes = 0;
    for (const std::vector<SourceFile>* stage : {&outer, &root})
      for (const SourceFile& f : *stage) file_bytes += f.size;
    progress = std::make_unique<Progress>("packing " + o.out, file_bytes);
  }

  // The installer: stub, payload, trailer, into a temporary file that only
  // a complete write renames to OUT.
  TempFile out_tmp(o.out);
  if (out_tmp.path().empty()) return say(o.out, out_tmp.error()), 1;
  std::FILE* out = out_tmp.open("w+b");
  if (!out) return say(o.out, std::string("cannot write: ") + std::strerror(errno)), 1;
  // The stub: as it is, or its branded image and then its overlay.
  const unsigned char* head = branded.empty() ? kEmbeddedStub : branded.data();
  uint64_t head_size = branded.empty() ? stub_length : branded.size();
  uint64_t rest_at = branded.empty() ? stub_length : img.image_end;
  if (o.stub.empty() || !branded.empty()) {
    if (std::fwrite(head, 1, head_size, out) != head_size) err = std::string("write failed: ") + std::strerror(errno);
  } else {
    err = copy_range(o.stub, 0, stub_length, out);
  }
  if (err.empty() && rest_at < stub_length) {
    if (o.stub.empty()) {
      if (std::fwrite(kEmbeddedStub + rest_at, 1, stub_length - rest_at, out) != stub_length - rest_at)
        err = std::string("write failed: ") + std::strerror(errno);
    } else {
      err = copy_range(o.stub, rest_at, stub_length - rest_at, out);
    }
  }
  if (err.empty() && !o.payload.empty()) {
    err = copy_range(o.payload, 0, payload_length, out, o.payload);
    progress->advance(payload_length);
  } else if (err.empty()) {
    err = write_payload(out_tmp, out, outer, root, {o.method, o.max, o.threads}, progress.get(), &payload_length);
    if (err.empty() && installer_stub_length + payload_length > kMaxArjSize)
      err = "the installer would be larger than 2^31-1 bytes";
  }
  StubTrailer t;
  t.payload_offset = static_cast<uint32_t>(installer_stub_length);
  t.payload_length = static_cast<uint32_t>(payload_length);
  t.silent_flag = o.silent ? 1 : 0;
  unsigned char bytes[kTrailerSize];
  encode_trailer(t, bytes);
  if (err.empty() && (std::fseek(out, img.trailer_offset, SEEK_SET) != 0 || std::fwrite(bytes, 1, sizeof bytes, out) != sizeof bytes))
    err = std::string("write failed: ") + std::strerror(errno);
  // A rewritten image gets its checksum, over the whole file as it now is.
  if (err.empty() && !branded.empty()) err = write_pe_checksum(out);
  if (std::fclose(out) != 0 && err.empty()) err = std::string("write failed: ") + std::strerror(errno);
  if (!err.empty()) return say(o.out, err), 1;

  // The installer is a program: executable for whoever may run the stub.
  fs::perms perms = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                    fs::perms::others_exec;
  if (!o.stub.empty()) perms = fs::status(o.stub, ec).permissions() | fs::perms::owner_read | fs::perms::owner_write;
  out_tmp.set_mode(static_cast<unsigned>(perms));
  if (!(err = out_tmp.rename_to(o.out)).empty()) return say(o.out, err), 1;
  progress->finish();

  std::printf("zkpack: wrote %s: stub %" PRIu64 " bytes, payload %" PRIu64 " bytes at offset %" PRIu64 ", %s run\n",
              o.out.c_str(), installer_stub_length, payload_length, installer_stub_length,
              o.silent ? "silent" : "standard");
  return 0;
}

}  // namespace zkpack
