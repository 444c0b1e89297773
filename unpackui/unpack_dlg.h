// The unpacking dialog: the program's only window. It shows a text, a
// progress bar and the program's icon above a Cancel button; its first timer
// tick runs the whole unpack sequence (both archives entry by entry, the
// cleanup tool, the installer) and then closes it.
//
// It keeps out of the way: with the silent flag 1 it never becomes visible,
// Escape does nothing and the close command is ignored. Cancel is the base
// class's: before the first tick it ends the dialog; during the sequence it
// only hides it (the sequence runs on and ends the dialog itself).
#pragma once

#include <cstdint>

#include "framework/controls.h"
#include "framework/dialog.h"
#include "res/resource.h"

// The timer whose first tick starts the unpack sequence.
constexpr UINT IDT_UNPACK = 100;

// Paths of the unpack pass are NUL-terminated text in buffers of this size.
constexpr int kUnpackPathMax = 260;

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
  // kept). 1 when every entry was unpacked (also when there are none), 0
  // otherwise or when an argument is missing.
  int16_t UnpackArchive(const char* archiveFolder, const char* destFolder,
                        const char* archiveName);
  // Copies "ZKDELTMP.EXE" from `folder` into the folder above it, replacing
  // a copy there. FALSE when there is no folder above or the copy fails.
  BOOL CopyCleanupTool(const char* folder);
  // Starts "inst.exe" in `folder`, hides the dialog, waits for the installer
  // without a time-out and records its exit code in g_nInstallerExitCode.
  // TRUE when it ran to its end and the code was recorded.
  BOOL RunInstaller(const char* folder);
  BOOL HideDialog();

 protected:
  void DoDataExchange(CDataExchange* pDX) override;

  void OnPaint();
  HICON OnQueryDragIcon();
  void OnWindowPosChanging(WINDOWPOS* lpwndpos);
  void OnTimer(UINT nIDEvent);
  void OnClose();

  int m_nSilent;
  const char* m_pszInstallerArg;
  char m_szDestFolder[kUnpackPathMax];
  char m_szArchiveFolder[kUnpackPathMax];
  CStatic m_ctlStatusText;
  CProgressCtrl m_ctlProgress;
  HICON m_hIcon;

  DECLARE_MESSAGE_MAP()
};
