// The one application object of the stub, which the program entry runs.
#include "launcher/installer_app.h"

CInstallerApp theApp;
