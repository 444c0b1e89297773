// A packed installer run end to end with the native stub: both stages
// unpacked into the workspace, the cleanup tool copied, the installer
// started with the right switches and its exit code passed on.
#include "tests/zkpack/test_util.h"

namespace zktest {
namespace {

// A shell-script installer that records what it was given and ends with the
// code in ZK_SAMPLE_EXIT.
const char kInstaller[] =
    "#!/bin/sh\n"
    "{ echo \"args: $*\"; echo \"dir: $(dirname \"$0\")\"; echo \"cwd: $(pwd)\"; } > \"$ZK_SAMPLE_REPORT\"\n"
    "exit \"${ZK_SAMPLE_EXIT:-0}\"\n";

struct Parts {
  std::string args;                           // for zkpack pack
  std::map<std::string, std::string> files;   // what the workspace must hold, by name
};

Parts make_parts(const TempDir& t) {
  Parts p;
  write_file(t / "parts/install.sh", kInstaller);
  write_file(t / "parts/cleanup.sh", "#!/bin/sh\nexit 0\n");
  p.files["INST.EXE"] = kInstaller;
  p.files["ZKDELTMP.EXE"] = "#!/bin/sh\nexit 0\n";
  write_file(t / "parts/outer/licence.txt", "licence\n");
  p.files["licence.txt"] = "licence\n";
  for (const auto& [n, b] : binary_files()) {
    write_file(t / ("parts/root/bin/" + n), b);
    p.files[n] = b;
  }
  write_file(t / "parts/root/doc/read me.txt", "read\nme\n");
  p.files["read me.txt"] = "read\nme\n";
  p.args = "--installer " + q(t / "parts/install.sh") + " --cleanup " + q(t / "parts/cleanup.sh") + " --outer " +
           q(t / "parts/outer") + " --root " + q(t / "parts/root");
  return p;
}

std::string zkstub_native() {
  EXPECT_TRUE(fs::exists(ZKSTUB_BIN)) << ZKSTUB_BIN;
  return ZKSTUB_BIN;
}

TEST(Installer, NativeStubUnpacksBothStagesAndRunsTheInstaller) {
  for (bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "silent" : "standard");
    TempDir t;
    Parts parts = make_parts(t);
    std::string setup = t / "setup";
    Result p = run(zkpack() + " pack -o " + q(setup) + " --stub " + q(zkstub_native()) + " " + parts.args +
                   (silent ? " --silent" : ""));
    ASSERT_EQ(p.status, 0) << p.out;

    fs::create_directories(t.path() / "tmp");
    Result r = run("cd " + q(t.path().string()) + " && TMPDIR=" + q(t / "tmp") + " ZK_SAMPLE_REPORT=" +
                   q(t / "report") + " ZK_SAMPLE_EXIT=3 " + q(setup) + " /ZKPATH=/opt/product");
    EXPECT_EQ(r.status, 3) << r.out;

    std::vector<fs::path> workspaces;
    for (const auto& e : fs::directory_iterator(t.path() / "tmp"))
      if (e.is_directory()) workspaces.push_back(e.path());
    ASSERT_EQ(workspaces.size(), 1u);
    fs::path ws = workspaces[0];
    for (const auto& [name, bytes] : parts.files) EXPECT_EQ(read_file((ws / name).string()), bytes) << name;
    std::string report = read_file(t / "report");
    EXPECT_NE(report.find(std::string("args: ") + (silent ? "/SILENT" : "/STANDARD") + " /opt/product"),
              std::string::npos) << report;
    EXPECT_NE(report.find("cwd: " + t.path().string()), std::string::npos) << report;
    // The cleanup tool lands beside the workspace in a standard run only.
    EXPECT_EQ(fs::exists(t.path() / "tmp/ZKDELTMP.EXE"), !silent);
  }
}

}  // namespace
}  // namespace zktest
