// The program entry: hands the command line to the one application object
// and runs its start-up. A start-up that never returns (the installer's)
// ends the process itself.
#include "framework/app.h"

#ifdef _WIN32

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int) {
  CWinApp* app = AfxGetApp();
  if (!app) return 0;
  app->m_hInstance = hInstance;
  // From the full command line rather than WinMain's argument, so that the
  // argument string follows one rule on every run-time.
  app->m_lpCmdLine = AfxArgumentString(::GetCommandLineA());
  app->InitInstance();
  return 0;
}

#else

int main(int argc, char** argv) {
  CWinApp* app = AfxGetApp();
  if (!app) return 0;
  // The command line Windows would have given, so that options parse alike.
  static std::string command_line = AfxJoinArguments(argc, argv);
  app->m_lpCmdLine = AfxArgumentString(&command_line[0]);
  app->InitInstance();
  return 0;
}

#endif
