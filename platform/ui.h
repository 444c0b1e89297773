// The user32, gdi32 and comctl32 operations of the framework's windows and
// of the unpacking dialog, behind one interface: the real calls on Windows,
// a small dialog manager of our own on POSIX (no window system; the visible
// dialog is drawn on stderr), and a test's fake wherever it puts one in place.
//
// The dialog is created modeless (CreateDialogParamA) and run by the
// framework's own modal loop, so every message passes through the framework's
// filters; DialogBox is not used.
#pragma once

#include "platform/uitypes.h"

namespace zk {

class Ui {
 public:
  virtual ~Ui() = default;

  // ---- module and resources ----
  // The module whose resources hold the dialog template and the icon.
  virtual HINSTANCE ResourceInstance() = 0;
  virtual HICON LoadIconA(HINSTANCE instance, LPCSTR name) = 0;

  // ---- windows ----
  // Registers the progress control class before it makes the dialog.
  virtual HWND CreateDialogParamA(HINSTANCE instance, LPCSTR tmpl, HWND parent, DLGPROC proc,
                                  LPARAM param) = 0;
  virtual BOOL DestroyWindow(HWND wnd) = 0;
  virtual BOOL ShowWindow(HWND wnd, int cmd) = 0;
  virtual BOOL UpdateWindow(HWND wnd) = 0;
  virtual BOOL IsWindowVisible(HWND wnd) = 0;
  virtual BOOL IsIconic(HWND wnd) = 0;
  virtual HWND GetParent(HWND wnd) = 0;
  virtual HWND GetDlgItem(HWND dlg, int id) = 0;
  virtual LONG_PTR SetWindowLongPtrA(HWND wnd, int index, LONG_PTR value) = 0;
  virtual LONG_PTR GetWindowLongPtrA(HWND wnd, int index) = 0;
  // A window's named properties. The framework finds the object bound to a
  // window by one; SetPropA fails (FALSE) when the system has no room.
  virtual BOOL SetPropA(HWND wnd, LPCSTR name, HANDLE data) = 0;
  virtual HANDLE GetPropA(HWND wnd, LPCSTR name) = 0;
  virtual HANDLE RemovePropA(HWND wnd, LPCSTR name) = 0;
  virtual BOOL GetClientRect(HWND wnd, RECT* rect) = 0;
  virtual int GetSystemMetrics(int index) = 0;

  // ---- messages ----
  virtual LRESULT SendMessageA(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) = 0;
  virtual BOOL PostMessageA(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) = 0;
  virtual void PostQuitMessage(int code) = 0;
  virtual BOOL PeekMessageA(MSG* msg, HWND wnd, UINT first, UINT last, UINT remove) = 0;
  virtual BOOL GetMessageA(MSG* msg, HWND wnd, UINT first, UINT last) = 0;
  virtual BOOL TranslateMessage(const MSG* msg) = 0;
  virtual LRESULT DispatchMessageA(const MSG* msg) = 0;
  // The dialog keyboard handling: handles and dispatches a message of the
  // dialog or of one of its controls, TRUE; FALSE for any other window's.
  virtual BOOL IsDialogMessageA(HWND dlg, MSG* msg) = 0;

  // ---- timers ----
  virtual UINT_PTR SetTimer(HWND wnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc) = 0;
  virtual BOOL KillTimer(HWND wnd, UINT_PTR id) = 0;

  // ---- painting ----
  virtual HDC BeginPaint(HWND wnd, PAINTSTRUCT* ps) = 0;
  virtual BOOL EndPaint(HWND wnd, const PAINTSTRUCT* ps) = 0;
  virtual BOOL DrawIcon(HDC dc, int x, int y, HICON icon) = 0;
};

// Passes every call to the real operations; a test's fake derives from it
// and overrides only what it watches or changes.
class ForwardingUi : public Ui {
 public:
  HINSTANCE ResourceInstance() override;
  HICON LoadIconA(HINSTANCE instance, LPCSTR name) override;
  HWND CreateDialogParamA(HINSTANCE instance, LPCSTR tmpl, HWND parent, DLGPROC proc,
                          LPARAM param) override;
  BOOL DestroyWindow(HWND wnd) override;
  BOOL ShowWindow(HWND wnd, int cmd) override;
  BOOL UpdateWindow(HWND wnd) override;
  BOOL IsWindowVisible(HWND wnd) override;
  BOOL IsIconic(HWND wnd) override;
  HWND GetParent(HWND wnd) override;
  HWND GetDlgItem(HWND dlg, int id) override;
  LONG_PTR SetWindowLongPtrA(HWND wnd, int index, LONG_PTR value) override;
  LONG_PTR GetWindowLongPtrA(HWND wnd, int index) override;
  BOOL SetPropA(HWND wnd, LPCSTR name, HANDLE data) override;
  HANDLE GetPropA(HWND wnd, LPCSTR name) override;
  HANDLE RemovePropA(HWND wnd, LPCSTR name) override;
  BOOL GetClientRect(HWND wnd, RECT* rect) override;
  int GetSystemMetrics(int index) override;
  LRESULT SendMessageA(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) override;
  BOOL PostMessageA(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) override;
  void PostQuitMessage(int code) override;
  BOOL PeekMessageA(MSG* msg, HWND wnd, UINT first, UINT last, UINT remove) override;
  BOOL GetMessageA(MSG* msg, HWND wnd, UINT first, UINT last) override;
  BOOL TranslateMessage(const MSG* msg) override;
  LRESULT DispatchMessageA(const MSG* msg) override;
  BOOL IsDialogMessageA(HWND dlg, MSG* msg) override;
  UINT_PTR SetTimer(HWND wnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc) override;
  BOOL KillTimer(HWND wnd, UINT_PTR id) override;
  HDC BeginPaint(HWND wnd, PAINTSTRUCT* ps) override;
  BOOL EndPaint(HWND wnd, const PAINTSTRUCT* ps) override;
  BOOL DrawIcon(HDC dc, int x, int y, HICON icon) override;
};

// The operations in force: the real ones unless a test has put others in place.
Ui& ui();
// Puts `u` in place (nullptr restores the real operations); returns the previous one.
Ui* set_ui(Ui* u);
// The real operations of this platform.
Ui& real_ui();

}  // namespace zk
