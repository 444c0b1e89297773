// The window operations on POSIX: a small dialog manager of our own, without
// a window system. It keeps windows and their controls by handle and id, a
// message queue with timers, the dialog class's default handling and the
// dialog keyboard handling, and gives the same messages in the same order as
// Windows where the stub depends on them:
//   - every request to show a window sends WM_WINDOWPOSCHANGING first, and a
//     handler that clears SWP_SHOWWINDOW keeps the window hidden;
//   - WM_TIMER comes only when nothing else is waiting;
//   - Escape becomes the command IDCANCEL in IsDialogMessage; Alt+F4 becomes
//     WM_CLOSE, which the dialog class turns into IDCANCEL.
// While a dialog is visible it is drawn on stderr: its caption, its text and
// its progress bar, the bar redrawn in place on a terminal and one line per
// change otherwise. SIGINT stands for a click on the Cancel button of the
// visible dialog; with no visible button there is nothing to click.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/resources.h"
#include "platform/ui.h"

namespace zk {

namespace {

using Clock = std::chrono::steady_clock;

// Dialog units to pixels for the 8-point dialog font (average character
// 6 x 13 pixels): x * 6 / 4, y * 13 / 8.
LONG dlu_x(int v) { return v * 6 / 4; }
LONG dlu_y(int v) { return v * 13 / 8; }

const char kDialogClass[] = "#32770";
const char kProgressClass[] = "msctls_progress32";

struct Window {
  HWND handle = nullptr;
  HWND parent = nullptr;  // the parent of a control, the owner of a dialog
  bool is_dialog = false;
  std::string window_class;
  std::string text;
  int id = 0;
  DWORD style = 0;
  bool visible = false;
  bool iconic = false;
  bool needs_paint = false;
  DLGPROC dlgproc = nullptr;
  LONG_PTR userdata = 0;
  std::vector<std::pair<std::string, HANDLE>> props;
  LONG_PTR msgresult = 0;
  HICON icon_big = nullptr;
  HICON icon_small = nullptr;
  RECT client{};
  // A progress bar's state.
  int low = 0;
  int high = 100;
  int pos = 0;
  int step = 10;
  std::vector<HWND> children;
};

struct Timer {
  HWND wnd;
  UINT_PTR id;
  UINT period_ms;
  Clock::time_point due;
};

volatile sig_atomic_t g_interrupted = 0;
void on_sigint(int) { g_interrupted = 1; }

// The dialog on stderr. On a terminal the bar's line is redrawn in place
// (the cursor goes back up to it), and the cursor always waits on a fresh
// line, so that whatever the installer writes starts a line of its own.
// A terminal is redrawn at most every kRedrawEvery: a stage of many small
// entries steps the bar far faster than anyone can read it, and each redraw
// costs the terminal more than an entry costs us. A change that comes sooner
// waits for the next look at the message queue once the time is up (the
// unpack pass looks before each entry), or for the dialog to go; so the bar
// is at most one step behind while an entry that follows a quick run of
// them is extracted. Elsewhere (a pipe, a file) a line is written only when
// a new range begins, when the bar passes a quarter of it and when it
// reaches its end: a few lines a stage, however many entries it has, so
// that a parent which collects stderr without reading it (a full pipe
// would block the stub) or a log file gets the progress and not one line
// per entry.
class Presentation {
 public:
  void show(const std::string& caption, const std::vector<std::string>& lines) {
    tty_ = ::isatty(2) == 1;
    std::fprintf(stderr, "%s\n", caption.c_str());
    for (const std::string& l : lines) std::fprintf(stderr, "  %s\n", l.c_str());
    std::fflush(stderr);
    last_.clear();
    pending_.clear();
  }
  void bar(int low, int high, int pos, const std::string& button) {
    const int kWidth = 40;
    int span = high - low;
    int filled = span > 0 ? static_cast<int>(static_cast<long long>(pos - low) * kWidth / span) : 0;
    if (filled < 0) filled = 0;
    if (filled > kWidth) filled = kWidth;
    std::string line = "  [" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] " +
                       std::to_string(pos - low) + "/" + std::to_string(span);
    if (!button.empty()) line += "   [" + button + ": Ctrl+C]";
    pending_.clear();
    if (line == last_) return;
    if (!tty_) {
      int quarter = span > 0 ? static_cast<int>(static_cast<long long>(pos - low) * 4 / span) : 0;
      if (quarter < 0) quarter = 0;
      if (quarter > 4) quarter = 4;
      Mark mark{low, high, quarter, button};
      if (!last_.empty() && mark == mark_) return;
      mark_ = mark;
      draw(line);
      return;
    }
    if (!last_.empty() && Clock::now() - drawn_at_ < kRedrawEvery) {
      pending_ = line;
      return;
    }
    draw(line);
  }
  // A change that waits, drawn once its time has come.
  void catch_up() {
    if (!pending_.empty() && Clock::now() - drawn_at_ >= kRedrawEvery) draw(pending_);
  }
  void hide() {
    if (!pending_.empty()) draw(pending_);
    last_.clear();
  }

 private:
  static constexpr std::chrono::milliseconds kRedrawEvery{25};

  void draw(std::string line) {
    // Up one line, back to its start, the bar, the rest of the line erased.
    if (tty_ && !last_.empty()) std::fputs("\x1b[1A\r", stderr);
    std::fprintf(stderr, tty_ ? "%s\x1b[K\n" : "%s\n", line.c_str());
    std::fflush(stderr);
    last_ = std::move(line);
    pending_.clear();
    drawn_at_ = Clock::now();
  }

  // What a line off a terminal is written for: its range, the quarter of it
  // the bar has passed, the button.
  struct Mark {
    int low = 0, high = 0, quarter = 0;
    std::string button;
    bool operator==(const Mark& o) const {
      return low == o.low && high == o.high && quarter == o.quarter && button == o.button;
    }
  };

  bool tty_ = false;
  Mark mark_;            // of the last line drawn off a terminal
  std::string last_;     // the bar as last drawn, empty before the first
  std::string pending_;  // a change not drawn yet (terminal only)
  Clock::time_point drawn_at_;
};

class PosixUi final : public Ui {
 public:
  HINSTANCE ResourceInstance() override { return reinterpret_cast<HINSTANCE>(1); }

  HICON LoadIconA(HINSTANCE, LPCSTR name) override {
    if (!IS_INTRESOURCE(name)) return nullptr;
    int id = LOWORD(reinterpret_cast<uintptr_t>(name));
    if (!has_icon_resource(id)) return nullptr;
    return reinterpret_cast<HICON>(static_cast<uintptr_t>(0xC000 + id));
  }

  HWND CreateDialogParamA(HINSTANCE, LPCSTR tmpl, HWND parent, DLGPROC proc,
                          LPARAM param) override {
    if (!IS_INTRESOURCE(tmpl)) return nullptr;
    const DialogTemplate* t = find_dialog_template(LOWORD(reinterpret_cast<uintptr_t>(tmpl)));
    if (!t) return nullptr;

    Window* d = make_window();
    d->is_dialog = true;
    d->window_class = kDialogClass;
    d->parent = parent;
    d->text = t->caption ? t->caption : "";
    d->style = t->style & ~WS_VISIBLE;
    d->dlgproc = proc;
    d->client = RECT{0, 0, dlu_x(t->cx), dlu_y(t->cy)};
    HWND h = d->handle;
    HWND first_tab_stop = nullptr;
    for (int i = 0; i < t->item_count; ++i) {
      const DialogItemTemplate& it = t->items[i];
      Window* c = make_window();
      c->parent = h;
      c->id = it.id;
      c->window_class = it.window_class;
      c->text = it.text ? it.text : "";
      c->style = it.style;
      c->visible = (it.style & WS_VISIBLE) != 0;
      c->client = RECT{0, 0, dlu_x(it.cx), dlu_y(it.cy)};
      if (!first_tab_stop && (it.style & WS_TABSTOP)) first_tab_stop = c->handle;
      find(h)->children.push_back(c->handle);
    }

    if (dialogs_++ == 0) catch_sigint(true);
    call(h, WM_INITDIALOG, reinterpret_cast<WPARAM>(first_tab_stop), param);
    if (!find(h)) return nullptr;  // destroyed while it was initialised
    if (t->style & WS_VISIBLE) ShowWindow(h, SW_SHOWNORMAL);
    return find(h) ? h : nullptr;
  }

  BOOL DestroyWindow(HWND h) override {
    Window* w = find(h);
    if (!w) return FALSE;
    if (w->visible && w->is_dialog) presentation_.hide();
    w->visible = false;
    bool dialog = w->is_dialog;
    call(h, WM_DESTROY, 0, 0);
    if ((w = find(h)) == nullptr) return TRUE;
    std::vector<HWND> children = w->children;
    for (HWND c : children) DestroyWindow(c);
    call(h, WM_NCDESTROY, 0, 0);
    for (auto it = timers_.begin(); it != timers_.end();) {
      it = it->wnd == h ? timers_.erase(it) : it + 1;
    }
    for (auto it = posted_.begin(); it != posted_.end();) {
      it = it->hwnd == h ? posted_.erase(it) : it + 1;
    }
    if ((w = find(h)) != nullptr && w->parent) {
      if (Window* p = find(w->parent)) {
        auto& sib = p->children;
        for (auto it = sib.begin(); it != sib.end(); ++it) {
          if (*it == h) {
            sib.erase(it);
            break;
          }
        }
      }
    }
    windows_.erase(h);
    if (dialog && --dialogs_ == 0) catch_sigint(false);
    return TRUE;
  }

  BOOL ShowWindow(HWND h, int cmd) override {
    Window* w = find(h);
    if (!w) return FALSE;
    BOOL was_visible = w->visible;
    if (cmd == SW_MINIMIZE) w->iconic = true;
    if (cmd == SW_RESTORE || cmd == SW_SHOWNORMAL) w->iconic = false;
    bool show = cmd != SW_HIDE;
    if (show == w->visible) return was_visible;

    WINDOWPOS pos{};
    pos.hwnd = h;
    pos.flags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW);
    call(h, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    if ((w = find(h)) == nullptr) return was_visible;
    UINT wanted = show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW;
    if (!(pos.flags & wanted)) return was_visible;  // a handler refused it
    w->visible = show;
    if (w->is_dialog) {
      if (show) {
        w->needs_paint = true;
        present(*w);
      } else {
        presentation_.hide();
      }
    }
    call(h, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    return was_visible;
  }

  BOOL UpdateWindow(HWND h) override {
    Window* w = find(h);
    if (!w) return FALSE;
    if (w->visible && w->needs_paint) call(h, WM_PAINT, 0, 0);
    return TRUE;
  }

  BOOL IsWindowVisible(HWND h) override {
    for (Window* w = find(h); w; w = w->is_dialog ? nullptr : find(w->parent)) {
      if (!w->visible) return FALSE;
    }
    return find(h) != nullptr;
  }

  BOOL IsIconic(HWND h) override {
    Window* w = find(h);
    return w && w->iconic;
  }

  HWND GetParent(HWND h) override {
    Window* w = find(h);
    return w ? w->parent : nullptr;
  }

  HWND GetDlgItem(HWND dlg, int id) override {
    Window* d = find(dlg);
    if (!d) return nullptr;
    for (HWND c : d->children) {
      if (find(c)->id == id) return c;
    }
    return nullptr;
  }

  LONG_PTR SetWindowLongPtrA(HWND h, int index, LONG_PTR value) override {
    LONG_PTR* slot = long_slot(h, index);
    if (!slot) return 0;
    LONG_PTR old = *slot;
    *slot = value;
    return old;
  }

  LONG_PTR GetWindowLongPtrA(HWND h, int index) override {
    LONG_PTR* slot = long_slot(h, index);
    return slot ? *slot : 0;
  }

  BOOL SetPropA(HWND h, LPCSTR name, HANDLE data) override {
    Window* w = find(h);
    if (!w || !name) return FALSE;
    if (HANDLE* slot = prop_slot(w, name)) {
      *slot = data;
      return TRUE;
    }
    // Out of memory, the property is not set, as the system answers then.
    try {
      w->props.emplace_back(name, data);
    } catch (const std::bad_alloc&) {
      return FALSE;
    }
    return TRUE;
  }

  HANDLE GetPropA(HWND h, LPCSTR name) override {
    Window* w = find(h);
    HANDLE* slot = w && name ? prop_slot(w, name) : nullptr;
    return slot ? *slot : nullptr;
  }

  HANDLE RemovePropA(HWND h, LPCSTR name) override {
    Window* w = find(h);
    if (!w || !name) return nullptr;
    for (auto it = w->props.begin(); it != w->props.end(); ++it) {
      if (it->first == name) {
        HANDLE data = it->second;
        w->props.erase(it);
        return data;
      }
    }
    return nullptr;
  }

  BOOL GetClientRect(HWND h, RECT* rect) override {
    Window* w = find(h);
    if (!w) return FALSE;
    *rect = w->client;
    return TRUE;
  }

  int GetSystemMetrics(int index) override {
    return index == SM_CXICON || index == SM_CYICON ? 32 : 0;
  }

  LRESULT SendMessageA(HWND h, UINT msg, WPARAM wp, LPARAM lp) override {
    return call(h, msg, wp, lp);
  }

  BOOL PostMessageA(HWND h, UINT msg, WPARAM wp, LPARAM lp) override {
    if (h && !find(h)) return FALSE;
    MSG m{};
    m.hwnd = h;
    m.message = msg;
    m.wParam = wp;
    m.lParam = lp;
    posted_.push_back(m);
    return TRUE;
  }

  void PostQuitMessage(int code) override {
    quit_ = true;
    quit_code_ = code;
  }

  BOOL PeekMessageA(MSG* msg, HWND h, UINT first, UINT last, UINT remove) override {
    return take(msg, h, first, last, (remove & PM_REMOVE) != 0);
  }

  BOOL GetMessageA(MSG* msg, HWND h, UINT first, UINT last) override {
    while (!take(msg, h, first, last, true)) wait();
    return msg->message != WM_QUIT;
  }

  BOOL TranslateMessage(const MSG* msg) override {
    // Characters are not made from keys: nothing here reads WM_CHAR.
    return msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
  }

  LRESULT DispatchMessageA(const MSG* msg) override {
    return call(msg->hwnd, msg->message, msg->wParam, msg->lParam);
  }

  BOOL IsDialogMessageA(HWND dlg, MSG* msg) override {
    if (!find(dlg) || !msg->hwnd || !(msg->hwnd == dlg || is_child_of(msg->hwnd, dlg))) {
      return FALSE;
    }
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) {
      call(dlg, WM_COMMAND, IDCANCEL, reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDCANCEL)));
      return TRUE;
    }
    DispatchMessageA(msg);
    return TRUE;
  }

  // The default handling of every window class, as the system's.
  LRESULT DefWindowProcA(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Window* w = find(h);
    if (!w) return 0;
    switch (msg) {
      case WM_SYSKEYDOWN:
        // Alt+F4 asks the top-level window to close.
        if (wp == VK_F4) {
          HWND top = h;
          while (Window* t = find(top)) {
            if (t->is_dialog || !t->parent) break;
            top = t->parent;
          }
          call(top, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        return 0;
      case WM_SYSCOMMAND:
        if ((wp & 0xFFF0) == SC_CLOSE) call(h, WM_CLOSE, 0, 0);
        return 0;
      case WM_CLOSE:
        DestroyWindow(h);
        return 0;
      case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(h, &ps);
        EndPaint(h, &ps);
        return 0;
      }
      case WM_SETICON: {
        HICON& slot = wp == ICON_BIG ? w->icon_big : w->icon_small;
        HICON old = slot;
        slot = reinterpret_cast<HICON>(lp);
        return reinterpret_cast<LRESULT>(old);
      }
      default:
        return 0;
    }
  }

  // Timers of a window, whose ticks come as WM_TIMER; timer procedures are
  // not supported (nothing in the stub uses one).
  UINT_PTR SetTimer(HWND h, UINT_PTR id, UINT elapse_ms, TIMERPROC proc) override {
    if (!find(h) || proc || id == 0) return 0;
    Clock::time_point due = Clock::now() + std::chrono::milliseconds(elapse_ms);
    for (Timer& t : timers_) {
      if (t.wnd == h && t.id == id) {
        t = Timer{h, id, elapse_ms, due};
        return id;
      }
    }
    timers_.push_back(Timer{h, id, elapse_ms, due});
    return id;
  }

  BOOL KillTimer(HWND h, UINT_PTR id) override {
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (it->wnd == h && it->id == id) {
        timers_.erase(it);
        return TRUE;
      }
    }
    return FALSE;
  }

  HDC BeginPaint(HWND h, PAINTSTRUCT* ps) override {
    *ps = PAINTSTRUCT{};
    Window* w = find(h);
    if (!w) return nullptr;
    w->needs_paint = false;
    ps->hdc = reinterpret_cast<HDC>(h);
    ps->rcPaint = w->client;
    return ps->hdc;
  }

  BOOL EndPaint(HWND, const PAINTSTRUCT*) override { return TRUE; }

  // There are no pixels: an icon is "drawn" when both handles are real.
  BOOL DrawIcon(HDC dc, int, int, HICON icon) override { return dc && icon; }

 private:
  Window* find(HWND h) {
    auto it = windows_.find(h);
    return it == windows_.end() ? nullptr : it->second.get();
  }

  Window* make_window() {
    auto w = std::make_unique<Window>();
    w->handle = reinterpret_cast<HWND>(next_handle_++);
    Window* raw = w.get();
    windows_[raw->handle] = std::move(w);
    return raw;
  }

  bool is_child_of(HWND h, HWND ancestor) {
    for (Window* w = find(h); w && !w->is_dialog; w = find(w->parent)) {
      if (w->parent == ancestor) return true;
    }
    return false;
  }

  static HANDLE* prop_slot(Window* w, const char* name) {
    for (auto& p : w->props) {
      if (p.first == name) return &p.second;
    }
    return nullptr;
  }

  LONG_PTR* long_slot(HWND h, int index) {
    Window* w = find(h);
    if (!w) return nullptr;
    if (index == GWLP_USERDATA) return &w->userdata;
    if (!w->is_dialog) return nullptr;
    if (index == DWLP_MSGRESULT) return &w->msgresult;
    return nullptr;
  }

  static DWORD tick_count() {
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  Clock::now().time_since_epoch())
                                  .count());
  }

  // Calls the procedure of the window's class.
  LRESULT call(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Window* w = find(h);
    if (!w) return 0;
    if (w->is_dialog) return dialog_class_proc(h, msg, wp, lp);
    if (w->window_class == "button") return button_proc(h, msg, wp, lp);
    if (w->window_class == kProgressClass) return progress_proc(h, msg, wp, lp);
    return DefWindowProcA(h, msg, wp, lp);
  }

  // The dialog class: the dialog procedure first; what it leaves unhandled
  // (FALSE) gets the dialog class's own handling.
  LRESULT dialog_class_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Window* w = find(h);
    if (!w) return 0;
    if (w->dlgproc) {
      w->msgresult = 0;
      INT_PTR r = w->dlgproc(h, msg, wp, lp);
      if ((w = find(h)) == nullptr) return 0;
      if (r) {
        bool direct = msg == WM_INITDIALOG || msg == WM_QUERYDRAGICON ||
                      (msg >= 0x0132 && msg <= 0x0138);
        return direct ? static_cast<LRESULT>(r) : w->msgresult;
      }
    }
    if (msg == WM_CLOSE) {
      // The close command of a dialog is its Cancel button.
      HWND cancel = GetDlgItem(h, IDCANCEL);
      call(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    return DefWindowProcA(h, msg, wp, lp);
  }

  LRESULT button_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == BM_CLICK || msg == WM_LBUTTONUP) {
      Window* w = find(h);
      call(w->parent, WM_COMMAND, MAKEWPARAM(w->id, BN_CLICKED), reinterpret_cast<LPARAM>(h));
      return 0;
    }
    return DefWindowProcA(h, msg, wp, lp);
  }

  LRESULT progress_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Window* w = find(h);
    LRESULT r = 0;
    switch (msg) {
      case PBM_SETRANGE:
        r = MAKELONG(w->low, w->high);
        set_range(w, LOWORD(lp), HIWORD(lp));
        break;
      case PBM_SETSTEP:
        r = w->step;
        w->step = static_cast<int>(wp);
        return r;
      case PBM_STEPIT:
        r = w->pos;
        w->pos += w->step;
        // Past the maximum the bar starts over from the minimum.
        if (w->pos > w->high || w->pos < w->low) {
          int span = w->high - w->low;
          w->pos = span > 0 ? w->low + (w->pos - w->low) % span : w->low;
          if (w->pos < w->low) w->pos += span;
        }
        break;
      case PBM_GETPOS:
        return w->pos;
      default:
        return DefWindowProcA(h, msg, wp, lp);
    }
    if (Window* d = find(w->parent)) {
      if (d->visible) present_bar(*d);
    }
    return r;
  }

  static int clamp(const Window* w, int v) { return v < w->low ? w->low : v > w->high ? w->high : v; }
  static void set_range(Window* w, int low, int high) {
    w->low = low;
    w->high = high;
    w->pos = clamp(w, w->pos);
  }

  void present(const Window& d) {
    std::vector<std::string> lines;
    for (HWND c : d.children) {
      const Window* w = find(c);
      if (w->visible && w->window_class == "static" && (w->style & 0x1F) != SS_ICON) {
        lines.push_back(w->text);
      }
    }
    presentation_.show(d.text, lines);
    present_bar(d);
  }

  void present_bar(const Window& d) {
    const Window* bar = nullptr;
    std::string button;
    for (HWND c : d.children) {
      const Window* w = find(c);
      if (!w->visible) continue;
      if (w->window_class == kProgressClass && !bar) bar = w;
      if (w->window_class == "button" && w->id == IDCANCEL) button = w->text;
    }
    if (bar) presentation_.bar(bar->low, bar->high, bar->pos, button);
  }

  // SIGINT is a click on the Cancel button of a visible dialog; the click
  // is a message like any other, taken in its turn.
  void deliver_interrupt() {
    if (!g_interrupted) return;
    g_interrupted = 0;
    for (auto& [h, w] : windows_) {
      if (!w->is_dialog || !w->visible) continue;
      HWND cancel = GetDlgItem(h, IDCANCEL);
      if (cancel && find(cancel)->visible) {
        PostMessageA(cancel, BM_CLICK, 0, 0);
        return;
      }
    }
  }

  bool matches(const MSG& m, HWND h, UINT first, UINT last) {
    if (h && m.hwnd != h && !is_child_of(m.hwnd, h)) return false;
    if (first == 0 && last == 0) return true;
    return m.message >= first && m.message <= last;
  }

  // The next message in Windows's order: posted messages, the quit message,
  // painting, then timers that are due.
  bool take(MSG* out, HWND h, UINT first, UINT last, bool remove) {
    presentation_.catch_up();
    deliver_interrupt();
    for (auto it = posted_.begin(); it != posted_.end(); ++it) {
      if (matches(*it, h, first, last)) {
        *out = *it;
        out->time = tick_count();
        if (remove) posted_.erase(it);
        return true;
      }
    }
    if (quit_ && (first == 0 && last == 0)) {
      *out = MSG{};
      out->message = WM_QUIT;
      out->wParam = static_cast<WPARAM>(quit_code_);
      if (remove) quit_ = false;
      return true;
    }
    for (auto& [wh, w] : windows_) {
      MSG m{};
      m.hwnd = wh;
      m.message = WM_PAINT;
      if (w->visible && w->needs_paint && matches(m, h, first, last)) {
        *out = m;  // stays waiting until BeginPaint validates the window
        return true;
      }
    }
    Clock::time_point now = Clock::now();
    for (Timer& t : timers_) {
      MSG m{};
      m.hwnd = t.wnd;
      m.message = WM_TIMER;
      m.wParam = t.id;
      if (t.due <= now && matches(m, h, first, last)) {
        *out = m;
        out->time = tick_count();
        if (remove) t.due = now + std::chrono::milliseconds(t.period_ms);
        return true;
      }
    }
    return false;
  }

  // Sleeps until the next timer is due, or briefly, so that SIGINT, which
  // interrupts the sleep, is looked at soon.
  void wait() {
    auto span = std::chrono::milliseconds(50);
    Clock::time_point now = Clock::now();
    for (const Timer& t : timers_) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t.due - now);
      if (left < span) span = left;
    }
    if (span.count() <= 0) return;
    struct timespec ts{static_cast<time_t>(span.count() / 1000),
                       static_cast<long>(span.count() % 1000) * 1000000L};
    ::nanosleep(&ts, nullptr);
  }

  void catch_sigint(bool on) {
    if (on) {
      g_interrupted = 0;
      struct sigaction sa{};
      sa.sa_handler = on_sigint;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_RESTART;  // a wait for the installer goes on
      ::sigaction(SIGINT, &sa, &saved_sigint_);
    } else {
      ::sigaction(SIGINT, &saved_sigint_, nullptr);
    }
  }

  std::map<HWND, std::unique_ptr<Window>> windows_;
  uintptr_t next_handle_ = 0x10000;
  std::deque<MSG> posted_;
  bool quit_ = false;
  int quit_code_ = 0;
  std::vector<Timer> timers_;
  int dialogs_ = 0;
  struct sigaction saved_sigint_ {};
  Presentation presentation_;
};

PosixUi& instance() {
  static PosixUi ui;
  return ui;
}

}  // namespace

Ui& real_ui() { return instance(); }

}  // namespace zk
