// CDialog: a dialog made from a template of the program's resources and run
// modally by a loop of our own, so that every message passes the
// application's filter (and with it the dialog's PreTranslateMessage) before
// it is dispatched. The dialog manager's keyboard handling runs inside that
// filter (PreTranslateMessage, IsDialogMessage).
//
// Data exchange binds member objects to the template's controls
// (DDX_Control) when the dialog is initialised.
#pragma once

#include "framework/wnd.h"

class CDataExchange {
 public:
  CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
      : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
  BOOL m_bSaveAndValidate;  // TRUE: controls to members; FALSE: members to controls
  CWnd* m_pDlgWnd;
};

// Binds `rControl` to the dialog's control `nIDC` (in either direction of
// the exchange). A control the template lacks leaves the object unbound.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);

  // Creates the dialog, runs the modal loop until EndDialog, then hides and
  // destroys the window (and with it its timers). Returns the result given
  // to EndDialog, or -1 when the window could not be made or bound to the
  // object, or a quit message ended the loop.
  virtual INT_PTR DoModal();
  // Runs the data exchange towards the controls; TRUE lets the dialog
  // manager give the focus to the first control with a tab stop.
  virtual BOOL OnInitDialog();
  // Marks the modal loop to end with `nResult` once the message being
  // handled is done, and hides the window. A later call replaces the result.
  void EndDialog(int nResult);
  BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

  // The dialog keyboard handling (IsDialogMessage) for key and mouse
  // messages of the dialog and its controls.
  BOOL PreTranslateMessage(MSG* pMsg) override;

 protected:
  virtual void DoDataExchange(CDataExchange* pDX);
  // The commands IDOK and IDCANCEL.
  virtual void OnOK();
  virtual void OnCancel();

  UINT m_nIDHelp;
  UINT m_nIDTemplate;
  CWnd* m_pParentWnd;

  DECLARE_MESSAGE_MAP()

 private:
  // The dialog procedure of every CDialog. WM_INITDIALOG brings the object
  // (CreateDialogParam's lParam), which is bound to the window from then on.
  // FALSE ("not handled") gives the message to the dialog manager's own
  // handling: for what no map names, and for what a handler left to Default.
  static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam,
                                     LPARAM lParam) noexcept;

  INT_PTR m_nModalResult = -1;
  bool m_bContinueModal = false;
};
