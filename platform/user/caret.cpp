// The caret: one per thread, drawn by inverting its rectangle in the owner window's
// pixels, blinking on a real screen by a timer of the owner's on the owner's thread.
#include <algorithm>
#include <atomic>

#include "platform/base/error.h"
#include "platform/base/sync.h"
#include "platform/user/internal.h"
#include "platform/user/present.h"

namespace kv::user {

namespace {

// The blink timer's identifier: out of the range programs use for their own timers.
constexpr UINT_PTR kBlinkTimer = 0xFFFF'CA7E;

std::atomic<UINT> gBlinkTime{530};

struct Caret {
  HWND owner = nullptr;
  int width = 0, height = 0;
  POINT pos{0, 0};
  int hidden = 1;      // ShowCaret / HideCaret nesting; shown at 0
  bool drawn = false;  // inverted in the owner's pixels now
  bool held = false;   // taken out for a paint in progress
};

Caret& MyCaret() {
  thread_local Caret c;
  return c;
}

void Invert(Caret& c) {
  if (!Find(c.owner)) {
    c.drawn = false;
    return;
  }
  HDC dc = GetDC(c.owner);
  if (!dc) return;
  PatBlt(dc, c.pos.x, c.pos.y, c.width, c.height, DSTINVERT);
  ReleaseDC(c.owner, dc);
  c.drawn = !c.drawn;
}

void Erase(Caret& c) {
  if (c.drawn) Invert(c);
}

// Draws the caret when it should show and restarts the blink, so a caret that just moved
// is seen at once.
void Restart(Caret& c) {
  if (!c.owner || c.hidden > 0 || c.held) return;
  if (!c.drawn) Invert(c);
  // Headless nobody watches it blink, and a timer always due would keep loops that run
  // until their input runs out (modal dialogs, menus) from ever ending.
  if (!present::Active()) return;
  SetTimer(c.owner, kBlinkTimer, gBlinkTime.load(), [](HWND, UINT, UINT_PTR, DWORD) {
    Caret& me = MyCaret();
    if (me.owner && me.hidden <= 0 && !me.held) Invert(me);
  });
}

bool Mine(const Caret& c, HWND hwnd) { return c.owner && (!hwnd || hwnd == c.owner); }

}  // namespace

void CaretBeforePaint(HWND hwnd) {
  Caret& c = MyCaret();
  if (c.owner != hwnd || c.held) return;
  Erase(c);
  c.held = true;
}

void CaretAfterPaint(HWND hwnd) {
  Caret& c = MyCaret();
  if (c.owner != hwnd || !c.held) return;
  c.held = false;
  if (c.hidden <= 0) Invert(c);
}

void CaretWindowGone(HWND hwnd) {
  Caret& c = MyCaret();
  if (c.owner == hwnd) c = Caret{};
}

}  // namespace kv::user

using namespace kv::user;

extern "C" {

BOOL CreateCaret(HWND hwnd, HBITMAP bitmap, int width, int height) {
  auto w = Get(hwnd);
  if (!w) return FALSE;
  if (w->tid != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  DestroyCaret();
  if (bitmap && bitmap != reinterpret_cast<HBITMAP>(1)) {
    BITMAP bm{};
    if (GetObjectW(bitmap, sizeof bm, &bm)) {
      width = bm.bmWidth;
      height = bm.bmHeight;
    }
  }
  Caret& c = MyCaret();
  c = Caret{};
  c.owner = hwnd;
  c.width = width > 0 ? width : GetSystemMetrics(SM_CXBORDER);
  c.height = height > 0 ? height : GetSystemMetrics(SM_CYBORDER);
  return TRUE;
}

BOOL DestroyCaret(void) {
  Caret& c = MyCaret();
  if (!c.owner) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!c.held) Erase(c);
  if (Find(c.owner)) KillTimer(c.owner, kBlinkTimer);
  c = Caret{};
  return TRUE;
}

BOOL ShowCaret(HWND hwnd) {
  Caret& c = MyCaret();
  if (!Mine(c, hwnd)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (c.hidden > 0) --c.hidden;
  Restart(c);
  return TRUE;
}

BOOL HideCaret(HWND hwnd) {
  Caret& c = MyCaret();
  if (!Mine(c, hwnd)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  ++c.hidden;
  if (!c.held) Erase(c);
  if (Find(c.owner)) KillTimer(c.owner, kBlinkTimer);
  return TRUE;
}

BOOL SetCaretPos(int x, int y) {
  Caret& c = MyCaret();
  if (!c.owner) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (c.pos.x == x && c.pos.y == y) return TRUE;
  if (!c.held) Erase(c);
  c.pos = {x, y};
  Restart(c);
  return TRUE;
}

BOOL GetCaretPos(LPPOINT point) {
  if (!point) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Caret& c = MyCaret();
  if (!c.owner) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  *point = c.pos;
  return TRUE;
}

UINT GetCaretBlinkTime(void) { return gBlinkTime.load(); }

BOOL SetCaretBlinkTime(UINT milliseconds) {
  if (milliseconds == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  gBlinkTime.store(milliseconds);
  Caret& c = MyCaret();
  if (c.owner && c.hidden <= 0 && !c.held) Restart(c);
  return TRUE;
}

}  // extern "C"
