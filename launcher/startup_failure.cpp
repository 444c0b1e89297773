#include "launcher/startup_failure.h"

#include "platform/system.h"

const char kInstallerCaption[] = "Installer";

namespace {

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

const char* startup_failure_message(StartupFailure failure) { return kFailures[failure].message; }

UINT startup_failure_exit_code(StartupFailure failure) { return kFailures[failure].exit_code; }

void fail_startup(StartupFailure failure) {
  zk::sys().MessageBoxA(nullptr, startup_failure_message(failure), kInstallerCaption, MB_ICONERROR);
  zk::exit_process(startup_failure_exit_code(failure));
}
