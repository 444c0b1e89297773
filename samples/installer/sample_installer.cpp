// A sample installer program: the one a packed setup executable starts as
// INST.EXE. It shows, in a window, what it was given: its command line, the
// folder it runs from and the files it finds there, and its current folder.
//
// For tests and the demo, three environment variables:
//   ZK_SAMPLE_REPORT=path      also write what it shows to that file
//   ZK_SAMPLE_EXIT=n           end with exit code n (default 0)
//   ZK_SAMPLE_CLOSE_AFTER=s    close the window by itself after s seconds
// With /SILENT on its command line it shows no window.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char kClassName[] = "ZkSampleInstaller";
const UINT_PTR kCloseTimer = 1;

std::string g_text;

std::string env(const char* name) {
  char buf[1024];
  DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
  return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
}

std::string describe() {
  std::string s = "Sample installer\r\n\r\nCommand line:\r\n  ";
  s += GetCommandLineA();
  char path[MAX_PATH] = {0};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder = path;
  folder = folder.substr(0, folder.find_last_of('\\') + 1);
  s += "\r\n\r\nFolder:\r\n  " + folder + "\r\n\r\nFiles there:\r\n";
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((folder + "*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) s += std::string("  ") + fd.cFileName + "\r\n";
    } while (FindNextFileA(h, &fd));
    FindClose(h);
  }
  char cwd[MAX_PATH] = {0};
  GetCurrentDirectoryA(MAX_PATH, cwd);
  s += std::string("\r\nCurrent folder:\r\n  ") + cwd + "\r\n";
  return s;
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE: {
      HWND edit = CreateWindowExA(0, "EDIT", g_text.c_str(),
                                  WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, 0,
                                  0, 0, 0, hwnd, reinterpret_cast<HMENU>(1), nullptr, nullptr);
      SendMessageA(edit, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(ANSI_FIXED_FONT)), TRUE);
      return 0;
    }
    case WM_SIZE:
      MoveWindow(GetDlgItem(hwnd, 1), 0, 0, LOWORD(lp), HIWORD(lp), TRUE);
      return 0;
    case WM_TIMER:
      if (wp == kCloseTimer) DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR cmdline, int show) {
  g_text = describe();
  std::string report = env("ZK_SAMPLE_REPORT");
  if (!report.empty()) {
    if (FILE* f = std::fopen(report.c_str(), "wb")) {
      std::fwrite(g_text.data(), 1, g_text.size(), f);
      std::fclose(f);
    }
  }
  int exit_code = std::atoi(env("ZK_SAMPLE_EXIT").c_str());
  if (std::strstr(cmdline, "/SILENT")) return exit_code;

  WNDCLASSA wc = {};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kClassName;
  RegisterClassA(&wc);
  HWND hwnd = CreateWindowExA(0, kClassName, "Sample installer", WS_OVERLAPPEDWINDOW, 40, 40, 640, 420, nullptr,
                              nullptr, instance, nullptr);
  if (!hwnd) return exit_code;  // no display: what it was given is in the report
  int close_after = std::atoi(env("ZK_SAMPLE_CLOSE_AFTER").c_str());
  if (close_after > 0) SetTimer(hwnd, kCloseTimer, static_cast<UINT>(close_after) * 1000, nullptr);
  ShowWindow(hwnd, show);
  UpdateWindow(hwnd);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return exit_code;
}
