// A small X client for the tests of windows on a real X server, kept apart from the framework's headers
// (Xlib's names clash with them). Each object is one connection to $DISPLAY.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xtest {

struct Box {
  int left, top, right, bottom;
};

class XClient {
 public:
  XClient();  // once per process before any connection: XInitThreads
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;
  bool ok() const { return display_ != nullptr; }
  // The root window (the whole screen).
  unsigned long Root();
  // The viewable top-level X window with this name, 0 when there is none.
  unsigned long Find(const char* name);
  // Its rectangle on the screen.
  Box Rect(unsigned long window);
  // Its position in the stacking order (bottom first), -1 when it is not there.
  int StackIndex(unsigned long window);
  // The pointer's position on the screen.
  bool Pointer(int* x, int* y);
  // From now on the messages clients send to the window manager are seen here.
  void WatchRoot();
  // Whether, since WatchRoot, the window asked the window manager to iconify it (seen
  // within a second).
  bool AskedToIconify(unsigned long window);
  // Shows a plain window of this connection (another program's, to the windows under
  // test) over `box`, on top of the others; 0 when it could not.
  unsigned long Cover(const Box& box);
  // The topmost viewable top-level window holding the screen point (x, y), 0 for none.
  unsigned long TopAt(int x, int y);
  // Its pixels (0x00RRGGBB, rows top to bottom), after every request has been handled.
  bool Pixels(unsigned long window, int width, int height, std::vector<uint32_t>* out);
  // Types `text` on the server's keyboard (XTest), a key press and release every
  // `delay_ms`, to whichever window has the keyboard focus. A character that no key gives
  // is bound to a spare key (one without symbols) before the first key goes and keeps it
  // while this connection lasts: the keyboard mapping never changes while keys are on
  // their way, so each key reads as its character however late a client reads it. Keys do
  // not repeat while it types.
  // False when a character cannot be typed (a control character other than newline and
  // tab, no spare key left) or the server has no XTest.
  bool Type(const std::u16string& text, int delay_ms);

 private:
  void* display_ = nullptr;
  std::vector<unsigned> bound_;  // spare keys Type bound
};

}  // namespace xtest
