// The dialog framework over the platform's own dialog manager (the POSIX
// one natively, the system's under Wine): the window-to-object binding that
// every lookup reads, and default handling, which is what the dialog
// manager does with a message the procedure leaves unhandled.
#include "framework/dialog.h"

#include <gtest/gtest.h>

#include "framework/controls.h"
#include "platform/ui.h"
#include "res/resource.h"

namespace {

// A dialog of the program's template whose first timer tick runs a script
// and looks at what the framework knows of its windows.
class ProbeDlg : public CDialog {
 public:
  ProbeDlg() : CDialog(IDD_UNPACK) {}

  // What the close command's handler does: nothing (the command is
  // swallowed), or leave it to the default handling.
  bool close_to_default = false;
  // Whether the WM_WINDOWPOSCHANGING handler takes the showing out before
  // leaving the message to the default handling.
  bool refuse_showing = false;

  int closes = 0;
  int cancels = 0;
  bool found_self = false;
  bool found_progress = false;
  bool found_cancel_button = false;
  bool visible_at_tick = false;
  bool detached_progress_is_gone = false;
  bool attach_refusals = false;

 protected:
  void DoDataExchange(CDataExchange* pDX) override {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_UNPACK_PROGRESS, m_progress);
  }

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    SetTimer(1, 10, nullptr);
    return TRUE;
  }

  void OnTimer(UINT id) {
    if (id != 1) return;
    KillTimer(1);
    zk::Ui& u = zk::ui();
    found_self = FromHandlePermanent(m_hWnd) == this;
    HWND progress = u.GetDlgItem(m_hWnd, IDC_UNPACK_PROGRESS);
    found_progress = progress && FromHandlePermanent(progress) == &m_progress;
    found_cancel_button = FromHandlePermanent(u.GetDlgItem(m_hWnd, IDCANCEL)) != nullptr;
    visible_at_tick = IsWindowVisible() != FALSE;

    // Binding: refused without a window and when bound already; after
    // Detach the window names no object, and it can be bound again.
    CWnd other;
    attach_refusals = !other.Attach(nullptr) && !m_progress.Attach(progress);
    m_progress.Detach();
    detached_progress_is_gone = FromHandlePermanent(progress) == nullptr;
    m_progress.Attach(progress);

    // Sent from inside this handler, so that its handling nests in this
    // one: its Default concerns it alone. Ends the dialog when the close
    // command is left to the default handling (Cancel); otherwise the
    // command posted after it does.
    SendMessage(WM_CLOSE);
    zk::ui().PostMessageA(m_hWnd, WM_COMMAND, IDOK, 0);
  }

  void OnClose() {
    ++closes;
    if (close_to_default) Default();
  }

  void OnCancel() override {
    ++cancels;
    CDialog::OnCancel();
  }

  void OnWindowPosChanging(WINDOWPOS* pos) {
    if (refuse_showing) pos->flags &= ~static_cast<UINT>(SWP_SHOWWINDOW);
    Default();
  }

  CProgressCtrl m_progress;

  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ProbeDlg, CDialog)
  ON_WM_TIMER()
  ON_WM_CLOSE()
  ON_WM_WINDOWPOSCHANGING()
END_MESSAGE_MAP()

TEST(DialogFramework, WindowsNameTheirObjects) {
  ProbeDlg dlg;
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(dlg.found_self);
  EXPECT_TRUE(dlg.found_progress);
  EXPECT_FALSE(dlg.found_cancel_button) << "a control no object was bound to";
  EXPECT_TRUE(dlg.attach_refusals);
  EXPECT_TRUE(dlg.detached_progress_is_gone);
  // The dialog's window is gone, and its object no longer bound.
  EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
}

TEST(DialogFramework, WhatAHandlerLeavesToDefaultIsTheDialogManagers) {
  struct Case {
    const char* what;
    bool close_to_default;
    bool refuse_showing;
    INT_PTR result;
    int cancels;
    bool visible;
  } cases[] = {
      // The dialog manager turns the close command into Cancel.
      {"close left to the default", true, false, IDCANCEL, 1, true},
      {"close swallowed", false, false, IDOK, 0, true},
      // The record changed before Default is what the default handling
      // gets: the window is never shown.
      {"showing refused", false, true, IDOK, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProbeDlg dlg;
    dlg.close_to_default = c.close_to_default;
    dlg.refuse_showing = c.refuse_showing;
    EXPECT_EQ(dlg.DoModal(), c.result);
    EXPECT_EQ(dlg.closes, 1);
    EXPECT_EQ(dlg.cancels, c.cancels);
    EXPECT_EQ(dlg.visible_at_tick, c.visible);
  }
}

}  // namespace
