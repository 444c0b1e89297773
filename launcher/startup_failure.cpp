#include "launcher/startup_failure.h"

#include "platform/system.h"

namespace {

// The caption of every start-up message box.
const char kInstallerCaption[] = "Installer";

struct FailureRow {
  const char* message;
  UINT exit_code;
};

const FailureRow kFailures[] = {
#define ZK_STARTUP_FAILURE_ROW(id, message, code) {message, code},
    ZK_STARTUP_FAILURES(ZK_STARTUP_FAILURE_ROW)
#undef ZK_STARTUP_FAILURE_ROW
};

}  // namespace

void fail_startup(StartupFailure failure) {
  // No owner window: no window exists before the unpacking dialog.
  zk::sys().MessageBoxA(nullptr, kFailures[failure].message, kInstallerCaption, MB_ICONERROR);
  zk::exit_process(kFailures[failure].exit_code);
}
