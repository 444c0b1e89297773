// The installer hand-off: start "inst.exe" from the workspace with the mode
// switch and the forwarded install path, hide the dialog, wait for the
// installer and keep its exit code, which becomes the stub's.
#include <cstring>

#include "format/stub_format.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "platform/ui.h"
#include "unpackui/unpack_dlg.h"

DWORD g_nInstallerExitCode = 0;

namespace {

// The system takes a command line of up to 32767 characters.
constexpr std::size_t kCommandLineMax = 32767;

// The installer's command line. CreateProcessA may write into the line it is
// given, so it is built here rather than in a constant; static, since the
// forwarded value may make it long and the stub starts one installer.
char g_commandLine[kCommandLineMax + 1];

// Appends `text` to the `length` characters of g_commandLine; false, with
// the line unchanged, when it would grow beyond kCommandLineMax.
bool append_to_line(std::size_t& length, const char* text) {
  const std::size_t n = std::strlen(text);
  if (n > kCommandLineMax - length) return false;
  std::memcpy(g_commandLine + length, text, n + 1);
  length += n;
  return true;
}

}  // namespace

BOOL CUnpackDlg::HideDialog() {
  zk::ui().ShowWindow(m_hWnd, SW_HIDE);
  return TRUE;
}

BOOL CUnpackDlg::RunInstaller(const char* folder) {
  m_nHandOffFailure = UNPACK_INSTALLER_NOT_STARTED;
  STARTUPINFOA si;
  std::memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  std::memset(&pi, 0, sizeof pi);
  // Without the folder and its separator the name below would be a bare
  // "inst.exe", which the system looks for in the current directory (or, for
  // a folder without its separator, "ZK4217.insinst.exe" beside it).
  if (!folder || !*folder || folder[std::strlen(folder) - 1] != zk::kPathSep) return FALSE;

  char program[kUnpackPathMax];
  const std::size_t folder_length = std::strlen(folder);
  if (folder_length + sizeof zk::kInstallerFileName > sizeof program) return FALSE;
  std::memcpy(program, folder, folder_length);
  std::memcpy(program + folder_length, zk::kInstallerFileName, sizeof zk::kInstallerFileName);

  // The program's path unquoted, the switch, and the value that followed
  // "/ZKPATH=" as it was, without quotes: a value with blanks reaches the
  // installer as several arguments.
  std::size_t length = 0;
  if (!append_to_line(length, program) ||
      !append_to_line(length, m_nSilent == 1 ? " /SILENT" : " /STANDARD")) {
    return FALSE;
  }
  const char* value = m_pszInstallerArg;
  if (value && *value && (!append_to_line(length, " ") || !append_to_line(length, value))) return FALSE;
  // The same line without the program and its blank: what the shell is given.
  const char* parameters = g_commandLine + std::strlen(program) + 1;

  zk::Shell& sh = zk::shell();
  // Environment and current directory are the stub's own; the installer
  // shows its first window as it chooses.
  HANDLE process = nullptr, thread = nullptr;
  if (sh.CreateProcessA(program, g_commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
    process = pi.hProcess;
    thread = pi.hThread;
  } else if (sh.GetLastError() == ERROR_ELEVATION_REQUIRED) {
    // An installer whose manifest asks for more rights than the stub has
    // (the stub itself runs as invoked): the shell asks the user and starts
    // it elevated, with the same parameters and the same current directory.
    SHELLEXECUTEINFOA sei;
    std::memset(&sei, 0, sizeof sei);
    sei.cbSize = sizeof sei;
    sei.fMask = SEE_MASK_NOCLOSEPROCESS;
    sei.lpVerb = "runas";
    sei.lpFile = program;
    sei.lpParameters = parameters;
    sei.lpDirectory = nullptr;
    sei.nShow = SW_SHOWNORMAL;
    if (!sh.ShellExecuteExA(&sei)) {
      // The user said no: the run ends as one the user cancelled.
      if (sh.GetLastError() == ERROR_CANCELLED) m_nHandOffFailure = UNPACK_CANCELLED;
      return FALSE;
    }
    // Nothing to wait for: whether it ran is unknown, so it counts as not started.
    if (!sei.hProcess) return FALSE;
    process = sei.hProcess;
  } else {
    return FALSE;
  }
  HideDialog();
  BOOL ended = sh.WaitForSingleObject(process, INFINITE) != WAIT_FAILED;
  DWORD code = 0;
  if (ended) ended = sh.GetExitCodeProcess(process, &code);
  sh.CloseHandle(process);
  if (thread) sh.CloseHandle(thread);
  if (!ended) return FALSE;
  g_nInstallerExitCode = code;
  return TRUE;
}
