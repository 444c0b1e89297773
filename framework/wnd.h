// CWnd: a framework object bound to one window. The binding is kept on the
// window itself, as a window property, and FromHandlePermanent reads it
// there. A dialog's messages reach its object through the dialog procedure
// (CDialog), are dispatched through the object's message map, and what the
// map does not name, or a handler leaves to Default, gets the dialog
// manager's default handling. Controls keep their system procedure: their
// objects only send them messages.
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
  // find it); FALSE when it is bound already, `hWnd` is null or the window
  // has no room for the binding.
  BOOL Attach(HWND hWnd);
  // Undoes the binding; the window's property goes with it if it still
  // names this object. Returns the window it was bound to.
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
  // Leaves the message being handled now to the default handling, which
  // runs once the handler has returned, with the parameters as the handler
  // leaves them (it may change the record lParam points to): the dialog
  // procedure then answers "not handled", and the dialog manager does what
  // it does with the message. Does nothing outside a handler.
  void Default();
  // Looks the message up in the message maps and calls its handler; FALSE
  // when no map names it.
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);

  // The message a handler of this thread is running for, innermost first;
  // the dialog procedure sets it around each dispatch. A handler that sends
  // a message of its own nests another one.
  struct CurrentMessage {
    explicit CurrentMessage(CWnd* wnd);
    ~CurrentMessage();
    CWnd* wnd;
    bool defaulted;  // the handler called Default
    CurrentMessage* outer;
  };
  static CurrentMessage* s_pCurrent;

  DECLARE_MESSAGE_MAP()
};
