// The Win32 types and constants of windows, messages, painting and child
// processes that the framework, the dialog and the hand-off name. On Windows
// they come from the system headers; on POSIX they are given the same names
// and values here, so framework/ and unpackui/ are written once.
#pragma once

#include "platform/wintypes.h"

#ifdef _WIN32
#include <shellapi.h>  // SHELLEXECUTEINFOA, which the lean windows.h leaves out
#endif

#ifndef _WIN32
#include <cstdint>

// POINT and MSG come from wintypes.h, which the application object needs.

typedef struct tagRECT {
  LONG left;
  LONG top;
  // The right and bottom edges lie just outside the rectangle, so the width is right - left: 10 to
  // 42 is 32 pixels.
  LONG right;
  LONG bottom;
} RECT;

typedef struct tagWINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x;
  int y;
  int cx;
  int cy;
  // SWP_ bits; SWP_NOMOVE, for one, means that x and y are to be ignored.
  UINT flags;
} WINDOWPOS;

typedef struct tagPAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
} PAINTSTRUCT;

// For most messages the return value only says whether the message was handled; the message's own
// result goes into the DWLP_MSGRESULT slot.
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  void* lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

typedef struct _STARTUPINFOA {
  // The caller sets this to the structure's size before the call, as with nLength and cbSize in
  // the neighbouring structures.
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  BYTE* lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOA, *LPSTARTUPINFOA;

typedef struct _PROCESS_INFORMATION {
  // Both handles belong to the caller after a successful CreateProcessA, and each needs its own
  // CloseHandle.
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;

typedef struct _SHELLEXECUTEINFOA {
  DWORD cbSize;
  DWORD fMask;
  HWND hwnd;
  LPCSTR lpVerb;
  LPCSTR lpFile;
  LPCSTR lpParameters;
  LPCSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp;
  void* lpIDList;
  LPCSTR lpClass;
  void* hkeyClass;
  DWORD dwHotKey;
  HANDLE hIconOrMonitor;
  // Filled in only when fMask has SEE_MASK_NOCLOSEPROCESS; the caller then closes it. It can still
  // be null after a success if no new process was started.
  HANDLE hProcess;
} SHELLEXECUTEINFOA, *LPSHELLEXECUTEINFOA;

#ifndef LOWORD
// Both halves come out unsigned: 0x00120034 gives 0x0034 here and 0x0012 from HIWORD. A signed
// coordinate needs a further cast to a 16-bit signed type.
#define LOWORD(l) ((WORD)(((uintptr_t)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((uintptr_t)(l)) >> 16) & 0xffff))
// The shift binds tighter than the |, so b lands in the upper half: MAKELONG(1, 2) is 0x00020001.
#define MAKELONG(a, b) ((LONG)(((WORD)((uintptr_t)(a) & 0xffff)) | ((DWORD)((WORD)((uintptr_t)(b) & 0xffff))) << 16))
// The step through DWORD stops sign extension: with a high word of 0x8000 the LONG is negative,
// and widening it directly to 64 bits would set the upper half.
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#endif
#ifndef MAKEINTRESOURCEA
// Carries a 16-bit number in a pointer's place; the result must not be read as a string.
#define MAKEINTRESOURCEA(i) ((LPSTR)((uintptr_t)((WORD)(i))))
// True for a null pointer too, since its upper bits are also zero.
#define IS_INTRESOURCE(r) ((((uintptr_t)(r)) >> 16) == 0)
#endif

// Window messages.
#define WM_DESTROY 0x0002
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_ICONERASEBKGND 0x0027
#define WM_SETFONT 0x0030
#define WM_QUERYDRAGICON 0x0037
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_SETICON 0x0080
#define WM_NCDESTROY 0x0082
// Shares its value with WM_KEYDOWN: it marks the start of a range for message filters, as
// WM_MOUSEFIRST does.
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_KEYLAST 0x0109
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_MOUSEFIRST 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_MOUSELAST 0x020E
// From here on each window class gives the numbers its own meaning, so a PBM_ message makes sense
// only to a progress control.
#define WM_USER 0x0400

#define BM_CLICK 0x00F5
#define BN_CLICKED 0

#define PBM_SETRANGE (WM_USER + 1)
#define PBM_SETPOS (WM_USER + 2)
#define PBM_DELTAPOS (WM_USER + 3)
#define PBM_SETSTEP (WM_USER + 4)
#define PBM_STEPIT (WM_USER + 5)
#define PBM_SETRANGE32 (WM_USER + 6)
#define PBM_GETRANGE (WM_USER + 7)
#define PBM_GETPOS (WM_USER + 8)

// Arrives in the wParam of WM_SYSCOMMAND, whose low four bits the system uses itself; mask with
// 0xFFF0 before comparing.
#define SC_CLOSE 0xF060

#define IDOK 1
#define IDCANCEL 2

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_RESTORE 9

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOACTIVATE 0x0010
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080

#define SM_CXICON 11
#define SM_CYICON 12

#define ICON_SMALL 0
#define ICON_BIG 1

#define VK_RETURN 0x0D
#define VK_ESCAPE 0x1B
#define VK_F4 0x73

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

#define GWLP_USERDATA (-21)
#define DWLP_MSGRESULT 0
// The offsets follow the sizes of the slots before them: with 8-byte results and pointers,
// DWLP_DLGPROC is 8 and DWLP_USER is 16.
#define DWLP_DLGPROC (DWLP_MSGRESULT + (int)sizeof(LRESULT))
#define DWLP_USER (DWLP_DLGPROC + (int)sizeof(DLGPROC))

// Window and control styles.
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_VISIBLE 0x10000000u
// Two bits, one of them WS_BORDER, so a test for a caption must compare the whole mask and not
// just look for a nonzero result.
#define WS_CAPTION 0x00C00000u
#define WS_BORDER 0x00800000u
#define WS_GROUP 0x00020000u
#define WS_TABSTOP 0x00010000u
#define WS_EX_APPWINDOW 0x00040000u
#define DS_SETFONT 0x40u
#define DS_MODALFRAME 0x80u
// Zero, like SS_LEFT, so it cannot be found with a bit test; the control's type field has to be
// compared.
#define BS_PUSHBUTTON 0x0u
#define SS_LEFT 0x0u
#define SS_ICON 0x3u

// Processes and waiting.
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
// The same value as INFINITE, but this one is a wait's result and the other a timeout argument.
#define WAIT_FAILED 0xFFFFFFFFu
// Reported as the exit code of a running process; one that really ends with 259 looks the same, so
// wait on the handle to tell.
#define STILL_ACTIVE 259u
#define SEE_MASK_NOCLOSEPROCESS 0x00000040u
#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#endif
