// The unpacking dialog: the program's only window. It shows a text, a
// progress bar and the program's icon above a Cancel button; its first timer
// tick runs the whole unpack sequence (both archives entry by entry, the
// cleanup tool, the installer) and then closes it.
//
// It keeps out of the way: with the silent flag 1 it never becomes visible,
// Escape does nothing and the close command is ignored. Cancel ends it:
// before the first tick nothing is unpacked; during a stage the entry being
// extracted finishes and nothing after it is done (no further entry, no
// cleanup-tool copy, no installer).
//
// DoModal's result tells how the run ended (UnpackOutcome); the start-up
// sequence turns it into the process exit code.
#pragma once

#include <cstdint>

#include "arj/arj.h"
#include "framework/controls.h"
#include "framework/dialog.h"
#include "res/resource.h"

// The timer whose first tick starts the unpack sequence.
constexpr UINT IDT_UNPACK = 100;

// Paths of the unpack pass are NUL-terminated text in buffers of this size.
constexpr int kUnpackPathMax = 260;

// The most entries a stage may hold: the reader counts in 16 bits. A stage
// with more fails rather than losing its last entries.
constexpr int kMaxStageEntries = kArjCountMax;

// How the unpack sequence ended: the dialog's result from DoModal.
enum UnpackOutcome : int {
  // The installer ran to its end; g_nInstallerExitCode holds its code.
  UNPACK_INSTALLER_RAN = IDOK,
  // Cancel, before the first tick or during a stage, or the user declined
  // to let the installer run elevated.
  UNPACK_CANCELLED = IDCANCEL,
  // A stage failed (an entry did not extract or could not be copied, more
  // entries than a stage may hold), or neither stage produced "inst.exe".
  UNPACK_STAGE_FAILED = 3,
  // An entry's name does not fit a path below the workspace.
  UNPACK_NO_ROOM = 4,
  // The installer is there but could not be started, or not waited for.
  UNPACK_INSTALLER_NOT_STARTED = 5,
};

// The installer's exit code, 0 until the installer hand-off stores one; the
// process's exit code at a normal end.
extern DWORD g_nInstallerExitCode;

// The folder the current stage unpacks into: a copy of the destination
// folder that each UnpackArchive writes before it counts entries.
extern char g_szExtractFolder[kUnpackPathMax];

// Takes every message waiting in the thread's queue (any window), passes it
// through the application's filter and dispatches what the filter leaves,
// then gives the application its idle processing.
void PumpWaitingMessages();

class CUnpackDlg : public CDialog {
 public:
  explicit CUnpackDlg(CWnd* pParent = nullptr);
  ~CUnpackDlg() override;

  // Copies the folder holding the archives and the folder to unpack into,
  // both ending with a separator. A folder that does not fit the fields is
  // refused: FALSE, and both folders are left empty (the pass then does
  // nothing).
  BOOL SetFolders(const char* archiveFolder, const char* destFolder);
  BOOL SetSilent(int nSilent);
  // The value the hand-off passes to the installer after the mode switch
  // (what followed "/ZKPATH="), or null or empty for none. The text is not
  // copied: it must outlive the dialog.
  void SetInstallerArg(const char* value);

  BOOL PreTranslateMessage(MSG* pMsg) override;
  BOOL OnInitDialog() override;

  // One archive: every entry extracted into the scratch file "NEWFILE.TMP"
  // in destFolder, then copied to its own name there (an existing file is
  // kept: the first of a repeated name wins). 1 when every entry was
  // unpacked (also when there are none); 0 when an argument is missing, an
  // entry fails, a copy fails for another reason than an existing file, the
  // archive holds more than kMaxStageEntries entries, or Cancel came (then
  // the entries before it stay). Why a 0 came is in m_nStageFailure.
  int16_t UnpackArchive(const char* archiveFolder, const char* destFolder,
                        const char* archiveName);
  // Copies "ZKDELTMP.EXE" from `folder` into the folder above it, replacing
  // whatever is there (a link is replaced, never written through). FALSE
  // when there is no folder above or the copy fails.
  BOOL CopyCleanupTool(const char* folder);
  // Starts "inst.exe" in `folder`, hides the dialog, waits for the installer
  // without a time-out and records its exit code in g_nInstallerExitCode.
  // TRUE when it ran to its end and the code was recorded. An installer
  // that needs elevation is started again through the shell's "runas".
  // Starts nothing for a folder that is empty or lacks its trailing
  // separator. Why a FALSE came is in m_nHandOffFailure.
  BOOL RunInstaller(const char* folder);
  BOOL HideDialog();

 protected:
  void DoDataExchange(CDataExchange* pDX) override;

  void OnPaint();
  HICON OnQueryDragIcon();
  void OnWindowPosChanging(WINDOWPOS* lpwndpos);
  void OnTimer(UINT nIDEvent);
  void OnClose();
  void OnCancel() override;

  // Both stages, the cleanup-tool copies and the hand-off: how they ended.
  UnpackOutcome RunSequence();

  int m_nSilent;
  const char* m_pszInstallerArg;
  char m_szDestFolder[kUnpackPathMax];
  char m_szArchiveFolder[kUnpackPathMax];
  CStatic m_ctlStatusText;
  CProgressCtrl m_ctlProgress;
  HICON m_hIcon;
  // Set by Cancel; the stages look at it before each entry.
  bool m_bCancelled;
  // What ended the last stage that returned 0, and the last hand-off that
  // returned FALSE.
  UnpackOutcome m_nStageFailure;
  UnpackOutcome m_nHandOffFailure;

  DECLARE_MESSAGE_MAP()
};
