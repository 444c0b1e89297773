/*
 * Turns the progress bar's calls into window messages and ties BeginPaint and EndPaint to the
 * lifetime of a CPaintDC.
 */
#include "framework/controls.h"

#include "platform/ui.h"

void CProgressCtrl::SetRange(short nLower, short nUpper) {
  SendMessage(PBM_SETRANGE, 0, MAKELPARAM(nLower, nUpper));
}

int CProgressCtrl::SetStep(int nStep) {
  return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(nStep), 0));
}

int CProgressCtrl::StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT, 0, 0)); }

BOOL CDC::DrawIcon(int x, int y, HICON hIcon) { return zk::ui().DrawIcon(m_hDC, x, y, hIcon); }

// Keeps its own copy of the handle, so EndPaint still gets it if pWnd is detached meanwhile.
CPaintDC::CPaintDC(CWnd* pWnd) : m_ps{}, m_hWnd(pWnd->m_hWnd) {
  m_hDC = zk::ui().BeginPaint(m_hWnd, &m_ps);
}

CPaintDC::~CPaintDC() { zk::ui().EndPaint(m_hWnd, &m_ps); }
