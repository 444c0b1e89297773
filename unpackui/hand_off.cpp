// The installer hand-off: start "inst.exe" from the workspace with the mode
// switch and the forwarded install path, hide the dialog, wait for the
// installer and keep its exit code, which becomes the stub's.
#include <cstring>
#include <string>
#include <vector>

#include "format/stub_format.h"
#include "platform/shell.h"
#include "platform/ui.h"
#include "unpackui/unpack_dlg.h"

DWORD g_nInstallerExitCode = 0;

namespace {

// The system takes a command line of up to 32767 characters.
constexpr std::size_t kCommandLineMax = 32767;

}  // namespace

BOOL CUnpackDlg::HideDialog() {
  zk::ui().ShowWindow(m_hWnd, SW_HIDE);
  return TRUE;
}

BOOL CUnpackDlg::RunInstaller(const char* folder) {
  STARTUPINFOA si;
  std::memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  std::memset(&pi, 0, sizeof pi);
  if (!folder) return FALSE;

  std::string program = std::string(folder) + zk::kInstallerFileName;
  if (program.size() >= kUnpackPathMax) return FALSE;

  // The program's path unquoted, the switch, and the value that followed
  // "/ZKPATH=" as it was, without quotes: a value with blanks reaches the
  // installer as several arguments. The line is built in a buffer of its
  // own length, since the forwarded value may be long.
  std::string line = program + (m_nSilent == 1 ? " /SILENT" : " /STANDARD");
  const char* value = m_pszInstallerArg;
  if (value && *value) {
    line += ' ';
    line += value;
  }
  if (line.size() > kCommandLineMax) return FALSE;
  std::vector<char> commandLine(line.size() + 1, '\0');
  std::memcpy(commandLine.data(), line.data(), line.size());

  zk::Shell& sh = zk::shell();
  // Environment and current directory are the stub's own; the installer
  // shows its first window as it chooses.
  if (!sh.CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                         nullptr, &si, &pi)) {
    return FALSE;
  }
  HideDialog();
  if (sh.WaitForSingleObject(pi.hProcess, INFINITE) == WAIT_FAILED) {
    sh.CloseHandle(pi.hProcess);
    sh.CloseHandle(pi.hThread);
    return FALSE;
  }
  DWORD code = 0;
  if (!sh.GetExitCodeProcess(pi.hProcess, &code)) {
    sh.CloseHandle(pi.hProcess);
    sh.CloseHandle(pi.hThread);
    return FALSE;
  }
  sh.CloseHandle(pi.hProcess);
  sh.CloseHandle(pi.hThread);
  g_nInstallerExitCode = code;
  return TRUE;
}
