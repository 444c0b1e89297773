// The installer hand-off: start "inst.exe" from the workspace with the mode
// switch and the forwarded install path, hide the dialog, wait for the
// installer and keep its exit code, which becomes the stub's.
#include <cstring>
#include <string>
#include <vector>

#include "launcher/installer_app.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "platform/ui.h"
#include "unpackui/unpack_dlg.h"

namespace {

const char kInstaller[] = "inst.exe";

// The system takes a command line of up to 32767 characters.
constexpr std::size_t kCommandLineMax = 32767;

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

  std::string program = std::string(folder) + kInstaller;
  if (program.size() >= kUnpackPathMax) return FALSE;

  // The program's path unquoted, the switch, and the value that followed
  // "/ZKPATH=" as it was, without quotes: a value with blanks reaches the
  // installer as several arguments. The line is built in a buffer of its
  // own length, since the forwarded value may be long.
  std::string parameters = m_nSilent == 1 ? "/SILENT" : "/STANDARD";
  const CInstallerApp* app = static_cast<const CInstallerApp*>(AfxGetApp());
  const char* value = app ? app->m_szInstallerArg : nullptr;
  if (value && *value) {
    parameters += ' ';
    parameters += value;
  }
  std::string line = program + ' ' + parameters;
  if (line.size() > kCommandLineMax) return FALSE;
  std::vector<char> commandLine(line.size() + 1, '\0');
  std::memcpy(commandLine.data(), line.data(), line.size());

  zk::Shell& sh = zk::shell();
  // Environment and current directory are the stub's own; the installer
  // shows its first window as it chooses.
  HANDLE process = nullptr, thread = nullptr;
  if (sh.CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &si, &pi)) {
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
    sei.lpFile = program.c_str();
    sei.lpParameters = parameters.c_str();
    sei.lpDirectory = nullptr;
    sei.nShow = SW_SHOWNORMAL;
    if (!sh.ShellExecuteExA(&sei)) {
      // The user said no: as a Cancel, the run ends as one the user ended.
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
  auto close_all = [&] {
    sh.CloseHandle(process);
    if (thread) sh.CloseHandle(thread);
  };
  if (sh.WaitForSingleObject(process, INFINITE) == WAIT_FAILED) {
    close_all();
    return FALSE;
  }
  DWORD code = 0;
  if (!sh.GetExitCodeProcess(process, &code)) {
    close_all();
    return FALSE;
  }
  close_all();
  g_nInstallerExitCode = code;
  return TRUE;
}
