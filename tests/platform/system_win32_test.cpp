// The Win32 layer's own work, run under Wine: the security a workspace is
// made with, the volume root of a path, and the shell's start of a program
// with a verb.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/shell.h"
#include "platform/system.h"

namespace {

std::string user_sid() {
  HANDLE token = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  unsigned char buffer[256];
  DWORD got = 0;
  EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &got));
  char* text = nullptr;
  EXPECT_TRUE(ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text));
  std::string out = text ? text : "";
  LocalFree(text);
  CloseHandle(token);
  return out;
}

std::string dacl_text(PSECURITY_DESCRIPTOR sd) {
  char* text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(sd, SDDL_REVISION_1,
                                                            DACL_SECURITY_INFORMATION, &text, nullptr))
    return "<none>";
  std::string out = text;
  LocalFree(text);
  return out;
}

// The descriptor grants the user, SYSTEM and Administrators full control,
// inherited by files and folders inside, and no one else anything; it is
// protected, so nothing of %TEMP%'s own (which lets every user add files)
// is inherited.
TEST(PrivateFolderSecurity, AProtectedDaclForTheUserSystemAndAdministrators) {
  LPSECURITY_ATTRIBUTES sa = zk::real_sys().PrivateFolderSecurity();
  ASSERT_NE(sa, nullptr);
  EXPECT_EQ(sa, zk::real_sys().PrivateFolderSecurity()) << "built once";
  EXPECT_EQ(sa->nLength, sizeof(SECURITY_ATTRIBUTES));
  EXPECT_FALSE(sa->bInheritHandle);
  ASSERT_NE(sa->lpSecurityDescriptor, nullptr);
  const std::string sid = user_sid();
  ASSERT_EQ(sid.rfind("S-1-", 0), 0u) << sid;
  EXPECT_EQ(dacl_text(sa->lpSecurityDescriptor),
            "D:P(A;OICI;FA;;;" + sid + ")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(sa->lpSecurityDescriptor, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED);
  EXPECT_TRUE(control & SE_DACL_PRESENT);
}

// The folder is made with it. (Wine does not keep a descriptor given to
// CreateDirectoryA, so what it reads back is not compared here.)
TEST(PrivateFolderSecurity, CreatesAFolder) {
  char temp[MAX_PATH];
  ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
  std::string dir = std::string(temp) + "zk_private_" + std::to_string(GetCurrentProcessId());
  ASSERT_TRUE(zk::real_sys().CreateDirectoryA(dir.c_str(), zk::real_sys().PrivateFolderSecurity()));
  EXPECT_FALSE(zk::real_sys().CreateDirectoryA(dir.c_str(), zk::real_sys().PrivateFolderSecurity()));
  EXPECT_EQ(zk::real_sys().GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  RemoveDirectoryA(dir.c_str());
}

// The root the free-space query of a temporary folder asks about: the
// drive's, or the share's with its separator (the query refuses a share
// without it).
TEST(VolumeRoot, TheDriveOrTheShareWithItsSeparator) {
  struct {
    const char* path;
    std::size_t root;
  } cases[] = {
      {"C:\\Users\\me\\AppData\\Local\\Temp\\", 3},
      {"D:\\", 3},
      {"\\\\server\\share\\Temp\\", 15},
      {"\\\\server\\share\\", 15},
      {"\\\\server\\share", 14},
      {"//server/share/Temp/", 15},
      {"\\\\server\\share/Temp\\", 15},
      {"\\\\?\\C:\\Temp\\", 7},
      {"\\\\?\\UNC\\server\\share\\Temp\\", 21},
  };
  for (const auto& c : cases) EXPECT_EQ(zk::volume_root_length(c.path), c.root) << c.path;
}

// shell32 is found by its path in the system folder; the program runs and
// its process is handed back to be waited for.
TEST(Shell, ShellExecuteExStartsAProgramAndHandsBackItsProcess) {
  char cmd[MAX_PATH];
  UINT n = GetSystemDirectoryA(cmd, MAX_PATH);
  ASSERT_GT(n, 0u);
  std::string program = std::string(cmd, n) + "\\cmd.exe";
  SHELLEXECUTEINFOA sei;
  ZeroMemory(&sei, sizeof sei);
  sei.cbSize = sizeof sei;
  sei.fMask = SEE_MASK_NOCLOSEPROCESS;
  sei.lpVerb = "runas";
  sei.lpFile = program.c_str();
  sei.lpParameters = "/c exit 5";
  sei.nShow = SW_HIDE;
  zk::Shell& sh = zk::real_shell();
  ASSERT_TRUE(sh.ShellExecuteExA(&sei)) << sh.GetLastError();
  ASSERT_NE(sei.hProcess, nullptr);
  EXPECT_EQ(sh.WaitForSingleObject(sei.hProcess, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(sh.GetExitCodeProcess(sei.hProcess, &code));
  EXPECT_EQ(code, 5u);
  sh.CloseHandle(sei.hProcess);
}

std::string read_all(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  char buf[256];
  DWORD got = 0;
  ReadFile(h, buf, sizeof buf, &got, nullptr);
  CloseHandle(h);
  return std::string(buf, got);
}

void write_all(const std::string& path, const std::string& bytes) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
  DWORD put = 0;
  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
  CloseHandle(h);
}

// The cleanup tool's way into a shared folder: a copy that refuses an
// existing name, then a rename over the target. A hard link planted at the
// target is replaced; the file it shares its data with keeps its bytes.
TEST(Shell, ACopyRenamedOverAHardLinkLeavesTheLinkedFileAlone) {
  char temp[MAX_PATH];
  ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
  const std::string base = std::string(temp) + "zk_link_" + std::to_string(GetCurrentProcessId());
  const std::string source = base + "_tool", victim = base + "_victim", target = base + "_target",
                    fresh = base + "_fresh";
  write_all(source, "tool");
  write_all(victim, "someone else's");
  ASSERT_TRUE(CreateHardLinkA(target.c_str(), victim.c_str(), nullptr));
  zk::Shell& sh = zk::real_shell();
  EXPECT_FALSE(sh.CopyFileA(source.c_str(), target.c_str(), TRUE)) << "an existing name is refused";
  ASSERT_TRUE(sh.CopyFileA(source.c_str(), fresh.c_str(), TRUE));
  ASSERT_TRUE(sh.MoveFileExA(fresh.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(read_all(target), "tool");
  EXPECT_EQ(read_all(victim), "someone else's");
  EXPECT_EQ(read_all(fresh), "<missing>");
  for (const std::string& f : {source, victim, target}) DeleteFileA(f.c_str());
}

TEST(Shell, AMissingProgramIsFileNotFound) {
  STARTUPINFOA si;
  ZeroMemory(&si, sizeof si);
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  ZeroMemory(&pi, sizeof pi);
  char line[] = "C:\\no\\such\\inst.exe /STANDARD";
  zk::Shell& sh = zk::real_shell();
  EXPECT_FALSE(sh.CreateProcessA("C:\\no\\such\\inst.exe", line, nullptr, nullptr, FALSE, 0, nullptr,
                                 nullptr, &si, &pi));
  DWORD e = sh.GetLastError();
  EXPECT_TRUE(e == ERROR_PATH_NOT_FOUND || e == ERROR_FILE_NOT_FOUND) << e;
}

}  // namespace
