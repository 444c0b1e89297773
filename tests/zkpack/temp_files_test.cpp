// zkpack's temporary files in folders another user shares: that user can
// remove a file of ours at any moment and put a link to a file of their
// choice in its place. A file layer below the tool's plays that user at the
// instants that matter: whenever the reader opens a file (the archive,
// just before it opens its output) or writes to one, it first replaces
// each temporary file of the tool in the shared folder with a link to a
// victim file. Whatever the tool does then, it never writes through such a link
// (the victim keeps its bytes), never reads what the link leads to instead
// of its own file, and never removes or renames what is not its own.
#include <cstdlib>
#include <functional>

#include "platform/files.h"
#include "tests/zkpack/test_util.h"
#include "tools/zkpack/commands.h"

namespace zktest {
namespace {

const char kVictimBytes[] = "another user's file, which must keep these bytes";

// Forwards everything to the real operations; every open and every write
// first replace each of the tool's temporary files in the shared folders
// by a link.
class PlantingFiles final : public zk::Files {
 public:
  std::vector<fs::path> shared;
  fs::path victim;
  int planted = 0;

  void plant() {
    for (const fs::path& dir : shared) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(dir, ec)) {
        std::string name = e.path().filename().string();
        if (name.find(".zkpack-") == std::string::npos || e.is_symlink()) continue;
        fs::remove(e.path(), ec);
        fs::create_symlink(victim, e.path(), ec);
        if (!ec) ++planted;
      }
    }
  }

  std::FILE* fopen(const char* path, const char* mode) override {
    plant();
    return real().fopen(path, mode);
  }
  int fclose(std::FILE* f) override { return real().fclose(f); }
  std::size_t fread(void* b, std::size_t s, std::size_t n, std::FILE* f) override { return real().fread(b, s, n, f); }
  std::size_t fwrite(const void* b, std::size_t s, std::size_t n, std::FILE* f) override {
    plant();
    return real().fwrite(b, s, n, f);
  }
  int fgetc(std::FILE* f) override { return real().fgetc(f); }
  int putc(int c, std::FILE* f) override {
    plant();
    return real().putc(c, f);
  }
  int fseek(std::FILE* f, long o, int w) override { return real().fseek(f, o, w); }
  long ftell(std::FILE* f) override { return real().ftell(f); }
  int setvbuf(std::FILE* f, char* b, int m, std::size_t s) override { return real().setvbuf(f, b, m, s); }
  bool identify(std::FILE* f, zk::FileIdentity* out) override { return real().identify(f, out); }
  void* malloc(std::size_t s) override { return real().malloc(s); }
  void free(void* p) override { real().free(p); }
  int open(const char* p, int f, int m) override { return real().open(p, f, m); }
  int read(int fd, void* b, unsigned n) override { return real().read(fd, b, n); }
  int write(int fd, const void* b, unsigned n) override { return real().write(fd, b, n); }
  long lseek(int fd, long o, int w) override { return real().lseek(fd, o, w); }
  int close(int fd) override { return real().close(fd); }
  long filelength(int fd) override { return real().filelength(fd); }
  int access(const char* p, int m) override { return real().access(p, m); }
  int remove(const char* p) override { return real().remove(p); }

 private:
  static zk::Files& real() { return zk::real_files(); }
};

struct Case {
  const char* name;
  // Runs the command in this process; `in` holds the inputs, `shared` is
  // the shared folder (the temporary directory, DIR, OUT's folder).
  std::function<int(const fs::path& in, const fs::path& shared)> command;
  int status;
  const char* output;  // what the command's output must hold
};

TEST(TempFiles, NothingIsWrittenThroughALinkPutInTheirPlace) {
  const Case cases[] = {
      {"list --inner", [](const fs::path& in, const fs::path&) { return zkpack::run_list((in / "payload.arj").string(), true); },
       0, "data/values.bin"},
      {"test --inner", [](const fs::path& in, const fs::path&) { return zkpack::run_test((in / "payload.arj").string(), true); },
       0, "3 entries OK"},
      {"info", [](const fs::path& in, const fs::path&) { return zkpack::run_info((in / "payload.arj").string(), false); },
       0, "verdict: the stub unpacks everything"},
      {"extract into a shared DIR",
       [](const fs::path& in, const fs::path& shared) {
         return zkpack::run_extract((in / "payload.arj").string(), shared.string(), false);
       },
       1, "was replaced by someone else"},
      {"pack --payload, checking the inner archive in the temporary directory",
       [](const fs::path& in, const fs::path&) {
         zkpack::PackOptions o;
         o.out = (in / "again.exe").string();
         o.stub = test_stub();
         o.payload = (in / "payload.arj").string();
         return zkpack::run_pack(o);
       },
       0, "wrote "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    fs::path in = t.path() / "in", shared = t.path() / "shared", victim = t.path() / "victim.txt";
    write_file((in / "inst.exe").string(), "MZ pretend installer");
    write_file((in / "root/readme.txt").string(), "read me\n");
    write_file((in / "root/data/values.bin").string(), random_bytes(5000, 7));
    write_file((in / "root/notes.txt").string(), text_lines(50, 3));
    Result p = run(pack_cmd() + " -o " + q((in / "setup.exe").string()) + " --installer " + q((in / "inst.exe").string()) +
                   " --root " + q((in / "root").string()));
    ASSERT_EQ(p.status, 0) << p.out;
    std::string exe = read_file((in / "setup.exe").string());
    uint32_t offset = 0, length = 0;
    for (int i = 3; i >= 0; --i) offset = offset << 8 | static_cast<unsigned char>(exe[0x20 + i]);
    for (int i = 3; i >= 0; --i) length = length << 8 | static_cast<unsigned char>(exe[0x24 + i]);
    write_file((in / "payload.arj").string(), exe.substr(offset, length));
    fs::create_directories(shared);
    write_file(victim.string(), kVictimBytes);

    PlantingFiles planting;
    planting.shared = {shared};
    planting.victim = victim;
    const char* old_tmpdir = std::getenv("TMPDIR");
    std::string saved = old_tmpdir ? old_tmpdir : "";
    ::setenv("TMPDIR", shared.c_str(), 1);
    zk::Files* before = zk::set_files(&planting);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = c.command(in, shared);
    std::string output = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    zk::set_files(before);
    if (old_tmpdir) {
      ::setenv("TMPDIR", saved.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }

    EXPECT_GT(planting.planted, 0) << "the attack found nothing to replace";
    EXPECT_TRUE(read_file(victim.string()) == kVictimBytes) << "written through a link: the victim's bytes changed";
    EXPECT_EQ(status, c.status) << output;
    EXPECT_NE(output.find(c.output), std::string::npos) << output;
    // What is left in the shared folder: the links put there, which are not
    // the tool's to remove, and nothing that holds the tool's bytes.
    for (const auto& e : fs::directory_iterator(shared)) {
      std::string name = e.path().filename().string();
      if (name.find(".zkpack-") != std::string::npos) {
        EXPECT_TRUE(e.is_symlink()) << name;
      }
    }
  }
}

}  // namespace
}  // namespace zktest
