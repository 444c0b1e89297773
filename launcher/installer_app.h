// The application object of the installer stub. Its InitInstance is the
// whole life of the process: options, workspace, payload copy, argument
// file, the unpacking dialog, and the exit with the installer's code.
#pragma once

#include "framework/app.h"
#include "launcher/paths.h"
#include "platform/wintypes.h"

class CInstallerApp : public CWinApp {
 public:
  CInstallerApp();
  ~CInstallerApp() override;

  // Never returns: every path ends the process.
  BOOL InitInstance() override;

  // Reads "/ZKPATH=" and "/UPDTPATH=" from m_lpCmdLine. 1 after reading;
  // 0 when the argument string is empty or no memory could be had, and
  // both options are then empty.
  int ReadCommandLineOptions();

  // What "/UPDTPATH=" recorded: the option's name and its value up to the
  // first blank. Nothing in the stub reads it.
  const char* m_szUpdtPath;
  // The value of "/ZKPATH=": everything after the option's name up to the
  // end of the argument string, blanks, quotes and later options included.
  // Both are NUL-terminated and never null; they hold whole values however
  // long the argument string is.
  const char* m_szInstallerArg;
  // The workspace folder, without a trailing separator.
  char m_szWorkDir[kPathMax];

 private:
  // Creates a workspace folder of a fresh name below `temp_dir` and writes
  // its path into `workspace`; ends the process with STARTUP_F4_FOLDER_NAME or
  // STARTUP_F5_CREATE_FOLDER when it cannot.
  void MakeWorkspace(const char* temp_dir, char* workspace);
  // The temporary directory into `out` (kPathMax bytes), as GetTempPathA
  // answers: GetTempPath2A where the system has it (looked up at run time).
  DWORD GetTempDirectory(char* out);
  // Writes the argument string into "RPARA.DAT" in `folder` (ending with a
  // separator); a file that cannot be created is passed over.
  void WriteArgumentFile(const char* folder);

  // The heap block that holds both option values, or null.
  char* m_pOptionStore;
};
