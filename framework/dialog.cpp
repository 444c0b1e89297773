#include "framework/dialog.h"

#include "framework/app.h"
#include "platform/ui.h"

namespace {

// Messages whose result a dialog procedure returns itself; for every other
// message it returns TRUE and leaves the result in DWLP_MSGRESULT.
bool returns_result_directly(UINT message) {
  switch (message) {
    case WM_INITDIALOG:
    case WM_QUERYDRAGICON:
    case 0x002E:  // WM_VKEYTOITEM
    case 0x002F:  // WM_CHARTOITEM
    case 0x0039:  // WM_COMPAREITEM
      return true;
    default:
      // WM_CTLCOLORMSGBOX .. WM_CTLCOLORSTATIC
      return message >= 0x0132 && message <= 0x0138;
  }
}

bool is_input_message(UINT message) {
  return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
         (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST);
}

}  // namespace

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
  HWND h = zk::ui().GetDlgItem(pDX->m_pDlgWnd->m_hWnd, nIDC);
  if (rControl.m_hWnd == h) return;
  // A window of an earlier run of the dialog is gone; bind the new one.
  rControl.Detach();
  rControl.Attach(h);
}

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, OnOK)
  ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDHelp(nIDTemplate), m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

INT_PTR CDialog::DoModal() {
  zk::Ui& u = zk::ui();
  HWND parent = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
  m_nModalResult = -1;
  m_bContinueModal = true;
  HWND h = u.CreateDialogParamA(u.ResourceInstance(), MAKEINTRESOURCEA(m_nIDTemplate), parent,
                                &CDialog::DialogProc, reinterpret_cast<LPARAM>(this));
  if (!h) return -1;
  if (m_hWnd != h) {
    // The window could not be bound to this object (WM_INITDIALOG).
    u.DestroyWindow(h);
    return -1;
  }

  // A template with WS_VISIBLE is shown while it is made; a dialog that is
  // not visible by then (the template lacks the style, or a WM_WINDOWPOSCHANGING
  // handler refused the showing) is shown once the queue first runs empty.
  bool showOnIdle = !u.IsWindowVisible(h);
  CWinApp* app = AfxGetApp();
  MSG msg;
  while (m_bContinueModal) {
    if (showOnIdle && !u.PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      showOnIdle = false;
      u.ShowWindow(h, SW_SHOWNORMAL);
      u.UpdateWindow(h);
    }
    if (!u.GetMessageA(&msg, nullptr, 0, 0)) {
      // Leave the quit message for the loop that owns the thread.
      u.PostQuitMessage(static_cast<int>(msg.wParam));
      m_nModalResult = -1;
      break;
    }
    // Without an application object (a test of the framework alone) the
    // dialog filters its own messages, as the application would.
    BOOL consumed = app ? app->PreTranslateMessage(&msg) : WalkPreTranslateTree(h, &msg);
    if (!consumed) {
      u.TranslateMessage(&msg);
      u.DispatchMessageA(&msg);
    }
  }

  if (m_hWnd) {
    u.ShowWindow(m_hWnd, SW_HIDE);
    u.DestroyWindow(m_hWnd);
  }
  return m_nModalResult;
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::EndDialog(int nResult) {
  m_nModalResult = nResult;
  m_bContinueModal = false;
  if (m_hWnd) zk::ui().ShowWindow(m_hWnd, SW_HIDE);
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
  CDataExchange dx(this, bSaveAndValidate);
  DoDataExchange(&dx);
  return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK() {
  UpdateData(TRUE);
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::PreTranslateMessage(MSG* pMsg) {
  if (CWnd::PreTranslateMessage(pMsg)) return TRUE;
  if (!m_hWnd || !is_input_message(pMsg->message)) return FALSE;
  return zk::ui().IsDialogMessageA(m_hWnd, pMsg);
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hWnd, UINT message, WPARAM wParam,
                                     LPARAM lParam) noexcept {
  zk::Ui& u = zk::ui();
  CDialog* self;
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<CDialog*>(lParam);
    self->Detach();
    // A window that cannot hold the binding gets no object; DoModal then
    // destroys it.
    if (!self->Attach(hWnd)) return FALSE;
  } else {
    // Messages before WM_INITDIALOG (WM_SETFONT) find no object yet.
    self = static_cast<CDialog*>(FromHandlePermanent(hWnd));
  }
  if (!self) return FALSE;

  LRESULT result = 0;
  BOOL handled;
  {
    CurrentMessage current(self);
    if (message == WM_INITDIALOG) {
      result = self->OnInitDialog();
      handled = TRUE;
    } else {
      handled = self->OnWndMsg(message, wParam, lParam, &result);
    }
    if (current.defaulted) handled = FALSE;
  }
  if (message == WM_NCDESTROY) self->Detach();
  if (!handled) return FALSE;
  if (returns_result_directly(message)) return static_cast<INT_PTR>(result);
  u.SetWindowLongPtrA(hWnd, DWLP_MSGRESULT, result);
  return TRUE;
}
