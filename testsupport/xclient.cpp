#include "testsupport/xclient.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>

namespace xtest {

namespace {
Display* D(void* p) { return static_cast<Display*>(p); }

// The root's children, bottom first.
std::vector<Window> Children(Display* d) {
  Window root, parent, *kids = nullptr;
  unsigned n = 0;
  std::vector<Window> out;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) out.assign(kids, kids + n);
  if (kids) XFree(kids);
  return out;
}
// XTest's key function, from the shared library (the extension's headers are not needed
// for one call).
using FakeKeyFn = int (*)(Display*, unsigned, Bool, unsigned long);
FakeKeyFn FakeKey() {
  static FakeKeyFn f = [] {
    void* lib = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    return lib ? reinterpret_cast<FakeKeyFn>(dlsym(lib, "XTestFakeKeyEvent")) : nullptr;
  }();
  return f;
}

// The key symbol of a character: Latin-1 symbols are the character itself, the rest the
// Unicode range; 0 for control characters no key types.
KeySym SymOf(char32_t c) {
  if (c == '\n') return XK_Return;
  if (c == '\t') return XK_Tab;
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;
  return c <= 0xFF ? c : 0x1000000 + c;
}

// The text's characters (surrogate pairs joined).
std::u32string CodePoints(const std::u16string& text) {
  std::u32string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    out.push_back(c);
  }
  return out;
}
}  // namespace

XClient::XClient() {
  static std::once_flag threads;
  std::call_once(threads, [] { XInitThreads(); });
  display_ = XOpenDisplay(nullptr);
}

XClient::~XClient() {
  if (!display_) return;
  // The spare keys Type bound go back to no symbols.
  KeySym none = NoSymbol;
  for (unsigned code : bound_) XChangeKeyboardMapping(D(display_), static_cast<int>(code), 1, &none, 1);
  XCloseDisplay(D(display_));
}

unsigned long XClient::Root() { return DefaultRootWindow(D(display_)); }

unsigned long XClient::Find(const char* name) {
  Display* d = D(display_);
  for (Window w : Children(d)) {
    char* title = nullptr;
    XWindowAttributes a;
    bool match = XFetchName(d, w, &title) && title && std::strcmp(title, name) == 0 &&
                 XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
    if (title) XFree(title);
    if (match) return w;
  }
  return 0;
}

Box XClient::Rect(unsigned long window) {
  Display* d = D(display_);
  XWindowAttributes a{};
  XGetWindowAttributes(d, window, &a);
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  return Box{x, y, x + a.width, y + a.height};
}

unsigned long XClient::Cover(const Box& box) {
  Display* d = D(display_);
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.background_pixel = 0x008000;
  Window w = XCreateWindow(d, DefaultRootWindow(d), box.left, box.top, static_cast<unsigned>(box.right - box.left),
                           static_cast<unsigned>(box.bottom - box.top), 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWOverrideRedirect | CWBackPixel, &a);
  if (!w) return 0;
  XMapRaised(d, w);
  XSync(d, False);
  return w;
}

unsigned long XClient::TopAt(int x, int y) {
  Display* d = D(display_);
  std::vector<Window> kids = Children(d);
  for (size_t i = kids.size(); i-- > 0;) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, kids[i], &a) || a.map_state != IsViewable) continue;
    if (x >= a.x && x < a.x + a.width && y >= a.y && y < a.y + a.height) return kids[i];
  }
  return 0;
}

int XClient::StackIndex(unsigned long window) {
  std::vector<Window> kids = Children(D(display_));
  for (size_t i = 0; i < kids.size(); ++i)
    if (kids[i] == window) return static_cast<int>(i);
  return -1;
}

bool XClient::Pointer(int* x, int* y) {
  Display* d = D(display_);
  Window root, child;
  int wx, wy;
  unsigned mask;
  return XQueryPointer(d, DefaultRootWindow(d), &root, &child, x, y, &wx, &wy, &mask) == True;
}

void XClient::WatchRoot() {
  Display* d = D(display_);
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);
}

bool XClient::AskedToIconify(unsigned long window) {
  Display* d = D(display_);
  Atom change = XInternAtom(d, "WM_CHANGE_STATE", False);
  for (int i = 0; i < 100; ++i) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == ClientMessage && e.xclient.window == window && e.xclient.message_type == change &&
          e.xclient.data.l[0] == IconicState)
        return true;
    }
    usleep(10000);
  }
  return false;
}

bool XClient::Pixels(unsigned long window, int width, int height, std::vector<uint32_t>* out) {
  Display* d = D(display_);
  XSync(d, False);
  XImage* img = XGetImage(d, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                          ZPixmap);
  if (!img) return false;
  out->resize(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      (*out)[size_t(y) * size_t(width) + size_t(x)] = static_cast<uint32_t>(XGetPixel(img, x, y)) & 0xFFFFFFu;
  XDestroyImage(img);
  return true;
}

bool XClient::Type(const std::u16string& text, int delay_ms) {
  Display* d = D(display_);
  FakeKeyFn fake = FakeKey();
  int opcode, event, error;
  if (!fake || !XQueryExtension(d, "XTEST", &opcode, &event, &error)) return false;
  int lo = 0, hi = 0, per = 0;
  XDisplayKeycodes(d, &lo, &hi);
  KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(lo), hi - lo + 1, &per);
  if (!map || per < 2) {
    if (map) XFree(map);
    return false;
  }
  // Each character's key and whether it needs Shift; spare keys for the rest.
  struct Key {
    unsigned code;
    bool shift;
  };
  std::map<char32_t, Key> keys;
  int spare = hi;
  auto empty = [&](int code) {
    for (int j = 0; j < per; ++j)
      if (map[(code - lo) * per + j] != NoSymbol) return false;
    return true;
  };
  std::u32string chars = CodePoints(text);
  bool ok = true;
  for (char32_t c : chars) {
    if (keys.count(c)) continue;
    KeySym sym = SymOf(c);
    if (!sym) {
      ok = false;
      break;
    }
    for (int level = 0; level < 2 && !keys.count(c); ++level)
      for (int code = lo; code <= hi; ++code)
        if (map[(code - lo) * per + level] == sym) {
          keys[c] = Key{static_cast<unsigned>(code), level == 1};
          break;
        }
    if (keys.count(c)) continue;
    while (spare >= lo && !empty(spare)) --spare;
    if (spare < lo) {
      ok = false;
      break;
    }
    std::vector<KeySym> syms(static_cast<size_t>(per), NoSymbol);
    syms[0] = syms[1] = sym;
    XChangeKeyboardMapping(d, spare, per, syms.data(), 1);
    bound_.push_back(static_cast<unsigned>(spare));
    keys[c] = Key{static_cast<unsigned>(spare--), false};
  }
  XFree(map);
  // Every client has been told of the new mapping before the first key goes.
  XSync(d, False);
  unsigned shift = XKeysymToKeycode(d, XK_Shift_L);
  for (auto& [c, k] : keys) ok = ok && (shift || !k.shift);
  // A key the server sees held past its repeat delay (this process or the server kept
  // from running that long) would repeat: the server does not repeat keys meanwhile.
  XKeyboardState was;
  XGetKeyboardControl(d, &was);
  XKeyboardControl off;
  off.auto_repeat_mode = AutoRepeatModeOff;
  XChangeKeyboardControl(d, KBAutoRepeatMode, &off);
  auto send = [&](unsigned code, bool down) {
    fake(d, code, down, CurrentTime);
    XSync(d, False);
  };
  for (size_t i = 0; ok && i < chars.size(); ++i) {
    Key k = keys[chars[i]];
    if (k.shift) send(shift, true);
    send(k.code, true);
    usleep(static_cast<useconds_t>(delay_ms) * 500);
    send(k.code, false);
    if (k.shift) send(shift, false);
    usleep(static_cast<useconds_t>(delay_ms) * 500);
  }
  XKeyboardControl back;
  back.auto_repeat_mode = was.global_auto_repeat;
  XChangeKeyboardControl(d, KBAutoRepeatMode, &back);
  XSync(d, False);
  return ok;
}

}  // namespace xtest
