// The failures of the start-up sequence: each shows its message in an error
// box captioned "Installer", with no owner window, whatever the silent flag
// says, and ends the process with its own exit code. No failure ends with 0,
// which deployment tools read as "installed".
#pragma once

#include "platform/wintypes.h"

// id, message, exit code. STARTUP_F6_TRAILER and STARTUP_F8_PAYLOAD_COPY share
// their message. STARTUP_F7_CORRUPT_PAYLOAD also ends a run
// whose unpacking failed (see CInstallerApp::InitInstance).
#define ZK_STARTUP_FAILURES(X)                                                                     \
  X(STARTUP_F1_OWN_PATH,                                                                           \
    "Internal error occured.Installation cannot proceed further.\n\nAborting Installation", 126)   \
  X(STARTUP_F2_TEMP_PATH,                                                                          \
    "Could not get the Temp folder location.Installation cannot proceed further.\n\nAborting "     \
    "Installation",                                                                                \
    126)                                                                                           \
  X(STARTUP_F3_DISK_SPACE,                                                                         \
    "Insufficient disk space for extraction.\nInstallation cannot proceed further.\nAborting "     \
    "Installation",                                                                                \
    129)                                                                                           \
  X(STARTUP_F4_FOLDER_NAME,                                                                        \
    "Could not get the Temp folder name.Installation cannot proceed further.\n\nAborting "         \
    "Installation",                                                                                \
    127)                                                                                           \
  X(STARTUP_F5_CREATE_FOLDER,                                                                      \
    "Cannot create folder for extracting installation files.\nInstallation cannot proceed "        \
    "further.\nAborting Installation",                                                             \
    127)                                                                                           \
  X(STARTUP_F6_TRAILER,                                                                            \
    "Internal error occured while extracting files for installation.\nInstallation cannot "        \
    "proceed further.\nAborting Installation",                                                     \
    129)                                                                                           \
  X(STARTUP_F7_CORRUPT_PAYLOAD,                                                                    \
    "The Installation files seems to be corrupt.\nPlease contact your vendor.\nInstallation "      \
    "cannot proceed further",                                                                      \
    130)                                                                                           \
  X(STARTUP_F8_PAYLOAD_COPY,                                                                       \
    "Internal error occured while extracting files for installation.\nInstallation cannot "        \
    "proceed further.\nAborting Installation",                                                     \
    129)

enum StartupFailure {
#define ZK_STARTUP_FAILURE_ID(id, message, code) id,
  ZK_STARTUP_FAILURES(ZK_STARTUP_FAILURE_ID)
#undef ZK_STARTUP_FAILURE_ID
};

// The ends of a run that are no failure of the start-up sequence and show
// no box: Cancel (also the user declining elevation), which Windows
// deployment tools read as "the user cancelled" (ERROR_INSTALL_USEREXIT);
// and an installer that is there but could not be started or waited for.
constexpr UINT kExitCancelled = 1602;
constexpr UINT kExitInstallerNotStarted = 131;

// The one place a start-up failure is raised: the box, then the exit.
[[noreturn]] void fail_startup(StartupFailure failure);
