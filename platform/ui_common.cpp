// What both platforms share of the window operations: the accessor and the
// forwarding base for tests.
#include "platform/ui.h"

namespace zk {

namespace {
// Keeps one replaceable window-operations object for the process and gives callers access to it. A
// call made through ui() goes to the object installed with set_ui, or to the platform's real one
// while this pointer is null. A test double can derive from ForwardingUi and override just the
// calls it wants to watch or fake, as the methods here hand theirs to real_ui(). The pointer is
// not owned and has no lock, so an installed object must outlive its use.
Ui* g_current = nullptr;
}

Ui& ui() { return g_current ? *g_current : real_ui(); }
Ui* set_ui(Ui* u) {
  // The old object is reported as a real address even when none was installed, so the result is
  // never null and can be passed back to set_ui to restore the earlier state.
  Ui* old = g_current ? g_current : &real_ui();
  // Null is stored as it is and means the real object again, by the fallback in ui().
  g_current = u;
  return old;
}

// The forwarders name real_ui() and not ui(): with a ForwardingUi installed, ui() would return
// that same object and the call would recurse without end.
HINSTANCE ForwardingUi::ResourceInstance() { return real_ui().ResourceInstance(); }
HICON ForwardingUi::LoadIconA(HINSTANCE instance, LPCSTR name) {
  return real_ui().LoadIconA(instance, name);
}
HWND ForwardingUi::CreateDialogParamA(HINSTANCE instance, LPCSTR tmpl, HWND parent, DLGPROC proc,
                                      LPARAM param) {
  return real_ui().CreateDialogParamA(instance, tmpl, parent, proc, param);
}
BOOL ForwardingUi::DestroyWindow(HWND wnd) { return real_ui().DestroyWindow(wnd); }
BOOL ForwardingUi::ShowWindow(HWND wnd, int cmd) { return real_ui().ShowWindow(wnd, cmd); }
BOOL ForwardingUi::UpdateWindow(HWND wnd) { return real_ui().UpdateWindow(wnd); }
BOOL ForwardingUi::IsWindowVisible(HWND wnd) { return real_ui().IsWindowVisible(wnd); }
BOOL ForwardingUi::IsIconic(HWND wnd) { return real_ui().IsIconic(wnd); }
HWND ForwardingUi::GetParent(HWND wnd) { return real_ui().GetParent(wnd); }
HWND ForwardingUi::GetDlgItem(HWND dlg, int id) { return real_ui().GetDlgItem(dlg, id); }
LONG_PTR ForwardingUi::SetWindowLongPtrA(HWND wnd, int index, LONG_PTR value) {
  return real_ui().SetWindowLongPtrA(wnd, index, value);
}
LONG_PTR ForwardingUi::GetWindowLongPtrA(HWND wnd, int index) {
  return real_ui().GetWindowLongPtrA(wnd, index);
}
BOOL ForwardingUi::SetPropA(HWND wnd, LPCSTR name, HANDLE data) {
  return real_ui().SetPropA(wnd, name, data);
}
HANDLE ForwardingUi::GetPropA(HWND wnd, LPCSTR name) { return real_ui().GetPropA(wnd, name); }
HANDLE ForwardingUi::RemovePropA(HWND wnd, LPCSTR name) { return real_ui().RemovePropA(wnd, name); }
BOOL ForwardingUi::GetClientRect(HWND wnd, RECT* rect) { return real_ui().GetClientRect(wnd, rect); }
int ForwardingUi::GetSystemMetrics(int index) { return real_ui().GetSystemMetrics(index); }
// On Windows the real object may count a PBM_STEPIT and pass it on later, so a forwarded progress
// step need not reach the control at once.
LRESULT ForwardingUi::SendMessageA(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  return real_ui().SendMessageA(wnd, msg, wp, lp);
}
BOOL ForwardingUi::PostMessageA(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  return real_ui().PostMessageA(wnd, msg, wp, lp);
}
void ForwardingUi::PostQuitMessage(int code) { real_ui().PostQuitMessage(code); }
BOOL ForwardingUi::PeekMessageA(MSG* msg, HWND wnd, UINT first, UINT last, UINT remove) {
  return real_ui().PeekMessageA(msg, wnd, first, last, remove);
}
// The Windows implementation turns the -1 error result into FALSE, so a message loop ends on an
// error as it does on WM_QUIT.
BOOL ForwardingUi::GetMessageA(MSG* msg, HWND wnd, UINT first, UINT last) {
  return real_ui().GetMessageA(msg, wnd, first, last);
}
BOOL ForwardingUi::TranslateMessage(const MSG* msg) { return real_ui().TranslateMessage(msg); }
LRESULT ForwardingUi::DispatchMessageA(const MSG* msg) { return real_ui().DispatchMessageA(msg); }
BOOL ForwardingUi::IsDialogMessageA(HWND dlg, MSG* msg) { return real_ui().IsDialogMessageA(dlg, msg); }
UINT_PTR ForwardingUi::SetTimer(HWND wnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc) {
  return real_ui().SetTimer(wnd, id, elapse_ms, proc);
}
BOOL ForwardingUi::KillTimer(HWND wnd, UINT_PTR id) { return real_ui().KillTimer(wnd, id); }
HDC ForwardingUi::BeginPaint(HWND wnd, PAINTSTRUCT* ps) { return real_ui().BeginPaint(wnd, ps); }
BOOL ForwardingUi::EndPaint(HWND wnd, const PAINTSTRUCT* ps) { return real_ui().EndPaint(wnd, ps); }
BOOL ForwardingUi::DrawIcon(HDC dc, int x, int y, HICON icon) {
  return real_ui().DrawIcon(dc, x, y, icon);
}

}  // namespace zk
