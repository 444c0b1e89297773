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
  zk::System& sys = zk::sys();
  // Windows: nobody but the user, SYSTEM and Administrators may add files
  // beside the installer. Without that protection no folder is made.
  LPSECURITY_ATTRIBUTES security = sys.PrivateFolderSecurity();
  if (!security) fail_startup(STARTUP_F5_CREATE_FOLDER);
  char name[kPathMax];
  // The folder's creation is what reserves it. A name that exists (a
  // folder, a file, a link) is passed over, never emptied or used: it may
  // be the workspace of a run going on right now, or another user's.
  for (int tries = 0; tries < kMaxFolderNames; ++tries) {
    if (!make_unique_folder_name(temp_dir, name)) break;
    // make_unique_folder_name has made sure that this fits.
    int n = std::snprintf(workspace, kPathMax, "%s%s%s", temp_dir, sep, name);
    if (n < 0 || std::size_t(n) >= kPathMax) break;
    if (sys.CreateDirectoryA(workspace, security)) return;
    // Someone made it between the test and the creation (a folder, or a
    // link, which is not followed): another name.
    if (sys.GetLastError() == ERROR_ALREADY_EXISTS) continue;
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
  n = GetTempDirectory(temp_dir);
  if (n == 0) fail_startup(STARTUP_F2_TEMP_PATH);
  // Larger than the buffer: the path did not fit, so nothing fits below it.
  // Nor does anything below a path that leaves no room for the workspace's
  // files: refused here rather than lost later.
  if (n >= kPathMax || !workspace_fits_below(temp_dir)) fail_startup(STARTUP_F4_FOLDER_NAME);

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
  // before it closes; its result tells how the run ended.
  CUnpackDlg dlg(nullptr);
  m_pMainWnd = &dlg;
  dlg.SetFolders(folder, folder);
  dlg.SetSilent(silent);
  dlg.SetInstallerArg(m_szInstallerArg);
  INT_PTR outcome = dlg.DoModal();
  m_pMainWnd = nullptr;

  // Every end that did not install says so. The dialog is gone by now, so
  // a box shows as the start-up failures' do, with no owner.
  switch (outcome) {
    case UNPACK_INSTALLER_RAN:
      zk::exit_process(g_nInstallerExitCode);
    case UNPACK_CANCELLED:
      zk::exit_process(kExitCancelled);
    case UNPACK_INSTALLER_NOT_STARTED:
      zk::exit_process(kExitInstallerNotStarted);
    case UNPACK_NO_ROOM:
      fail_startup(STARTUP_F4_FOLDER_NAME);
    default:
      // A failed stage, no installer, or no dialog at all (-1): nothing was
      // installed from a payload that did not unpack.
      fail_startup(STARTUP_F7_CORRUPT_PAYLOAD);
  }
}

DWORD CInstallerApp::GetTempDirectory(char* out) {
  zk::System& sys = zk::sys();
  // Where the system has it: for a process running as SYSTEM it gives a
  // folder that other users cannot write, which GetTempPathA does not.
  HMODULE kernel32 = sys.GetModuleHandleA("kernel32.dll");
  FARPROC proc = kernel32 ? sys.GetProcAddress(kernel32, "GetTempPath2A") : nullptr;
  if (proc) {
    auto get_temp_path2 =
        reinterpret_cast<zk::GetTempPath2AProc>(reinterpret_cast<void (*)()>(proc));
    return get_temp_path2(kPathMax, out);
  }
  return sys.GetTempPathA(kPathMax, out);
}
