/*
 * Binds CWnd objects to window handles through a window property and runs their message map
 * handlers. Attach stores the object's pointer in the property, FromHandlePermanent reads it back,
 * and Detach clears it. While a message is handled, a CurrentMessage record names its object, so
 * that Default can flag the message for the system's own handling.
 */
#include "framework/wnd.h"

#include "platform/ui.h"

namespace {

// The window property that holds the object bound to a window.
const char kObjectProperty[] = "zk.CWnd";

}  // namespace

CWnd::CurrentMessage* CWnd::s_pCurrent = nullptr;

// Nested messages chain their records through outer, so records must end in the reverse order of
// their making.
CWnd::CurrentMessage::CurrentMessage(CWnd* w) : wnd(w), defaulted(false), outer(s_pCurrent) {
  s_pCurrent = this;
}

CWnd::CurrentMessage::~CurrentMessage() { s_pCurrent = outer; }

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::~CWnd() { Detach(); }

BOOL CWnd::Attach(HWND hWnd) {
  if (!hWnd || m_hWnd) return FALSE;
  if (!zk::ui().SetPropA(hWnd, kObjectProperty, this)) return FALSE;
  // Set only once the property holds, so a failed Attach leaves the object unbound.
  m_hWnd = hWnd;
  return TRUE;
}

HWND CWnd::Detach() {
  HWND h = m_hWnd;
  m_hWnd = nullptr;
  // The window may be gone (a control destroyed with its dialog), and its
  // handle may since name another window, bound to another object.
  if (h && zk::ui().GetPropA(h, kObjectProperty) == this) zk::ui().RemovePropA(h, kObjectProperty);
  return h;
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
  if (!hWnd) return nullptr;
  return static_cast<CWnd*>(zk::ui().GetPropA(hWnd, kObjectProperty));
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

BOOL CWnd::WalkPreTranslateTree(HWND hWndStop, MSG* pMsg) {
  for (HWND h = pMsg->hwnd; h; h = zk::ui().GetParent(h)) {
    CWnd* w = FromHandlePermanent(h);
    if (w && w->PreTranslateMessage(pMsg)) return TRUE;
    // Tested after the window's own filter, so hWndStop is asked too; if it is null or not among
    // the parents, the walk ends when GetParent gives null.
    if (h == hWndStop) break;
  }
  return FALSE;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return zk::ui().SendMessageA(m_hWnd, message, wParam, lParam);
}
BOOL CWnd::ShowWindow(int nCmdShow) { return zk::ui().ShowWindow(m_hWnd, nCmdShow); }
BOOL CWnd::IsIconic() const { return zk::ui().IsIconic(m_hWnd); }
BOOL CWnd::IsWindowVisible() const { return zk::ui().IsWindowVisible(m_hWnd); }
void CWnd::GetClientRect(RECT* lpRect) const { zk::ui().GetClientRect(m_hWnd, lpRect); }
UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer) {
  return zk::ui().SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer);
}
BOOL CWnd::KillTimer(UINT_PTR nIDEvent) { return zk::ui().KillTimer(m_hWnd, nIDEvent); }
BOOL CWnd::DestroyWindow() { return m_hWnd ? zk::ui().DestroyWindow(m_hWnd) : FALSE; }

void CWnd::Default() {
  for (CurrentMessage* c = s_pCurrent; c; c = c->outer) {
    // Marks only this object's innermost record; with no record of its own the call does nothing.
    if (c->wnd == this) {
      c->defaulted = true;
      return;
    }
  }
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  UINT id = 0;
  if (message == WM_COMMAND) {
    // Commands are clicks (BN_CLICKED, 0) and keys (1); other notifications
    // of a control are not commands.
    if (HIWORD(wParam) > 1) return FALSE;
    id = LOWORD(wParam);
  }
  // For messages other than WM_COMMAND the id stays 0, as in their table entries.
  const AFX_MSGMAP_ENTRY* e = FindMessageEntry(message, id);
  if (!e) return FALSE;
  *pResult = e->pfn(this, wParam, lParam);
  return TRUE;
}
