/* Resource identifiers of the stub: shared by the resource script (which
   windres reads through the C preprocessor) and the C++ code. */
#pragma once

#define IDD_UNPACK 102
#define IDI_UNPACK 128
#define IDC_UNPACK_PROGRESS 1001
#define IDC_UNPACK_ICON 1002
#define IDC_UNPACK_TEXT 1003
