// The unpack sequence of the dialog's first timer tick: the payload copy
// "ZKDATA.ARJ", the cleanup tool, the inner archive "ROOT.ARJ", the cleanup
// tool again, the installer, and the end of the dialog. No step's result
// stops the steps after it, and nothing is reported.
#include <cstdio>
#include <cstring>

#include "arj/arj.h"
#include "format/stub_format.h"
#include "framework/app.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "platform/ui.h"
#include "unpackui/unpack_dlg.h"

char g_szExtractFolder[kUnpackPathMax];

namespace {

// `a` followed by `b` in `out`; false, leaving `out` empty, when the whole
// does not fit. A path that long could not be opened on Windows either, so
// it is refused rather than cut.
bool join(char (&out)[kUnpackPathMax], const char* a, const char* b) {
  int n = std::snprintf(out, sizeof out, "%s%s", a, b);
  if (n < 0 || n >= static_cast<int>(sizeof out)) {
    out[0] = '\0';
    return false;
  }
  return true;
}

}  // namespace

void PumpWaitingMessages() {
  zk::Ui& u = zk::ui();
  CWinApp* app = AfxGetApp();
  MSG msg;
  while (u.PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // A quit message is used up like any other.
    if (!app || !app->PreTranslateMessage(&msg)) {
      u.TranslateMessage(&msg);
      u.DispatchMessageA(&msg);
    }
  }
  if (app) {
    app->OnIdle(0);
    app->OnIdle(1);
  }
}

void CUnpackDlg::OnTimer(UINT nIDEvent) {
  if (nIDEvent == IDT_UNPACK) {
    // Before anything else: the draining inside the stages then cannot
    // deliver a second tick, and the sequence runs once.
    KillTimer(IDT_UNPACK);
    UnpackArchive(m_szArchiveFolder, m_szDestFolder, zk::kPayloadFileName);
    if (m_nSilent == 0) CopyCleanupTool(m_szDestFolder);
    UnpackArchive(m_szArchiveFolder, m_szDestFolder, zk::kInnerArchiveName);
    if (m_nSilent == 0) CopyCleanupTool(m_szDestFolder);
    RunInstaller(m_szDestFolder);
    // Replaces a Cancel that came during the sequence.
    EndDialog(IDOK);
  }
  Default();
}

int16_t CUnpackDlg::UnpackArchive(const char* archiveFolder, const char* destFolder,
                                  const char* archiveName) {
  // An empty folder would put the archives at the root of the file system.
  if (!archiveFolder || !destFolder || !archiveName || !*archiveFolder || !*destFolder) return 0;

  char archivePath[kUnpackPathMax];
  std::memset(archivePath, 0, sizeof archivePath);
  std::size_t len = std::strlen(archiveFolder);
  const char sep[] = {zk::kPathSep, '\0'};
  char folder[kUnpackPathMax];
  if (!join(folder, archiveFolder, archiveFolder[len - 1] == zk::kPathSep ? "" : sep)) return 0;
  if (!join(archivePath, folder, archiveName)) return 0;

  char scratchPath[kUnpackPathMax];
  if (!join(scratchPath, destFolder, zk::kScratchFileName)) return 0;
  if (!join(g_szExtractFolder, destFolder, "")) return 0;

  int16_t count = arj_count_entries(archivePath);
  if (count < 0) return 0;

  // A status in place of a count (103 for a missing archive) is taken as a
  // count too; the first extraction then fails with a status of its own.
  m_ctlProgress.SetRange(0, count);
  m_ctlProgress.SetStep(1);
  char entryName[256];
  char destPath[kUnpackPathMax];
  for (int16_t i = 0; i < count; ++i) {
    PumpWaitingMessages();
    int16_t r = arj_extract_entry(archivePath, i + 1, scratchPath, entryName);
    if (r != 0) return 0;
    // An entry whose name makes the path too long is not copied, like one
    // whose copy fails; an existing file of its name is kept.
    if (join(destPath, g_szExtractFolder, entryName)) {
      zk::shell().CopyFileA(scratchPath, destPath, TRUE);
    }
    m_ctlProgress.StepIt();
  }
  return 1;
}

BOOL CUnpackDlg::CopyCleanupTool(const char* folder) {
  if (!folder || !*folder) return FALSE;
  char source[kUnpackPathMax];
  if (!join(source, folder, zk::kCleanupToolName)) return FALSE;

  // The parent: drop the folder's own trailing separator, then cut after
  // the last separator that is left.
  char target[kUnpackPathMax];
  std::memset(target, 0, sizeof target);
  std::strcpy(target, folder);  // fits: `source` held it and more
  target[std::strlen(target) - 1] = '\0';
  char* last = std::strrchr(target, zk::kPathSep);
  if (!last) return FALSE;
  last[1] = '\0';
  char parent[kUnpackPathMax];
  std::strcpy(parent, target);
  if (!join(target, parent, zk::kCleanupToolName)) return FALSE;

  return zk::shell().CopyFileA(source, target, FALSE) ? TRUE : FALSE;
}
