// The window operations on Windows: the real user32 and gdi32 calls, and
// comctl32 (the progress control) and uxtheme loaded at run time from the system folder.

#include "platform/ui.h"
#include "platform/win32/system_dll.h"

namespace zk {

namespace {

// An installer is often started from a downloads folder, where anyone may
// have left a DLL of a system name. Before anything is loaded at run time,
// restrict the search to the system folder where the system allows it
// (Windows 7 with KB2533623 and later; looked up, since older ones lack it).
__attribute__((constructor(101))) void restrict_dll_search() {
  typedef BOOL(WINAPI * SetDefaultDllDirectoriesProc)(DWORD);
  HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
  if (!kernel) return;
  auto set_dirs = reinterpret_cast<SetDefaultDllDirectoriesProc>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (set_dirs) set_dirs(0x00000800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */);
}

// Registers the progress control's class. comctl32 is not among the DLLs
// that Windows always takes from the system folder, so the program does not
// import it: it is loaded here by its full path in the system folder.
void register_progress_class() {
  static bool done = false;
  if (done) return;
  done = true;
  HMODULE comctl = load_system_dll("\\comctl32.dll");
  if (!comctl) return;
  typedef BOOL(WINAPI * InitExProc)(const INITCOMMONCONTROLSEX*);
  typedef void(WINAPI * InitProc)(void);
  auto init_ex = reinterpret_cast<InitExProc>(
      reinterpret_cast<void*>(::GetProcAddress(comctl, "InitCommonControlsEx")));
  if (init_ex) {
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS};
    init_ex(&icc);
    return;
  }
  auto init = reinterpret_cast<InitProc>(
      reinterpret_cast<void*>(::GetProcAddress(comctl, "InitCommonControls")));
  if (init) init();
}

// The dialog's progress controls without visual styles. The stub asks for
// no comctl32 version 6, so Windows draws them classic; Wine draws them with
// its theme's images whatever the version, stretched anew (with halftone)
// at every step of the bar, some 10 ms of each entry of a stage. A theme
// name that matches no class (a blank) leaves the classic look, Windows'
// own for this program, to both; Wine takes empty names for none given.
// Where uxtheme is missing (Windows 2000) there are no styles to leave off.
void draw_progress_classic(HWND dlg) {
  typedef HRESULT(WINAPI * SetWindowThemeProc)(HWND, LPCWSTR, LPCWSTR);
  static bool done = false;
  static SetWindowThemeProc set_theme = nullptr;
  if (!done) {
    done = true;
    if (HMODULE uxtheme = load_system_dll("\\uxtheme.dll")) {
      set_theme = reinterpret_cast<SetWindowThemeProc>(
          reinterpret_cast<void*>(::GetProcAddress(uxtheme, "SetWindowTheme")));
    }
  }
  if (!set_theme || !dlg) return;
  for (HWND c = ::FindWindowExA(dlg, nullptr, PROGRESS_CLASSA, nullptr); c;
       c = ::FindWindowExA(dlg, c, PROGRESS_CLASSA, nullptr)) {
    set_theme(c, L" ", L" ");
  }
}

// Whether `wnd` is a progress control: only to one is WM_USER + 5 a step
// (other classes give the number messages of their own).
bool is_progress_bar(HWND wnd) {
  char name[sizeof PROGRESS_CLASSA + 1];
  const int n = ::GetClassNameA(wnd, name, sizeof name);
  if (n != static_cast<int>(sizeof PROGRESS_CLASSA - 1)) return false;
  for (int i = 0; i < n; ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != PROGRESS_CLASSA[i]) return false;
  }
  return true;
}

// The steps of a progress bar, drawn at most every kRedrawEvery. The
// control repaints itself whole at every PBM_STEPIT, and under Wine each
// repaint also goes out to the X server when the queue is next looked at:
// for a stage of small entries that is most of what the stub does per
// entry beyond its file work. So a step that comes within kRedrawEvery of
// the bar's last painting is only counted, and the steps counted go to the
// control as one PBM_DELTAPOS, one repaint, once the time has come: at the
// next step or look at the queue after it, or before anything else is asked
// of the bar. A step is counted only where what the control would do is
// plain: its step is known (learnt from a step the control took itself,
// since Windows XP cannot be asked for it) and positive, and the position
// stays within the range, where the bar does not start over. Any other step
// goes to the control as it is.
class ProgressSteps {
 public:
  // PBM_STEPIT to `bar`; the position before the step, as the control's.
  LRESULT step(HWND bar) {
    if (bar != bar_) forget_all();
    bar_ = bar;
    if (step_ > 0 && static_cast<long long>(pos_) + pending_ + step_ <= high_) {
      const LRESULT before = pos_ + pending_;
      pending_ += step_;
      catch_up();
      return before;
    }
    flush();
    const LRESULT before = ::SendMessageA(bar, PBM_STEPIT, 0, 0);
    learn(bar, static_cast<int>(before));
    drawn_at_ = ::GetTickCount();
    return before;
  }
  // Hands the counted steps to the control once their time has come.
  void catch_up() {
    if (pending_ != 0 && ::GetTickCount() - drawn_at_ >= kRedrawEvery) flush();
  }
  // Hands the counted steps to the control now; before anything else
  // reaches a bar with steps counted, so that it finds the position the
  // steps made.
  void flush() {
    if (pending_ == 0) return;
    ::SendMessageA(bar_, PBM_DELTAPOS, static_cast<WPARAM>(pending_), 0);
    pos_ += pending_;
    pending_ = 0;
    drawn_at_ = ::GetTickCount();
  }
  // Anything but a step may change what the steps learnt: the next step
  // goes to the control and learns again.
  void forget(HWND wnd) {
    if (wnd != bar_) return;
    flush();
    step_ = 0;
  }
  // Before a window goes (the bar may be one of its children).
  void forget_all() {
    flush();
    bar_ = nullptr;
    step_ = 0;
  }

 private:
  static constexpr DWORD kRedrawEvery = 25;  // ms

  // After the control's own step from `before`: the step, the position and
  // the range, when the step was a plain advance.
  void learn(HWND bar, int before) {
    step_ = 0;
    const int after = static_cast<int>(::SendMessageA(bar, PBM_GETPOS, 0, 0));
    PBRANGE range = {0, 0};
    ::SendMessageA(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    if (after > before && after <= range.iHigh) {
      step_ = after - before;
      pos_ = after;
      high_ = range.iHigh;
    }
  }

  HWND bar_ = nullptr;
  int step_ = 0;     // 0: not known; the next step goes to the control
  int pos_ = 0;      // the control's position, without the counted steps
  int high_ = 0;     // the range's maximum
  int pending_ = 0;  // counted and not yet handed to the control
  DWORD drawn_at_ = 0;
};

ProgressSteps g_progress_steps;

class Win32Ui final : public Ui {
 public:
  HINSTANCE ResourceInstance() override { return ::GetModuleHandleA(nullptr); }
  HICON LoadIconA(HINSTANCE instance, LPCSTR name) override { return ::LoadIconA(instance, name); }
  HWND CreateDialogParamA(HINSTANCE instance, LPCSTR tmpl, HWND parent, DLGPROC proc,
                          LPARAM param) override {
    register_progress_class();
    HWND dlg = ::CreateDialogParamA(instance, tmpl, parent, proc, param);
    draw_progress_classic(dlg);
    return dlg;
  }
  BOOL DestroyWindow(HWND wnd) override {
    g_progress_steps.forget_all();
    return ::DestroyWindow(wnd);
  }
  BOOL ShowWindow(HWND wnd, int cmd) override {
    g_progress_steps.flush();
    return ::ShowWindow(wnd, cmd);
  }
  BOOL UpdateWindow(HWND wnd) override { return ::UpdateWindow(wnd); }
  BOOL IsWindowVisible(HWND wnd) override { return ::IsWindowVisible(wnd); }
  BOOL IsIconic(HWND wnd) override { return ::IsIconic(wnd); }
  HWND GetParent(HWND wnd) override { return ::GetParent(wnd); }
  HWND GetDlgItem(HWND dlg, int id) override { return ::GetDlgItem(dlg, id); }
  LONG_PTR SetWindowLongPtrA(HWND wnd, int index, LONG_PTR value) override {
    return ::SetWindowLongPtrA(wnd, index, value);
  }
  LONG_PTR GetWindowLongPtrA(HWND wnd, int index) override {
    return ::GetWindowLongPtrA(wnd, index);
  }
  BOOL SetPropA(HWND wnd, LPCSTR name, HANDLE data) override { return ::SetPropA(wnd, name, data); }
  HANDLE GetPropA(HWND wnd, LPCSTR name) override { return ::GetPropA(wnd, name); }
  HANDLE RemovePropA(HWND wnd, LPCSTR name) override { return ::RemovePropA(wnd, name); }
  BOOL GetClientRect(HWND wnd, RECT* rect) override { return ::GetClientRect(wnd, rect); }
  int GetSystemMetrics(int index) override { return ::GetSystemMetrics(index); }
  LRESULT SendMessageA(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == PBM_STEPIT && is_progress_bar(wnd)) return g_progress_steps.step(wnd);
    g_progress_steps.forget(wnd);
    return ::SendMessageA(wnd, msg, wp, lp);
  }
  BOOL PostMessageA(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) override {
    return ::PostMessageA(wnd, msg, wp, lp);
  }
  void PostQuitMessage(int code) override { ::PostQuitMessage(code); }
  BOOL PeekMessageA(MSG* msg, HWND wnd, UINT first, UINT last, UINT remove) override {
    g_progress_steps.catch_up();
    return ::PeekMessageA(msg, wnd, first, last, remove);
  }
  BOOL GetMessageA(MSG* msg, HWND wnd, UINT first, UINT last) override {
    // Nothing may wait behind a wait for messages.
    g_progress_steps.flush();
    // -1 (an invalid window filter) never happens with the null filter used.
    return ::GetMessageA(msg, wnd, first, last) > 0;
  }
  BOOL TranslateMessage(const MSG* msg) override { return ::TranslateMessage(msg); }
  LRESULT DispatchMessageA(const MSG* msg) override { return ::DispatchMessageA(msg); }
  BOOL IsDialogMessageA(HWND dlg, MSG* msg) override { return ::IsDialogMessageA(dlg, msg); }
  UINT_PTR SetTimer(HWND wnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc) override {
    return ::SetTimer(wnd, id, elapse_ms, proc);
  }
  BOOL KillTimer(HWND wnd, UINT_PTR id) override { return ::KillTimer(wnd, id); }
  HDC BeginPaint(HWND wnd, PAINTSTRUCT* ps) override { return ::BeginPaint(wnd, ps); }
  BOOL EndPaint(HWND wnd, const PAINTSTRUCT* ps) override { return ::EndPaint(wnd, ps); }
  BOOL DrawIcon(HDC dc, int x, int y, HICON icon) override { return ::DrawIcon(dc, x, y, icon); }
};

Win32Ui g_real;

}  // namespace

Ui& real_ui() { return g_real; }

}  // namespace zk
