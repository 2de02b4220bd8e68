// The process-wide fixes: the wheel hook over real browser windows, the focus hook on
// the application window, the feature switches, the optional libraries and the suite's
// start-up and shut-down.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "browser_host/browser_fixes.h"
#include "browser_host/browser_libs.h"
#include "framework/activex/olectrls.h"
#include "framework/core/registry.h"
#include "platform/base/global_memory.h"
#include "platform/base/sync.h"
#include "platform/base/time.h"
#include "platform/inet/inet.h"
#include "platform/inet/urlmon.h"
#include "platform/registry/registry.h"
#include "platform/user/resource_menus.h"
#include "platform/user/testing.h"
#include "testsupport/browser_site.h"
#include "testsupport/temp_home.h"

namespace {

// Counts the wheel messages that reach the hooks installed before the fix.
int wheels_seen = 0;
LRESULT CountingHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION && wParam == WM_MOUSEWHEEL) ++wheels_seen;
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

class FixesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No KvUserReset: the browser control registers its window classes once a process.
    Application->ResetState();
    KvRegistryReload();
    KvClockSetVirtual(TRUE);
    wheels_seen = 0;
    counter_ = SetWindowsHookExA(WH_MOUSE, &CountingHook, nullptr, GetCurrentThreadId());
  }
  void TearDown() override {
    UnhookWindowsHookEx(counter_);
    Application->ResetState();
    KvClockSetVirtual(FALSE);
  }
  static POINT CentreOf(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  static void Wheel(HWND over) {
    POINT p = CentreOf(over);

    KvInjectMouseWheel(p.x, p.y, 120);
    while (KvPumpMessages() > 0) {
    }
  }

  kvtest::TempHome home_;
  HHOOK counter_ = nullptr;
};

// Two browsers side by side, each showing a page.
struct TwoBrowsers {
  kvtest::HostedBrowser a, b;
  HWND server_a = nullptr, server_b = nullptr, view_b = nullptr;
  TwoBrowsers() {
    SetWindowPos(b.window, nullptr, 450, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    a.Navigate("about:blank");
    b.Navigate("about:blank");
    a.Run();
    b.Run();
    server_a = a.FindChild(u"Internet Explorer_Server");
    server_b = b.FindChild(u"Internet Explorer_Server");
    view_b = b.FindChild(u"Shell DocObject View");
  }
};

TEST_F(FixesTest, WheelOverAnotherBrowserTakesTheFocusAndSwallowsTheMessage) {
  TwoBrowsers two;
  ASSERT_TRUE(two.server_a && two.server_b && two.view_b);
  TBrowserFixes fixes(nullptr);
  fixes.MouseWheelFix()->SetActive(true);
  struct Case {
    const char* what;
    HWND focus;
    HWND expected_focus;
    int seen;
  } cases[] = {
      {"focus in the other browser", two.server_a, two.server_b, 0},
      {"focus already in this browser's document", two.server_b, two.server_b, 1},
      {"focus on this browser's view window", two.view_b, two.server_b, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetFocus(c.focus);
    ASSERT_EQ(GetFocus(), c.focus);
    wheels_seen = 0;
    Wheel(two.server_b);
    EXPECT_EQ(GetFocus(), c.expected_focus);
    EXPECT_EQ(wheels_seen, c.seen);
  }
}

TEST_F(FixesTest, WheelOutsideAnyBrowserPassesUnchanged) {
  TwoBrowsers two;
  HWND plain = CreateWindowExA(0, "BUTTON", "plain", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 400, 200, 100, nullptr,
                               nullptr, nullptr, nullptr);
  TBrowserFixes fixes(nullptr);
  fixes.MouseWheelFix()->SetActive(true);
  SetFocus(two.server_a);
  Wheel(plain);
  DestroyWindow(plain);
  EXPECT_EQ(GetFocus(), two.server_a);
  EXPECT_EQ(wheels_seen, 1);
}

TEST_F(FixesTest, TwoFixObjectsShareOneHookUntilTheLastIsSwitchedOff) {
  TwoBrowsers two;
  TBrowserFixes first(nullptr), second(nullptr);
  first.MouseWheelFix()->SetActive(true);
  second.MouseWheelFix()->SetActive(true);
  first.MouseWheelFix()->SetActive(false);
  SetFocus(two.server_a);
  Wheel(two.server_b);
  EXPECT_EQ(GetFocus(), two.server_b) << "the hook stays while one fix is on";
  EXPECT_EQ(wheels_seen, 0);
  second.MouseWheelFix()->SetActive(false);
  SetFocus(two.server_a);
  Wheel(two.server_b);
  EXPECT_EQ(GetFocus(), two.server_a);
  EXPECT_EQ(wheels_seen, 1);
}

TEST_F(FixesTest, HandlerCanStopTheFix) {
  TwoBrowsers two;
  TBrowserFixes fixes(nullptr);
  HWND seen_under = nullptr;
  fixes.OnMouseWheel = [&](TPoint&, HWND under, LPARAM, bool& handled) {
    seen_under = under;
    handled = true;
  };
  fixes.Loaded();
  fixes.MouseWheelFix()->SetActive(true);
  SetFocus(two.server_a);
  Wheel(two.server_b);
  EXPECT_EQ(seen_under, two.server_b);
  EXPECT_EQ(GetFocus(), two.server_a);
  EXPECT_EQ(wheels_seen, 1);
}

TEST_F(FixesTest, ActiveFormOnlyLeavesTheFocusAloneOverAnInactiveForm) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  {
    TForm active(nullptr), inactive(nullptr);
    active.SetBounds(0, 0, 300, 200);
    inactive.SetBounds(400, 0, 300, 200);
    auto* browser = new TOleControl(&inactive, CLSID_WebBrowser, DIID_DWebBrowserEvents2);
    browser->SetParent(&inactive);
    browser->SetBounds(0, 0, 280, 180);
    inactive.Show();
    active.Show();
    ASSERT_EQ(Screen->ActiveForm(), &active);
    HWND inner = GetWindow(browser->Handle(), GW_CHILD);
    ASSERT_TRUE(inner);
    TBrowserFixes fixes(nullptr);
    fixes.MouseWheelFix()->SetActiveFormOnly(true);
    fixes.MouseWheelFix()->SetActive(true);
    HWND focus = active.Handle();
    SetFocus(focus);
    Wheel(inner);
    EXPECT_EQ(GetFocus(), focus);
    EXPECT_EQ(wheels_seen, 1);

    fixes.MouseWheelFix()->SetActiveFormOnly(false);
    Wheel(inner);
    HWND under = WindowFromPoint(CentreOf(inner));
    EXPECT_EQ(GetFocus(), under);
    EXPECT_TRUE(IsChild(browser->Handle(), under));
    EXPECT_EQ(wheels_seen, 1);
  }
  CoUninitialize();
}

// A control that goes by the browser core's class name and records the focus message.
class TBrowserHostCore : public TWinControl {
 public:
  using TWinControl::TWinControl;
  KV_CLASS_NAME(TBrowserHostCore)
  int take_focus = 0;

 protected:
  void WndProc(TMessage& Message) override {
    if (Message.Msg == WM_BROWSER_TAKE_FOCUS && Message.WParam == reinterpret_cast<WPARAM>(this)) ++take_focus;
    TWinControl::WndProc(Message);
  }
};

TEST_F(FixesTest, FocusHookPostsTheBrowserTheFocusMessageWhenItsFormIsActivated) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 200);
  auto* core = new TBrowserHostCore(&form);
  core->SetParent(&form);
  form.Show();
  form.SetActiveControl(core);
  // The focus inside the browser, on a window of its own (no framework control).
  HWND inner = CreateWindowExA(0, "BUTTON", "", WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, core->Handle(), nullptr,
                               nullptr, nullptr);
  TBrowserFixes fixes(nullptr);
  fixes.FocusControl()->SetActive(true);
  SetFocus(inner);
  ASSERT_EQ(form.ActiveControl(), core);
  SendMessageA(Application->Handle(), CM_ACTIVATE, 0, 0);
  while (KvPumpMessages() > 0) {
  }
  EXPECT_EQ(core->take_focus, 1);

  SetFocus(core->Handle());  // a browser that has the focus gets nothing
  SendMessageA(Application->Handle(), CM_ACTIVATE, 0, 0);
  while (KvPumpMessages() > 0) {
  }
  EXPECT_EQ(core->take_focus, 1);

  fixes.FocusControl()->SetActive(false);
  SetFocus(inner);
  SendMessageA(Application->Handle(), CM_ACTIVATE, 0, 0);
  while (KvPumpMessages() > 0) {
  }
  EXPECT_EQ(core->take_focus, 1);
}

TEST_F(FixesTest, InternetFeaturesSwitchEveryFeatureByMembershipAndTheEmptySetNone) {
  TBrowserFixes fixes(nullptr);
  fixes.SetInternetFeatures({DisableNavigationSounds, MimeSniffing});
  EXPECT_EQ(IsBrowserFeatureEnabled(FEATURE_DISABLE_NAVIGATION_SOUNDS, SET_FEATURE_ON_PROCESS), S_OK);
  EXPECT_EQ(IsBrowserFeatureEnabled(MimeSniffing, SET_FEATURE_ON_PROCESS), S_OK);
  EXPECT_EQ(IsBrowserFeatureEnabled(ZoneElevation, SET_FEATURE_ON_PROCESS), S_FALSE);
  fixes.SetInternetFeatures({});
  EXPECT_EQ(IsBrowserFeatureEnabled(FEATURE_DISABLE_NAVIGATION_SOUNDS, SET_FEATURE_ON_PROCESS), S_OK);
  fixes.SetInternetFeatures({ZoneElevation});
  EXPECT_EQ(IsBrowserFeatureEnabled(FEATURE_DISABLE_NAVIGATION_SOUNDS, SET_FEATURE_ON_PROCESS), S_FALSE);
  EXPECT_EQ(IsBrowserFeatureEnabled(ZoneElevation, SET_FEATURE_ON_PROCESS), S_OK);
  SetBrowserFeatureEnabled(ZoneElevation, SET_FEATURE_ON_PROCESS, false);
}

// The command ids of a menu's items, 0 for a separator.
std::vector<UINT> Commands(HMENU menu) {
  std::vector<UINT> ids;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) ids.push_back(GetMenuItemID(menu, i));
  return ids;
}

bool Holds(const std::vector<UINT>& ids, UINT id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

TEST_F(FixesTest, TheBrowserResourceModuleHoldsTheContextMenus) {
  HMODULE resources = GetBrowserResourceModule();
  ASSERT_TRUE(resources);
  EXPECT_EQ(resources, LoadLibraryA("shdoclc"));
  HMENU menus = LoadMenuA(resources, MAKEINTRESOURCEA(24641));
  ASSERT_TRUE(menus);
  ASSERT_EQ(GetMenuItemCount(menus), 6) << "one pop-up per context kind up to the link's";
  struct Case {
    int kind;
    std::vector<UINT> has, lacks;
  } cases[] = {
      {0, {2282, 2283, 2263, 2264, 2265, 2278, 31, 26, 2266, 2261, 2292, 2139, 27, 2300, 28}, {2136, 15}},
      {1, {2270, 2271, 2272, 2273, 2274, 16, 15, 26, 28}, {2282, 2136}},
      {2, {43, 16, 15, 26, 17, 31}, {2282, 2300}},
      {4, {15, 31}, {2282}},
      {5, {2136, 2137, 2268, 2269, 15, 2262, 2261, 28}, {2282, 31}},
  };
  for (const Case& c : cases) {
    const std::vector<UINT> ids = Commands(GetSubMenu(menus, c.kind));
    for (UINT id : c.has) EXPECT_TRUE(Holds(ids, id)) << "kind " << c.kind << " has " << id;
    for (UINT id : c.lacks) EXPECT_FALSE(Holds(ids, id)) << "kind " << c.kind << " lacks " << id;
  }
  EXPECT_TRUE(DestroyMenu(menus));
  struct Missing {
    HMODULE module;
    LPCSTR name;
    DWORD error;
  } missing[] = {
      {resources, MAKEINTRESOURCEA(1), ERROR_RESOURCE_NAME_NOT_FOUND},
      {resources, "CONTEXTMENU", ERROR_RESOURCE_NAME_NOT_FOUND},
      {GetModuleHandleA("user32.dll"), MAKEINTRESOURCEA(24641), ERROR_RESOURCE_DATA_NOT_FOUND},
      {nullptr, MAKEINTRESOURCEA(24641), ERROR_RESOURCE_DATA_NOT_FOUND},
  };
  for (const Missing& m : missing) {
    SetLastError(0);
    EXPECT_EQ(LoadMenuA(m.module, m.name), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(m.error));
  }
}

TEST_F(FixesTest, ShutDownRestoresProxySoundAndControlWord) {
  TRegistry reg;
  reg.SetRootKey(HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.CreateKey("AppEvents\\Schemes\\Apps\\Explorer\\Navigating\\Old_Current"));
  const WORD start = Get8087CW();
  StartBrowserSuite();
  ASSERT_TRUE(BrowserSuiteControl());
  EXPECT_TRUE(TBrowserFocusControl::Instance());
  EXPECT_EQ(SavedFPUControlWord(), start);
  Set8087CW(0x133F);
  NoteNavigationSoundSwitchedOff();
  char proxy[] = "127.0.0.1:3128";
  INTERNET_PER_CONN_OPTIONA options[2];
  options[0].dwOption = INTERNET_PER_CONN_FLAGS;
  options[0].Value.dwValue = PROXY_TYPE_PROXY;
  options[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
  options[1].Value.pszValue = proxy;
  INTERNET_PER_CONN_OPTION_LISTA list{20, nullptr, 2, 0, options};
  ASSERT_TRUE(InternetSetOptionA(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, 20));
  NoteProcessProxySet(true);

  StopBrowserSuite();
  EXPECT_EQ(Get8087CW(), start);
  EXPECT_EQ(BrowserSuiteControl(), nullptr);
  EXPECT_EQ(TBrowserFocusControl::Instance(), nullptr);
  EXPECT_TRUE(reg.KeyExists("AppEvents\\Schemes\\Apps\\Explorer\\Navigating\\.Current"));
  EXPECT_FALSE(reg.KeyExists("AppEvents\\Schemes\\Apps\\Explorer\\Navigating\\Old_Current"));
  INTERNET_PER_CONN_OPTIONA back[1];
  back[0].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
  INTERNET_PER_CONN_OPTION_LISTA query{20, nullptr, 1, 0, back};
  DWORD size = 20;
  ASSERT_TRUE(InternetQueryOptionA(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &query, &size));
  EXPECT_TRUE(!back[0].Value.pszValue || !*back[0].Value.pszValue) << back[0].Value.pszValue;
  if (back[0].Value.pszValue) GlobalFree(back[0].Value.pszValue);
  KvInetResetProcessState();
}

}  // namespace
