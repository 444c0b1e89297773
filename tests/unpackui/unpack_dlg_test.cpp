// The unpacking dialog run for real (DoModal on this platform's dialog: the
// POSIX dialog manager natively, the system's under Wine), over real files,
// with the reader scripted (fake_arj) and the window, copy and process
// operations watched through forwarding fakes. Every call that matters goes
// into one log, so a case states the whole sequence it expects. Suites named
// ...Posix need what only the POSIX build has and run natively alone.
#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/app.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "tests/support/stub_image.h"
#include "tests/unpackui/fake_arj.h"
#include "unpackui/unpack_dlg.h"

namespace {

namespace fs = std::filesystem;
using zk_test::write_file;

const std::string kSep(1, zk::kPathSep);

// The application object the modal loop asks for its message filter.
CWinApp& test_app() {
  static CWinApp app(nullptr);
  return app;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t i = s.find(from); i != std::string::npos; i = s.find(from, i + to.size())) {
    s.replace(i, from.size(), to);
  }
  return s;
}

// The file's bytes, or "<missing>" when there is none.
std::string read_file(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec) ? zk_test::read_file(path) : "<missing>";
}

// How many names the file has: 2 and more for one with hard links.
std::uintmax_t link_count(const std::string& path) {
#ifdef _WIN32
  // The run-time's stat says 1 for every file on Windows; the system knows.
  HANDLE h = ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info;
  const BOOL ok = ::GetFileInformationByHandle(h, &info);
  ::CloseHandle(h);
  return ok ? info.nNumberOfLinks : 0;
#else
  return fs::hard_link_count(path);
#endif
}

// A path below the workspace as the log shows it: relative to the test's folder.
std::string in_ws(const std::string& name) { return "ZK4217.ins" + kSep + name; }

// The cleanup tool's private name ("ZKDT" and 8 hex digits, from the
// process id) shown as "<fresh>".
std::string fresh_names_shown(std::string s) {
  for (std::size_t i = s.find("ZKDT"); i != std::string::npos; i = s.find("ZKDT", i + 1)) {
    if (i + 16 <= s.size() && s.compare(i + 12, 4, ".TMP") == 0) s.replace(i, 16, "<fresh>");
  }
  return s;
}

struct Log {
  std::vector<std::string> lines;
  std::string root;  // shown as nothing, so that lines hold relative paths
  void add(const std::string& s) { lines.push_back(fresh_names_shown(replace_all(s, root + kSep, ""))); }
};

class RecordingUi : public zk::ForwardingUi {
 public:
  explicit RecordingUi(Log* log) : log_(log) {}

  // SetTimer fails (the system is out of timers).
  bool timer_fails = false;
  UINT_PTR SetTimer(HWND h, UINT_PTR id, UINT elapse_ms, TIMERPROC proc) override {
    if (timer_fails) {
      log_->add("SetTimer failed");
      return 0;
    }
    return ForwardingUi::SetTimer(h, id, elapse_ms, proc);
  }

  HWND dlg = nullptr;
  bool ever_visible = false;
  std::function<void(HWND)> after_create;
  // Minimised painting: what IsIconic and GetClientRect report.
  bool fake_iconic = false;
  RECT client{0, 0, 0, 0};
  std::vector<std::pair<int, int>> icons_drawn;
  int icon_erase_messages = 0;

  HWND CreateDialogParamA(HINSTANCE i, LPCSTR t, HWND p, DLGPROC proc, LPARAM param) override {
    dlg = ForwardingUi::CreateDialogParamA(i, t, p, proc, param);
    probe();
    if (dlg && after_create) after_create(dlg);
    return dlg;
  }
  BOOL ShowWindow(HWND h, int cmd) override {
    probe();
    if (h == dlg) log_->add("ShowWindow " + std::to_string(cmd));
    BOOL r = ForwardingUi::ShowWindow(h, cmd);
    probe();
    return r;
  }
  LRESULT SendMessageA(HWND h, UINT msg, WPARAM wp, LPARAM lp) override {
    probe();
    switch (msg) {
      case PBM_SETRANGE:
        log_->add("PBM_SETRANGE " + std::to_string(wp) + " " + std::to_string(LOWORD(lp)) + ".." +
                  std::to_string(HIWORD(lp)));
        break;
      case PBM_SETSTEP:
      case PBM_STEPIT:
        log_->add(std::string(msg == PBM_SETSTEP ? "PBM_SETSTEP " : "PBM_STEPIT ") +
                  std::to_string(wp) + " " + std::to_string(lp));
        break;
      case WM_ICONERASEBKGND:
        ++icon_erase_messages;
        break;
      default:
        break;
    }
    if (msg >= PBM_SETRANGE && msg <= PBM_SETRANGE32 && h != GetDlgItem(dlg, 1001)) {
      log_->add("progress message to the wrong window");
    }
    return ForwardingUi::SendMessageA(h, msg, wp, lp);
  }
  BOOL PeekMessageA(MSG* m, HWND h, UINT first, UINT last, UINT remove) override {
    probe();
    BOOL r = ForwardingUi::PeekMessageA(m, h, first, last, remove);
    if (!r && (remove & PM_REMOVE)) log_->add("queue drained");
    return r;
  }
  LRESULT DispatchMessageA(const MSG* m) override {
    probe();
    LRESULT r = ForwardingUi::DispatchMessageA(m);
    probe();
    return r;
  }
  BOOL IsIconic(HWND h) override { return fake_iconic || ForwardingUi::IsIconic(h); }
  BOOL GetClientRect(HWND h, RECT* r) override {
    if (!fake_iconic) return ForwardingUi::GetClientRect(h, r);
    *r = client;
    return TRUE;
  }
  BOOL DrawIcon(HDC dc, int x, int y, HICON icon) override {
    icons_drawn.emplace_back(x, y);
    return ForwardingUi::DrawIcon(dc, x, y, icon);
  }

 private:
  void probe() {
    if (dlg && IsWindowVisible(dlg)) ever_visible = true;
  }
  Log* log_;
};

class RecordingShell : public zk::ForwardingShell {
 public:
  explicit RecordingShell(Log* log) : log_(log) {}

  enum Start { kFailToStart, kFakeProcess, kRealProcess, kNeedsElevation } start = kFakeProcess;
  DWORD wait_result = WAIT_OBJECT_0;
  BOOL exit_code_ok = TRUE;
  DWORD exit_code = 0;
  std::function<void()> on_wait;
  // ShellExecuteExA: succeeds (with a process unless `elevated_no_process`)
  // unless `elevation_error` is set, which it then fails with.
  DWORD elevation_error = 0;
  bool elevated_no_process = false;
  // A copy to a file of this name fails without creating it (a full disk).
  std::string fail_copy_named;

  BOOL CopyFileA(const char* from, const char* to, BOOL fail_if_exists) override {
    std::string target = to;
    BOOL r = !fail_copy_named.empty() && target.size() >= fail_copy_named.size() &&
                     target.compare(target.size() - fail_copy_named.size(), fail_copy_named.size(),
                                    fail_copy_named) == 0
                 ? FALSE
                 : ForwardingShell::CopyFileA(from, to, fail_if_exists);
    log_->add(std::string("copy ") + from + " -> " + to + (fail_if_exists ? " keep" : " replace") +
              (r ? " = ok" : " = failed"));
    return r;
  }
  BOOL MoveFileExA(const char* from, const char* to, DWORD flags) override {
    BOOL r = ForwardingShell::MoveFileExA(from, to, flags);
    log_->add(std::string("move ") + from + " -> " + to +
              (flags == MOVEFILE_REPLACE_EXISTING ? " replace" : " keep") + (r ? " = ok" : " = failed"));
    return r;
  }
  BOOL CreateProcessA(const char* app, char* cmd, LPSECURITY_ATTRIBUTES pa,
                      LPSECURITY_ATTRIBUTES ta, BOOL inherit, DWORD flags, void* env,
                      const char* dir, LPSTARTUPINFOA si, LPPROCESS_INFORMATION pi) override {
    log_->add(std::string("start ") + app + " | " + cmd);
    EXPECT_EQ(pa, nullptr);
    EXPECT_EQ(ta, nullptr);
    EXPECT_FALSE(inherit);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(env, nullptr);
    EXPECT_EQ(dir, nullptr);
    EXPECT_EQ(si->cb, sizeof(STARTUPINFOA));
    EXPECT_EQ(si->dwFlags, 0u);
    EXPECT_EQ(pi->hProcess, nullptr);
    if (start == kFailToStart) {
      last_error = ERROR_FILE_NOT_FOUND;
      return FALSE;
    }
    if (start == kNeedsElevation) {
      last_error = ERROR_ELEVATION_REQUIRED;
      return FALSE;
    }
    if (start == kRealProcess) {
      return ForwardingShell::CreateProcessA(app, cmd, pa, ta, inherit, flags, env, dir, si, pi);
    }
    pi->hProcess = process();
    pi->hThread = thread();
    return TRUE;
  }
  BOOL ShellExecuteExA(SHELLEXECUTEINFOA* info) override {
    log_->add(std::string("shell ") + (info->lpVerb ? info->lpVerb : "(null)") + " " + info->lpFile +
              " | " + (info->lpParameters ? info->lpParameters : "(null)"));
    EXPECT_EQ(info->cbSize, sizeof(SHELLEXECUTEINFOA));
    EXPECT_EQ(info->fMask, static_cast<DWORD>(SEE_MASK_NOCLOSEPROCESS));
    EXPECT_EQ(info->lpDirectory, nullptr);
    if (elevation_error) {
      last_error = elevation_error;
      return FALSE;
    }
    info->hProcess = elevated_no_process ? nullptr : process();
    return TRUE;
  }
  DWORD GetLastError() override { return last_error; }
  DWORD last_error = 0;

  DWORD WaitForSingleObject(HANDLE h, DWORD timeout) override {
    log_->add(std::string("wait ") + name(h) + (timeout == INFINITE ? " INFINITE" : " timed"));
    if (on_wait) on_wait();
    if (start == kRealProcess) return ForwardingShell::WaitForSingleObject(h, timeout);
    return wait_result;
  }
  BOOL GetExitCodeProcess(HANDLE h, DWORD* code) override {
    log_->add(std::string("exit code of ") + name(h));
    if (start == kRealProcess) return ForwardingShell::GetExitCodeProcess(h, code);
    *code = exit_code;
    return exit_code_ok;
  }
  BOOL CloseHandle(HANDLE h) override {
    log_->add(std::string("close ") + name(h));
    if (start == kRealProcess) return ForwardingShell::CloseHandle(h);
    return TRUE;
  }

 private:
  static HANDLE process() { return reinterpret_cast<HANDLE>(0x1110); }
  static HANDLE thread() { return reinterpret_cast<HANDLE>(0x2220); }
  const char* name(HANDLE h) {
    if (start == kRealProcess) return "handle";
    return h == process() ? "process" : h == thread() ? "thread" : "unknown";
  }
  Log* log_;
};

class UnpackDialog : public ::testing::Test {
 public:
  void SetUp() override {
    // In the platform's own spelling: the dialog cuts paths at its separator.
    root = fs::path(temp.path()).make_preferred().string();
    log.root = root;
    ws = root + kSep + "ZK4217.ins" + kSep;
    ASSERT_TRUE(fs::create_directory(ws));
    ASSERT_TRUE(write_file(ws + "ZKDATA.ARJ", "payload"));
    fake_arj() = FakeArj{};
    fake_arj().log = &log.lines;
    old_ui = zk::set_ui(&ui);
    old_shell = zk::set_shell(&shell);
    g_nInstallerExitCode = 0;
  }
  void TearDown() override {
    zk::set_ui(old_ui == &zk::real_ui() ? nullptr : old_ui);
    zk::set_shell(old_shell == &zk::real_shell() ? nullptr : old_shell);
    fake_arj() = FakeArj{};
    test_app().m_pMainWnd = nullptr;
  }

  // A file in the folder above the workspace (the temporary folder's place).
  std::string in_root(const std::string& name) const { return root + kSep + name; }

  // `plant(victim, at)` puts a link to someone else's file at the cleanup
  // tool's name, and in a second round at the copy's first private name
  // too. The copy must leave the linked file as it was (bytes and mode), put
  // a file of its own at the tool's name, leave the planted private name
  // alone and no private file of its own behind.
  using Plant = std::function<void(const std::string& victim, const std::string& at)>;
  void expect_cleanup_copy_passes_links_by(const Plant& plant) {
    for (bool private_name_taken : {false, true}) {
      SCOPED_TRACE(private_name_taken ? "and at the first private name" : "at the tool's name");
      expect_cleanup_copy_passes_link_by(plant, private_name_taken);
    }
  }
  void expect_cleanup_copy_passes_link_by(const Plant& plant, bool private_name_taken) {
    const std::string victim = in_root("victim.txt");
    const std::string target = in_root("ZKDELTMP.EXE");
    fs::remove(target);
    fs::remove(victim);
    write_file(ws + "ZKDELTMP.EXE", "tool");
    write_file(victim, "someone else's");
    fs::permissions(victim, fs::perms(0640));
    const fs::perms mode = fs::status(victim).permissions();
    plant(victim, target);
    std::string planted_private;
    fs::file_type planted_type = fs::file_type::none;
    if (private_name_taken) {
      char name[32];
      std::snprintf(name, sizeof name, "ZKDT%08X.TMP",
                    static_cast<unsigned>(zk::sys().GetCurrentProcessId()) * 2654435761u);
      planted_private = in_root(name);
      plant(victim, planted_private);
      planted_type = fs::symlink_status(planted_private).type();
    }
    CUnpackDlg dlg;
    EXPECT_TRUE(dlg.CopyCleanupTool(ws.c_str()));
    EXPECT_EQ(read_file(victim), "someone else's");
    EXPECT_EQ(fs::status(victim).permissions(), mode);
    EXPECT_EQ(fs::symlink_status(target).type(), fs::file_type::regular);
    EXPECT_EQ(link_count(target), 1u);
    EXPECT_EQ(read_file(target), "tool");
    if (!planted_private.empty()) {
      EXPECT_EQ(fs::symlink_status(planted_private).type(), planted_type)
          << "the planted private name is left as it was";
      EXPECT_EQ(read_file(planted_private), "someone else's");
      fs::remove(planted_private);
    }
    // No private file is left behind.
    for (const auto& e : fs::directory_iterator(root)) {
      EXPECT_EQ(fresh_names_shown(e.path().filename().string()).find("<fresh>"), std::string::npos)
          << e.path();
    }
  }

  // The workspace as it was before a run: the payload alone.
  void clear_workspace() {
    for (const fs::directory_entry& e : fs::directory_iterator(ws)) {
      if (e.path().filename() != "ZKDATA.ARJ") fs::remove(e.path());
    }
  }

  // Log lines for one archive's entries: drain, extract, copy, step.
  void expect_entry(std::vector<std::string>& out, const std::string& archive, int n,
                    const std::string& name, bool copied = true) {
    out.push_back("queue drained");
    out.push_back("extract " + archive + " #" + std::to_string(n) + " = 0");
    out.push_back("copy " + in_ws("NEWFILE.TMP") + " -> " + in_ws(name) + " keep = " +
                  (copied ? "ok" : "failed"));
    out.push_back("PBM_STEPIT 0 0");
  }

  // The log without the modal loop's showing of a silent dialog (which the
  // dialog refuses), cut to `n` lines.
  std::vector<std::string> first_lines(std::size_t n) {
    std::vector<std::string> out;
    for (const std::string& l : log.lines) {
      if (l == "ShowWindow 1") continue;
      if (out.size() == n) break;
      out.push_back(l);
    }
    return out;
  }

  INT_PTR run(int silent) {
    CUnpackDlg dlg;
    test_app().m_pMainWnd = &dlg;
    EXPECT_TRUE(dlg.SetFolders(ws.c_str(), ws.c_str()));
    dlg.SetSilent(silent);
    INT_PTR r = dlg.DoModal();
    test_app().m_pMainWnd = nullptr;
    return r;
  }

  // A payload with a text file, the inner archive, the installer and the
  // cleanup tool; the inner archive repeats the text file's name.
  void standard_payload() {
    fake_arj().archives["ZKDATA.ARJ"].entries = {
        {"A.TXT", "a from the payload"}, {"ROOT.ARJ", "inner"}, {"INST.EXE", "installer"},
        {"ZKDELTMP.EXE", "cleanup tool"}};
    fake_arj().archives["ROOT.ARJ"].entries = {{"B.TXT", "b"}, {"A.TXT", "a from root"}};
  }

  zk_test::TempFolder temp;
  // The test's folder and the workspace in it, "ZK4217.ins" and its separator.
  std::string root, ws;
  Log log;
  RecordingUi ui{&log};
  RecordingShell shell{&log};
  zk::Ui* old_ui = nullptr;
  zk::Shell* old_shell = nullptr;
};

TEST_F(UnpackDialog, WholeSequenceInOrder) {
  standard_payload();
  shell.exit_code = 3;
  EXPECT_EQ(run(0), IDOK);

  std::vector<std::string> want = {"count ZKDATA.ARJ = 4", "PBM_SETRANGE 0 0..4",
                                   "PBM_SETSTEP 1 0"};
  expect_entry(want, "ZKDATA.ARJ", 1, "A.TXT");
  expect_entry(want, "ZKDATA.ARJ", 2, "ROOT.ARJ");
  expect_entry(want, "ZKDATA.ARJ", 3, "INST.EXE");
  expect_entry(want, "ZKDATA.ARJ", 4, "ZKDELTMP.EXE");
  // The queue is drained after each stage and each cleanup-tool copy too,
  // for a Cancel that came during them.
  want.insert(want.end(), {"queue drained", "copy " + in_ws("ZKDELTMP.EXE") + " -> <fresh> keep = ok",
                           "move <fresh> -> ZKDELTMP.EXE replace = ok"});
  want.insert(want.end(), {"count ROOT.ARJ = 2", "PBM_SETRANGE 0 0..2", "PBM_SETSTEP 1 0"});
  expect_entry(want, "ROOT.ARJ", 1, "B.TXT");
  expect_entry(want, "ROOT.ARJ", 2, "A.TXT", false);
  want.insert(want.end(), {"queue drained", "copy " + in_ws("ZKDELTMP.EXE") + " -> <fresh> keep = ok",
                           "move <fresh> -> ZKDELTMP.EXE replace = ok", "queue drained",
                           "start " + in_ws("inst.exe") + " | " + in_ws("inst.exe") + " /STANDARD",
                           "ShowWindow 0", "wait process INFINITE", "exit code of process",
                           "close process", "close thread",
                           // EndDialog hides, DoModal hides before it destroys.
                           "ShowWindow 0", "ShowWindow 0"});
  EXPECT_EQ(log.lines, want);

  EXPECT_EQ(read_file(ws + "A.TXT"), "a from the payload");  // the earlier file is kept
  EXPECT_EQ(read_file(ws + "B.TXT"), "b");
  EXPECT_EQ(read_file(ws + "NEWFILE.TMP"), "a from root");  // the last entry of ROOT.ARJ
  EXPECT_EQ(read_file(in_root("ZKDELTMP.EXE")), "cleanup tool");
  EXPECT_EQ(g_nInstallerExitCode, 3u);
  EXPECT_TRUE(ui.ever_visible);
}

// What each kind of failure leaves, from the first count to the installer.
TEST_F(UnpackDialog, NegativeCountEndsTheStageAtOnce) {
  standard_payload();
  fake_arj().archives["ZKDATA.ARJ"].has_count = true;
  fake_arj().archives["ZKDATA.ARJ"].count = -1;
  EXPECT_EQ(run(1), UNPACK_STAGE_FAILED);
  // No progress message, no draining, no second stage, no installer.
  std::vector<std::string> want = {"count ZKDATA.ARJ = -1", "ShowWindow 0", "ShowWindow 0"};
  EXPECT_EQ(first_lines(1000), want);
}

TEST_F(UnpackDialog, MissingPayloadExtractsNothingAndStartsNothing) {
  ASSERT_TRUE(fs::remove(ws + "ZKDATA.ARJ"));
  shell.start = RecordingShell::kRealProcess;
  EXPECT_EQ(run(0), UNPACK_STAGE_FAILED);
  std::vector<std::string> want = {
      "count ZKDATA.ARJ = 103", "PBM_SETRANGE 0 0..103", "PBM_SETSTEP 1 0", "queue drained",
      "extract ZKDATA.ARJ #1 = 103",
      // Nothing after the failed stage: no cleanup tool, no inner archive, no installer.
      "ShowWindow 0", "ShowWindow 0"};
  EXPECT_EQ(log.lines, want);
  EXPECT_EQ(g_nInstallerExitCode, 0u);
}

TEST_F(UnpackDialog, FailingEntryEndsTheRun) {
  // Entry 3 fails after it wrote part of itself into the scratch file.
  standard_payload();
  auto& payload = fake_arj().archives["ZKDATA.ARJ"].entries;
  payload[2].status = 106;
  payload[2].data = "half an installer";
  EXPECT_EQ(run(1), UNPACK_STAGE_FAILED);
  std::vector<std::string> want = {"count ZKDATA.ARJ = 4", "PBM_SETRANGE 0 0..4",
                                   "PBM_SETSTEP 1 0"};
  expect_entry(want, "ZKDATA.ARJ", 1, "A.TXT");
  expect_entry(want, "ZKDATA.ARJ", 2, "ROOT.ARJ");
  // No step for the failed entry, and nothing after it.
  want.insert(want.end(), {"queue drained", "extract ZKDATA.ARJ #3 = 106", "ShowWindow 0",
                           "ShowWindow 0"});
  EXPECT_EQ(first_lines(1000), want);
  EXPECT_EQ(read_file(ws + "INST.EXE"), "<missing>");
  EXPECT_EQ(read_file(ws + "B.TXT"), "<missing>");
  EXPECT_EQ(read_file(ws + "NEWFILE.TMP"), "half an installer");
}

// Every way a run ends without the installer, and what the dialog's result says.
TEST_F(UnpackDialog, RunsThatCannotInstallSayWhy) {
  struct Case {
    const char* what;
    std::function<void(UnpackDialog&)> arrange;
    INT_PTR outcome;
    bool installer_started;
  } cases[] = {
      {"neither stage holds inst.exe",
       [](UnpackDialog& t) {
         t.standard_payload();
         auto& e = fake_arj().archives["ZKDATA.ARJ"].entries;
         e.erase(e.begin() + 2);
       },
       UNPACK_STAGE_FAILED, false},
      {"an entry's copy fails (disk full)",
       [](UnpackDialog& t) {
         t.standard_payload();
         t.shell.fail_copy_named = kSep + "B.TXT";
       },
       UNPACK_STAGE_FAILED, false},
      {"a name taken earlier is no failure",
       [](UnpackDialog& t) { t.standard_payload(); }, UNPACK_INSTALLER_RAN, true},
      {"more entries than a stage may hold",
       [](UnpackDialog& t) {
         t.standard_payload();
         auto& a = fake_arj().archives["ROOT.ARJ"];
         a.has_count = true;
         a.count = kMaxStageEntries;
         a.listed = kMaxStageEntries + 1;
       },
       UNPACK_STAGE_FAILED, false},
      {"an entry's name does not fit below the workspace",
       [](UnpackDialog& t) {
         t.standard_payload();
         fake_arj().archives["ROOT.ARJ"].entries[0].name = std::string(255, 'N');
       },
       UNPACK_NO_ROOM, false},
      {"the installer cannot be started",
       [](UnpackDialog& t) {
         t.standard_payload();
         t.shell.start = RecordingShell::kFailToStart;
       },
       UNPACK_INSTALLER_NOT_STARTED, true},
      {"the wait fails",
       [](UnpackDialog& t) {
         t.standard_payload();
         t.shell.wait_result = WAIT_FAILED;
       },
       UNPACK_INSTALLER_NOT_STARTED, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake_arj() = FakeArj{};
    fake_arj().log = &log.lines;
    shell = RecordingShell{&log};
    clear_workspace();
    log.lines.clear();
    c.arrange(*this);
    EXPECT_EQ(run(1), c.outcome);
    bool started = false, listed_only = true;
    for (const std::string& l : log.lines) {
      started = started || l.rfind("start ", 0) == 0;
      if (l.rfind("extract ROOT.ARJ", 0) == 0) listed_only = false;
    }
    EXPECT_EQ(started, c.installer_started);
    if (c.outcome == UNPACK_STAGE_FAILED && std::string(c.what).find("more") == 0) {
      EXPECT_TRUE(listed_only) << "not one entry of a stage that has too many";
    }
  }
}

TEST_F(UnpackDialog, AStageOfExactlyTheMostEntriesGoesOn) {
  standard_payload();
  auto& a = fake_arj().archives["ZKDATA.ARJ"];
  a.has_count = true;
  a.count = kMaxStageEntries;
  a.listed = kMaxStageEntries;
  run(1);
  std::vector<std::string> want = {"count ZKDATA.ARJ = 32767", "list ZKDATA.ARJ",
                                   "PBM_SETRANGE 0 0..32767", "PBM_SETSTEP 1 0", "queue drained",
                                   "extract ZKDATA.ARJ #1 = 0"};
  EXPECT_EQ(first_lines(want.size()), want);
}

TEST_F(UnpackDialog, ScratchFileKeepsThePreviousEntryWhenNoOutputWasOpened) {
  fake_arj().archives["ZKDATA.ARJ"].entries = {{"A.TXT", "first"}, {"B.TXT", "", 108, false}};
  run(1);
  EXPECT_EQ(read_file(ws + "NEWFILE.TMP"), "first");
  EXPECT_EQ(read_file(ws + "B.TXT"), "<missing>");
}

TEST_F(UnpackDialog, FailedCopyIsPassedOverAndTheBarAdvances) {
  fake_arj().archives["ZKDATA.ARJ"].entries = {{"A.TXT", "new"}, {"B.TXT", "b"}};
  write_file(ws + "a.txt", "there before");  // the same name in other letters
  run(1);
  std::vector<std::string> want = {"count ZKDATA.ARJ = 2", "PBM_SETRANGE 0 0..2",
                                   "PBM_SETSTEP 1 0"};
  expect_entry(want, "ZKDATA.ARJ", 1, "A.TXT", false);
  expect_entry(want, "ZKDATA.ARJ", 2, "B.TXT");
  EXPECT_EQ(first_lines(want.size()), want);
  EXPECT_EQ(read_file(ws + "a.txt"), "there before");
}

// An empty stage extracts nothing; the queue is drained once after it, for
// a Cancel, before the next stage.
TEST_F(UnpackDialog, EmptyArchiveSetsTheRangeAndExtractsNothing) {
  fake_arj().archives["ZKDATA.ARJ"].entries = {};
  run(1);
  std::vector<std::string> want = {"count ZKDATA.ARJ = 0", "PBM_SETRANGE 0 0..0",
                                   "PBM_SETSTEP 1 0", "queue drained", "count ROOT.ARJ = 103"};
  EXPECT_EQ(first_lines(want.size()), want);
}

// The silent flag: cleanup copies only for 0, " /SILENT" only for 1, and the
// window is never visible for 1 alone.
TEST_F(UnpackDialog, SilentFlagValues) {
  struct Case {
    int flag;
    int cleanup_copies;
    const char* sw;
    bool visible;
  } cases[] = {{0, 2, " /STANDARD", true}, {1, 0, " /SILENT", false}, {2, 0, " /STANDARD", true},
               {-1, 0, " /STANDARD", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    standard_payload();
    log.lines.clear();
    ui.ever_visible = false;
    fs::remove(in_root("ZKDELTMP.EXE"));
    clear_workspace();
    EXPECT_EQ(run(c.flag), IDOK);
    int copies = 0;
    std::string start;
    for (const std::string& l : log.lines) {
      if (l.find("-> ZKDELTMP.EXE replace") != std::string::npos) ++copies;
      if (l.rfind("start ", 0) == 0) start = l;
    }
    EXPECT_EQ(copies, c.cleanup_copies);
    EXPECT_EQ(start, "start " + in_ws("inst.exe") + " | " + in_ws("inst.exe") + c.sw);
    EXPECT_EQ(ui.ever_visible, c.visible);
    EXPECT_EQ(read_file(in_root("ZKDELTMP.EXE")) != "<missing>", c.cleanup_copies > 0);
  }
}

// ---- the Cancel button, Escape and the close command ----

TEST_F(UnpackDialog, CancelBeforeTheFirstTickEndsTheDialog) {
  standard_payload();
  ui.after_create = [&](HWND dlg) {
    zk::ui().PostMessageA(zk::ui().GetDlgItem(dlg, IDCANCEL), BM_CLICK, 0, 0);
  };
  EXPECT_EQ(run(0), IDCANCEL);
  for (const std::string& l : log.lines) {
    EXPECT_EQ(l.rfind("count", 0), std::string::npos) << l;
    EXPECT_EQ(l.rfind("start", 0), std::string::npos) << l;
  }
  EXPECT_EQ(read_file(ws + "ZKDATA.ARJ"), "payload");
  EXPECT_EQ(g_nInstallerExitCode, 0u);
}

TEST_F(UnpackDialog, CancelDuringUnpackingStopsAfterTheCurrentEntry) {
  struct Case {
    const char* archive;  // the stage the click comes in
    int entry;            // the entry being extracted when it comes
    std::vector<std::string> unpacked, missing;
    int cleanup_copies;
  } cases[] = {
      {"ZKDATA.ARJ", 1, {"A.TXT"}, {"ROOT.ARJ", "INST.EXE", "B.TXT"}, 0},
      // In a stage's last entry: the stage is over, and still nothing after
      // it is done.
      {"ZKDATA.ARJ", 4, {"A.TXT", "ROOT.ARJ", "INST.EXE", "ZKDELTMP.EXE"}, {"B.TXT"}, 0},
      {"ROOT.ARJ", 1, {"A.TXT", "INST.EXE", "ZKDELTMP.EXE", "B.TXT"}, {}, 1},
      {"ROOT.ARJ", 2, {"A.TXT", "INST.EXE", "ZKDELTMP.EXE", "B.TXT"}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.archive) + " #" + std::to_string(c.entry));
    standard_payload();
    log.lines.clear();
    fs::remove(in_root("ZKDELTMP.EXE"));
    clear_workspace();
    shell.exit_code = 7;
    g_nInstallerExitCode = 0;
    bool in_stage = false, clicked = false;
    fake_arj().on_extract = [&](int32_t n) {
      for (const std::string& l : log.lines) in_stage = in_stage || l == std::string("count ") + c.archive + " = " + (c.archive[0] == 'Z' ? "4" : "2");
      if (n == c.entry && in_stage && !clicked) {
        clicked = true;
        zk::ui().PostMessageA(zk::ui().GetDlgItem(ui.dlg, IDCANCEL), BM_CLICK, 0, 0);
      }
    };
    EXPECT_EQ(run(0), UNPACK_CANCELLED);
    int extractions = 0, copies = 0;
    for (const std::string& l : log.lines) {
      EXPECT_EQ(l.rfind("start ", 0), std::string::npos) << l;
      extractions += l.rfind(std::string("extract ") + c.archive, 0) == 0;
      copies += l.find("-> ZKDELTMP.EXE replace") != std::string::npos;
    }
    EXPECT_EQ(extractions, c.entry) << "the entry being extracted finishes, no other";
    EXPECT_EQ(copies, c.cleanup_copies);
    for (const std::string& f : c.unpacked) EXPECT_NE(read_file(ws + f), "<missing>") << f;
    for (const std::string& f : c.missing) EXPECT_EQ(read_file(ws + f), "<missing>") << f;
    EXPECT_EQ(g_nInstallerExitCode, 0u);
  }
}

// POSIX only: the POSIX dialog manager takes SIGINT as a click on the Cancel
// button of a visible dialog; a Windows program has no such signal. Also
// symbolic links, which any user may plant (Windows lets only the
// privileged make them).
class UnpackDialogPosix : public UnpackDialog {};

#ifndef _WIN32
TEST_F(UnpackDialogPosix, InterruptIsTheCancelButton) {
  standard_payload();
  shell.exit_code = 5;
  fake_arj().on_extract = [&](int32_t n) {
    if (n == 1) ::raise(SIGINT);
  };
  EXPECT_EQ(run(0), UNPACK_CANCELLED);
  for (const std::string& l : log.lines) EXPECT_EQ(l.rfind("start ", 0), std::string::npos) << l;
  EXPECT_EQ(read_file(ws + "ROOT.ARJ"), "<missing>");
  EXPECT_EQ(g_nInstallerExitCode, 0u);
}

TEST_F(UnpackDialogPosix, InterruptWhileTheInstallerRunsChangesNothing) {
  standard_payload();
  shell.exit_code = 5;
  shell.on_wait = [] { ::raise(SIGINT); };
  EXPECT_EQ(run(0), UNPACK_INSTALLER_RAN);
  EXPECT_EQ(g_nInstallerExitCode, 5u);
}

TEST_F(UnpackDialogPosix, InterruptBeforeTheFirstTickEndsTheDialog) {
  standard_payload();
  ui.after_create = [](HWND) { ::raise(SIGINT); };
  EXPECT_EQ(run(0), IDCANCEL);
  EXPECT_EQ(g_nInstallerExitCode, 0u);
}

TEST_F(UnpackDialogPosix, InterruptOnASilentRunHasNothingToClick) {
  standard_payload();
  shell.exit_code = 4;
  ui.after_create = [](HWND) { ::raise(SIGINT); };
  EXPECT_EQ(run(1), IDOK);
  EXPECT_EQ(g_nInstallerExitCode, 4u);
  EXPECT_FALSE(ui.ever_visible);
}
#endif

TEST_F(UnpackDialog, EscapeAndCloseChangeNothing) {
  struct Key {
    UINT msg;
    WPARAM wp;
  } keys[] = {{WM_KEYDOWN, VK_ESCAPE}, {WM_SYSKEYDOWN, VK_F4}, {WM_CLOSE, 0},
              {WM_SYSCOMMAND, SC_CLOSE}};
  for (const Key& k : keys) {
    SCOPED_TRACE(k.msg);
    standard_payload();
    log.lines.clear();
    shell.exit_code = 9;
    g_nInstallerExitCode = 0;
    clear_workspace();
    bool visible_after = false;
    // Sent to the focused Cancel button (keys) or the dialog, before the first
    // tick and again during the unpacking.
    auto press = [&](HWND dlg) {
      HWND target = k.msg == WM_CLOSE || k.msg == WM_SYSCOMMAND ? dlg
                                                                  : zk::ui().GetDlgItem(dlg, IDCANCEL);
      zk::ui().PostMessageA(target, k.msg, k.wp, 0);
    };
    ui.after_create = press;
    fake_arj().on_extract = [&](int32_t n) {
      if (n == 1) press(ui.dlg);
      if (n == 3) visible_after = zk::ui().IsWindowVisible(ui.dlg);
    };
    EXPECT_EQ(run(0), IDOK);
    EXPECT_TRUE(visible_after);
    EXPECT_EQ(g_nInstallerExitCode, 9u);
  }
}

// Without a timer the dialog posts its own first tick rather than wait for
// ever (invisibly, in a silent run).
TEST_F(UnpackDialog, WithoutATimerTheSequenceStillRuns) {
  standard_payload();
  ui.timer_fails = true;
  shell.exit_code = 8;
  EXPECT_EQ(run(1), UNPACK_INSTALLER_RAN);
  ASSERT_FALSE(log.lines.empty());
  EXPECT_EQ(log.lines[0], "SetTimer failed");
  EXPECT_EQ(g_nInstallerExitCode, 8u);
}

TEST_F(UnpackDialog, OtherTimersGetOnlyTheDefaultHandling) {
  standard_payload();
  ui.after_create = [](HWND dlg) { zk::ui().PostMessageA(dlg, WM_TIMER, 7, 0); };
  EXPECT_EQ(run(1), IDOK);
  int counts = 0;
  for (const std::string& l : log.lines) counts += l.rfind("count ZKDATA.ARJ", 0) == 0;
  EXPECT_EQ(counts, 1);
}

// Minimised, the icon is drawn in the middle of the client area, with the
// division truncated toward zero.
TEST_F(UnpackDialog, MinimisedIconPosition) {
  struct Case {
    LONG width, height;
    int x, y;
  } cases[] = {{36, 36, 2, 2}, {30, 36, 0, 2}, {36, 29, 2, -1}, {100, 40, 34, 4}};
  fake_arj().archives["ZKDATA.ARJ"].entries = {{"A.TXT", "a"}};
  std::vector<std::pair<int, int>> want;
  fake_arj().on_extract = [&](int32_t) {
    if (!want.empty()) return;
    for (const Case& c : cases) {
      ui.fake_iconic = true;
      ui.client = RECT{0, 0, c.width, c.height};
      zk::ui().SendMessageA(ui.dlg, WM_PAINT, 0, 0);
      ui.fake_iconic = false;
      want.emplace_back(c.x, c.y);
    }
  };
  run(0);
  EXPECT_EQ(ui.icons_drawn, want);
  EXPECT_EQ(ui.icon_erase_messages, 4);
}

// ---- the hand-off on its own ----

class HandOff : public UnpackDialog {
 protected:
  std::string command_line(int silent, const char* folder, const char* value) {
    log.lines.clear();
    CUnpackDlg dlg;
    dlg.SetSilent(silent);
    dlg.SetInstallerArg(value);
    dlg.RunInstaller(folder);
    for (const std::string& l : log.lines) {
      std::size_t bar = l.find(" | ");
      if (l.rfind("start ", 0) == 0 && bar != std::string::npos) return l.substr(bar + 3);
    }
    return "<not started>";
  }
};

TEST_F(HandOff, CommandLines) {
  struct Case {
    int silent;
    const char* value;
    const char* want;
  } cases[] = {
      {0, "", "C:\\TEMP\\ZK4217.ins\\inst.exe /STANDARD"},
      {1, "D:\\Apps", "C:\\TEMP\\ZK4217.ins\\inst.exe /SILENT D:\\Apps"},
      {2, "", "C:\\TEMP\\ZK4217.ins\\inst.exe /STANDARD"},
      {-1, "", "C:\\TEMP\\ZK4217.ins\\inst.exe /STANDARD"},
      // Passed on whole, after one blank, without quotes.
      {0, "C:\\Program Files\\App /UPDTPATH=x \"q\"",
       "C:\\TEMP\\ZK4217.ins\\inst.exe /STANDARD C:\\Program Files\\App /UPDTPATH=x \"q\""},
  };
  // The folder ends with this platform's separator; the rest is text.
  const std::string folder = std::string("C:\\TEMP\\ZK4217.ins") + zk::kPathSep;
  for (const Case& c : cases) {
    EXPECT_EQ(command_line(c.silent, folder.c_str(), c.value),
              replace_all(c.want, "ZK4217.ins\\", std::string("ZK4217.ins") + zk::kPathSep));
  }
  std::string long_value(2000, 'v');
  const std::string short_folder = std::string("C:\\T") + zk::kPathSep;
  EXPECT_EQ(command_line(0, short_folder.c_str(), long_value.c_str()),
            short_folder + "inst.exe /STANDARD " + long_value);
}

// Without a folder, or with one that lacks its separator, nothing starts:
// the system would look for a bare "inst.exe" elsewhere.
TEST_F(HandOff, StartsNothingWithoutAProperFolder) {
  const std::string bare = ws.substr(0, ws.size() - 1);
  for (const char* folder : {static_cast<const char*>(nullptr), "", bare.c_str()}) {
    SCOPED_TRACE(folder ? folder : "(null)");
    EXPECT_EQ(command_line(0, folder, ""), "<not started>");
    EXPECT_TRUE(log.lines.empty());
  }
}

// An installer that needs elevation is started again through the shell's
// "runas", with the same program and parameters, and waited for the same way.
TEST_F(HandOff, ElevationGoesThroughTheShell) {
  struct Case {
    const char* what;
    DWORD shell_error;
    bool no_process;
    BOOL result;
    int failure;
    DWORD recorded;
    std::vector<std::string> after_shell;
  } cases[] = {
      {"the user agrees", 0, false, TRUE, 0, 4,
       {"ShowWindow 0", "wait process INFINITE", "exit code of process", "close process"}},
      {"the user declines", ERROR_CANCELLED, false, FALSE, UNPACK_CANCELLED, 0, {}},
      {"the shell fails otherwise", ERROR_FILE_NOT_FOUND, false, FALSE,
       UNPACK_INSTALLER_NOT_STARTED, 0, {}},
      {"the shell gives no process", 0, true, FALSE, UNPACK_INSTALLER_NOT_STARTED, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.lines.clear();
    g_nInstallerExitCode = 0;
    shell.start = RecordingShell::kNeedsElevation;
    shell.elevation_error = c.shell_error;
    shell.elevated_no_process = c.no_process;
    shell.exit_code = 4;
    struct Probe : CUnpackDlg {
      int failure() const { return m_nHandOffFailure; }
    } dlg;
    dlg.SetSilent(1);
    dlg.SetInstallerArg("D:\\Apps x");
    EXPECT_EQ(dlg.RunInstaller(ws.c_str()), c.result);
    std::vector<std::string> want = {
        "start " + in_ws("inst.exe") + " | " + in_ws("inst.exe") + " /SILENT D:\\Apps x",
        "shell runas " + in_ws("inst.exe") + " | /SILENT D:\\Apps x"};
    want.insert(want.end(), c.after_shell.begin(), c.after_shell.end());
    EXPECT_EQ(log.lines, want);
    if (!c.result) {
      EXPECT_EQ(dlg.failure(), c.failure);
    }
    EXPECT_EQ(g_nInstallerExitCode, c.recorded);
  }
}

TEST_F(UnpackDialog, DecliningElevationEndsTheRunAsACancel) {
  standard_payload();
  shell.start = RecordingShell::kNeedsElevation;
  shell.elevation_error = ERROR_CANCELLED;
  EXPECT_EQ(run(1), UNPACK_CANCELLED);
}

TEST_F(HandOff, ResultsAndHandlesOnEveryPath) {
  struct Case {
    const char* what;
    RecordingShell::Start start;
    DWORD wait;
    BOOL exit_ok;
    DWORD code;
    BOOL result;
    DWORD recorded;
    std::vector<std::string> calls;
  } cases[] = {
      {"ran", RecordingShell::kFakeProcess, WAIT_OBJECT_0, TRUE, 3, TRUE, 3,
       {"wait process INFINITE", "exit code of process", "close process", "close thread"}},
      {"ran, 259", RecordingShell::kFakeProcess, WAIT_OBJECT_0, TRUE, 259, TRUE, 259,
       {"wait process INFINITE", "exit code of process", "close process", "close thread"}},
      {"wait failed", RecordingShell::kFakeProcess, WAIT_FAILED, TRUE, 3, FALSE, 0,
       {"wait process INFINITE", "close process", "close thread"}},
      {"no exit code", RecordingShell::kFakeProcess, WAIT_OBJECT_0, FALSE, 3, FALSE, 0,
       {"wait process INFINITE", "exit code of process", "close process", "close thread"}},
      {"not started", RecordingShell::kFailToStart, WAIT_OBJECT_0, TRUE, 3, FALSE, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.lines.clear();
    g_nInstallerExitCode = 0;
    shell.start = c.start;
    shell.wait_result = c.wait;
    shell.exit_code_ok = c.exit_ok;
    shell.exit_code = c.code;
    CUnpackDlg dlg;
    EXPECT_EQ(dlg.RunInstaller(ws.c_str()), c.result);
    ASSERT_FALSE(log.lines.empty());
    std::vector<std::string> calls(log.lines.begin() + 1, log.lines.end());
    // The dialog is hidden before the wait, never when the start failed.
    if (c.start != RecordingShell::kFailToStart) calls.erase(calls.begin());
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(g_nInstallerExitCode, c.recorded);
  }
}

// ---- the cleanup tool and the folders ----

TEST_F(UnpackDialog, CleanupToolGoesToTheParentFolder) {
  write_file(ws + "ZKDELTMP.EXE", "tool");
  write_file(in_root("zkdeltmp.exe"), "older tool");
  CUnpackDlg dlg;
  EXPECT_TRUE(dlg.CopyCleanupTool(ws.c_str()));
  EXPECT_EQ(read_file(in_root("zkdeltmp.exe")), "tool");  // replaced

  // A folder with no separator but its last: nothing copied.
  log.lines.clear();
  EXPECT_FALSE(dlg.CopyCleanupTool(in_ws("").c_str()));
  EXPECT_FALSE(dlg.CopyCleanupTool(nullptr));
  EXPECT_FALSE(dlg.CopyCleanupTool(""));
  EXPECT_TRUE(log.lines.empty());
}

// Another user of the temporary folder plants a link at the cleanup tool's
// name: the copy replaces the link and never writes through it; the linked
// file keeps its bytes and its mode. Also when the private name is taken.
TEST_F(UnpackDialog, CleanupToolCopyNeverWritesThroughAHardLink) {
  expect_cleanup_copy_passes_links_by(
      [](const std::string& to, const std::string& at) { fs::create_hard_link(to, at); });
}

#ifndef _WIN32
TEST_F(UnpackDialogPosix, CleanupToolCopyNeverWritesThroughASymbolicLink) {
  expect_cleanup_copy_passes_links_by(
      [](const std::string& to, const std::string& at) { fs::create_symlink(to, at); });
}
#endif

TEST_F(UnpackDialog, ArchiveFolderGetsASeparatorWhenItLacksOne) {
  fake_arj().archives["ZKDATA.ARJ"].entries = {{"A.TXT", "a"}};
  CUnpackDlg dlg;
  std::string bare = ws.substr(0, ws.size() - 1);
  EXPECT_EQ(dlg.UnpackArchive(bare.c_str(), ws.c_str(), "ZKDATA.ARJ"), 1);
  EXPECT_EQ(read_file(ws + "A.TXT"), "a");
  EXPECT_EQ(dlg.UnpackArchive(nullptr, ws.c_str(), "ZKDATA.ARJ"), 0);
  EXPECT_EQ(dlg.UnpackArchive(ws.c_str(), nullptr, "ZKDATA.ARJ"), 0);
  EXPECT_EQ(dlg.UnpackArchive(ws.c_str(), ws.c_str(), nullptr), 0);
  EXPECT_EQ(dlg.UnpackArchive("", ws.c_str(), "ZKDATA.ARJ"), 0);
}

TEST_F(UnpackDialog, FoldersAreCopiedAndTooLongOnesRefused) {
  fake_arj().archives["ZKDATA.ARJ"].entries = {{"A.TXT", "a"}};
  std::string mine = ws;
  CUnpackDlg dlg;
  EXPECT_TRUE(dlg.SetFolders(&mine[0], &mine[0]));
  mine = in_root("elsewhere") + kSep;
  test_app().m_pMainWnd = &dlg;
  dlg.SetSilent(1);
  dlg.DoModal();
  EXPECT_EQ(read_file(ws + "A.TXT"), "a");

  std::string too_long(300, 'x');
  EXPECT_FALSE(dlg.SetFolders(too_long.c_str(), ws.c_str()));
  EXPECT_EQ(dlg.UnpackArchive(too_long.c_str(), ws.c_str(), "ZKDATA.ARJ"), 0);
}

// An entry name that makes the destination path too long is not copied; the
// bar still advances and the next entry follows.
// An entry name that makes the destination path too long would be lost: the
// stage fails as one without room, and nothing after it is extracted.
TEST_F(UnpackDialog, EntryNameTooLongForThePathFailsTheStage) {
  std::string long_name(250, 'N');
  fake_arj().archives["ZKDATA.ARJ"].entries = {{long_name, "n"}, {"B.TXT", "b"}};
  CUnpackDlg dlg;
  EXPECT_EQ(dlg.UnpackArchive(ws.c_str(), ws.c_str(), "ZKDATA.ARJ"), 0);
  EXPECT_EQ(read_file(ws + "B.TXT"), "<missing>");
  int copies = 0;
  for (const std::string& l : log.lines) copies += l.rfind("copy ", 0) == 0;
  EXPECT_EQ(copies, 0);
}

}  // namespace
