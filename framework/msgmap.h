// Message maps: each class that handles messages has a table of entries
// (message, command id, handler) and a pointer to its base class's table.
// Dispatch walks the tables from the object's own class to the root and
// calls the first handler that matches; a message no table names gets the
// window's default handling.
//
//   class CMyDlg : public CDialog { ... DECLARE_MESSAGE_MAP() };
//   BEGIN_MESSAGE_MAP(CMyDlg, CDialog)
//     ON_WM_PAINT()
//     ON_COMMAND(IDCANCEL, OnCancel)
//   END_MESSAGE_MAP()
//
// Handlers are named after their messages (OnPaint, OnTimer) and take the
// message's parameters already unpacked.
#pragma once

#include "platform/uitypes.h"

class CCmdTarget;

// Calls one handler: unpacks wParam and lParam for it and returns the
// message's result.
typedef LRESULT (*AfxMsgThunk)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;  // 0 ends a table
  UINT nID;       // for WM_COMMAND: the command id; otherwise 0
  AfxMsgThunk pfn;
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* pBaseMap;  // nullptr at the root
  const AFX_MSGMAP_ENTRY* lpEntries;
};

// The root of every class with a message map.
class CCmdTarget {
 public:
  virtual ~CCmdTarget() = default;
  virtual const AFX_MSGMAP* GetMessageMap() const;

  // The first entry for `message` (and, for WM_COMMAND, command `id`) in
  // this object's tables, its own class's first; nullptr when none.
  const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT message, UINT id) const;

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
};

#define DECLARE_MESSAGE_MAP()                   \
 protected:                                     \
  static const AFX_MSGMAP* GetThisMessageMap(); \
                                                \
 public:                                        \
  const AFX_MSGMAP* GetMessageMap() const override;

// The entries are lambdas defined inside a member of theClass, so they may
// call its protected handlers.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                      \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }  \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
    using ThisClass [[maybe_unused]] = theClass;                                    \
    using TheBaseClass = baseClass;                                                 \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                           \
      {0, 0, nullptr}};                                                             \
    static const AFX_MSGMAP messageMap = {TheBaseClass::GetThisMessageMap(),        \
                                          &_messageEntries[0]};                     \
    return &messageMap;                                                             \
  }

#define AFX_THIS(t) static_cast<ThisClass*>(t)

// A command: WM_COMMAND from a control (BN_CLICKED) or a key, with this id.
#define ON_COMMAND(id, memberFxn)                                              \
  {WM_COMMAND, static_cast<UINT>(id), [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT { \
     AFX_THIS(t)->memberFxn();                                                 \
     return 0;                                                                 \
   }},

#define ON_WM_PAINT()                                                \
  {WM_PAINT, 0, [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT {       \
     AFX_THIS(t)->OnPaint();                                         \
     return 0;                                                       \
   }},

// The result is the icon handle shown while the minimised window is dragged.
#define ON_WM_QUERYDRAGICON()                                                   \
  {WM_QUERYDRAGICON, 0, [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT {          \
     return reinterpret_cast<LRESULT>(AFX_THIS(t)->OnQueryDragIcon());          \
   }},

#define ON_WM_WINDOWPOSCHANGING()                                               \
  {WM_WINDOWPOSCHANGING, 0, [](CCmdTarget* t, WPARAM, LPARAM lParam) -> LRESULT { \
     AFX_THIS(t)->OnWindowPosChanging(reinterpret_cast<WINDOWPOS*>(lParam));    \
     return 0;                                                                  \
   }},

#define ON_WM_TIMER()                                                  \
  {WM_TIMER, 0, [](CCmdTarget* t, WPARAM wParam, LPARAM) -> LRESULT {  \
     AFX_THIS(t)->OnTimer(static_cast<UINT>(wParam));                  \
     return 0;                                                         \
   }},

#define ON_WM_CLOSE()                                          \
  {WM_CLOSE, 0, [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT { \
     AFX_THIS(t)->OnClose();                                   \
     return 0;                                                 \
   }},
