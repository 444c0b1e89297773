#include "framework/app.h"

#include <cstring>

#include "framework/wnd.h"

namespace {

CWinApp* g_pApp = nullptr;

}  // namespace

CWinApp::CWinApp(LPCSTR lpszAppName)
    : m_pszAppName(lpszAppName), m_hInstance(nullptr), m_lpCmdLine(nullptr), m_pMainWnd(nullptr) {
  if (!g_pApp) g_pApp = this;
}

CWinApp::~CWinApp() {
  if (g_pApp == this) g_pApp = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

// From the message's target window up to the main window, each window of
// ours may consume the message; so the dialog's keyboard handling acts on
// keys that are sent to its focused control.
BOOL CWinApp::PreTranslateMessage(MSG* pMsg) {
  HWND main = m_pMainWnd ? m_pMainWnd->GetSafeHwnd() : nullptr;
  return CWnd::WalkPreTranslateTree(main, pMsg);
}

BOOL CWinApp::OnIdle(LONG) { return FALSE; }

void CWinApp::OnHelp() {}

BOOL CWinApp::Enable3dControlsStatic() { return TRUE; }

CWinApp* AfxGetApp() { return g_pApp; }

void AfxEnableControlContainer() {}

LPSTR AfxArgumentString(LPSTR lpCommandLine) {
  char* p = lpCommandLine;
  if (!p) return p;
  if (*p == '"') {
    // A quoted path ends at the next quote; there is no escape inside it.
    ++p;
    while (*p && *p != '"') ++p;
    if (*p == '"') ++p;
  } else {
    while (static_cast<unsigned char>(*p) > ' ') ++p;
  }
  while (*p && static_cast<unsigned char>(*p) <= ' ') ++p;
  return p;
}

#ifndef _WIN32
std::string AfxJoinArguments(int argc, const char* const* argv) {
  std::string out;
  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i] ? argv[i] : "";
    if (i > 0) out += ' ';
    bool quote = *a == '\0' || a[std::strcspn(a, " \t")] != '\0';
    if (quote) out += '"';
    std::size_t backslashes = 0;
    for (const char* p = a; *p; ++p) {
      if (*p == '\\') {
        ++backslashes;
      } else if (*p == '"') {
        out.append(backslashes + 1, '\\');
        backslashes = 0;
      } else {
        backslashes = 0;
      }
      out += *p;
    }
    // Backslashes before the closing quote would escape it: double them.
    if (quote) {
      out.append(backslashes, '\\');
      out += '"';
    }
  }
  return out;
}
#endif
