// The clipboard: in-process, and on a real screen in step with the desktop's clipboard
// text (taken when the clipboard is opened, given when it is closed after a change).
// The text formats stand for each other: CF_UNICODETEXT, CF_TEXT (the ANSI code page)
// and CF_OEMTEXT (the OEM code page) are made from whichever was set when asked for.
#include "platform/user/clipboard.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/base/error.h"
#include "platform/gdi/gdi.h"
#include "platform/base/global_memory.h"
#include "platform/user/present.h"

namespace {

struct Clipboard {
  std::mutex lock;
  std::vector<std::u16string> names;          // format 0xC000 + i
  std::vector<std::pair<UINT, HANDLE>> data;  // in the order they were set
  bool open = false;
  std::thread::id opener;
  bool emptiedByOpener = false;
  HWND owner = nullptr;
  HWND openOwner = nullptr;
  bool textSet = false;          // text was set during this opening
  std::u16string toDesktop;      // the text last given to the desktop
};

Clipboard& Board() {
  static Clipboard* c = new Clipboard;
  return *c;
}

std::u16string Fold(const std::u16string& s) {
  std::u16string r = s;
  for (auto& ch : r)
    if (ch >= u'a' && ch <= u'z') ch = static_cast<char16_t>(ch - 32);
  return r;
}

void Release(UINT format, HANDLE h) {
  if (!h) return;
  if (format == CF_BITMAP || format == CF_PALETTE || format == CF_ENHMETAFILE)
    DeleteObject(h);
  else
    GlobalFree(h);
}

bool HeldByMe(Clipboard& c) { return c.open && c.opener == std::this_thread::get_id(); }

bool IsText(UINT format) { return format == CF_UNICODETEXT || format == CF_TEXT || format == CF_OEMTEXT; }

HANDLE Find(Clipboard& c, UINT format) {
  for (auto& [f, h] : c.data)
    if (f == format) return h;
  return nullptr;
}

// The clipboard's text as UTF-16 from whichever text format it holds; false without one.
bool TextOf(Clipboard& c, std::u16string* out) {
  for (UINT f : {CF_UNICODETEXT, CF_TEXT, CF_OEMTEXT}) {
    HANDLE h = Find(c, f);
    if (!h) continue;
    const void* p = GlobalLock(h);
    if (!p) continue;
    size_t size = GlobalSize(h);
    if (f == CF_UNICODETEXT) {
      auto w = static_cast<const char16_t*>(p);
      out->assign(w, std::find(w, w + size / 2, u'\0'));
    } else {
      auto a = static_cast<const char*>(p);
      std::string_view bytes(a, static_cast<size_t>(std::find(a, a + size, '\0') - a));
      *out = kv::MultiByteToWide(f == CF_TEXT ? CP_ACP : CP_OEMCP, bytes);
    }
    GlobalUnlock(h);
    return true;
  }
  return false;
}

// A global memory block holding `text` in `format` (one of the text formats), terminated.
HANDLE TextBlock(UINT format, const std::u16string& text) {
  std::string bytes;
  if (format == CF_UNICODETEXT)
    bytes.assign(reinterpret_cast<const char*>(text.data()), text.size() * 2), bytes.append(2, '\0');
  else
    bytes = kv::WideToMultiByte(format == CF_TEXT ? CP_ACP : CP_OEMCP, text), bytes.push_back('\0');
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (void* p = h ? GlobalLock(h) : nullptr) {
    std::copy(bytes.begin(), bytes.end(), static_cast<char*>(p));
    GlobalUnlock(h);
  }
  return h;
}

UINT Register(const std::u16string& name) {
  if (name.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Clipboard& c = Board();
  std::lock_guard<std::mutex> g(c.lock);
  std::u16string key = Fold(name);
  for (size_t i = 0; i < c.names.size(); ++i)
    if (Fold(c.names[i]) == key) return static_cast<UINT>(0xC000 + i);
  if (c.names.size() >= 0x4000) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  c.names.push_back(name);
  return static_cast<UINT>(0xC000 + c.names.size() - 1);
}

std::u16string NameOf(UINT format) {
  Clipboard& c = Board();
  std::lock_guard<std::mutex> g(c.lock);
  if (format < 0xC000 || format - 0xC000 >= c.names.size()) return {};
  return c.names[format - 0xC000];
}

// GetClipboardFormatName in both forms (ANSI text for the A form).
template <class C>
int FormatName(UINT format, C* name, int cchMax) {
  std::basic_string<C> s;
  if constexpr (std::is_same_v<C, char>)
    s = kv::WideToAnsi(NameOf(format));
  else
    s = NameOf(format);
  if (s.empty() || !name || cchMax <= 0) {
    SetLastError(s.empty() ? ERROR_INVALID_PARAMETER : ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  size_t n = std::min<size_t>(s.size(), static_cast<size_t>(cchMax - 1));
  s.copy(name, n);
  name[n] = 0;
  return static_cast<int>(n);
}

}  // namespace

extern "C" {

UINT RegisterClipboardFormatA(LPCSTR name) { return Register(name ? kv::AnsiToWide(name) : u""); }
UINT RegisterClipboardFormatW(LPCWSTR name) { return Register(name ? std::u16string(name) : u""); }

int GetClipboardFormatNameA(UINT format, LPSTR name, int cchMax) { return FormatName(format, name, cchMax); }

int GetClipboardFormatNameW(UINT format, LPWSTR name, int cchMax) { return FormatName(format, name, cchMax); }

BOOL OpenClipboard(HWND owner) {
  Clipboard& c = Board();
  std::lock_guard<std::mutex> g(c.lock);
  if (c.open && c.opener != std::this_thread::get_id()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  c.open = true;
  c.opener = std::this_thread::get_id();
  c.openOwner = owner;
  c.emptiedByOpener = false;
  c.textSet = false;
  // New text on the desktop's clipboard, put there by another program, replaces ours.
  std::u16string desktop, ours;
  if (kv::user::present::DesktopClipboardText(&desktop) && !desktop.empty() && desktop != c.toDesktop &&
      !(TextOf(c, &ours) && ours == desktop)) {
    std::vector<std::pair<UINT, HANDLE>> old;
    old.swap(c.data);
    for (auto& [f, h] : old) Release(f, h);
    if (HANDLE h = TextBlock(CF_UNICODETEXT, desktop)) c.data.emplace_back(CF_UNICODETEXT, h);
    c.owner = nullptr;
    c.toDesktop = desktop;
  }
  return TRUE;
}

BOOL CloseClipboard(void) {
  Clipboard& c = Board();
  std::lock_guard<std::mutex> g(c.lock);
  if (!HeldByMe(c)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  c.open = false;
  c.emptiedByOpener = false;
  // Text set meanwhile goes to the desktop's clipboard too.
  std::u16string text;
  if (c.textSet && TextOf(c, &text) && text != c.toDesktop && kv::user::present::SetDesktopClipboardText(text))
    c.toDesktop = text;
  c.textSet = false;
  return TRUE;
}

BOOL EmptyClipboard(void) {
  std::vector<std::pair<UINT, HANDLE>> old;
  {
    Clipboard& c = Board();
    std::lock_guard<std::mutex> g(c.lock);
    if (!HeldByMe(c)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    old.swap(c.data);
    c.emptiedByOpener = true;
    c.owner = c.openOwner;
  }
  for (auto& [f, h] : old) Release(f, h);
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  if (format == 0 || !data) {  // delayed rendering needs a window system: refused plainly
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HANDLE replaced = nullptr;
  {
    Clipboard& c = Board();
    std::lock_guard<std::mutex> g(c.lock);
    if (!HeldByMe(c) || !c.emptiedByOpener) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    bool found = false;
    for (auto& [f, h] : c.data)
      if (f == format) {
        if (h != data) replaced = h;
        h = data;
        found = true;
      }
    if (!found) c.data.emplace_back(format, data);
    if (IsText(format)) {
      c.textSet = true;
      // The other text formats are made afresh from this one when asked for.
      for (size_t i = 0; i < c.data.size();)
        if (IsText(c.data[i].first) && c.data[i].first != format) {
          Release(c.data[i].first, c.data[i].second);
          c.data.erase(c.data.begin() + static_cast<ptrdiff_t>(i));
        } else {
          ++i;
        }
    }
  }
  Release(format, replaced);
  return data;
}

HANDLE GetClipboardData(UINT format) {
  Clipboard& c = Board();
  std::lock_guard<std::mutex> g(c.lock);
  if (!HeldByMe(c)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (HANDLE h = Find(c, format)) return h;
  std::u16string text;
  if (IsText(format) && TextOf(c, &text)) {
    // Made from the text format that was set; kept, and freed with the rest.
    if (HANDLE h = TextBlock(format, text)) {
      c.data.emplace_back(format, h);
      return h;
    }
  }
  SetLastError(ERROR_NOT_FOUND);
  return nullptr;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  Clipboard& c = Board();
  {
    std::lock_guard<std::mutex> g(c.lock);
    if (Find(c, format)) return TRUE;
    std::u16string text;
    if (IsText(format) && TextOf(c, &text)) return TRUE;
  }
  // Text another program put on the desktop's clipboard.
  std::u16string desktop;
  return IsText(format) && kv::user::present::DesktopClipboardText(&desktop) && !desktop.empty();
}

int CountClipboardFormats(void) {
  Clipboard& c = Board();
  std::lock_guard<std::mutex> g(c.lock);
  return static_cast<int>(c.data.size());
}

UINT EnumClipboardFormats(UINT format) {
  Clipboard& c = Board();
  std::lock_guard<std::mutex> g(c.lock);
  if (!HeldByMe(c)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  SetLastError(NO_ERROR);
  if (format == 0) return c.data.empty() ? 0 : c.data.front().first;
  for (size_t i = 0; i + 1 < c.data.size(); ++i)
    if (c.data[i].first == format) return c.data[i + 1].first;
  return 0;
}

HWND GetClipboardOwner(void) {
  Clipboard& c = Board();
  std::lock_guard<std::mutex> g(c.lock);
  return c.owner;
}

}  // extern "C"
