#include "launcher/installer_app.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "format/stub_format.h"
#include "launcher/startup_failure.h"
#include "launcher/stub_trailer.h"
#include "launcher/workspace.h"
#include "platform/files.h"
#include "platform/system.h"
#include "unpackui/unpack_dlg.h"

namespace {

const char kZkPathOption[] = "/ZKPATH=";
const char kUpdtPathOption[] = "/UPDTPATH=";

}  // namespace

CInstallerApp::CInstallerApp()
    : CWinApp(nullptr), m_szUpdtPath(""), m_szInstallerArg(""), m_pOptionStore(nullptr) {
  m_szWorkDir[0] = '\0';
}

CInstallerApp::~CInstallerApp() { std::free(m_pOptionStore); }

int CInstallerApp::ReadCommandLineOptions() {
  m_szInstallerArg = "";
  m_szUpdtPath = "";
  std::free(m_pOptionStore);
  m_pOptionStore = nullptr;

  const char* args = m_lpCmdLine ? m_lpCmdLine : "";
  std::size_t len = std::strlen(args);
  if (len == 0) return 0;
  // Each value is a piece of the argument string, so room for two copies of
  // it holds both, whatever their length.
  char* store = static_cast<char*>(std::malloc(2 * (len + 1)));
  if (!store) return 0;
  m_pOptionStore = store;
  char* installer_arg = store;
  char* updt_path = store + len + 1;
  installer_arg[0] = '\0';
  updt_path[0] = '\0';

  // Case-sensitive, anywhere in the string, even inside a longer word.
  if (const char* zk = std::strstr(args, kZkPathOption))
    std::strcpy(installer_arg, zk + sizeof kZkPathOption - 1);
  if (const char* updt = std::strstr(args, kUpdtPathOption)) {
    std::size_t n = std::strcspn(updt, " ");
    std::memcpy(updt_path, updt, n);
    updt_path[n] = '\0';
  }
  m_szInstallerArg = installer_arg;
  m_szUpdtPath = updt_path;
  return 1;
}

void CInstallerApp::MakeWorkspace(const char* temp_dir, char* workspace) {
  std::size_t len = std::strlen(temp_dir);
  const char* sep = len > 0 && temp_dir[len - 1] == zk::kPathSep ? "" : kPathSepString;
  char name[kPathMax];
  // The folder's creation is what reserves it: a name that another run (or
  // another user of the temporary directory) holds is never used, since the
  // unpack pass would then run whatever that folder holds.
  for (int tries = 0; tries < kMaxFolderNames; ++tries) {
    if (!make_unique_folder_name(temp_dir, name)) break;
    // make_unique_folder_name has made sure that this fits.
    int n = std::snprintf(workspace, kPathMax, "%s%s%s", temp_dir, sep, name);
    if (n < 0 || std::size_t(n) >= kPathMax) break;
    if (zk::files().access(workspace, 0) == 0) {
      // A leftover of this name goes when it holds only files.
      empty_and_remove_folder(workspace);
      if (zk::files().access(workspace, 0) == 0) continue;
    }
    if (zk::sys().CreateDirectoryA(workspace, nullptr)) return;
    // Someone made it between the test and the creation: another name.
    if (zk::files().access(workspace, 0) == 0) continue;
    fail_startup(STARTUP_F5_CREATE_FOLDER);
  }
  fail_startup(STARTUP_F4_FOLDER_NAME);
}

void CInstallerApp::WriteArgumentFile(const char* folder) {
  char path[kPathMax];
  // The workspace leaves room for its file names, so this fits.
  int n = std::snprintf(path, sizeof path, "%s%s", folder, zk::kArgumentFileName);
  if (n < 0 || std::size_t(n) >= sizeof path) return;
  zk::Files& files = zk::files();
  if (files.access(path, 0) == 0) files.remove(path);
  int fd = files.open(path, zk::ZK_O_BINARY | zk::ZK_O_CREAT | zk::ZK_O_RDWR,
                      zk::ZK_S_IREAD | zk::ZK_S_IWRITE);
  if (fd < 0) return;
  // The argument string byte for byte: no NUL, no line end, no translation.
  const char* p = m_lpCmdLine;
  std::size_t left = std::strlen(p);
  while (left > 0) {
    unsigned chunk = left > 0x40000000u ? 0x40000000u : unsigned(left);
    int written = files.write(fd, p, chunk);
    if (written <= 0) break;
    p += written;
    left -= std::size_t(written);
  }
  files.close(fd);
}

BOOL CInstallerApp::InitInstance() {
  AfxEnableControlContainer();
  ReadCommandLineOptions();
  Enable3dControlsStatic();

  char exe_path[kPathMax];
  DWORD n = zk::sys().GetModuleFileNameA(nullptr, exe_path, kPathMax);
  // A result of the buffer's size means the path was cut.
  if (n == 0 || n >= kPathMax) fail_startup(STARTUP_F1_OWN_PATH);

  char temp_dir[kPathMax];
  std::memset(temp_dir, 0, sizeof temp_dir);
  n = zk::sys().GetTempPathA(kPathMax, temp_dir);
  if (n == 0) fail_startup(STARTUP_F2_TEMP_PATH);
  // Larger than the buffer: the path did not fit, so nothing fits below it.
  if (n >= kPathMax) fail_startup(STARTUP_F4_FOLDER_NAME);

  if (!has_free_space(temp_dir, kMinFreeMegabytes)) fail_startup(STARTUP_F3_DISK_SPACE);

  // The workspace folder string: the workspace path and one separator.
  char folder[kPathMax];
  MakeWorkspace(temp_dir, folder);
  std::snprintf(m_szWorkDir, sizeof m_szWorkDir, "%s", folder);
  std::strcat(folder, kPathSepString);

  int silent = 0;
  std::uint32_t payload_offset = 0, payload_length = 0;
  if (!read_stub_trailer(exe_path, &silent, &payload_offset, &payload_length))
    fail_startup(STARTUP_F6_TRAILER);
  if (!copy_payload(exe_path, folder, payload_offset, payload_length))
    fail_startup(STARTUP_F8_PAYLOAD_COPY);

  if (m_lpCmdLine && *m_lpCmdLine) WriteArgumentFile(folder);

  // The dialog unpacks, starts the installer and stores its exit code
  // before it closes; its result is not looked at.
  CUnpackDlg dlg(nullptr);
  m_pMainWnd = &dlg;
  dlg.SetFolders(folder, folder);
  dlg.SetSilent(silent);
  dlg.SetInstallerArg(m_szInstallerArg);
  dlg.DoModal();

  zk::exit_process(g_nInstallerExitCode);
}
