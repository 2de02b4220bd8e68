// The browser component on a framework form with file: pages: Go and its wait, the
// busy-wait's cancel, time-out and end by destruction, HTML text, the user-agent modes,
// snapshots, script calls without a script engine, clicks and the dialog watcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "browser_host/browser_fixes.h"
#include "browser_host/embedded_browser.h"
#include "browser_host/tests/browser_form.h"
#include "framework/controls/forms.h"
#include "framework/controls/stdctrls.h"
#include "framework/core/registry.h"
#include "framework/graphics/jpeg.h"
#include "platform/base/codepage.h"
#include "platform/base/global_memory.h"
#include "platform/base/time.h"
#include "platform/comctl/listview.h"
#include "platform/registry/registry.h"
#include "platform/user/clipboard.h"
#include "platform/user/testing.h"
#include "testsupport/temp_home.h"

namespace {

const char kPostPlatform[] =
    "\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\User Agent\\Post Platform";

class EmbeddedTest : public BrowserOnForm<TBrowserHost> {
 protected:
  void SetUp() override {
    BrowserOnForm::SetUp();
    wb_->OnBeforeNavigate2 = [this](TObject*, IDispatch*, OleVariant& url, OleVariant&, OleVariant&, OleVariant&,
                                    OleVariant&, VARIANT_BOOL& cancel) {
      events_.push_back("before " + url.AsString());
      if (cancel_) cancel = VARIANT_TRUE;
    };
    wb_->OnDocumentComplete = [this](TObject*, IDispatch*, OleVariant&) { events_.push_back("complete"); };
    form_->Show();
  }
  LONG ReadyState() {
    LONG s = -1;
    wb_->DefaultInterface()->get_ReadyState(&s);
    return s;
  }
  std::string Location() {
    BSTR b = nullptr;
    wb_->DefaultInterface()->get_LocationURL(&b);
    std::string s = kv::WideToUtf8(kv::BstrText(b));
    SysFreeString(b);
    return s;
  }

  std::vector<std::string> events_;
  bool cancel_ = false;
};

TEST_F(EmbeddedTest, GoWithATimeOutReturnsAfterDocumentComplete) {
  std::string page = Page("go.html", "<html><body>go</body></html>");
  EXPECT_TRUE(wb_->Go(page, 5000));
  EXPECT_EQ(ReadyState(), READYSTATE_COMPLETE);
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[1], "complete");
  EXPECT_EQ(Location(), "file://" + page);
  IHTMLDocument2* doc = wb_->WaitDocument2();
  ASSERT_TRUE(doc);
  doc->Release();
  // Back, forward, stop and refresh on the travel log.
  std::string second = Page("second.html", "<p>second</p>");
  ASSERT_TRUE(wb_->Go(second, 5000));
  wb_->GoBack();
  Pump();
  EXPECT_EQ(Location(), "file://" + page);
  wb_->GoForward();
  Pump();
  EXPECT_EQ(Location(), "file://" + second);
  wb_->GoForward();  // nothing ahead: the error is swallowed
  wb_->Stop();
  wb_->Refresh();
  Pump();
  EXPECT_EQ(Location(), "file://" + second);
}

TEST_F(EmbeddedTest, GoWithNothingOrAFolder) {
  for (const char* url : {"", "   "}) {
    EXPECT_TRUE(wb_->Go(url, 1000));
    EXPECT_TRUE(events_.empty()) << "'" << url << "'";
  }
  EXPECT_TRUE(wb_->Go(home_.path(), 1000));
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0], "before file:///" + home_.path()) << "no wait: nothing completed yet";
  Pump();
}

TEST_F(EmbeddedTest, BusyWaitCancelAndTimeOutFromTheHandler) {
  std::string page = Page("w.html", "<p>w</p>");
  struct Case {
    const char* what;
    bool cancel;
    DWORD timeout;
  } cases[] = {{"cancelled", true, 0}, {"time-out set by the handler", false, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int calls = 0;
    wb_->OnBusyWait = [&](TBrowserHost*, DWORD start, DWORD& timeout, bool& cancel) {
      ++calls;
      EXPECT_EQ(start, GetTickCount());
      timeout = c.timeout;
      cancel = c.cancel;
      KvClockAdvance(10);
    };
    EXPECT_FALSE(wb_->Go(page, 100000));
    EXPECT_EQ(calls, 1);
    wb_->OnBusyWait = nullptr;
    EXPECT_TRUE(wb_->WaitWhileBusy(0));
  }
}

LRESULT DeleteBrowserProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER) {
    delete reinterpret_cast<TBrowserHost*>(l);
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

TEST_F(EmbeddedTest, DestroyingTheComponentEndsTheWait) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DeleteBrowserProc;
  wc.lpszClassName = "KvDeleteBrowser";
  RegisterClassA(&wc);
  HWND helper = CreateWindowExA(0, "KvDeleteBrowser", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  TBrowserHost* wb = wb_;
  wb_->OnBusyWait = [helper, wb](TBrowserHost*, DWORD, DWORD&, bool&) {
    PostMessageA(helper, WM_USER, 0, reinterpret_cast<LPARAM>(wb));
  };
  wb_->OnDocumentComplete = nullptr;
  wb_->OnBeforeNavigate2 = nullptr;
  ASSERT_TRUE(wb_->Go(Page("x.html", "<p>x</p>"), 0));  // no time-out: no wait
  EXPECT_FALSE(wb_->WaitWhileBusy(0));
  wb_ = nullptr;
  DestroyWindow(helper);
}

TEST_F(EmbeddedTest, HTMLCodeNavigatesOneAddressLineAndLoadsText) {
  cancel_ = true;  // no network: the navigation is seen and refused
  wb_->HTMLCode()->SetText("www.example.invalid/a");
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].substr(0, 7), "before ");
  EXPECT_NE(events_[0].find("www.example.invalid/a"), std::string::npos);
  cancel_ = false;
  ASSERT_TRUE(wb_->Go("about:blank", 5000));
  events_.clear();
  wb_->HTMLCode()->SetText("<html><body>\n<p id=t>loaded text</p></body></html>");
  Pump();
  EXPECT_TRUE(events_.empty() || events_[0] == "complete") << "text is loaded, not navigated to";
  EXPECT_NE(BodyText().find("loaded text"), std::string::npos);
}

TEST_F(EmbeddedTest, HTMLCodeOnAFreshControlIsLoadedOnceTheBlankPageStands) {
  ASSERT_EQ(BodyText(), "(no document)");
  wb_->HTMLCode()->SetText("<html><body>\n<p>first text</p></body></html>");
  wb_->HTMLCode()->SetText("<html><body>\n<p>second text</p></body></html>");  // before the page stands
  Pump();
  const std::string body = BodyText();
  EXPECT_NE(body.find("second text"), std::string::npos) << body;
  EXPECT_EQ(body.find("first text"), std::string::npos) << "the newest text only";
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "before about:blank"), 2);
  EXPECT_EQ(Location(), "about:blank");
}

// A control that cannot tell its ready state.
class MuteBrowser : public TBrowserHost {
 public:
  using TBrowserHost::TBrowserHost;
  HRESULT ReadyState(LONG&) override { return E_UNEXPECTED; }
};

TEST_F(EmbeddedTest, AFailedReadyStateIsNoCompletedPage) {
  auto* mute = new MuteBrowser(form_);
  mute->SetParent(form_);
  mute->SetBounds(0, 0, 100, 100);
  EXPECT_FALSE(mute->Go(Page("m.html", "<p>m</p>"), 1000));
  EXPECT_FALSE(mute->WaitWhileBusy(0));
}

TEST_F(EmbeddedTest, UserAgentModesAndTheRegistryEntry) {
  TRegistry reg;
  reg.SetRootKey(HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKey(kPostPlatform, true));
  reg.WriteString("SomeOtherProgram", "");
  reg.CloseKey();
  const AnsiString ours = "User-agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)(Korvane 2.0)";
  wb_->SetUserAgent("Korvane 2.0");
  wb_->SetUserAgentMode(uaRegistry);
  ASSERT_TRUE(reg.OpenKeyReadOnly(kPostPlatform));
  EXPECT_TRUE(reg.ValueExists(ours));
  reg.CloseKey();
  wb_->SetUserAgentMode(uaDefault);
  ASSERT_TRUE(reg.OpenKeyReadOnly(kPostPlatform));
  EXPECT_FALSE(reg.ValueExists(ours));
  EXPECT_TRUE(reg.ValueExists("SomeOtherProgram")) << "only our own value goes";
  reg.CloseKey();

  wb_->SetUserAgentMode(uaInternal);
  VARIANT v;
  VariantInit(&v);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  ASSERT_EQ(wb_->Invoke(-5513, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr), S_OK);
  EXPECT_EQ(kv::BstrText(v.bstrVal), u"Korvane 2.0\r\n");
  VariantClear(&v);
}

TEST_F(EmbeddedTest, SnapshotsOfThePage) {
  ASSERT_TRUE(wb_->Go(Page("s.html", "<html><body><div style='width:300px;height:200px;background:#C0C0C0'></div></body></html>"), 5000));
  const AnsiString bmp = home_.path() + "/page.bmp", jpg = home_.path() + "/thumb.jpg";
  ASSERT_TRUE(wb_->SavePageImage(bmp));
  ASSERT_TRUE(wb_->SaveThumbnail(jpg, 200, 150, 400, 300));
  TBitmap b;
  b.LoadFromFile(bmp);
  EXPECT_EQ(b.Width(), 400);
  EXPECT_EQ(ColorToRGB(b.Canvas()->Pixels(150, 100)), static_cast<TColor>(RGB(0xC0, 0xC0, 0xC0)));
  EXPECT_EQ(ColorToRGB(b.Canvas()->Pixels(390, 290)), static_cast<TColor>(RGB(0xFF, 0xFF, 0xFF)));
  TJPEGImage j;
  j.LoadFromFile(jpg);
  EXPECT_EQ(j.Width(), 200);
  EXPECT_EQ(j.Height(), 150);
}

TEST_F(EmbeddedTest, AnUnknownScriptFunctionRaisesAndNoCookieReadsEmpty) {
  ASSERT_TRUE(wb_->Go(Page("c.html", "<p>c</p>"), 5000));
  OleVariant result = 7;
  EXPECT_THROW(wb_->InvokeScript("anything", {1, "two"}, result), Exception);
  AnsiString cookie = "stale";
  wb_->GetDocumentCookie(cookie);
  EXPECT_EQ(cookie, "");
}

TEST_F(EmbeddedTest, ClickInThePageRaisesOnClickThroughParentNotify) {
  ASSERT_TRUE(wb_->Go(Page("k.html", "<html><body><p id=p>click here</p></body></html>"), 5000));
  std::vector<TMouseButton> clicks;
  wb_->OnClick = [&](TObject*, TMouseButton b, TShiftState, int, int) { clicks.push_back(b); };
  RECT r{};
  GetWindowRect(wb_->FindChildWindow("Internet Explorer_Server"), &r);
  KvInjectClick(r.left + 20, r.top + 10);
  Application->ProcessMessages();
  Pump();
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0], mbLeft);
}

TEST_F(EmbeddedTest, DialogWatcherOnTheOwnerForm) {
  wb_->Loaded();
  wb_->DialogBoxes()->NewCaption = u"Korvane";
  struct Case {
    const char* caption;
    bool survives;
    const char* after;
  } cases[] = {
      {"Microsoft Internet Explorer", true, "Korvane"},
      {"Error on page", false, ""},
  };
  for (const Case& c : cases) {
    HWND dialog = CreateWindowExA(0, "#32770", c.caption, WS_POPUP, 0, 0, 100, 50, form_->Handle(), nullptr, nullptr,
                                  nullptr);
    ASSERT_TRUE(dialog);
    SendMessageA(form_->Handle(), WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(dialog));
    EXPECT_EQ(IsWindow(dialog) != FALSE, c.survives) << c.caption;
    if (IsWindow(dialog)) {
      char text[64] = {0};
      GetWindowTextA(dialog, text, sizeof text);
      EXPECT_STREQ(text, c.after);
      DestroyWindow(dialog);
    }
  }
  // Other windows are left alone.
  HWND other = CreateWindowExA(0, "BUTTON", "Error", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  SendMessageA(form_->Handle(), WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(other));
  EXPECT_TRUE(IsWindow(other));
  DestroyWindow(other);
}

TEST_F(EmbeddedTest, BeforeSP2AMoveOrAResizeAloneIsHeldBackAndReported) {
  KvUserSetVersion(5, 0, 2195, VER_PLATFORM_WIN32_NT);
  auto* old = new TBrowserHost(form_);
  KvUserSetVersion(5, 1, 2600, VER_PLATFORM_WIN32_NT);
  old->SetParent(form_);
  old->SetBounds(10, 10, 200, 100);
  std::vector<std::string> reports;
  old->OnMove = [&](TObject*, LONG x, LONG y) { reports.push_back("move " + std::to_string(x) + "," + std::to_string(y)); };
  old->OnResize = [&](TObject*, LONG x, LONG y) { reports.push_back("size " + std::to_string(x) + "," + std::to_string(y)); };
  struct Case {
    const char* what;
    UINT flags;
    const char* report;  // "" for none
    RECT after;          // in the form's client area
  } cases[] = {
      {"a move", SWP_NOSIZE, "move 50,60", {10, 10, 210, 110}},
      {"a resize", SWP_NOMOVE, "size 70,80", {10, 10, 210, 110}},
      {"both", 0, "", {50, 60, 120, 140}},
  };
  for (const Case& c : cases) {
    reports.clear();
    SetWindowPos(old->Handle(), nullptr, 50, 60, 70, 80, c.flags | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT r{};
    GetWindowRect(old->Handle(), &r);
    MapWindowPoints(nullptr, form_->Handle(), reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(reports, c.report[0] ? std::vector<std::string>{c.report} : std::vector<std::string>{}) << c.what;
    EXPECT_EQ(std::vector<LONG>({r.left, r.top, r.right, r.bottom}),
              std::vector<LONG>({c.after.left, c.after.top, c.after.right, c.after.bottom}))
        << c.what;
  }
  // From 5.1 SP2 on nothing is held back.
  reports.clear();
  wb_->OnMove = old->OnMove;
  SetWindowPos(wb_->Handle(), nullptr, 5, 6, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_TRUE(reports.empty());
}

TEST_F(EmbeddedTest, TheFocusMessageFromTheFocusFixActivatesTheBrowserOfTheForm) {
  ASSERT_TRUE(wb_->Go(Page("f.html", "<p>f</p>"), 5000));
  auto* edit = new TEdit(form_);
  edit->SetParent(form_);
  edit->SetBounds(0, 310, 100, 20);
  TBrowserFixes fixes(nullptr);
  fixes.FocusControl()->SetActive(true);
  struct Case {
    const char* what;
    TWinControl* active;
    bool takes;
  } cases[] = {{"the browser is the form's active control", wb_, true}, {"an edit is", edit, false}};
  for (const Case& c : cases) {
    form_->SetActiveControl(c.active);
    ::SetFocus(form_->Handle());  // the focus left the browser's windows
    SendMessageA(Application->Handle(), CM_ACTIVATE, 0, 0);
    Pump();
    HWND focus = GetFocus();
    EXPECT_EQ(focus && IsChild(wb_->Handle(), focus), c.takes) << c.what;
    EXPECT_EQ(form_->ActiveControl() == wb_, c.takes) << c.what;
  }
}

// Right-clicks the middle of the page's element `id` with the menu's keys queued behind.
void RightClickWithKeys(TBrowserHost* wb, const char16_t* id, std::initializer_list<WORD> keys) {
  IHTMLDocument2* doc = wb->GetDocument2();
  ASSERT_TRUE(doc);
  IHTMLDocument3* d3 = nullptr;
  doc->QueryInterface(IID_IHTMLDocument3, reinterpret_cast<void**>(&d3));
  doc->Release();
  ASSERT_TRUE(d3);
  IHTMLElement* e = nullptr;
  BSTR b = SysAllocString(id);
  d3->getElementById(b, &e);
  SysFreeString(b);
  d3->Release();
  ASSERT_TRUE(e);
  RECT rc{};
  const BOOL placed = KvBrowserElementRect(e, &rc);
  e->Release();
  ASSERT_TRUE(placed);
  KvInjectMouseMove((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
  KvInjectMouseButton(VK_RBUTTON, TRUE);
  KvInjectMouseButton(VK_RBUTTON, FALSE);
  for (WORD k : keys) {
    KvInjectKey(k, TRUE);
    KvInjectKey(k, FALSE);
  }
}

// The page menu's Refresh, stepping over its separators.
constexpr std::initializer_list<WORD> kToRefresh = {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN,
                                                    VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN,
                                                    VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN};

TEST_F(EmbeddedTest, ContextMenusTheBrowsersOwnOrFilteredByTheComponent) {
  ASSERT_TRUE(wb_->Go(Page("menu.html", "<html><body><a id=l href='target.html'>a link</a>"
                                        "<p id=t>text</p><input id=f value='typed text'></body></html>"),
                      5000));
  cancel_ = true;  // navigations are seen and refused, the page stays
  std::vector<std::string> filtered;
  int refreshes = 0;
  wb_->OnRefresh = [&](TObject*, DWORD, bool& cancel) {
    ++refreshes;
    cancel = true;
  };
  struct Case {
    const char* what;
    const char16_t* element;
    TBrowserPopupMenuItems disabled;
    bool filter;
    std::initializer_list<WORD> keys;
    const char* outcome;  // "open", "refresh", "copy" or "nothing"
  } cases[] = {
      {"own link menu, first item", u"l", {}, false, {VK_DOWN, VK_RETURN}, "open"},
      {"own page menu, Back greyed without history", u"t", {}, false, {VK_DOWN, VK_RETURN}, "nothing"},
      {"own page menu, Refresh", u"t", {}, false, kToRefresh, "refresh"},
      {"own menu, no choice", u"l", {}, false, {}, "nothing"},
      // Copy copies the field's selection: nothing is selected yet, then Select All.
      {"own field menu, Copy without a selection", u"f", {}, false, {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, "nothing"},
      {"own field menu, Select All", u"f", {}, false, {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, "nothing"},
      {"own field menu, Copy", u"f", {}, false, {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, "copy"},
      {"drawn by the component, Open removed", u"l", {rcsOpenLink}, false, {VK_DOWN, VK_RETURN}, "nothing"},
      {"drawn by the component, its handler first", u"l", {}, true, {VK_DOWN, VK_RETURN}, "open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    events_.clear();
    filtered.clear();
    refreshes = 0;
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    wb_->DisabledPopupMenuItems = c.disabled;
    wb_->OnFilterPopupMenu = nullptr;
    if (c.filter)
      wb_->OnFilterPopupMenu = [&](TObject*, DWORD id, HMENU menu, IDispatch* context) {
        filtered.push_back(std::to_string(id) + (context ? " element" : " none") +
                           (GetMenuItemID(menu, 0) == 2136 ? " open" : " other"));
      };
    RightClickWithKeys(wb_, c.element, c.keys);
    Pump();
    const bool opened = events_.size() == 1 && events_[0].find("target.html") != std::string::npos;
    EXPECT_EQ(opened, std::string(c.outcome) == "open");
    EXPECT_EQ(refreshes, std::string(c.outcome) == "refresh" ? 1 : 0);
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE copied = GetClipboardData(CF_UNICODETEXT);
    const std::u16string text = copied ? static_cast<const char16_t*>(GlobalLock(copied)) : u"";
    if (copied) GlobalUnlock(copied);
    CloseClipboard();
    EXPECT_EQ(text, std::string(c.outcome) == "copy" ? u"typed text" : u"");
    EXPECT_EQ(filtered, c.filter ? std::vector<std::string>{"5 element open"} : std::vector<std::string>{});
  }
}

// A protocol sink whose service provider hands out an HTTP negotiator that records the
// requests it is told of; with `negotiates` false it offers no services.
class RecordingSink : public IInternetProtocolSink, public IServiceProvider, public IHttpNegotiate {
 public:
  explicit RecordingSink(bool negotiates) : negotiates_(negotiates) {}
  HRESULT QueryInterface(REFIID riid, void** object) override {
    *object = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IInternetProtocolSink))
      *object = static_cast<IInternetProtocolSink*>(this);
    else if (IsEqualIID(riid, IID_IServiceProvider) && negotiates_)
      *object = static_cast<IServiceProvider*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT Switch(PROTOCOLDATA*) override { return E_NOTIMPL; }
  HRESULT ReportProgress(ULONG, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT ReportData(DWORD, ULONG, ULONG) override { return E_NOTIMPL; }
  HRESULT ReportResult(HRESULT, DWORD, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT QueryService(REFGUID service, REFIID riid, void** object) override {
    *object = nullptr;
    if (!IsEqualGUID(service, IID_IHttpNegotiate) || !IsEqualIID(riid, IID_IHttpNegotiate)) return E_NOINTERFACE;
    *object = static_cast<IHttpNegotiate*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT BeginningTransaction(LPCWSTR url, LPCWSTR, DWORD, LPWSTR* headers) override {
    requests.push_back(kv::WideToUtf8(url));
    const char16_t extra[] = u"X-Seen: 1\r\n";
    *headers = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof extra));
    std::copy(std::begin(extra), std::end(extra), *headers);
    return S_OK;
  }
  HRESULT OnResponse(DWORD, LPCWSTR, LPCWSTR, LPWSTR*) override { return S_OK; }

  ULONG refs = 1;
  std::vector<std::string> requests;

 private:
  bool negotiates_;
};

TEST_F(EmbeddedTest, TheProtocolObjectLeavesEveryUrlToTheDefaultHandler) {
  IInternetProtocol* protocol = nullptr;
  ASSERT_EQ(wb_->QueryInterface(IID_IInternetProtocol, reinterpret_cast<void**>(&protocol)), S_OK);
  IInternetProtocolRoot* root = nullptr;
  ASSERT_EQ(wb_->QueryInterface(IID_IInternetProtocolRoot, reinterpret_cast<void**>(&root)), S_OK);
  EXPECT_EQ(static_cast<IUnknown*>(root), static_cast<IUnknown*>(protocol));
  for (bool negotiates : {true, false}) {
    RecordingSink sink(negotiates);
    EXPECT_EQ(protocol->Start(u"http://127.0.0.1/a", &sink, nullptr, 0, 0), INET_E_USE_DEFAULT_PROTOCOLHANDLER);
    EXPECT_EQ(sink.requests, negotiates ? std::vector<std::string>{"http://127.0.0.1/a"} : std::vector<std::string>{});
    EXPECT_EQ(sink.refs, 2u) << "the sink is kept";
    EXPECT_EQ(protocol->Terminate(0), S_OK);
    EXPECT_EQ(sink.refs, 1u) << "and let go at the end";
  }
  char buffer[4];
  ULONG read = 99;
  LARGE_INTEGER move{};
  struct Call {
    const char* what;
    HRESULT answer;
    HRESULT expected;
  } calls[] = {
      {"Continue", protocol->Continue(nullptr), S_OK},
      {"Read", protocol->Read(buffer, sizeof buffer, &read), S_OK},
      {"LockRequest", protocol->LockRequest(0), S_OK},
      {"UnlockRequest", protocol->UnlockRequest(), S_OK},
      {"Abort", protocol->Abort(E_ABORT, 0), E_NOTIMPL},
      {"Suspend", protocol->Suspend(), E_NOTIMPL},
      {"Resume", protocol->Resume(), E_NOTIMPL},
      {"Seek", protocol->Seek(move, 0, nullptr), E_NOTIMPL},
  };
  for (const Call& c : calls) EXPECT_EQ(c.answer, c.expected) << c.what;
  EXPECT_EQ(read, 0u) << "no data of its own";
}

TEST_F(EmbeddedTest, CloseQueryCanRefuseTheClose) {
  bool allow = false;
  wb_->OnCloseQuery = [&](TObject*, bool& can) { can = allow; };
  ASSERT_TRUE(wb_->Go("about:blank", 5000));
  SendMessageA(wb_->Handle(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(wb_->Handle()));
  EXPECT_EQ(SendMessageA(wb_->Handle(), WM_GETDLGCODE, 0, 0), 128);
}

// The folder view's rows as "s" (selected), "f" (focused), "sf" or "-", one per row.
std::string RowStates(HWND list) {
  std::string out;
  const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    const UINT s =
        static_cast<UINT>(SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(i), LVIS_SELECTED | LVIS_FOCUSED));
    std::string one = std::string(s & LVIS_SELECTED ? "s" : "") + (s & LVIS_FOCUSED ? "f" : "");
    out += (i ? " " : "") + (one.empty() ? std::string("-") : one);
  }
  return out;
}

TEST_F(EmbeddedTest, ArrowKeysMoveTheFolderViewsFocus) {
  const std::string folder = home_.path() + "/folder";
  std::filesystem::create_directories(folder);
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) std::ofstream(folder + "/" + name) << name;
  ASSERT_TRUE(wb_->Go(folder, 0));
  Pump();
  HWND list = wb_->FindChildWindow("SysListView32");
  ASSERT_TRUE(list);
  ASSERT_EQ(RowStates(list), "- - -");
  std::vector<WORD> keys;
  wb_->OnKeyDown = [&](TObject*, WORD& key, WORD, TShiftState) { keys.push_back(key); };
  struct Case {
    WORD key;
    bool shift;
    const char* states;
  } cases[] = {
      {VK_DOWN, false, "sf - -"},   // nothing focused: the first row
      {VK_DOWN, false, "- sf -"},   // the next row
      {VK_DOWN, true, "- s sf"},    // Shift extends the selection
      {VK_DOWN, false, "- s sf"},   // nothing below
      {VK_RIGHT, false, "- s sf"},  // rows have nothing beside them
      {VK_UP, false, "- sf -"},     // the row above, the one left behind cleared
      {VK_LEFT, false, "- sf -"},   // nothing beside
  };
  for (const Case& c : cases) {
    if (c.shift) KvInjectKey(VK_SHIFT, TRUE);
    Pump();
    EXPECT_EQ(wb_->Perform(CN_KEYDOWN, c.key, 0), 1) << c.key << " is taken";
    if (c.shift) KvInjectKey(VK_SHIFT, FALSE);
    Pump();
    EXPECT_EQ(RowStates(list), c.states) << c.key << (c.shift ? " with Shift" : "");
  }
  keys.erase(std::remove(keys.begin(), keys.end(), VK_SHIFT), keys.end());
  EXPECT_EQ(keys.size(), std::size(cases)) << "OnKeyDown still hears each arrow";
  EXPECT_EQ(wb_->Perform(CN_KEYDOWN, VK_F2, 0), 0) << "other keys go on";
  EXPECT_EQ(RowStates(list), "- sf -");
}

TEST_F(EmbeddedTest, FocusInAnInnerWindowMakesTheComponentTheActiveControl) {
  auto* edit = new TEdit(form_);
  edit->SetParent(form_);
  edit->SetBounds(0, 310, 100, 20);
  const std::string folder = home_.path() + "/folder";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(wb_->Go(folder, 0));
  Pump();
  HWND list = wb_->FindChildWindow("SysListView32");
  ASSERT_TRUE(list);
  HWND first = GetWindow(wb_->Handle(), GW_CHILD);
  ASSERT_TRUE(first);
  struct Step {
    const char* what;
    HWND target;
    bool takes;
  };
  auto check = [&](const Step& s) {
    form_->SetActiveControl(edit);
    SendMessageW(s.target, WM_SETFOCUS, 0, 0);
    EXPECT_EQ(form_->ActiveControl() == wb_, s.takes) << s.what;
  };
  // A folder: only its list view is watched.
  check({"the folder view", list, true});
  check({"the first child beside a folder view", first, false});
  // A page: the folder view is gone with its subclass, the two document windows are watched.
  ASSERT_TRUE(wb_->Go(Page("p.html", "<p>p</p>"), 5000));
  Pump();
  first = GetWindow(wb_->Handle(), GW_CHILD);
  check({"the first child", first, true});
  check({"its first child", GetWindow(first, GW_CHILD), true});
  // Back to a folder: the new list view is watched too.
  ASSERT_TRUE(wb_->Go(folder, 0));
  Pump();
  check({"the new folder view", wb_->FindChildWindow("SysListView32"), true});
}

}  // namespace
