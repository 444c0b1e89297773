// The unpacking dialog's window: its controls, icon, painting and filters.
// The unpack sequence is in unpack_pass.cpp, the installer in hand_off.cpp.
#include "unpackui/unpack_dlg.h"

#include <cstring>

#include "platform/ui.h"

BEGIN_MESSAGE_MAP(CUnpackDlg, CDialog)
  ON_WM_PAINT()
  ON_WM_QUERYDRAGICON()
  ON_WM_WINDOWPOSCHANGING()
  ON_WM_TIMER()
  ON_WM_CLOSE()
END_MESSAGE_MAP()

CUnpackDlg::CUnpackDlg(CWnd* pParent)
    : CDialog(IDD_UNPACK, pParent),
      m_nSilent(0),
      m_pszInstallerArg(nullptr),
      m_szDestFolder{},
      m_szArchiveFolder{},
      m_bCancelled(false),
      m_nStageFailure(UNPACK_STAGE_FAILED),
      m_nHandOffFailure(UNPACK_INSTALLER_NOT_STARTED) {
  zk::Ui& u = zk::ui();
  // A missing icon leaves a null handle: the window then has no icon of its
  // own and the minimised painting draws nothing.
  m_hIcon = u.LoadIconA(u.ResourceInstance(), MAKEINTRESOURCEA(IDI_UNPACK));
}

CUnpackDlg::~CUnpackDlg() = default;

BOOL CUnpackDlg::SetFolders(const char* archiveFolder, const char* destFolder) {
  m_szArchiveFolder[0] = '\0';
  m_szDestFolder[0] = '\0';
  if (!archiveFolder || !destFolder || std::strlen(archiveFolder) >= sizeof m_szArchiveFolder ||
      std::strlen(destFolder) >= sizeof m_szDestFolder) {
    return FALSE;
  }
  std::strcpy(m_szArchiveFolder, archiveFolder);
  std::strcpy(m_szDestFolder, destFolder);
  return TRUE;
}

BOOL CUnpackDlg::SetSilent(int nSilent) {
  m_nSilent = nSilent;
  return TRUE;
}

void CUnpackDlg::SetInstallerArg(const char* value) { m_pszInstallerArg = value; }

void CUnpackDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_UNPACK_TEXT, m_ctlStatusText);
  DDX_Control(pDX, IDC_UNPACK_PROGRESS, m_ctlProgress);
}

BOOL CUnpackDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // The one 32 x 32 icon serves as the large and the small icon.
  SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
  // The ticks come as WM_TIMER, and only when no other message waits.
  // Without a timer (the system is out of them) the dialog would wait for
  // ever, invisibly in a silent run: it posts its own first tick instead.
  m_bCancelled = false;
  if (!SetTimer(IDT_UNPACK, 100, nullptr)) zk::ui().PostMessageA(m_hWnd, WM_TIMER, IDT_UNPACK, 0);
  return TRUE;
}

void CUnpackDlg::OnPaint() {
  if (!IsIconic()) {
    Default();
    return;
  }
  CPaintDC dc(this);
  SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
  int cxIcon = zk::ui().GetSystemMetrics(SM_CXICON);
  int cyIcon = zk::ui().GetSystemMetrics(SM_CYICON);
  RECT rect;
  GetClientRect(&rect);
  // Signed division, truncated toward zero: a client 2 pixels narrower than
  // the icon puts it at 0, not -1.
  int x = (rect.right - rect.left - cxIcon + 1) / 2;
  int y = (rect.bottom - rect.top - cyIcon + 1) / 2;
  dc.DrawIcon(x, y, m_hIcon);
}

HICON CUnpackDlg::OnQueryDragIcon() { return m_hIcon; }

void CUnpackDlg::OnWindowPosChanging(WINDOWPOS* lpwndpos) {
  // Every showing passes here (the template's WS_VISIBLE, the modal loop's
  // show on idle, any later one): silent, the window never appears.
  if (m_nSilent == 1) lpwndpos->flags &= ~static_cast<UINT>(SWP_SHOWWINDOW);
  Default();
}

BOOL CUnpackDlg::PreTranslateMessage(MSG* pMsg) {
  // Escape never reaches the dialog keyboard handling, so it never cancels.
  if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE) return TRUE;
  return CDialog::PreTranslateMessage(pMsg);
}

// The close command (Alt+F4) is ignored: no default handling, which would
// turn it into Cancel.
void CUnpackDlg::OnClose() {}

// The Cancel button (never Escape, which the filter above swallows). Before
// the first tick this ends the modal loop and nothing is unpacked; during a
// stage, which drains the queue before each entry, the stage sees the flag
// before its next entry and the sequence stops there.
void CUnpackDlg::OnCancel() {
  m_bCancelled = true;
  CDialog::OnCancel();
}
