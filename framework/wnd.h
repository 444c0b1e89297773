// CWnd: a framework object bound to one window. The window's messages are
// handed to the object by a static procedure that finds it through the
// window's own state (GWLP_USERDATA, set when the window is initialised),
// dispatched through the object's message map, and otherwise given the
// window's default handling.
#pragma once

#include "framework/msgmap.h"
#include "platform/uitypes.h"

class CWnd : public CCmdTarget {
 public:
  CWnd() = default;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;
  ~CWnd() override;

  HWND m_hWnd = nullptr;

  HWND GetSafeHwnd() const { return m_hWnd; }

  // Binds the object to an existing window (and so lets FromHandlePermanent
  // find it); FALSE when it is bound already or `hWnd` is null.
  BOOL Attach(HWND hWnd);
  HWND Detach();
  // The object bound to `hWnd`, or nullptr for a window that has none.
  static CWnd* FromHandlePermanent(HWND hWnd);

  // The filter a message taken from the queue passes before it is
  // dispatched; TRUE consumes it. The base filters nothing.
  virtual BOOL PreTranslateMessage(MSG* pMsg);

  // From a message's target window up its parents to `hWndStop`, offers the
  // message to the PreTranslateMessage of every window that has an object;
  // TRUE as soon as one consumes it.
  static BOOL WalkPreTranslateTree(HWND hWndStop, MSG* pMsg);

  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  BOOL ShowWindow(int nCmdShow);
  BOOL IsIconic() const;
  BOOL IsWindowVisible() const;
  void GetClientRect(RECT* lpRect) const;
  UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer);
  BOOL KillTimer(UINT_PTR nIDEvent);
  BOOL DestroyWindow();

 protected:
  // The default handling of the message being handled now, with its
  // parameters as they are (a handler may have changed the record lParam
  // points to). 0 outside a handler.
  LRESULT Default();
  // The window's default handling of a message: the system's for a plain
  // window; a dialog's is the dialog class's (CDialog).
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // Looks the message up in the message maps and calls its handler; FALSE
  // when no map names it.
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);

  // The message a handler of this thread is running for, innermost first;
  // the static procedure sets it around each dispatch.
  struct CurrentMessage {
    CurrentMessage(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam);
    ~CurrentMessage();
    CWnd* wnd;
    MSG msg;
    CurrentMessage* outer;
  };
  static CurrentMessage* s_pCurrent;

  DECLARE_MESSAGE_MAP()

 private:
  // The objects bound to a window form a list through this link, from
  // s_pFirstBound: binding allocates nothing, so it cannot fail.
  CWnd* m_pNextBound = nullptr;
  static CWnd* s_pFirstBound;
};
