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
  BOOL DestroyWindow(HWND wnd) override { return ::DestroyWindow(wnd); }
  BOOL ShowWindow(HWND wnd, int cmd) override { return ::ShowWindow(wnd, cmd); }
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
    return ::SendMessageA(wnd, msg, wp, lp);
  }
  BOOL PostMessageA(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) override {
    return ::PostMessageA(wnd, msg, wp, lp);
  }
  void PostQuitMessage(int code) override { ::PostQuitMessage(code); }
  BOOL PeekMessageA(MSG* msg, HWND wnd, UINT first, UINT last, UINT remove) override {
    return ::PeekMessageA(msg, wnd, first, last, remove);
  }
  BOOL GetMessageA(MSG* msg, HWND wnd, UINT first, UINT last) override {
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
