// The standard controls the dialogs bind with DDX_Control. They keep their
// system window procedure; the objects only send them messages.
#pragma once

#include "framework/wnd.h"

class CStatic : public CWnd {};

// The standard progress bar (class "msctls_progress32").
class CProgressCtrl : public CWnd {
 public:
  // PBM_SETRANGE: the range as two 16-bit values in lParam.
  void SetRange(short nLower, short nUpper);
  // PBM_SETSTEP; returns the previous step.
  int SetStep(int nStep);
  // PBM_STEPIT: advances the position by one step; returns the previous position.
  int StepIt();
};

// A device context of a window's painting (BeginPaint .. EndPaint).
class CDC {
 public:
  HDC m_hDC = nullptr;
  HDC GetSafeHdc() const { return m_hDC; }
  BOOL DrawIcon(int x, int y, HICON hIcon);
};

class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* pWnd);
  CPaintDC(const CPaintDC&) = delete;
  CPaintDC& operator=(const CPaintDC&) = delete;
  ~CPaintDC();

  PAINTSTRUCT m_ps;

 private:
  HWND m_hWnd;
};
