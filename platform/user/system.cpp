// System metrics, parameters and version; rectangles; resetting for tests.
#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>

#include "platform/base/codepage.h"
#include "platform/base/error.h"
#include "platform/base/module.h"
#include "platform/base/sync.h"
#include "platform/user/internal.h"
#include "platform/user/present.h"

namespace kv::user {

namespace {

struct Version {
  DWORD major = 5, minor = 1, build = 2600, platform = VER_PLATFORM_WIN32_NT;
};
Version gVersion;

}  // namespace

int Metric(int index) {
  int sw = 1024, sh = 768;
  KvScreenGetSize(&sw, &sh);
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXVIRTUALSCREEN: return sw;
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN: return sh;
    case SM_XVIRTUALSCREEN:
    case SM_YVIRTUALSCREEN: return 0;
    case SM_CXFULLSCREEN: return sw;
    case SM_CYFULLSCREEN: return sh - 19;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL: return 16;
    case SM_CYVTHUMB:
    case SM_CXHTHUMB: return 16;
    case SM_CYCAPTION: return 19;
    case SM_CYMENU: return 19;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXFRAME:
    case SM_CYFRAME: return 4;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CXSIZE:
    case SM_CYSIZE: return 18;
    case SM_CYSMCAPTION: return 15;
    case SM_CXSMSIZE: return 12;
    case SM_CYSMSIZE: return 14;
    case SM_CXMENUSIZE:
    case SM_CYMENUSIZE: return 18;
    case SM_CXMIN:
    case SM_CXMINTRACK: return 112;
    case SM_CYMIN:
    case SM_CYMINTRACK: return 27;
    case SM_CXMAXTRACK: return sw + 12;
    case SM_CYMAXTRACK: return sh + 12;
    case SM_CXMAXIMIZED: return sw + 8;
    case SM_CYMAXIMIZED: return sh + 8;
    case SM_CXMINIMIZED: return 160;
    case SM_CYMINIMIZED: return 24;
    case SM_CXMINSPACING: return 160;
    case SM_CYMINSPACING: return 24;
    case SM_CXICONSPACING:
    case SM_CYICONSPACING: return 75;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    case SM_CXDRAG:
    case SM_CYDRAG: return 4;
    case SM_CXMENUCHECK:
    case SM_CYMENUCHECK: return 13;
    case SM_MOUSEPRESENT:
    case SM_MOUSEWHEELPRESENT:
    case SM_CMONITORS:
    case SM_SAMEDISPLAYFORMAT:
    case SM_DBCSENABLED: return 1;
    case SM_CMOUSEBUTTONS: return 3;
    case SM_SWAPBUTTON:
    case SM_DEBUG:
    case SM_CLEANBOOT:
    case SM_SHOWSOUNDS:
    case SM_MENUDROPALIGNMENT:
    case SM_REMOTESESSION:
    case SM_ARRANGE:
    case SM_NETWORK:
    case SM_CYKANJIWINDOW: return 0;
    default: return 0;
  }
}

void ResetSystem() {
  gVersion = Version{};
  PublishKernelModule();
}

}  // namespace kv::user

using namespace kv::user;

namespace {

void FillFont(LOGFONTW* lf, int height, int weight) {
  std::memset(lf, 0, sizeof *lf);
  lf->lfHeight = height;
  lf->lfWeight = weight;
  lf->lfCharSet = 134;                      // GB2312_CHARSET
  const char16_t face[] = u"\u5b8b\u4f53";  // the system's song-style face
  std::memcpy(lf->lfFaceName, face, sizeof face);
}

void ToAnsiFont(const LOGFONTW& w, LOGFONTA* a) {
  std::memcpy(a, &w, offsetof(LOGFONTA, lfFaceName));
  std::string face = ToAnsi(w.lfFaceName);
  std::memset(a->lfFaceName, 0, sizeof a->lfFaceName);
  std::memcpy(a->lfFaceName, face.data(), std::min(face.size(), sizeof a->lfFaceName - 1));
}

void Metrics(NONCLIENTMETRICSW* m) {
  UINT size = m->cbSize;
  std::memset(m, 0, sizeof *m);
  m->cbSize = size;
  m->iBorderWidth = 1;
  m->iScrollWidth = Metric(SM_CXVSCROLL);
  m->iScrollHeight = Metric(SM_CYHSCROLL);
  m->iCaptionWidth = Metric(SM_CXSIZE);
  m->iCaptionHeight = Metric(SM_CYSIZE);
  FillFont(&m->lfCaptionFont, -12, FW_BOLD);
  m->iSmCaptionWidth = Metric(SM_CXSMSIZE);
  m->iSmCaptionHeight = Metric(SM_CYSMSIZE);
  FillFont(&m->lfSmCaptionFont, -12, FW_BOLD);
  m->iMenuWidth = Metric(SM_CXMENUSIZE);
  m->iMenuHeight = Metric(SM_CYMENUSIZE);
  FillFont(&m->lfMenuFont, -12, FW_NORMAL);
  FillFont(&m->lfStatusFont, -12, FW_NORMAL);
  FillFont(&m->lfMessageFont, -12, FW_NORMAL);
}

BOOL Spi(UINT action, UINT param, LPVOID pv, bool unicode) {
  switch (action) {
    case SPI_GETNONCLIENTMETRICS: {
      if (!pv) break;
      if (unicode) {
        auto m = static_cast<NONCLIENTMETRICSW*>(pv);
        if (m->cbSize != sizeof(NONCLIENTMETRICSW) || (param && param != sizeof(NONCLIENTMETRICSW))) break;
        Metrics(m);
      } else {
        auto a = static_cast<NONCLIENTMETRICSA*>(pv);
        if (a->cbSize != sizeof(NONCLIENTMETRICSA) || (param && param != sizeof(NONCLIENTMETRICSA))) break;
        NONCLIENTMETRICSW w{};
        w.cbSize = sizeof w;
        Metrics(&w);
        a->iBorderWidth = w.iBorderWidth;
        a->iScrollWidth = w.iScrollWidth;
        a->iScrollHeight = w.iScrollHeight;
        a->iCaptionWidth = w.iCaptionWidth;
        a->iCaptionHeight = w.iCaptionHeight;
        ToAnsiFont(w.lfCaptionFont, &a->lfCaptionFont);
        a->iSmCaptionWidth = w.iSmCaptionWidth;
        a->iSmCaptionHeight = w.iSmCaptionHeight;
        ToAnsiFont(w.lfSmCaptionFont, &a->lfSmCaptionFont);
        a->iMenuWidth = w.iMenuWidth;
        a->iMenuHeight = w.iMenuHeight;
        ToAnsiFont(w.lfMenuFont, &a->lfMenuFont);
        ToAnsiFont(w.lfStatusFont, &a->lfStatusFont);
        ToAnsiFont(w.lfMessageFont, &a->lfMessageFont);
      }
      return TRUE;
    }
    case SPI_GETICONTITLELOGFONT: {
      if (!pv) break;
      LOGFONTW lf;
      FillFont(&lf, -12, FW_NORMAL);
      if (unicode)
        *static_cast<LOGFONTW*>(pv) = lf;
      else
        ToAnsiFont(lf, static_cast<LOGFONTA*>(pv));
      return TRUE;
    }
    case SPI_GETWORKAREA: {
      if (!pv) break;
      // The display's own work area when windows are presented, else the screen less a
      // taskbar at the bottom.
      if (!present::WorkArea(static_cast<RECT*>(pv)))
        *static_cast<RECT*>(pv) = RECT{0, 0, Metric(SM_CXSCREEN), Metric(SM_CYSCREEN) - 28};
      return TRUE;
    }
    case SPI_GETBORDER:
      if (!pv) break;
      *static_cast<int*>(pv) = 1;
      return TRUE;
    case SPI_GETWHEELSCROLLLINES:
      if (!pv) break;
      *static_cast<UINT*>(pv) = 3;
      return TRUE;
    case SPI_GETMENUSHOWDELAY:
      if (!pv) break;
      *static_cast<UINT*>(pv) = 400;
      return TRUE;
    case SPI_GETDRAGFULLWINDOWS:
    case SPI_GETGRADIENTCAPTIONS:
    case SPI_GETKEYBOARDCUES:
    case SPI_GETMENUANIMATION:
    case SPI_GETCOMBOBOXANIMATION:
    case SPI_GETFLATMENU:
      if (!pv) break;
      *static_cast<BOOL*>(pv) = FALSE;
      return TRUE;
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

// GetVersionEx in both forms; the larger (Ex) structures take the same fields.
template <class Info>
BOOL VersionEx(Info* info) {
  if (!info || info->dwOSVersionInfoSize < sizeof(Info)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  info->dwMajorVersion = gVersion.major;
  info->dwMinorVersion = gVersion.minor;
  info->dwBuildNumber = gVersion.build;
  info->dwPlatformId = gVersion.platform;
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  using C = std::remove_extent_t<decltype(info->szCSDVersion)>;
  if (gVersion.platform == VER_PLATFORM_WIN32_NT) TextFor<C>(u"Service Pack 2").copy(info->szCSDVersion, 127);
  return TRUE;
}

// The service pack the platform reports: NT systems are at Service Pack 2 (the text
// GetVersionEx gives), others have none.
WORD ServicePackMajor() { return gVersion.platform == VER_PLATFORM_WIN32_NT ? 2 : 0; }

bool Holds(ULONGLONG actual, ULONGLONG wanted, BYTE condition) {
  switch (condition) {
    case VER_EQUAL: return actual == wanted;
    case VER_GREATER: return actual > wanted;
    case VER_GREATER_EQUAL: return actual >= wanted;
    case VER_LESS: return actual < wanted;
    case VER_LESS_EQUAL: return actual <= wanted;
    case VER_AND: return (actual & wanted) == wanted;
    case VER_OR: return (actual & wanted) != 0;
    default: return false;
  }
}

// The condition of one type-mask bit: three bits each, in the order of the mask's bits.
BYTE ConditionOf(ULONGLONG mask, DWORD type_bit) {
  int index = 0;
  while (index < 8 && !(type_bit & (1u << index))) ++index;
  return static_cast<BYTE>((mask >> (3 * index)) & 7);
}

}  // namespace

extern "C" {

BOOL VerifyVersionInfoA(LPOSVERSIONINFOEXA info, DWORD type_mask, ULONGLONG condition_mask) {
  if (!info || type_mask == 0 || condition_mask == 0) {
    SetLastError(ERROR_BAD_ARGUMENTS);
    return FALSE;
  }
  // Major, minor and service-pack versions compare as one number, in that order, under the
  // condition of the highest one the mask names.
  const struct {
    DWORD bit;
    ULONGLONG actual, wanted;
  } ranked[] = {
      {VER_MAJORVERSION, gVersion.major, info->dwMajorVersion},
      {VER_MINORVERSION, gVersion.minor, info->dwMinorVersion},
      {VER_SERVICEPACKMAJOR, ServicePackMajor(), info->wServicePackMajor},
      {VER_SERVICEPACKMINOR, 0, info->wServicePackMinor},
  };
  BYTE ranked_condition = 0;
  int order = 0;  // -1, 0, 1: the system's version against the wanted one
  for (const auto& r : ranked) {
    if (!(type_mask & r.bit)) continue;
    if (ranked_condition == 0) ranked_condition = ConditionOf(condition_mask, r.bit);
    if (order == 0 && r.actual != r.wanted) order = r.actual < r.wanted ? -1 : 1;
  }
  bool ok = ranked_condition == 0 || Holds(static_cast<ULONGLONG>(order + 1), 1, ranked_condition);
  if (type_mask & VER_BUILDNUMBER)
    ok = ok && Holds(gVersion.build, info->dwBuildNumber, ConditionOf(condition_mask, VER_BUILDNUMBER));
  if (type_mask & VER_PLATFORMID)
    ok = ok && Holds(gVersion.platform, info->dwPlatformId, ConditionOf(condition_mask, VER_PLATFORMID));
  if (type_mask & VER_SUITENAME)
    ok = ok && Holds(0, info->wSuiteMask, ConditionOf(condition_mask, VER_SUITENAME));
  if (type_mask & VER_PRODUCT_TYPE)
    ok = ok && Holds(VER_NT_WORKSTATION, info->wProductType, ConditionOf(condition_mask, VER_PRODUCT_TYPE));
  if (!ok) SetLastError(ERROR_OLD_WIN_VERSION);
  return ok ? TRUE : FALSE;
}

ULONGLONG VerSetConditionMask(ULONGLONG condition_mask, DWORD type_mask, BYTE condition) {
  condition &= 7;
  if (condition == 0) return condition_mask;
  for (int index = 0; index < 8; ++index) {
    if (!(type_mask & (1u << index))) continue;
    condition_mask &= ~(static_cast<ULONGLONG>(7) << (3 * index));
    condition_mask |= static_cast<ULONGLONG>(condition) << (3 * index);
  }
  return condition_mask;
}

int GetSystemMetrics(int index) { return Metric(index); }

BOOL SystemParametersInfoW(UINT action, UINT param, LPVOID pv, UINT) { return Spi(action, param, pv, true); }
BOOL SystemParametersInfoA(UINT action, UINT param, LPVOID pv, UINT) { return Spi(action, param, pv, false); }

DWORD GetVersion(void) {
  DWORD v = (gVersion.major & 0xFF) | ((gVersion.minor & 0xFF) << 8);
  if (gVersion.platform == VER_PLATFORM_WIN32_NT)
    v |= (gVersion.build & 0x7FFF) << 16;
  else
    v |= 0x80000000u;
  return v;
}

BOOL GetVersionExW(LPOSVERSIONINFOW info) { return VersionEx(info); }

BOOL GetVersionExA(LPOSVERSIONINFOA info) { return VersionEx(info); }

void KvUserSetVersion(DWORD major, DWORD minor, DWORD build, DWORD platform_id) {
  gVersion = Version{major, minor, build, platform_id};
  PublishKernelModule();
}

// ---- Rectangles ------------------------------------------------------------------------------------
BOOL SetRect(LPRECT r, int l, int t, int rt, int b) {
  if (!r) return FALSE;
  *r = RECT{l, t, rt, b};
  return TRUE;
}
BOOL SetRectEmpty(LPRECT r) { return SetRect(r, 0, 0, 0, 0); }
BOOL CopyRect(LPRECT d, const RECT* s) {
  if (!d || !s) return FALSE;
  *d = *s;
  return TRUE;
}
BOOL IsRectEmpty(const RECT* r) { return !r || r->right <= r->left || r->bottom <= r->top; }
BOOL EqualRect(const RECT* a, const RECT* b) {
  if (!a || !b) return FALSE;
  return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
BOOL PtInRect(const RECT* r, POINT p) {
  return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
BOOL OffsetRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
  return TRUE;
}
BOOL InflateRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left -= dx;
  r->right += dx;
  r->top -= dy;
  r->bottom += dy;
  return TRUE;
}
BOOL IntersectRect(LPRECT d, const RECT* a, const RECT* b) {
  if (!d || !a || !b) return FALSE;
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (r.right <= r.left || r.bottom <= r.top) {
    *d = RECT{0, 0, 0, 0};
    return FALSE;
  }
  *d = r;
  return TRUE;
}
BOOL UnionRect(LPRECT d, const RECT* a, const RECT* b) {
  if (!d || !a || !b) return FALSE;
  bool ea = IsRectEmpty(a), eb = IsRectEmpty(b);
  if (ea && eb) {
    *d = RECT{0, 0, 0, 0};
    return FALSE;
  }
  if (ea) {
    *d = *b;
    return TRUE;
  }
  if (eb) {
    *d = *a;
    return TRUE;
  }
  *d = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
            std::max(a->bottom, b->bottom)};
  return TRUE;
}
BOOL SubtractRect(LPRECT d, const RECT* a, const RECT* b) {
  if (!d || !a || !b) return FALSE;
  RECT r = *a;
  RECT i;
  if (IntersectRect(&i, a, b)) {
    if (i.top == r.top && i.bottom == r.bottom) {
      if (i.left == r.left)
        r.left = i.right;
      else if (i.right == r.right)
        r.right = i.left;
    } else if (i.left == r.left && i.right == r.right) {
      if (i.top == r.top)
        r.top = i.bottom;
      else if (i.bottom == r.bottom)
        r.bottom = i.top;
    }
  }
  if (IsRectEmpty(&r)) {
    *d = RECT{0, 0, 0, 0};
    return FALSE;
  }
  *d = r;
  return TRUE;
}

// ---- Reset -------------------------------------------------------------------------------------------
void KvUserReset(void) {
  // Hooks go first so that none refuses a destruction; the windows' own procedures
  // still see their destruction messages.
  ResetMessages();
  for (HWND t : ThreadTopLevels(GetCurrentThreadId())) {
    if (IsWindow(t)) DestroyWindow(t);
  }
  for (HWND t : ThreadMessageOnly(GetCurrentThreadId())) {
    if (IsWindow(t)) DestroyWindow(t);
  }
  ResetMessages();
  ResetInput();
  ResetFocus();
  ResetMenus();
  ResetIcons();
  ResetClasses();
  ResetSystem();
  ResetMessageBoxes();
  ResetBuiltinModule();
}

}  // extern "C"

// ---- "kernel32.dll" ----------------------------------------------------------------------------
// The version entries programs bind by name; systems before NT 5.0 lack them.
namespace kv::user {

void PublishKernelModule() {
  static const KvExport kVersionEntries[] = {
      {"VerifyVersionInfoA", reinterpret_cast<void*>(&VerifyVersionInfoA)},
      {"VerSetConditionMask", reinterpret_cast<void*>(&VerSetConditionMask)},
  };
  const bool has_them = gVersion.platform == VER_PLATFORM_WIN32_NT && gVersion.major >= 5;
  KvRegisterBuiltinModule("kernel32.dll", kVersionEntries, has_them ? 2 : 0);
}

namespace {
struct KernelModuleRegistration {
  KernelModuleRegistration() { PublishKernelModule(); }
} gKernelModuleRegistration;
}  // namespace

}  // namespace kv::user
