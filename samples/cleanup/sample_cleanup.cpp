// A sample cleanup tool, packed as ZKDELTMP.EXE. The stub copies it into the
// temporary directory, beside its workspace folders ("ZK" + four digits +
// ".ins"); run from there (by the installer when it is done, or at the next
// logon), it removes those workspaces: the files directly inside each, then
// the folder. A folder that holds a subfolder, or a file still in use, is
// left as it is.
#include <windows.h>

#include <cctype>
#include <cstring>
#include <string>

namespace {

bool is_workspace_name(const char* n) {
  if (std::strlen(n) != 10 || (n[0] != 'Z' && n[0] != 'z') || (n[1] != 'K' && n[1] != 'k')) return false;
  for (int i = 2; i < 6; ++i)
    if (!std::isdigit(static_cast<unsigned char>(n[i]))) return false;
  return lstrcmpiA(n + 6, ".ins") == 0;
}

// Removes the files directly in `folder`, then the folder itself.
void remove_workspace(const std::string& folder) {
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  bool has_subfolder = false;
  do {
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (std::strcmp(fd.cFileName, ".") != 0 && std::strcmp(fd.cFileName, "..") != 0) has_subfolder = true;
      continue;
    }
    std::string file = folder + "\\" + fd.cFileName;
    SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(file.c_str());
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  if (!has_subfolder) RemoveDirectoryA(folder.c_str());
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char path[MAX_PATH] = {0};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string here = path;
  here = here.substr(0, here.find_last_of('\\'));
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((here + "\\ZK*.ins").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return 0;
  do {
    if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && is_workspace_name(fd.cFileName))
      remove_workspace(here + "\\" + fd.cFileName);
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  return 0;
}
