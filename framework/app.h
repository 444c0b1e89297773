// The application object of our small framework: one static object of a
// class derived from CWinApp; the program entry (app_main.cpp) gives it the
// command line and calls its InitInstance.
#pragma once

#ifndef _WIN32
#include <string>
#endif

#include "platform/wintypes.h"

class CWnd;  // the windows of the framework (wnd.h)

class CWinApp {
 public:
  // The name is kept as given; nothing in the framework shows it.
  explicit CWinApp(LPCSTR lpszAppName = nullptr);
  virtual ~CWinApp();

  // The program's own start-up. The entry ends the process with 0 when it returns.
  virtual BOOL InitInstance();
  // The filter every message taken from the queue passes before it is
  // dispatched; TRUE consumes it.
  virtual BOOL PreTranslateMessage(MSG* pMsg);
  // Work done while the queue is empty; TRUE asks for another call.
  virtual BOOL OnIdle(LONG lCount);

  // The command ID_HELP. The stub carries no help file, so there is nothing to open.
  void OnHelp();

  LPCSTR m_pszAppName;
  HINSTANCE m_hInstance;
  // The argument string: the command line without the program's own path
  // (quoted or not) and without the blanks and control characters after it.
  LPSTR m_lpCmdLine;
  CWnd* m_pMainWnd;

 protected:
  // The 3-D look of dialog controls: the system's own since Windows 95;
  // kept for the start-up sequence, which calls it and ignores the result.
  BOOL Enable3dControlsStatic();
};

// The one application object (the first constructed), or nullptr.
CWinApp* AfxGetApp();

// Containment of ActiveX controls in dialogs. The stub's dialogs hold none,
// so this only keeps the place of the call in the start-up sequence.
void AfxEnableControlContainer();

// The argument string of a full command line (as GetCommandLineA gives it):
// skips the program's path, quoted or not, then every blank and control
// character after it. Returns a pointer into `lpCommandLine`.
LPSTR AfxArgumentString(LPSTR lpCommandLine);

// The command line Windows would hand a program started with `argv`: the
// arguments joined with blanks, each quoted as the C run-time's parser
// expects (blanks or tabs inside, or empty: quoted; quotes escaped with a
// backslash, and the backslashes before them doubled). The POSIX entry
// builds its full command line with it; the Windows build has the system's
// line and leaves this out, so that the stub links no string class (nor the
// exception support that would come with it).
#ifndef _WIN32
std::string AfxJoinArguments(int argc, const char* const* argv);
#endif
