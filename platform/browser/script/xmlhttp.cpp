// XMLHTTP for page scripts: the natives behind the script-side request object
// (dom.cpp). A request goes through the browser's loader, so the internet layer's
// cookies, redirects, proxy and size cap apply, and only to the document's own origin. An
// asynchronous request reports each step through the stash helper "xhrUpdate"; a
// synchronous one keeps the thread's messages flowing while it waits, within a bound.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <map>

#include "platform/base/codepage.h"

#include "platform/browser/dom/internal.h"
#include "platform/browser/load/loader.h"
#include "platform/browser/script/heap.h"
#include "platform/browser/load/task.h"
#include "platform/browser/load/url.h"
#include "platform/user/user.h"

namespace kv::browser {
namespace {

#define KV_XHR DUK_HIDDEN_SYMBOL("kvxhr")

// A synchronous request gives up after this long without completing.
constexpr auto kSyncBound = std::chrono::seconds(60);

void Notify(Heap* h, uint32_t key, int state);

// One request in flight; owned by the script object it belongs to (its finalizer).
class XhrLoad final : public LoadEvents {
 public:
  XhrLoad(Heap* h, uint32_t key, bool async, std::string origin)
      : h_(h), key_(key), async_(async), origin_(std::move(origin)) {}
  ~XhrLoad() override;

  void Start(const LoadRequest& request) { load_ = StartLoad(request, this); }
  void Abort() {
    load_.reset();
    done_ = true;
    failed_ = true;
  }
  bool Done() const { return done_; }
  bool Failed() const { return failed_; }
  int Status() const { return status_; }
  const std::string& Raw() const { return raw_; }
  std::string Text() const { return DecodeText(body_, content_type_, "", "utf-8"); }

  void OnHeaders(const std::string& raw) override { raw_ = raw; }
  void OnResponse(int status, const std::string& content_type, const std::string& final_url, uint64_t) override {
    if (UrlOrigin(final_url) != origin_) {
      // Redirected to another origin: refused as a failed request.
      load_.reset();
      Fail();
      return;
    }
    status_ = status;
    content_type_ = content_type;
    Report(2);
  }
  void OnData(const uint8_t* data, size_t size) override {
    body_.append(reinterpret_cast<const char*>(data), size);
    Report(3);
  }
  void OnDirectory(const std::vector<DirectoryEntry>&) override {}
  void OnComplete() override {
    done_ = true;
    Report(4);
  }
  void OnFailure(HRESULT) override { Fail(); }

  // The states held back while a synchronous request waited, told now.
  void Flush() {
    std::vector<int> states = std::move(pending_);
    Heap* h = h_;
    uint32_t key = key_;
    for (int s : states) Notify(h, key, s);  // may delete this: only locals from here
  }

 private:
  void Fail() {
    failed_ = true;
    status_ = 0;
    raw_.clear();
    body_.clear();
    done_ = true;
    Report(4);
  }
  // Tells the script object of an asynchronous request, now or, while a synchronous
  // request of the same window waits, once it has ended.
  void Report(int state);

  Heap* h_;
  uint32_t key_;
  bool async_;
  std::string origin_;
  std::unique_ptr<Load> load_;
  bool done_ = false;
  bool failed_ = false;
  int status_ = 0;
  std::string raw_;
  std::string content_type_;
  std::string body_;
  std::vector<int> pending_;
};

// Synchronous requests waiting per window, and the asynchronous requests whose reports
// wait for them to end.
std::map<Heap*, int>& SyncWaits() {
  static std::map<Heap*, int> waits;
  return waits;
}
std::map<Heap*, std::vector<XhrLoad*>>& Deferred() {
  static std::map<Heap*, std::vector<XhrLoad*>> deferred;
  return deferred;
}

// Calls xhrUpdate(object, state) for the request `key`, unless scripts are off.
void Notify(Heap* h, uint32_t key, int state) {
  if (!h->ctx || h->closing || h->stopped) return;
  Entry entry(h);
  duk_context* ctx = h->ctx;
  if (!duk_check_stack(ctx, 8)) return;
  duk_idx_t top = duk_get_top(ctx);
  duk_push_global_stash(ctx);
  duk_get_prop_string(ctx, -1, "xhrUpdate");
  duk_push_undefined(ctx);
  duk_get_prop_string(ctx, -3, "xhrs");
  duk_get_prop_index(ctx, -1, key);  // [stash update this xhrs object]
  duk_remove(ctx, -2);
  if (duk_is_object(ctx, -1)) {
    duk_push_int(ctx, state);
    CallProtected(h, 2);  // the handler's errors are reported as the page's
  }
  if (h->ctx) duk_set_top(ctx, top);
}

void XhrLoad::Report(int state) {
  if (!async_) return;
  if (SyncWaits()[h_] > 0) {
    if (pending_.empty()) Deferred()[h_].push_back(this);
    pending_.push_back(state);
    return;
  }
  Notify(h_, key_, state);
}

XhrLoad::~XhrLoad() {
  load_.reset();
  auto it = Deferred().find(h_);
  if (it != Deferred().end()) {
    auto& list = it->second;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
}

// Counts a synchronous wait of the window; the reports held back meanwhile are told, in a
// task of their own, once the last one ends.
class SyncWait {
 public:
  explicit SyncWait(Heap* h) : h_(h) { ++SyncWaits()[h]; }
  ~SyncWait() {
    if (--SyncWaits()[h_] > 0) return;
    SyncWaits().erase(h_);
    if (Deferred().count(h_) == 0) return;
    Heap* h = h_;
    h->AddRef();
    PostTask([h] {
      for (;;) {
        auto it = Deferred().find(h);
        if (it == Deferred().end() || it->second.empty()) break;
        XhrLoad* x = it->second.front();
        it->second.erase(it->second.begin());
        x->Flush();
      }
      Deferred().erase(h);
      h->Release();
    });
  }
  SyncWait(const SyncWait&) = delete;
  SyncWait& operator=(const SyncWait&) = delete;

 private:
  Heap* h_;
};

XhrLoad* LoadOf(duk_context* ctx, duk_idx_t idx) {
  if (!duk_is_object(ctx, idx)) return nullptr;
  duk_get_prop_string(ctx, idx, KV_XHR);
  auto* x = static_cast<XhrLoad*>(duk_get_pointer(ctx, -1));
  duk_pop(ctx);
  return x;
}

void ThrowError(NativeFrame& f, HRESULT hr, const char16_t* message) {
  f.hr = hr;
  f.message = message;
}

// Whether `s` is an HTTP token (a method's name).
bool IsToken(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!(std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c))) return false;
  return true;
}

// xhrOpen(method, url): the method (the common ones in upper case, any other token as
// written) and the absolute URL; an error for a method that is no token or one a page
// may not send (CONNECT, TRACE, TRACK), or another origin than the document's.
Ret XhrOpen(Heap* h, duk_context* ctx, NativeFrame& f) {
  std::string method = WideToUtf8(StringAt(ctx, 0));
  std::string upper = method;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string url = ResolveUrl(h->doc->Url(), WideToUtf8(StringAt(ctx, 1)));
  if (!IsToken(method)) {
    ThrowError(f, static_cast<HRESULT>(0x80070057), u"Invalid method");
    return Ret::kError;
  }
  if (upper == "CONNECT" || upper == "TRACE" || upper == "TRACK") {
    ThrowError(f, E_NOTIMPL, u"Request method not supported");
    return Ret::kError;
  }
  for (const char* common : {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT"})
    if (upper == common) method = upper;
  std::string scheme = Lower(UrlScheme(url));
  if ((scheme != "http" && scheme != "https" && scheme != "file") || UrlOrigin(url) != UrlOrigin(h->doc->Url())) {
    ThrowError(f, static_cast<HRESULT>(0x80070005), u"Access is denied.");
    return Ret::kError;
  }
  duk_push_array(ctx);
  duk_push_string(ctx, method.c_str());
  duk_put_prop_index(ctx, -2, 0);
  duk_push_lstring(ctx, url.data(), url.size());
  duk_put_prop_index(ctx, -2, 1);
  return Ret::kTop;
}

// xhrSend(object, method, url, headers, body, async): starts the request. The object is
// kept in the stash while it is in flight. A synchronous request returns once it ends.
Ret XhrSend(Heap* h, duk_context* ctx, NativeFrame& f) {
  delete LoadOf(ctx, 0);  // a request the object sent before is over
  bool async = duk_to_boolean(ctx, 5) != 0;
  uint32_t key = h->next_key++;
  auto load = std::make_unique<XhrLoad>(h, key, async, UrlOrigin(h->doc->Url()));
  LoadRequest request;
  request.method = WideToUtf8(StringAt(ctx, 1));
  request.url = WideToUtf8(StringAt(ctx, 2));
  request.headers = WideToUtf8(StringAt(ctx, 3));
  std::string body = WideToUtf8(StringAt(ctx, 4));
  if (request.method != "GET" && request.method != "HEAD") request.body.assign(body.begin(), body.end());
  if (!request.headers.empty() && request.headers.compare(request.headers.size() - 2, 2, "\r\n") != 0)
    request.headers += "\r\n";
  if (request.headers.find('\n') != std::string::npos) {
    // Each line must be a header: a stray CR or LF inside a value would inject one.
    size_t start = 0;
    while (start < request.headers.size()) {
      size_t end = request.headers.find("\r\n", start);
      std::string line = request.headers.substr(start, end - start);
      if (line.find_first_of("\r\n") != std::string::npos || line.find(':') == std::string::npos) {
        ThrowError(f, E_INVALIDARG, u"Invalid request header");
        return Ret::kError;
      }
      start = end + 2;
    }
  }
  if (DocumentHost* host = h->doc->Host()) request.user_agent = host->DocumentUserAgent();
  request.referer = h->doc->Url();
  XhrLoad* x = load.release();
  // The object owns the request from here (its finalizer deletes it).
  duk_push_pointer(ctx, x);
  duk_put_prop_string(ctx, 0, KV_XHR);
  duk_push_global_stash(ctx);
  duk_get_prop_string(ctx, -1, "xhrs");
  duk_dup(ctx, 0);
  duk_put_prop_index(ctx, -2, key);
  duk_pop_2(ctx);
  x->Start(request);
  if (async) {
    duk_push_uint(ctx, key);
    return Ret::kTop;
  }
  auto until = std::chrono::steady_clock::now() + kSyncBound;
  SyncWait wait(h);
  // The thread's messages flow meanwhile (loads, input, painting); the page's timers wait,
  // so no timer's script runs inside this one. A handler running meanwhile may end the
  // request (abort): the object is read again.
  while ((x = LoadOf(ctx, 0)) && !x->Done() && h->ctx && !h->closing) {
    MSG msg;
    if (PeekMessageW(&msg, nullptr, 0, WM_TIMER - 1, PM_REMOVE) ||
        PeekMessageW(&msg, nullptr, WM_TIMER + 1, 0xFFFFFFFF, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // The application is ending: the quit stays for its loop, the request ends.
        PostQuitMessage(static_cast<int>(msg.wParam));
        x->Abort();
        ThrowError(f, E_ABORT, u"The request was aborted");
        return Ret::kError;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      continue;
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    if (std::chrono::steady_clock::now() > until) {
      x->Abort();
      ThrowError(f, static_cast<HRESULT>(0x800C000B), u"The operation timed out");
      return Ret::kError;
    }
  }
  if (!h->ctx || h->closing) return Ret::kUndefined;
  if (!x) {
    ThrowError(f, E_ABORT, u"The request was aborted");
    return Ret::kError;
  }
  if (x->Failed()) {
    ThrowError(f, static_cast<HRESULT>(0x800C0005), u"The system cannot locate the resource specified.");
    return Ret::kError;
  }
  duk_push_uint(ctx, key);
  return Ret::kTop;
}

// xhrResult(object): [status, raw headers, text] of the ended or answering request.
Ret XhrResult(Heap*, duk_context* ctx, NativeFrame&) {
  XhrLoad* x = LoadOf(ctx, 0);
  duk_push_array(ctx);
  if (!x) return Ret::kTop;
  duk_push_int(ctx, x->Status());
  duk_put_prop_index(ctx, -2, 0);
  duk_push_lstring(ctx, x->Raw().data(), x->Raw().size());
  duk_put_prop_index(ctx, -2, 1);
  std::string text = x->Text();
  duk_push_lstring(ctx, text.data(), text.size());
  duk_put_prop_index(ctx, -2, 2);
  return Ret::kTop;
}

// xhrEnd(object, key): the request is over (completed or aborted): stopped and let go.
Ret XhrEnd(Heap*, duk_context* ctx, NativeFrame&) {
  if (XhrLoad* x = LoadOf(ctx, 0)) {
    duk_push_pointer(ctx, nullptr);
    duk_put_prop_string(ctx, 0, KV_XHR);
    delete x;
  }
  duk_push_global_stash(ctx);
  duk_get_prop_string(ctx, -1, "xhrs");
  duk_del_prop_index(ctx, -1, static_cast<duk_uarridx_t>(duk_to_uint32(ctx, 1)));
  duk_pop_2(ctx);
  return Ret::kUndefined;
}

// The finalizer of a request object: its request stopped and freed.
duk_ret_t XhrFinalizer(duk_context* ctx) {
  duk_get_prop_string(ctx, 0, KV_XHR);
  auto* x = static_cast<XhrLoad*>(duk_get_pointer(ctx, -1));
  duk_pop(ctx);
  if (x) {
    duk_push_pointer(ctx, nullptr);
    duk_put_prop_string(ctx, 0, KV_XHR);
    delete x;
  }
  return 0;
}

}  // namespace

extern const duk_function_list_entry kXhrNatives[];
const duk_function_list_entry kXhrNatives[] = {{"xhrOpen", Native<XhrOpen>, 2},     {"xhrSend", Native<XhrSend>, 6},
                                               {"xhrResult", Native<XhrResult>, 1}, {"xhrEnd", Native<XhrEnd>, 2},
                                               {"xhrFin", XhrFinalizer, 1},         {nullptr, nullptr, 0}};

}  // namespace kv::browser
