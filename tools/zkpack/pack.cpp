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

#include "tools/zkpack/arj_writer.h"
#include "tools/zkpack/branding.h"
#include "tools/zkpack/commands.h"
#include "tools/zkpack/embedded_stub.h"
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
  std::string label;   // what messages call it when `path` is a temporary file
};

// A file given on the command line: it must be a regular file.
bool add_single(const std::string& path, const std::string& stored, std::vector<SourceFile>* out) {
  std::error_code ec;
  std::string problem = input_file_problem(path);
  if (!problem.empty()) {
    say(path, problem);
    return false;
  }
  out->push_back({path, stored, fs::file_size(path, ec), ""});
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
    out->push_back({path.string(), stored, fs::file_size(path, ec), ""});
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

// Writes an archive of `files` into the temporary file `into`, compressed
// as `settings` say; "" or what failed. The payload's ROOT.ARJ is
// compressed already (its entries are) and goes in stored. What is written
// advances `progress`.
std::string write_archive(TempFile* into, const std::string& name, const std::vector<SourceFile>& files,
                          const PackSettings& settings, Progress* progress) {
  std::FILE* out = into->open("w+b");
  if (!out) return std::string("cannot write a temporary file: ") + std::strerror(errno);
  ArjWriter writer(out);
  std::string err = writer.begin(name);
  std::vector<PackedFile> packed;
  for (const SourceFile& f : files)
    packed.push_back({f.path, f.stored, f.label, name == kPayloadName && f.stored == kInnerName});
  if (err.empty()) err = write_packed_entries(writer, out, packed, settings, progress);
  if (err.empty()) err = writer.finish();
  if (std::fclose(out) != 0 && err.empty()) err = std::string("write failed: ") + std::strerror(errno);
  return err;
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
  std::string payload_path = o.payload;
  std::unique_ptr<TempFile> root_tmp, payload_tmp;
  std::vector<Input> inputs;
  if (!o.stub.empty()) inputs.push_back({"the stub", o.stub});
  // The bytes written: the archives made, then the installer.
  std::unique_ptr<Progress> progress;
  if (!o.payload.empty()) {
    std::error_code ec;
    if (!(err = input_file_problem(o.payload)).empty()) return say(o.payload, err), 1;
    inputs.push_back({"the payload", o.payload});
    if (!out_is_no_input(o.out, inputs)) return 1;
    if (fs::file_size(o.payload, ec) > kMaxArjSize) return say(o.payload, "larger than 2^31-1 bytes"), 1;
    progress = std::make_unique<Progress>("packing " + o.out, fs::file_size(o.payload, ec));
    Stage payload = read_stage(o.payload, kPayloadName, true);
    Stage inner = read_inner_stage(o.payload, payload, true);
    if (!report(o.payload, check_stages(payload, inner))) return 1;
  } else {
    std::vector<SourceFile> outer, root;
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
    with_root.push_back({"", kInnerName, root_size, ""});
    Stage payload = plan_stage(kPayloadName, with_root);
    payload.entries.back().source = o.root;
    if (!report("", check_stages(payload, inner))) return 1;
    if (archive_size(kPayloadName, with_root) > kMaxArjSize)
      return say(o.out, "the payload would be larger than 2^31-1 bytes"), 1;

    uint64_t root_bytes = 0;
    for (const SourceFile& f : root) root_bytes += f.size;
    uint64_t payload_bytes = archive_size(kPayloadName, with_root);
    progress = std::make_unique<Progress>("packing " + o.out, root_bytes + 2 * payload_bytes);
    root_tmp = std::make_unique<TempFile>(o.out);
    if (root_tmp->path().empty()) return say(o.out, root_tmp->error()), 1;
    payload_tmp = std::make_unique<TempFile>(o.out);
    if (payload_tmp->path().empty()) return say(o.out, payload_tmp->error()), 1;
    PackSettings settings{o.method, o.max, o.threads};
    if (!(err = write_archive(root_tmp.get(), kInnerName, root, settings, progress.get())).empty())
      return say(o.out, err), 1;
    with_root.back().path = root_tmp->path();
    with_root.back().label = std::string(kInnerName) + " made from " + o.root;
    if (!(err = write_archive(payload_tmp.get(), kPayloadName, with_root, settings, progress.get())).empty())
      return say(o.out, err), 1;
    payload_path = payload_tmp->path();

    // What was written is read back and decoded as the stub will read it; a
    // fault here is the tool's own (the encoder's too), and no installer is
    // made from it.
    Stage written = read_stage(payload_path, kPayloadName, true);
    Stage written_inner = read_inner_stage(payload_path, written, true);
    std::vector<std::string> problems = check_stages(written, written_inner);
    if (!problems.empty()) return say(o.out, "the payload written fails its own check: " + problems.front()), 1;
  }

  std::error_code ec;
  uint64_t payload_length = payload_tmp ? static_cast<uint64_t>(payload_tmp->size()) : fs::file_size(payload_path, ec);
  const std::string& payload_label = o.payload.empty() ? "the payload" : o.payload;
  if (ec || (payload_tmp && payload_tmp->size() < 0))
    return say(o.payload.empty() ? o.out : o.payload, "cannot read the payload: " + ec.message()), 1;
  if (installer_stub_length + payload_length > kMaxArjSize)
    return say(o.out, "the installer would be larger than 2^31-1 bytes"), 1;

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
  if (err.empty() && payload_tmp) {
    std::FILE* in = payload_tmp->open("rb");
    err = in ? copy_range(in, 0, payload_length, out, payload_label) : payload_label + ": cannot read it again";
    if (in) std::fclose(in);
  } else if (err.empty()) {
    err = copy_range(payload_path, 0, payload_length, out, payload_label);
  }
  progress->advance(payload_length);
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
