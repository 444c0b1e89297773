// The unpack sequence of the dialog's first timer tick: the payload copy
// "ZKDATA.ARJ", the cleanup tool, the inner archive "ROOT.ARJ", the cleanup
// tool again, the installer, and the end of the dialog. A stage that fails,
// or Cancel, stops the sequence there: the installer is started only from a
// workspace that holds everything the payload carries. The dialog itself
// shows nothing; its result tells the start-up sequence how the run ended.
#include <cstdio>
#include <cstring>

#include "arj/arj.h"
#include "format/stub_format.h"
#include "framework/app.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "platform/system.h"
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

// Stops the walk at the first entry beyond what a stage may hold.
int stop_beyond_stage_limit(const ArjEntryInfo* entry, void* context) {
  if (entry->number <= kMaxStageEntries) return 0;
  *static_cast<bool*>(context) = true;
  return 1;
}

// How many private names the cleanup-tool copy tries before it gives up.
constexpr unsigned kFreshNameTries = 4;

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
    // Also replaces the IDCANCEL of a Cancel that came during a stage.
    EndDialog(RunSequence());
  }
  Default();
}

UnpackOutcome CUnpackDlg::RunSequence() {
  // A Cancel is seen by the stages before each entry, and here between the
  // steps, so that nothing after it is done. The queue is drained first: a
  // click during a stage's last entry, or during a cleanup-tool copy, is
  // still waiting in it.
  auto cancelled = [this] {
    PumpWaitingMessages();
    return m_bCancelled;
  };
  if (!UnpackArchive(m_szArchiveFolder, m_szDestFolder, zk::kPayloadFileName)) return m_nStageFailure;
  if (cancelled()) return UNPACK_CANCELLED;
  if (m_nSilent == 0) CopyCleanupTool(m_szDestFolder);
  if (!UnpackArchive(m_szArchiveFolder, m_szDestFolder, zk::kInnerArchiveName)) return m_nStageFailure;
  if (cancelled()) return UNPACK_CANCELLED;
  if (m_nSilent == 0) CopyCleanupTool(m_szDestFolder);
  if (cancelled()) return UNPACK_CANCELLED;
  // Both stages may succeed without either holding the installer.
  char installer[kUnpackPathMax];
  if (!join(installer, m_szDestFolder, zk::kInstallerFileName) || zk::files().access(installer, 0) != 0)
    return UNPACK_STAGE_FAILED;
  return RunInstaller(m_szDestFolder) ? UNPACK_INSTALLER_RAN : m_nHandOffFailure;
}

int16_t CUnpackDlg::UnpackArchive(const char* archiveFolder, const char* destFolder,
                                  const char* archiveName) {
  m_nStageFailure = UNPACK_STAGE_FAILED;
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
  if (!join(scratchPath, destFolder, zk::kScratchFileName)) {
    m_nStageFailure = UNPACK_NO_ROOM;
    return 0;
  }
  if (!join(g_szExtractFolder, destFolder, "")) return 0;

  int16_t count = arj_count_entries(archivePath);
  if (count < 0) return 0;
  // The count stops at the most a stage may hold; an archive that has more
  // would lose its last entries, so the stage fails before it begins.
  if (count == kMaxStageEntries) {
    bool beyond = false;
    arj_list_entries(archivePath, &stop_beyond_stage_limit, &beyond, nullptr);
    if (beyond) return 0;
  }

  // A status in place of a count (103 for a missing archive) is taken as a
  // count too; the first extraction then fails with a status of its own.
  m_ctlProgress.SetRange(0, count);
  m_ctlProgress.SetStep(1);
  char entryName[256];
  char destPath[kUnpackPathMax];
  zk::Shell& sh = zk::shell();
  for (int16_t i = 0; i < count; ++i) {
    PumpWaitingMessages();
    // A Cancel taken from the queue just now: nothing more is extracted.
    if (m_bCancelled) {
      m_nStageFailure = UNPACK_CANCELLED;
      return 0;
    }
    int16_t r = arj_extract_entry(archivePath, i + 1, scratchPath, entryName);
    if (r != 0) return 0;
    // An entry whose name does not fit a path below the workspace would be
    // lost: the stage fails, and the run ends as a workspace without room.
    if (!join(destPath, g_szExtractFolder, entryName)) {
      m_nStageFailure = UNPACK_NO_ROOM;
      return 0;
    }
    // The first file of a name wins: a copy refused because the name exists
    // keeps the earlier file. Any other failed copy (a full disk, no access)
    // leaves the entry missing, and the stage fails.
    if (!sh.CopyFileA(scratchPath, destPath, TRUE) && zk::files().access(destPath, 0) != 0) return 0;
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

  // The temporary folder is shared: a link planted at the target (symbolic
  // or hard) would have the copy written through it into another file. So
  // the tool goes into a fresh file of a private name beside the target,
  // created only where nothing of that name exists, and is renamed over the
  // target, which replaces a link without following it.
  zk::Shell& sh = zk::shell();
  const unsigned id = static_cast<unsigned>(zk::sys().GetCurrentProcessId()) * 2654435761u;
  for (unsigned attempt = 0; attempt < kFreshNameTries; ++attempt) {
    char name[20];
    std::snprintf(name, sizeof name, "ZKDT%08X.TMP", (id + attempt) & 0xFFFFFFFFu);
    char fresh[kUnpackPathMax];
    if (!join(fresh, parent, name)) return FALSE;
    // Refused where a name exists: someone else's file or link, or nothing
    // to copy; another name is tried.
    if (!sh.CopyFileA(source, fresh, TRUE)) continue;
    if (sh.MoveFileExA(fresh, target, MOVEFILE_REPLACE_EXISTING)) return TRUE;
    zk::files().remove(fresh);
    return FALSE;
  }
  return FALSE;
}
