// What the benchmarks that drive the browser control share: a sink of its events that notes
// when a navigation is complete, its connection for a scope, and a navigation waited for.
#pragma once

#include <string>

#include "platform/browser/browser.h"
#include "platform/user/testing.h"
#include "platform/user/user.h"
#include "testsupport/dispatch_stub.h"

namespace bench {

struct CompletionSink final : kvtest::DispatchStub {
  // With `downloads`, DownloadComplete ends it too (a download ends without a document).
  explicit CompletionSink(bool downloads = false) : downloads_(downloads) { also = DIID_DWebBrowserEvents2; }
  bool complete = false;
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    if (id == DISPID_DOCUMENTCOMPLETE || (downloads_ && id == DISPID_DOWNLOADCOMPLETE)) complete = true;
    return S_OK;
  }

 private:
  bool downloads_;
};

// `sink` advised of `browser`'s events while this lives.
class EventConnection {
 public:
  EventConnection(IWebBrowser2* browser, IDispatch* sink) {
    IConnectionPointContainer* cpc = nullptr;
    browser->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc));
    if (cpc) {
      cpc->FindConnectionPoint(DIID_DWebBrowserEvents2, &cp_);
      cpc->Release();
    }
    if (cp_) cp_->Advise(sink, &cookie_);
  }
  ~EventConnection() {
    if (!cp_) return;
    cp_->Unadvise(cookie_);
    cp_->Release();
  }
  EventConnection(const EventConnection&) = delete;
  EventConnection& operator=(const EventConnection&) = delete;

 private:
  IConnectionPoint* cp_ = nullptr;
  DWORD cookie_ = 0;
};

// A new browser navigated to `url`, pumped until the navigation (or download) completes;
// null when no browser could be made.
inline IWebBrowser2* BrowseTo(const std::string& url) {
  CoInitialize(nullptr);
  IWebBrowser2* browser = nullptr;
  if (FAILED(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IWebBrowser2,
                              reinterpret_cast<void**>(&browser))))
    return nullptr;
  CompletionSink sink(true);
  EventConnection events(browser, &sink);
  std::u16string w(url.begin(), url.end());
  BSTR b = SysAllocString(w.c_str());
  browser->Navigate(b, nullptr, nullptr, nullptr, nullptr);
  SysFreeString(b);
  while (!sink.complete) MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT), KvPumpMessages();
  return browser;
}

}  // namespace bench
