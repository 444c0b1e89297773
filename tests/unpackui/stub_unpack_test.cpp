// The native stub as a real process, end to end: a payload made with the
// arj archiver holding a shell-script installer "INST.EXE", the cleanup tool
// and the inner archive "ROOT.ARJ" (made with arj too), attached the way the
// build tool attaches it, and run with TMPDIR at a folder of the test's own.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "format/stub_format.h"
#include "tests/support/process.h"
#include "tests/support/stub_image.h"

namespace fs = std::filesystem;

namespace {

// Records its arguments, one a line, then its current directory; ends with
// the code it is told.
const char kInstaller[] =
    "#!/bin/sh\n"
    "{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; pwd; } > \"$ZK_PROBE_OUT.part\"\n"
    "mv \"$ZK_PROBE_OUT.part\" \"$ZK_PROBE_OUT\"\n"
    "[ -n \"$ZK_PROBE_SLEEP\" ] && sleep \"$ZK_PROBE_SLEEP\"\n"
    "exit \"${ZK_PROBE_EXIT:-0}\"\n";

using Result = zk_test::ProcessResult;

class StubUnpack : public ::testing::Test {
 protected:
  zk_test::TempFolder tmp;
  std::string temp, src, cwd;

  void SetUp() override {
    temp = tmp.path() + "/temp";
    src = tmp.path() + "/src";
    cwd = tmp.path() + "/started here";
    for (const std::string& d : {temp, src, src + "/root", cwd}) fs::create_directory(d);
  }

  void put(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(zk_test::write_file(path, bytes)) << path;
  }

  // arj run in `dir`: arj a -y METHOD ARCHIVE FILES...
  void arj(const std::string& dir, const std::string& method, const std::string& archive,
           const std::string& files) {
    std::string cmd = "cd '" + dir + "' && arj a -y " + method + " '" + archive + "' " + files +
                      " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }

  // ROOT.ARJ: A.TXT again (other bytes), a binary file, LAST.TXT last.
  void make_root() {
    put(src + "/root/A.TXT", "A from the inner archive\n");
    put(src + "/root/DATA.BIN", zk_test::random_bytes(70000));
    put(src + "/root/LAST.TXT", "the last entry\n");
    arj(src + "/root", "-m1", src + "/ROOT.ARJ", "A.TXT DATA.BIN LAST.TXT");
  }

  void make_payload_files() {
    put(src + "/INST.EXE", kInstaller);
    put(src + "/ZKDELTMP.EXE", "cleanup tool");
    put(src + "/A.TXT", "A from the payload\n");
    make_root();
  }

  // Called with the stub's process id while it runs (the result is taken
  // when it returns).
  std::function<void(pid_t)> while_running;
  std::string installer_sleep;
  bool stderr_unread = false;

  Result run(const std::string& payload_path, signed char silent, int installer_exit,
             const std::vector<std::string>& args) {
    zk_test::StubImage image;
    image.stub = zk_test::read_file(ZKSTUB_PATH);
    image.payload = zk_test::read_file(payload_path);
    image.trailer_at = zk::kStubTrailerOffset;
    image.silent = silent;
    std::string exe = tmp.path() + "/setup";
    EXPECT_TRUE(zk_test::write_file(exe, zk_test::build_stub_image(image), true));

    zk_test::ProcessRun run;
    run.exe = exe;
    run.args = args;
    run.env_drop = {"ZK_PROBE_"};
    run.env = {"TMPDIR=" + temp, "ZK_PROBE_OUT=" + tmp.path() + "/probe.txt",
               "ZK_PROBE_EXIT=" + std::to_string(installer_exit)};
    if (!installer_sleep.empty()) run.env.push_back("ZK_PROBE_SLEEP=" + installer_sleep);
    run.cwd = cwd;
    run.stderr_file = tmp.path() + "/stderr.txt";
    run.stderr_unread_pipe = stderr_unread;
    run.while_running = while_running;
    return zk_test::run_process(run);
  }

  std::string workspace() {
    std::string found;
    for (auto& e : fs::directory_iterator(temp)) {
      if (e.is_directory()) {
        EXPECT_TRUE(found.empty()) << "more than one workspace";
        found = e.path().string() + "/";
      }
    }
    return found;
  }

  std::vector<std::string> probe_lines() {
    std::vector<std::string> lines;
    std::string all = zk_test::read_file(tmp.path() + "/probe.txt");
    for (std::size_t i = 0; i < all.size();) {
      std::size_t j = all.find('\n', i);
      if (j == std::string::npos) j = all.size();
      lines.push_back(all.substr(i, j - i));
      i = j + 1;
    }
    return lines;
  }
};

TEST_F(StubUnpack, UnpacksBothStagesAndEndsWithTheInstallersCode) {
  make_payload_files();
  arj(src, "-m1", tmp.path() + "/payload.arj", "INST.EXE ZKDELTMP.EXE A.TXT ROOT.ARJ");

  // A Unix exit status holds 8 bits: an installer's 259 arrives as 3.
  struct Case {
    signed char silent;
    int installer_exit;
    int stub_exit;
    const char* sw;
  } cases[] = {{0, 3, 3, "/STANDARD"}, {1, 0, 0, "/SILENT"}, {0, 259, 3, "/STANDARD"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.installer_exit);
    fs::remove_all(temp);
    fs::create_directory(temp);
    fs::remove(tmp.path() + "/probe.txt");
    Result r = run(tmp.path() + "/payload.arj", c.silent, c.installer_exit,
                   {"/ZKPATH=/opt/my app", "/UPDTPATH=u"});
    EXPECT_EQ(r.exit_code, c.stub_exit) << r.err;
    std::string ws = workspace();
    ASSERT_FALSE(ws.empty());

    for (const char* name : {"ZKDATA.ARJ", "INST.EXE", "ZKDELTMP.EXE", "A.TXT", "ROOT.ARJ",
                             "DATA.BIN", "LAST.TXT"}) {
      EXPECT_TRUE(fs::exists(ws + name)) << name;
    }
    EXPECT_EQ(zk_test::read_file(ws + "A.TXT"), "A from the payload\n");  // kept
    EXPECT_EQ(zk_test::read_file(ws + "DATA.BIN"), zk_test::read_file(src + "/root/DATA.BIN"));
    EXPECT_EQ(zk_test::read_file(ws + "NEWFILE.TMP"), "the last entry\n");
    EXPECT_EQ(zk_test::read_file(ws + "RPARA.DAT"), "\"/ZKPATH=/opt/my app\" /UPDTPATH=u");
    EXPECT_EQ(fs::exists(temp + "/ZKDELTMP.EXE"), c.silent == 0);

    // The value after /ZKPATH= goes on unquoted, so its blank splits it, and
    // the rest of the argument string (closing quote, /UPDTPATH=) comes along.
    std::vector<std::string> want = {c.sw, "/opt/my", "app /UPDTPATH=u", cwd};
    EXPECT_EQ(probe_lines(), want);
    // Drawn on stderr while visible; nothing at all in a silent run.
    if (c.silent == 1) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.err.rfind("Unpacking ....\n  Extracting files for installation.......\n", 0), 0u)
          << r.err;
    }
  }
}

const char kCorrupt[] =
    "Installer: The Installation files seems to be corrupt.\nPlease contact your "
    "vendor.\nInstallation cannot proceed further\n";

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Entry 3 of the payload fails its CRC check: entries 1 and 2 are in place,
// nothing after them; the run ends with F7's message and 130, and the
// installer is not started.
TEST_F(StubUnpack, CrcFailureInTheThirdEntry) {
  make_payload_files();
  std::string marker(4000, 'C');
  put(src + "/C.TXT", marker);
  arj(src, "-m0", tmp.path() + "/payload.arj", "A.TXT ROOT.ARJ C.TXT INST.EXE ZKDELTMP.EXE");
  std::string bytes = zk_test::read_file(tmp.path() + "/payload.arj");
  std::size_t at = bytes.find(marker);
  ASSERT_NE(at, std::string::npos);
  bytes[at + 100] = 'X';
  put(tmp.path() + "/payload.arj", bytes);

  Result r = run(tmp.path() + "/payload.arj", 0, 3, {});
  EXPECT_EQ(r.exit_code, 130) << r.err;
  EXPECT_TRUE(ends_with(r.err, kCorrupt)) << r.err;
  std::string ws = workspace();
  EXPECT_EQ(zk_test::read_file(ws + "A.TXT"), "A from the payload\n");
  EXPECT_TRUE(fs::exists(ws + "ROOT.ARJ"));
  EXPECT_FALSE(fs::exists(ws + "C.TXT"));
  EXPECT_FALSE(fs::exists(ws + "INST.EXE"));
  EXPECT_FALSE(fs::exists(ws + "ZKDELTMP.EXE"));
  EXPECT_FALSE(fs::exists(ws + "LAST.TXT")) << "the inner archive is not unpacked";
  EXPECT_FALSE(fs::exists(temp + "/ZKDELTMP.EXE"));
  EXPECT_FALSE(fs::exists(tmp.path() + "/probe.txt"));
}

// Payloads made by the archiver that cannot install, natively: the exit
// code tells each apart (POSIX keeps 8 bits: 1602 arrives as 66).
TEST_F(StubUnpack, RunsThatDoNotInstallEndWithTheirCode) {
  struct Case {
    const char* what;
    const char* files;  // of the payload, beside ROOT.ARJ
    const char* inst;   // INST.EXE's bytes, when it is in the payload
    int exit_code;
    const char* message;  // the end of stderr; nullptr: no box at all
  } cases[] = {
      {"no INST.EXE in either stage", "ZKDELTMP.EXE A.TXT", nullptr, 130, kCorrupt},
      // Neither a program nor a script: the system cannot start it.
      {"an INST.EXE that cannot be started", "INST.EXE ZKDELTMP.EXE", "\x01\x02 not a program", 131,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(src);
    for (const std::string& d : {src, src + "/root"}) fs::create_directory(d);
    fs::remove_all(temp);
    fs::create_directory(temp);
    make_payload_files();
    if (c.inst) put(src + "/INST.EXE", c.inst);
    fs::remove(tmp.path() + "/payload.arj");
    arj(src, "-m1", tmp.path() + "/payload.arj", std::string(c.files) + " ROOT.ARJ");
    Result r = run(tmp.path() + "/payload.arj", 1, 0, {});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    if (c.message) {
      EXPECT_TRUE(ends_with(r.err, c.message)) << r.err;
    } else {
      EXPECT_EQ(r.err.find("Installer: "), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(tmp.path() + "/probe.txt"));
  }
}

// A stage of 32768 entries, one more than the reader counts: the stage fails
// before it extracts anything, rather than leaving its last entry out.
TEST_F(StubUnpack, AStageOfMoreThan32767EntriesFails) {
  put(src + "/INST.EXE", kInstaller);
  put(src + "/ZKDELTMP.EXE", "cleanup tool");
  for (int i = 1; i <= 32768; ++i) put(src + "/root/F" + std::to_string(i), "");
  arj(src + "/root", "-m0", src + "/ROOT.ARJ", "'*'");
  arj(src, "-m1", tmp.path() + "/payload.arj", "INST.EXE ZKDELTMP.EXE ROOT.ARJ");
  Result r = run(tmp.path() + "/payload.arj", 1, 0, {});
  EXPECT_EQ(r.exit_code, 130) << r.err;
  EXPECT_TRUE(ends_with(r.err, kCorrupt)) << r.err;
  std::string ws = workspace();
  EXPECT_TRUE(fs::exists(ws + "ROOT.ARJ"));
  EXPECT_FALSE(fs::exists(ws + "F1"));
  EXPECT_FALSE(fs::exists(tmp.path() + "/probe.txt"));
}

const char kNoRoom[] =
    "Installer: Could not get the Temp folder name.Installation cannot proceed further.\n\n"
    "Aborting Installation\n";

// A temporary directory `length` characters long (made below the test's
// folder, in pieces a file system takes).
std::string long_folder(const std::string& base, std::size_t length) {
  std::string path = base;
  while (path.size() < length) {
    std::size_t piece = std::min<std::size_t>(100, length - path.size() - 1);
    if (piece == 0) piece = 1;
    path += "/" + std::string(piece, 'd');
  }
  path.resize(length);
  if (path.back() == '/') path.back() = 'e';
  fs::create_directories(path);
  return path;
}

// Where the workspace, the scratch file or an entry's name would not fit
// below the temporary directory, the run is refused with F4 (127) rather
// than losing files: the scratch file's path must also fit the reader's own
// 255 characters.
TEST_F(StubUnpack, NoRoomBelowTheTemporaryDirectoryIsF4) {
  make_payload_files();
  const std::string long_name = std::string(160, 'N') + ".TXT";
  put(src + "/root/" + long_name, "long");
  arj(src + "/root", "-m1", src + "/ROOT2.ARJ", "A.TXT '" + long_name + "'");
  fs::rename(src + "/ROOT2.ARJ", src + "/ROOT.ARJ");
  arj(src, "-m1", tmp.path() + "/long.arj", "INST.EXE ZKDELTMP.EXE A.TXT ROOT.ARJ");
  fs::remove(src + "/ROOT.ARJ");  // arj a would add to it
  make_root();
  arj(src, "-m1", tmp.path() + "/payload.arj", "INST.EXE ZKDELTMP.EXE A.TXT ROOT.ARJ");
  struct Case {
    std::size_t temp_length;  // TMPDIR, without its separator
    const char* payload;
    int exit_code;
  } cases[] = {
      {232, "payload.arj", 6},  // the scratch file's path is 255 characters
      {233, "payload.arj", 127}, {234, "payload.arj", 127}, {235, "payload.arj", 127},
      {100, "long.arj", 127},   // a 164-character entry name does not fit 259
      {100, "payload.arj", 6},
  };
  const std::string saved = temp;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.temp_length) + " " + c.payload);
    fs::remove_all(tmp.path() + "/t");
    temp = long_folder(tmp.path() + "/t", c.temp_length);
    ASSERT_EQ(temp.size(), c.temp_length);
    fs::remove(tmp.path() + "/probe.txt");
    Result r = run(tmp.path() + "/" + c.payload, 1, 6, {});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    if (c.exit_code == 127) {
      EXPECT_TRUE(ends_with(r.err, kNoRoom)) << r.err;
      EXPECT_FALSE(fs::exists(tmp.path() + "/probe.txt"));
    }
  }
  temp = saved;
}

// A parent that collects stderr in a pipe and reads it only at the end (or
// never): the stub's drawing of its dialog must not fill the pipe and block
// it. Thousands of entries, one line each, would be far more than a pipe holds.
TEST_F(StubUnpack, AParentThatDoesNotReadStderrDoesNotBlockTheStub) {
  put(src + "/INST.EXE", kInstaller);
  put(src + "/ZKDELTMP.EXE", "cleanup tool");
  std::string names;
  for (int i = 1; i <= 3000; ++i) {
    put(src + "/root/F" + std::to_string(i) + ".TXT", "x");
    names += " F" + std::to_string(i) + ".TXT";
  }
  arj(src + "/root", "-m0", src + "/ROOT.ARJ", names);
  arj(src, "-m1", tmp.path() + "/payload.arj", "INST.EXE ZKDELTMP.EXE ROOT.ARJ");
  stderr_unread = true;
  bool ended = false;
  while_running = [&](pid_t pid) {
    // Ended (not reaped yet) within a minute, or it is blocked.
    for (int i = 0; i < 6000 && !ended; ++i) {
      siginfo_t info{};
      ended = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
              info.si_pid == pid;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) kill(pid, SIGKILL);
  };
  Result r = run(tmp.path() + "/payload.arj", 0, 4, {});
  EXPECT_TRUE(ended) << "the stub blocked on its stderr";
  EXPECT_EQ(r.exit_code, 4);
}

// Twenty stubs started at once with one temporary directory: each gets a
// workspace of its own (none touches another's), and each ends with its
// installer's code.
TEST_F(StubUnpack, TwentyRunsAtOnceGetTwentyWorkspaces) {
  make_payload_files();
  arj(src, "-m1", tmp.path() + "/payload.arj", "INST.EXE ZKDELTMP.EXE A.TXT ROOT.ARJ");
  zk_test::StubImage image;
  image.stub = zk_test::read_file(ZKSTUB_PATH);
  image.payload = zk_test::read_file(tmp.path() + "/payload.arj");
  image.trailer_at = zk::kStubTrailerOffset;
  image.silent = 1;
  const std::string exe = tmp.path() + "/setup";
  ASSERT_TRUE(zk_test::write_file(exe, zk_test::build_stub_image(image), true));

  constexpr int kRuns = 20;
  std::vector<Result> results(kRuns);
  std::vector<std::thread> threads;
  for (int i = 0; i < kRuns; ++i) {
    threads.emplace_back([&, i] {
      zk_test::ProcessRun run;
      run.exe = exe;
      run.env_drop = {"ZK_PROBE_"};
      run.env = {"TMPDIR=" + temp, "ZK_PROBE_OUT=" + tmp.path() + "/probe" + std::to_string(i),
                 "ZK_PROBE_EXIT=9"};
      run.cwd = cwd;
      run.stderr_file = tmp.path() + "/stderr" + std::to_string(i);
      results[i] = zk_test::run_process(run);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kRuns; ++i) {
    EXPECT_EQ(results[i].exit_code, 9) << i << ": " << results[i].err;
    EXPECT_TRUE(fs::exists(tmp.path() + "/probe" + std::to_string(i))) << i;
  }
  int workspaces = 0;
  for (auto& e : fs::directory_iterator(temp)) {
    if (!e.is_directory()) continue;
    ++workspaces;
    // Each whole: both stages, nothing of another run's missing.
    for (const char* name : {"ZKDATA.ARJ", "INST.EXE", "A.TXT", "DATA.BIN", "LAST.TXT"})
      EXPECT_TRUE(fs::exists(e.path() / name)) << e.path() << " " << name;
  }
  EXPECT_EQ(workspaces, kRuns);
}

// Polls `path` until `pred` holds for its contents; false after 20 s.
bool wait_for(const std::string& path, const std::function<bool(const std::string&)>& pred) {
  for (int i = 0; i < 2000; ++i) {
    if (pred(zk_test::read_file(path))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// SIGINT is the Cancel button: in the middle of the unpacking it ends the
// run after the entry being extracted, without the installer, with 1602
// (66 in 8 bits).
TEST_F(StubUnpack, InterruptActsAsTheCancelButton) {
  put(src + "/INST.EXE", kInstaller);
  put(src + "/ZKDELTMP.EXE", "cleanup tool");
  // Enough entries that the unpacking is still going 100 ms after the
  // interrupt: at 50 to 150 us an entry, 4,000 take 0.2 s or more.
  std::string names;
  for (int i = 1; i <= 4000; ++i) {
    put(src + "/root/F" + std::to_string(i) + ".BIN", zk_test::random_bytes(200));
    names += " F" + std::to_string(i) + ".BIN";
  }
  put(src + "/root/LAST.TXT", "the last entry\n");
  arj(src + "/root", "-m1", src + "/ROOT.ARJ", names + " LAST.TXT");
  arj(src, "-m1", tmp.path() + "/payload.arj", "INST.EXE ZKDELTMP.EXE ROOT.ARJ");

  std::string err_file = tmp.path() + "/stderr.txt";
  std::string probe = tmp.path() + "/probe.txt";
  while_running = [&](pid_t pid) {
    // Into the inner archive, then the interrupt.
    ASSERT_TRUE(wait_for(err_file, [](const std::string& e) { return e.find("/4001") != e.npos; }));
    kill(pid, SIGINT);
  };
  Result r = run(tmp.path() + "/payload.arj", 0, 7, {});
  EXPECT_EQ(r.exit_code, 1602 % 256) << r.err;
  EXPECT_FALSE(fs::exists(probe)) << "the installer was started";
  std::string ws = workspace();
  EXPECT_TRUE(fs::exists(ws + "ROOT.ARJ"));
  EXPECT_FALSE(fs::exists(ws + "LAST.TXT")) << "the unpacking went on to the end";
  // The cleanup tool was copied once, after the payload stage, not again.
  EXPECT_TRUE(fs::exists(temp + "/ZKDELTMP.EXE"));
}

}  // namespace
