// The POSIX dialog manager: showing through WM_WINDOWPOSCHANGING, the order
// of queued messages, the dialog keyboard handling, the progress control and
// the drawing on stderr. Driven with a plain dialog procedure.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui.h"

namespace {

struct Recorder {
  bool refuse_show = false;
  bool handle_close = false;
  std::vector<UINT> messages;
  std::vector<WPARAM> commands;
  std::vector<LPARAM> command_sources;
};
Recorder* g_rec = nullptr;

INT_PTR CALLBACK record_proc(HWND, UINT msg, WPARAM wp, LPARAM lp) {
  g_rec->messages.push_back(msg);
  if (msg == WM_WINDOWPOSCHANGING && g_rec->refuse_show) {
    reinterpret_cast<WINDOWPOS*>(lp)->flags &= ~static_cast<UINT>(SWP_SHOWWINDOW);
  }
  if (msg == WM_COMMAND) {
    g_rec->commands.push_back(wp);
    g_rec->command_sources.push_back(lp);
    return TRUE;
  }
  if (msg == WM_CLOSE && g_rec->handle_close) return TRUE;
  return FALSE;
}

int count(const std::vector<UINT>& v, UINT m) {
  int n = 0;
  for (UINT x : v) n += x == m;
  return n;
}

// stderr into a file for the length of a scope.
class CaptureStderr {
 public:
  CaptureStderr() {
    std::fflush(stderr);
    saved_ = ::dup(2);
    std::snprintf(path_, sizeof path_, "/tmp/zkstderr.XXXXXX");
    int fd = ::mkstemp(path_);
    ::dup2(fd, 2);
    ::close(fd);
  }
  std::string text() {
    std::fflush(stderr);
    std::string s;
    if (std::FILE* f = std::fopen(path_, "rb")) {
      char buf[4096];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
      std::fclose(f);
    }
    return s;
  }
  ~CaptureStderr() {
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    ::unlink(path_);
  }

 private:
  int saved_;
  char path_[64];
};

// stderr on a terminal of its own for the length of a scope; what is
// written to it is read as it comes, so that no write waits.
class TerminalStderr {
 public:
  TerminalStderr() {
    std::fflush(stderr);
    saved_ = ::dup(2);
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    int slave = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    if (slave < 0) return;
    ::dup2(slave, 2);
    ::close(slave);
    reader_ = std::thread([this] {
      char buf[4096];
      ssize_t n;
      while ((n = ::read(master_, buf, sizeof buf)) > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        text_.append(buf, static_cast<std::size_t>(n));
      }
    });
  }
  bool ok() const { return reader_.joinable(); }
  // What arrived so far, once the terminal has had a moment to pass it on.
  std::string text() {
    std::fflush(stderr);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }
  ~TerminalStderr() {
    std::fflush(stderr);
    ::dup2(saved_, 2);  // the last slave goes: the reader sees the end
    ::close(saved_);
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) ::close(master_);
  }

 private:
  int saved_ = -1;
  int master_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::string text_;
};

int occurrences(const std::string& s, const std::string& part) {
  int n = 0;
  for (std::size_t i = s.find(part); i != std::string::npos; i = s.find(part, i + 1)) ++n;
  return n;
}

class DialogManager : public ::testing::Test {
 protected:
  void SetUp() override { g_rec = &rec; }
  void TearDown() override {
    if (dlg) u.DestroyWindow(dlg);
    MSG m;
    while (u.PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    g_rec = nullptr;
  }
  HWND create() {
    dlg = u.CreateDialogParamA(u.ResourceInstance(), MAKEINTRESOURCEA(102), nullptr, record_proc, 0);
    return dlg;
  }
  Recorder rec;
  zk::Ui& u = zk::real_ui();
  HWND dlg = nullptr;
};

TEST_F(DialogManager, EveryShowingAsksTheDialogFirst) {
  rec.refuse_show = true;
  CaptureStderr err;
  ASSERT_NE(create(), nullptr);
  EXPECT_EQ(rec.messages.front(), static_cast<UINT>(WM_INITDIALOG));
  EXPECT_EQ(count(rec.messages, WM_WINDOWPOSCHANGING), 1);  // the template's WS_VISIBLE
  EXPECT_FALSE(u.IsWindowVisible(dlg));
  u.ShowWindow(dlg, SW_SHOWNORMAL);
  EXPECT_EQ(count(rec.messages, WM_WINDOWPOSCHANGING), 2);
  EXPECT_FALSE(u.IsWindowVisible(dlg));
  EXPECT_EQ(err.text(), "");  // a hidden dialog draws nothing

  rec.refuse_show = false;
  u.ShowWindow(dlg, SW_SHOWNORMAL);
  EXPECT_TRUE(u.IsWindowVisible(dlg));
  u.ShowWindow(dlg, SW_HIDE);
  EXPECT_FALSE(u.IsWindowVisible(dlg));
  EXPECT_EQ(count(rec.messages, WM_WINDOWPOSCHANGING), 4);
}

TEST_F(DialogManager, TimersComeOnlyWhenNothingElseWaits) {
  rec.refuse_show = true;
  ASSERT_NE(create(), nullptr);
  u.SetTimer(dlg, 100, 0, nullptr);
  u.PostMessageA(dlg, WM_USER + 7, 0, 0);
  MSG m;
  ASSERT_TRUE(u.GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 7));
  ASSERT_TRUE(u.GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(m.wParam, 100u);
  EXPECT_TRUE(u.KillTimer(dlg, 100));
  EXPECT_FALSE(u.PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));

  // A quit message ends GetMessage.
  u.PostQuitMessage(5);
  EXPECT_FALSE(u.GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.wParam, 5u);
}

TEST_F(DialogManager, EscapeIsCancelAndAltF4IsClose) {
  ASSERT_NE(create(), nullptr);
  HWND cancel = u.GetDlgItem(dlg, IDCANCEL);
  ASSERT_NE(cancel, nullptr);
  MSG esc{};
  esc.hwnd = cancel;
  esc.message = WM_KEYDOWN;
  esc.wParam = VK_ESCAPE;
  EXPECT_TRUE(u.IsDialogMessageA(dlg, &esc));
  ASSERT_EQ(rec.commands.size(), 1u);
  EXPECT_EQ(rec.commands[0], static_cast<WPARAM>(IDCANCEL));
  EXPECT_EQ(rec.command_sources[0], reinterpret_cast<LPARAM>(cancel));

  // Alt+F4 closes; the dialog class turns the close into Cancel unless the
  // procedure handles WM_CLOSE itself.
  MSG alt_f4 = esc;
  alt_f4.message = WM_SYSKEYDOWN;
  alt_f4.wParam = VK_F4;
  EXPECT_TRUE(u.IsDialogMessageA(dlg, &alt_f4));
  EXPECT_EQ(rec.commands.size(), 2u);
  rec.handle_close = true;
  EXPECT_TRUE(u.IsDialogMessageA(dlg, &alt_f4));
  EXPECT_EQ(rec.commands.size(), 2u);
  EXPECT_EQ(count(rec.messages, WM_CLOSE), 2);

  // A click on the button is its command.
  u.SendMessageA(cancel, BM_CLICK, 0, 0);
  ASSERT_EQ(rec.commands.size(), 3u);
  EXPECT_EQ(rec.commands[2], MAKEWPARAM(IDCANCEL, BN_CLICKED));

  MSG other = esc;
  other.hwnd = nullptr;
  EXPECT_FALSE(u.IsDialogMessageA(dlg, &other));
}

TEST_F(DialogManager, ProgressBarRangeStepAndWrap) {
  rec.refuse_show = true;
  ASSERT_NE(create(), nullptr);
  HWND bar = u.GetDlgItem(dlg, 1001);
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
}

TEST_F(DialogManager, VisibleDialogIsDrawnOnStderr) {
  CaptureStderr err;
  ASSERT_NE(create(), nullptr);
  HWND bar = u.GetDlgItem(dlg, 1001);
  u.SendMessageA(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 4));
  u.SendMessageA(bar, PBM_SETSTEP, 1, 0);
  u.SendMessageA(bar, PBM_STEPIT, 0, 0);
  u.SendMessageA(bar, PBM_STEPIT, 0, 0);
  u.ShowWindow(dlg, SW_HIDE);
  u.SendMessageA(bar, PBM_STEPIT, 0, 0);  // hidden: not drawn
  std::string bar0(40, '.'), bar1 = std::string(10, '#') + std::string(30, '.'),
      bar2 = std::string(20, '#') + std::string(20, '.');
  const std::string button = "   [Cancel: Ctrl+C]";
  EXPECT_EQ(err.text(), "Unpacking ....\n  Extracting files for installation.......\n"
                        "  [" + bar0 + "] 0/100" + button + "\n"
                        "  [" + bar0 + "] 0/4" + button + "\n"
                        "  [" + bar1 + "] 1/4" + button + "\n"
                        "  [" + bar2 + "] 2/4" + button + "\n");
}

// Off a terminal (a pipe, a log file) the bar is a line when a range begins,
// at each quarter of it and at its end: a few lines for any number of steps.
TEST_F(DialogManager, OffATerminalAStageIsAFewLines) {
  CaptureStderr err;
  ASSERT_NE(create(), nullptr);
  HWND bar = u.GetDlgItem(dlg, 1001);
  u.SendMessageA(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 20000));
  u.SendMessageA(bar, PBM_SETSTEP, 1, 0);
  for (int i = 0; i < 20000; ++i) u.SendMessageA(bar, PBM_STEPIT, 0, 0);
  u.ShowWindow(dlg, SW_HIDE);
  std::vector<std::string> counts;
  const std::string text = err.text();
  for (std::size_t b = text.find("] "); b != std::string::npos; b = text.find("] ", b + 2))
    counts.push_back(text.substr(b + 2, text.find(' ', b + 2) - b - 2));
  const std::vector<std::string> want = {"0/100",      "0/20000",     "5000/20000",
                                         "10000/20000", "15000/20000", "20000/20000"};
  EXPECT_EQ(counts, want) << text;
}

// On a terminal a quick run of steps is not a redraw each: the bar catches
// up at a look at the queue once its time has come, and when it is hidden.
TEST_F(DialogManager, TerminalIsRedrawnAtMostEveryFewMilliseconds) {
  std::string after_pump, at_end;
  {
    TerminalStderr tty;
    ASSERT_TRUE(tty.ok());
    ASSERT_NE(create(), nullptr);
    HWND bar = u.GetDlgItem(dlg, 1001);
    u.SendMessageA(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 1000));
    u.SendMessageA(bar, PBM_SETSTEP, 1, 0);
    for (int i = 0; i < 999; ++i) u.SendMessageA(bar, PBM_STEPIT, 0, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    MSG m;
    u.PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);
    after_pump = tty.text();
    u.SendMessageA(bar, PBM_STEPIT, 0, 0);
    u.ShowWindow(dlg, SW_HIDE);
    at_end = tty.text();
  }
  EXPECT_LT(occurrences(at_end, "\x1b[1A"), 50) << at_end;
  // The last bar drawn: 999 after the look at the queue, 1000 at the end.
  auto last_count = [](const std::string& s) {
    std::size_t b = s.rfind("] ");
    return b == std::string::npos ? std::string() : s.substr(b + 2, s.find(' ', b + 2) - b - 2);
  };
  EXPECT_EQ(last_count(after_pump), "999/1000") << after_pump;
  EXPECT_EQ(last_count(at_end), "1000/1000") << at_end;
}

}  // namespace
