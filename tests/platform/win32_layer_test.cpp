// The Win32 layer over the system's own calls (run under Wine): what the
// launcher, the reader, the unpack pass and the hand-off rely on of the file,
// system, copy and process operations, and the progress control the
// dialog drives, whose behaviour the POSIX dialog manager imitates. The
// layer's own work (the private folder's security, the start with a verb)
// is in system_win32_test.cpp.
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/shell.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "res/resource.h"
#include "tests/support/stub_image.h"

namespace {

void put(const std::string& path, const std::string& bytes) {
  ASSERT_TRUE(zk_test::write_file(path, bytes)) << path;
}

// A fresh folder below the temporary directory, with everything in it
// removed at the end (files only: the tests make no subfolders).
class Win32Layer : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    DWORD n = ::GetTempPathA(MAX_PATH, temp);
    ASSERT_GT(n, 0u);
    ASSERT_LT(n, DWORD{MAX_PATH});
    for (int i = 0; i < 100 && dir.empty(); ++i) {
      std::string d = std::string(temp) + "zkw32-" + std::to_string(::GetCurrentProcessId()) + "-" +
                      std::to_string(i);
      if (::CreateDirectoryA(d.c_str(), nullptr)) dir = d;
    }
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override {
    WIN32_FIND_DATAA fd;
    HANDLE h = ::FindFirstFileA((dir + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        std::string name = fd.cFileName;
        if (name != "." && name != "..") ::DeleteFileA((dir + "\\" + name).c_str());
      } while (::FindNextFileA(h, &fd));
      ::FindClose(h);
    }
    ::RemoveDirectoryA(dir.c_str());
  }
  std::string file(const std::string& name) const { return dir + "\\" + name; }

  std::string dir;
};

// ---- files ----

TEST_F(Win32Layer, TextStreamsMakeCrLfAndBinaryStreamsKeepTheBytes) {
  ASSERT_TRUE(zk::kTextStreamsTranslate);
  zk::Files& f = zk::real_files();
  struct Case {
    const char* mode;
    const char* want;
  } cases[] = {{"w", "a\r\nb\r\n"}, {"wb", "a\nb\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    std::FILE* out = f.fopen(file("t.txt").c_str(), c.mode);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(f.putc('a', out), 'a');
    EXPECT_EQ(f.putc('\n', out), '\n');
    EXPECT_EQ(f.fwrite("b\n", 1, 2, out), 2u);
    ASSERT_EQ(f.fclose(out), 0);
    EXPECT_EQ(zk_test::read_file(file("t.txt")), c.want);
  }
}

TEST_F(Win32Layer, WritingAnExistingFileGivesOnlyTheNewBytes) {
  put(file("old.bin"), "old bytes, more of them");
  zk::Files& f = zk::real_files();
  std::FILE* out = f.fopen(file("old.bin").c_str(), "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(f.fwrite("new", 1, 3, out), 3u);
  ASSERT_EQ(f.fclose(out), 0);
  EXPECT_EQ(zk_test::read_file(file("old.bin")), "new");
}

TEST_F(Win32Layer, LowLevelFilesReadWriteSeekAndGo) {
  zk::Files& f = zk::real_files();
  const std::string p = file("low.bin");
  EXPECT_EQ(f.access(p.c_str(), 0), -1);
  int fd = f.open(p.c_str(), zk::ZK_O_BINARY | zk::ZK_O_CREAT | zk::ZK_O_RDWR,
                  zk::ZK_S_IREAD | zk::ZK_S_IWRITE);
  ASSERT_GE(fd, 0);
  // Binary: a line end is one byte, as written.
  EXPECT_EQ(f.write(fd, "0123\n56789", 10), 10);
  EXPECT_EQ(f.filelength(fd), 10);
  EXPECT_EQ(f.lseek(fd, 3, SEEK_SET), 3);
  char buf[8] = {};
  EXPECT_EQ(f.read(fd, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "3\n56");
  EXPECT_EQ(f.lseek(fd, 0, SEEK_END), 10);
  EXPECT_EQ(f.read(fd, buf, 4), 0);
  EXPECT_EQ(f.close(fd), 0);
  EXPECT_EQ(f.access(p.c_str(), 0), 0);
  EXPECT_EQ(f.remove(p.c_str()), 0);
  EXPECT_EQ(f.access(p.c_str(), 0), -1);
  EXPECT_LT(f.open(p.c_str(), zk::ZK_O_BINARY | zk::ZK_O_RDONLY, 0), 0) << "gone";
}

// The reader opens its archive by its path in capitals, again for every
// entry; the layer opens the spelling it found the first time. Each open
// must still read what the path names now, whatever happened to the file.
TEST_F(Win32Layer, ReadsByAPathInCapitalsFollowTheFileItNamesNow) {
  zk::Files& f = zk::real_files();
  auto read_upper = [&](const std::string& name) -> std::string {
    std::string p = file(name);
    for (char& c : p) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::FILE* s = f.fopen(p.c_str(), "rb");
    if (!s) return "(none)";
    char buf[32] = {};
    std::size_t n = f.fread(buf, 1, sizeof buf, s);
    f.fclose(s);
    return std::string(buf, n);
  };
  put(file("archive.arj"), "first");
  EXPECT_EQ(read_upper("archive.arj"), "first");
  EXPECT_EQ(read_upper("archive.arj"), "first") << "asked again";
  put(file("archive.arj"), "rewritten");
  EXPECT_EQ(read_upper("archive.arj"), "rewritten");
  ASSERT_TRUE(::MoveFileA(file("archive.arj").c_str(), file("moved.arj").c_str()));
  put(file("Archive.ARJ"), "another");
  EXPECT_EQ(read_upper("archive.arj"), "another") << "a new file under the name in another case";
  ASSERT_TRUE(::DeleteFileA(file("Archive.ARJ").c_str()));
  EXPECT_EQ(read_upper("archive.arj"), "(none)") << "removed";
  EXPECT_EQ(read_upper("moved.arj"), "rewritten");
}

TEST_F(Win32Layer, IdentityTellsFilesAndChangesApart) {
  put(file("a.bin"), "aaaa");
  put(file("b.bin"), "bbbb");
  zk::Files& f = zk::real_files();
  auto identity = [&](const std::string& p, zk::FileIdentity* out) {
    std::FILE* s = f.fopen(p.c_str(), "rb");
    if (!s) return false;
    bool ok = f.identify(s, out);
    f.fclose(s);
    return ok;
  };
  zk::FileIdentity a1{}, a2{}, b{}, a3{};
  ASSERT_TRUE(identity(file("a.bin"), &a1));
  ASSERT_TRUE(identity(file("a.bin"), &a2));
  ASSERT_TRUE(identity(file("b.bin"), &b));
  EXPECT_TRUE(a1 == a2) << "the same unchanged file";
  EXPECT_EQ(a1.size, 4);
  EXPECT_NE(a1.file, b.file);
  put(file("a.bin"), "longer now");
  ASSERT_TRUE(identity(file("a.bin"), &a3));
  EXPECT_FALSE(a1 == a3);
  EXPECT_EQ(a3.size, 10);
}

// ---- system ----

TEST_F(Win32Layer, TemporaryFolderAndOwnPath) {
  zk::System& s = zk::real_sys();
  char temp[MAX_PATH] = {};
  DWORD n = s.GetTempPathA(MAX_PATH, temp);
  ASSERT_GT(n, 0u);
  ASSERT_LT(n, DWORD{MAX_PATH});
  EXPECT_EQ(temp[n - 1], '\\') << temp;
  EXPECT_NE(::GetFileAttributesA(temp), INVALID_FILE_ATTRIBUTES) << temp;
  EXPECT_EQ(zk::volume_root_length(temp), 3u);

  char own[MAX_PATH] = {};
  n = s.GetModuleFileNameA(nullptr, own, MAX_PATH);
  ASSERT_GT(n, 0u);
  std::string path(own, n);
  std::string tail = path.substr(path.find_last_of('\\') + 1);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(tail, "platform_win32_tests.exe");
  // A buffer too small: the cut path fills it, as the launcher expects.
  char small[8];
  EXPECT_EQ(s.GetModuleFileNameA(nullptr, small, sizeof small), DWORD{sizeof small});
}

TEST_F(Win32Layer, FreeSpaceByTheLookedUpCallAndTheOldOneAgree) {
  zk::System& s = zk::real_sys();
  HMODULE kernel = s.GetModuleHandleA("kernel32.dll");
  ASSERT_NE(kernel, nullptr);
  auto ex = reinterpret_cast<zk::GetDiskFreeSpaceExAProc>(
      reinterpret_cast<void*>(s.GetProcAddress(kernel, "GetDiskFreeSpaceExA")));
  ASSERT_NE(ex, nullptr);
  std::string root = dir.substr(0, zk::volume_root_length(dir.c_str()));
  ULARGE_INTEGER avail{}, total{}, free_total{};
  ASSERT_TRUE(ex(root.c_str(), &avail, &total, &free_total));
  EXPECT_GT(total.QuadPart, 0u);
  EXPECT_LE(avail.QuadPart, total.QuadPart);
  DWORD spc = 0, bps = 0, free_clusters = 0, clusters = 0;
  ASSERT_TRUE(s.GetDiskFreeSpaceA(root.c_str(), &spc, &bps, &free_clusters, &clusters));
  EXPECT_GT(uint64_t{spc} * bps, 0u);
}

// ---- copy and processes ----

TEST_F(Win32Layer, CopyKeepsOrReplacesAnExistingTarget) {
  struct Case {
    const char* what;
    bool source_exists;
    bool target_exists;
    BOOL fail_if_exists;
    BOOL result;
    const char* target_after;
  } cases[] = {
      {"new target", true, false, TRUE, TRUE, "source"},
      {"existing target kept", true, true, TRUE, FALSE, "target"},
      {"existing target replaced", true, true, FALSE, TRUE, "source"},
      {"no source", false, false, FALSE, FALSE, ""},
  };
  zk::Shell& sh = zk::real_shell();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::DeleteFileA(file("src").c_str());
    ::DeleteFileA(file("dst").c_str());
    if (c.source_exists) put(file("src"), "source");
    if (c.target_exists) put(file("dst"), "target");
    EXPECT_EQ(sh.CopyFileA(file("src").c_str(), file("dst").c_str(), c.fail_if_exists), c.result);
    EXPECT_EQ(zk_test::read_file(file("dst")), c.target_after);
  }
}

TEST_F(Win32Layer, AStartedProgramIsWaitedForAndGivesItsExitCode) {
  char system_dir[MAX_PATH];
  UINT n = ::GetSystemDirectoryA(system_dir, MAX_PATH);
  ASSERT_GT(n, 0u);
  std::string cmd = std::string(system_dir) + "\\cmd.exe";
  zk::Shell& sh = zk::real_shell();
  for (DWORD code : {DWORD{0}, DWORD{7}, DWORD{259}}) {
    SCOPED_TRACE(code);
    std::string line = "cmd.exe /c exit " + std::to_string(code);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(sh.CreateProcessA(cmd.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                                  nullptr, &si, &pi));
    EXPECT_EQ(sh.WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
    DWORD got = 12345;
    EXPECT_TRUE(sh.GetExitCodeProcess(pi.hProcess, &got));
    EXPECT_EQ(got, code);
    EXPECT_TRUE(sh.CloseHandle(pi.hProcess));
    EXPECT_TRUE(sh.CloseHandle(pi.hThread));
  }
  // A program that is not there starts nothing.
  std::string missing = file("missing.exe");
  std::string line = missing;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  EXPECT_FALSE(sh.CreateProcessA(missing.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                                 nullptr, &si, &pi));
  EXPECT_EQ(pi.hProcess, nullptr);
}

// ---- the progress control ----

INT_PTR CALLBACK plain_dialog(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

// The same steps as the POSIX dialog manager's test of its progress bar:
// the system's control is what that one imitates.
TEST_F(Win32Layer, ProgressBarRangeStepAndWrapAsTheSystemsControl) {
  zk::Ui& u = zk::real_ui();
  HWND dlg = u.CreateDialogParamA(u.ResourceInstance(), MAKEINTRESOURCEA(IDD_UNPACK), nullptr,
                                  &plain_dialog, 0);
  ASSERT_NE(dlg, nullptr);
  HWND bar = u.GetDlgItem(dlg, IDC_UNPACK_PROGRESS);
  ASSERT_NE(bar, nullptr);
  u.SendMessageA(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 3));
  EXPECT_EQ(u.SendMessageA(bar, PBM_SETSTEP, 1, 0), 10);  // the control's first step
  EXPECT_EQ(u.SendMessageA(bar, PBM_STEPIT, 0, 0), 0);
  u.SendMessageA(bar, PBM_STEPIT, 0, 0);
  u.SendMessageA(bar, PBM_STEPIT, 0, 0);
  EXPECT_EQ(u.SendMessageA(bar, PBM_GETPOS, 0, 0), 3);
  u.SendMessageA(bar, PBM_STEPIT, 0, 0);  // past the maximum: from the minimum again
  EXPECT_EQ(u.SendMessageA(bar, PBM_GETPOS, 0, 0), 1);
  // A new range that holds the position keeps it.
  u.SendMessageA(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 50));
  EXPECT_EQ(u.SendMessageA(bar, PBM_GETPOS, 0, 0), 1);
  u.SendMessageA(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 0));
  u.SendMessageA(bar, PBM_STEPIT, 0, 0);
  EXPECT_EQ(u.SendMessageA(bar, PBM_GETPOS, 0, 0), 0);
  EXPECT_TRUE(u.DestroyWindow(dlg));
}

// Handles every message waiting, looking at the queue through the layer as
// the unpack pass does between entries.
void pump() {
  zk::Ui& u = zk::real_ui();
  MSG msg;
  while (u.PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    u.TranslateMessage(&msg);
    u.DispatchMessageA(&msg);
  }
}

// The bar's picture: the pixels of the row across its middle.
std::vector<COLORREF> picture(HWND bar) {
  RECT r;
  ::GetClientRect(bar, &r);
  std::vector<COLORREF> row;
  HDC dc = ::GetDC(bar);
  for (int x = r.left; x < r.right; ++x) row.push_back(::GetPixel(dc, x, (r.top + r.bottom) / 2));
  ::ReleaseDC(bar, dc);
  return row;
}

// The unpacking dialog, shown, with its bar.
struct ShownBar {
  ShownBar() {
    zk::Ui& u = zk::real_ui();
    dlg = u.CreateDialogParamA(u.ResourceInstance(), MAKEINTRESOURCEA(IDD_UNPACK), nullptr,
                               &plain_dialog, 0);
    bar = dlg ? u.GetDlgItem(dlg, IDC_UNPACK_PROGRESS) : nullptr;
    if (dlg) {
      u.ShowWindow(dlg, SW_SHOWNORMAL);
      u.UpdateWindow(dlg);
      pump();
    }
  }
  ~ShownBar() {
    if (dlg) zk::real_ui().DestroyWindow(dlg);
  }
  HWND dlg = nullptr;
  HWND bar = nullptr;
};

// What a run of steps from 0 leaves: the results of the steps, the
// position, and the picture once the bar has caught up (the layer draws a
// bar's steps at most every few milliseconds).
struct Stepped {
  std::vector<LRESULT> results;
  LRESULT pos;
  std::vector<COLORREF> row;
};
Stepped run_steps(HWND bar, int range, int step, int steps, bool through_layer) {
  zk::Ui& u = zk::real_ui();
  auto send = [&](UINT m, WPARAM w, LPARAM l) {
    return through_layer ? u.SendMessageA(bar, m, w, l) : ::SendMessageA(bar, m, w, l);
  };
  send(PBM_SETRANGE32, 0, range);
  send(PBM_SETSTEP, static_cast<WPARAM>(step), 0);
  send(PBM_SETPOS, 0, 0);
  pump();
  Stepped out;
  for (int i = 0; i < steps; ++i) out.results.push_back(send(PBM_STEPIT, 0, 0));
  ::Sleep(60);
  pump();
  out.row = picture(bar);
  out.pos = send(PBM_GETPOS, 0, 0);
  return out;
}

// Steps through the layer give what the control's own steps give: each
// step's result, the position, and the picture once the queue has been
// looked at after a pause, at every point of a range: with more steps than
// pixels and fewer, at the end and past it (the bar starts over).
TEST_F(Win32Layer, ProgressStepsThroughTheLayerEndAsTheControlsOwn) {
  ShownBar shown;
  ASSERT_NE(shown.bar, nullptr);
  HWND bar = shown.bar;
  RECT r;
  ::GetClientRect(bar, &r);
  const int width = r.right - r.left;
  ASSERT_GT(width, 20);
  struct Case {
    int range, step;
  };
  for (Case c : {Case{3 * width + 7, 1}, Case{width / 3, 1}, Case{100, 7}, Case{3, 1}}) {
    const int end = c.range / c.step;
    for (int steps : {1, 2, 3, end / 2, end - 1, end, end + 1, end + 2, 2 * end + 5}) {
      SCOPED_TRACE(std::to_string(c.range) + " by " + std::to_string(c.step) + ", " +
                   std::to_string(steps) + " steps");
      const Stepped want = run_steps(bar, c.range, c.step, steps, false);
      const Stepped got = run_steps(bar, c.range, c.step, steps, true);
      EXPECT_EQ(got.results, want.results);
      EXPECT_EQ(got.pos, want.pos);
      EXPECT_EQ(got.row, want.row);
    }
  }
  // Half way the bar shows it: the pictures compared are not all alike.
  EXPECT_NE(run_steps(bar, 100, 1, 50, false).row, run_steps(bar, 100, 1, 0, false).row);
}

// Steps that come quicker than the bar is drawn are drawn together when
// the queue is looked at once their time has come, with nothing else asked
// of the bar; and whatever is asked of the bar finds the steps made.
TEST_F(Win32Layer, ProgressStepsCatchUpAtALookAtTheQueue) {
  ShownBar shown;
  ASSERT_NE(shown.bar, nullptr);
  HWND bar = shown.bar;
  zk::Ui& u = zk::real_ui();
  const std::vector<COLORREF> want = run_steps(bar, 200, 1, 120, false).row;
  u.SendMessageA(bar, PBM_SETRANGE32, 0, 200);
  u.SendMessageA(bar, PBM_SETSTEP, 1, 0);
  u.SendMessageA(bar, PBM_SETPOS, 0, 0);
  pump();
  for (int i = 0; i < 120; ++i) u.SendMessageA(bar, PBM_STEPIT, 0, 0);
  ::Sleep(60);
  pump();
  EXPECT_EQ(::SendMessageA(bar, PBM_GETPOS, 0, 0), 120);  // the control's own, not the layer's
  EXPECT_EQ(picture(bar), want);
  // Any other message first hands the control the steps counted.
  for (int i = 0; i < 30; ++i) u.SendMessageA(bar, PBM_STEPIT, 0, 0);
  EXPECT_EQ(u.SendMessageA(bar, PBM_DELTAPOS, 0, 0), 150);
  EXPECT_EQ(::SendMessageA(bar, PBM_GETPOS, 0, 0), 150);
}

int g_seen_steps = 0;
WNDPROC g_button_proc = nullptr;
LRESULT CALLBACK counting_button(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER + 5) ++g_seen_steps;
  return ::CallWindowProcA(g_button_proc, h, m, w, l);
}

// WM_USER + 5 is PBM_STEPIT only to a progress control: to any other
// window each one goes at once.
TEST_F(Win32Layer, OnlyAProgressControlsStepsAreCounted) {
  ShownBar shown;
  ASSERT_NE(shown.dlg, nullptr);
  HWND cancel = ::GetDlgItem(shown.dlg, IDCANCEL);
  ASSERT_NE(cancel, nullptr);
  g_seen_steps = 0;
  g_button_proc = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrA(cancel, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&counting_button)));
  for (int i = 0; i < 5; ++i) zk::real_ui().SendMessageA(cancel, WM_USER + 5, 0, 0);
  EXPECT_EQ(g_seen_steps, 5);
  ::SetWindowLongPtrA(cancel, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_button_proc));
}

// A window property set by the framework's binding is the window's own: it
// goes with RemovePropA and names nothing on another window.
TEST_F(Win32Layer, WindowPropertiesBelongToTheirWindow) {
  zk::Ui& u = zk::real_ui();
  HWND dlg = u.CreateDialogParamA(u.ResourceInstance(), MAKEINTRESOURCEA(IDD_UNPACK), nullptr,
                                  &plain_dialog, 0);
  ASSERT_NE(dlg, nullptr);
  HWND bar = u.GetDlgItem(dlg, IDC_UNPACK_PROGRESS);
  int object = 0;
  EXPECT_TRUE(u.SetPropA(dlg, "zk.test", &object));
  EXPECT_EQ(u.GetPropA(dlg, "zk.test"), &object);
  EXPECT_EQ(u.GetPropA(bar, "zk.test"), nullptr);
  EXPECT_EQ(u.RemovePropA(dlg, "zk.test"), &object);
  EXPECT_EQ(u.GetPropA(dlg, "zk.test"), nullptr);
  EXPECT_TRUE(u.DestroyWindow(dlg));
}

}  // namespace
