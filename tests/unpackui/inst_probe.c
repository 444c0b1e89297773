/* A stand-in for the installer, for the runs of the Windows stub under
   Wine. It writes to the file named by ZK_PROBE_OUT its command line
   (GetCommandLineA), its current directory, and whether the stub's dialog
   "Unpacking ...." is visible while it runs; it then waits ZK_PROBE_SLEEP_MS
   milliseconds and ends with the exit code ZK_PROBE_EXIT.
   With ZK_PROBE_RUN set it is a runner instead: it starts that command line
   (the stub), waits for it and writes its whole 32-bit exit code to the file
   ZK_PROBE_RUN_OUT, since a Unix exit status keeps only 8 bits of it; with
   ZK_PROBE_TEMP set, the stub gets that folder as TMP and TEMP (Wine takes
   its own from the registry, not from the Unix environment). */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

static int run_and_report(char* command_line) {
  STARTUPINFOA si;
  PROCESS_INFORMATION pi;
  DWORD code = 0;
  char out[MAX_PATH];
  FILE* f;
  ZeroMemory(&si, sizeof si);
  si.cb = sizeof si;
  ZeroMemory(&pi, sizeof pi);
  char temp[MAX_PATH];
  /* The stub starts this program again as its installer. */
  SetEnvironmentVariableA("ZK_PROBE_RUN", NULL);
  if (GetEnvironmentVariableA("ZK_PROBE_TEMP", temp, sizeof temp)) {
    SetEnvironmentVariableA("TMP", temp);
    SetEnvironmentVariableA("TEMP", temp);
  }
  if (!CreateProcessA(NULL, command_line, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) return 1;
  WaitForSingleObject(pi.hProcess, INFINITE);
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  if (!GetEnvironmentVariableA("ZK_PROBE_RUN_OUT", out, sizeof out) || (f = fopen(out, "wb")) == NULL) {
    return 1;
  }
  fprintf(f, "%lu\n", (unsigned long)code);
  fclose(f);
  return 0;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR args, int show) {
  char out[MAX_PATH], value[32], dir[MAX_PATH], run[1024];
  HWND dlg;
  FILE* f;
  (void)instance;
  (void)previous;
  (void)args;
  (void)show;
  if (GetEnvironmentVariableA("ZK_PROBE_RUN", run, sizeof run)) return run_and_report(run);
  if (GetEnvironmentVariableA("ZK_PROBE_OUT", out, sizeof out) && (f = fopen(out, "wb")) != NULL) {
    GetCurrentDirectoryA(sizeof dir, dir);
    dlg = FindWindowA(NULL, "Unpacking ....");
    fprintf(f, "%s\n%s\n%s\n", GetCommandLineA(), dir,
            dlg && IsWindowVisible(dlg) ? "dialog visible" : "dialog hidden");
    fclose(f);
  }
  if (GetEnvironmentVariableA("ZK_PROBE_SLEEP_MS", value, sizeof value)) Sleep((DWORD)atol(value));
  if (GetEnvironmentVariableA("ZK_PROBE_EXIT", value, sizeof value)) return (int)strtoul(value, NULL, 10);
  return 0;
}
