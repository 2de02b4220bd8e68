// Moniker binds inside a MsgWaitForMultipleObjects(Ex) loop: the order of callbacks for
// each kind of answer, against the local server.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/time.h"
#include "platform/inet/inet.h"
#include "platform/inet/urlmon.h"
#include "platform/user/user.h"
#include "testsupport/http_server.h"
#include "testsupport/temp_home.h"
#include "testsupport/tls_server.h"

namespace {

// A callback that writes down what it is told, in one compact line per call.
class Recorder final : public IBindStatusCallback, public IHttpNegotiate, public IAuthenticate, public IHttpSecurity {
 public:
  HRESULT response_answer = S_OK;
  bool answer_auth = false;
  bool has_security = false;  // answers IHttpSecurity, with this:
  HRESULT security_answer = S_OK;
  UINT inactivity_ms = 0;  // > 0: an inactivity timer on the (virtual) clock aborts the bind
  bool loop_at_mime = false;  // runs a message loop of its own in the MIME type's OnProgress
  std::vector<std::string> log;
  std::string body;
  bool stopped = false;
  IBinding* binding = nullptr;

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IBindStatusCallback)) {
      *object = static_cast<IBindStatusCallback*>(this);
    } else if (IsEqualIID(riid, IID_IHttpNegotiate)) {
      *object = static_cast<IHttpNegotiate*>(this);
    } else if (IsEqualIID(riid, IID_IAuthenticate) && answer_auth) {
      *object = static_cast<IAuthenticate*>(this);
    } else if (IsEqualIID(riid, IID_IHttpSecurity) && has_security) {
      *object = static_cast<IHttpSecurity*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override { return --refs_; }  // lives on the test's stack

  HRESULT OnStartBinding(DWORD, IBinding* b) override {
    log.push_back("start");
    binding = b;
    b->AddRef();
    return S_OK;
  }
  HRESULT GetPriority(LONG*) override { return E_NOTIMPL; }
  HRESULT OnLowResource(DWORD) override { return S_OK; }
  HRESULT OnProgress(ULONG, ULONG, ULONG status, LPCWSTR text) override {
    if (status == BINDSTATUS_DOWNLOADINGDATA) {
      progress5_ = true;
      return S_OK;
    }
    std::string t;
    if (status == BINDSTATUS_REDIRECTING || status == BINDSTATUS_MIMETYPEAVAILABLE)
      for (const char16_t* p = text; p && *p; ++p) t += static_cast<char>(*p);
    if (status == BINDSTATUS_REDIRECTING) t = t.substr(t.rfind('/'));
    log.push_back("P" + std::to_string(status) + (t.empty() ? "" : " " + t));
    Restart();
    if (status == BINDSTATUS_MIMETYPEAVAILABLE && loop_at_mime) {
      // As a modal dialog would: the rest of the bind runs inside this loop, in order.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      MSG msg;
      while (!stopped && std::chrono::steady_clock::now() < until && GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
      log.push_back("loop ends");
    }
    return S_OK;
  }
  HRESULT OnStopBinding(HRESULT result, LPCWSTR) override {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(result));
    log.push_back(std::string("stop ") + hex);
    stopped = true;
    if (timer_) KillTimer(nullptr, timer_);
    if (binding) binding->Release();
    binding = nullptr;
    return S_OK;
  }
  HRESULT GetBindInfo(DWORD* bindf, BINDINFO* info) override {
    log.push_back("info");
    *bindf = BINDF_ASYNCHRONOUS | BINDF_ASYNCSTORAGE | BINDF_PULLDATA | BINDF_NOWRITECACHE;
    info->cbSize = 84;
    return S_OK;
  }
  HRESULT OnDataAvailable(DWORD flags, DWORD, FORMATETC*, STGMEDIUM* medium) override {
    if (flags & BSCF_LASTDATANOTIFICATION) {
      log.push_back("last " + std::to_string(flags));
    } else if (!progress5_) {
      log.push_back("data without progress");
    } else if (log.back() != "data") {
      log.push_back(flags == BSCF_FIRSTDATANOTIFICATION ? "data" : "data with flags " + std::to_string(flags));
    } else if (flags != BSCF_INTERMEDIATEDATANOTIFICATION) {
      log.push_back("later data with flags " + std::to_string(flags));
    }
    progress5_ = false;
    char buf[4096];
    ULONG n = 0;
    HRESULT hr;
    while ((hr = medium->pstm->Read(buf, sizeof buf, &n)) == S_OK && n) body.append(buf, n);
    if (flags & BSCF_LASTDATANOTIFICATION)
      log.push_back(hr == S_FALSE ? "read end" : "read not at end");
    else if (hr != E_PENDING)
      log.push_back("read not pending");
    Restart();
    return S_OK;
  }
  HRESULT OnObjectAvailable(REFIID, IUnknown*) override { return S_OK; }

  HRESULT BeginningTransaction(LPCWSTR, LPCWSTR, DWORD, LPWSTR* extra) override {
    log.push_back("begin");
    *extra = nullptr;
    Restart();
    return S_OK;
  }
  HRESULT OnResponse(DWORD code, LPCWSTR, LPCWSTR, LPWSTR*) override {
    log.push_back("response " + std::to_string(code));
    return response_answer;
  }
  HRESULT Authenticate(HWND*, LPWSTR* user, LPWSTR* password) override {
    log.push_back("auth");
    auto copy = [](const char16_t* s) {
      size_t n = std::char_traits<char16_t>::length(s);
      auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((n + 1) * 2));
      std::char_traits<char16_t>::copy(p, s, n + 1);
      return p;
    };
    *user = copy(u"user");
    *password = copy(u"pw");
    return S_OK;
  }

  HRESULT GetWindow(REFGUID, HWND* window) override {
    *window = nullptr;
    return S_OK;
  }
  HRESULT OnSecurityProblem(DWORD problem) override {
    log.push_back("security " + std::to_string(problem));
    return security_answer;
  }

  static Recorder* current;

 private:
  static void CALLBACK_Inactive(HWND, UINT, UINT_PTR, DWORD) {
    if (current && current->binding) {
      current->log.push_back("inactive");
      current->binding->Abort();
    }
  }
  void Restart() {
    if (!inactivity_ms || stopped) return;
    if (timer_) KillTimer(nullptr, timer_);
    current = this;
    timer_ = SetTimer(nullptr, 0, inactivity_ms, &Recorder::CALLBACK_Inactive);
  }

  ULONG refs_ = 1;
  bool progress5_ = false;
  UINT_PTR timer_ = 0;
};
Recorder* Recorder::current = nullptr;

struct Outcome {
  std::vector<std::string> log;
  std::string body;
  DWORD virtual_ms, real_ms;
};

Outcome Bind(const std::string& url, Recorder& cb) {
  std::u16string wurl(url.begin(), url.end());
  IMoniker* moniker = nullptr;
  IBindCtx* bc = nullptr;
  EXPECT_EQ(CreateURLMonikerEx(nullptr, wurl.c_str(), &moniker, URL_MK_UNIFORM), S_OK);
  EXPECT_EQ(CreateAsyncBindCtx(0, &cb, nullptr, &bc), S_OK);
  const DWORD v0 = KvClockNow();
  const auto r0 = std::chrono::steady_clock::now();
  IStream* stream = nullptr;
  HRESULT hr = moniker->BindToStorage(bc, nullptr, IID_IStream, reinterpret_cast<void**>(&stream));
  cb.log.push_back(hr == MK_S_ASYNCHRONOUS ? "async" : "bind " + std::to_string(hr));
  while (!cb.stopped && std::chrono::steady_clock::now() - r0 < std::chrono::seconds(20)) {
    MsgWaitForMultipleObjectsEx(0, nullptr, 1000, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  Outcome out{
      cb.log, cb.body, KvClockNow() - v0,
      static_cast<DWORD>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - r0).count())};
  EXPECT_EQ(RevokeBindStatusCallback(bc, &cb), S_OK);
  bc->Release();
  moniker->Release();
  return out;
}

std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += (s.empty() ? "" : " | ") + x;
  return s;
}

TEST(MonikerBind, CallbackOrderTable) {
  kvtest::TempHome home;
  KvInetResetProcessState();
  KvClockSetVirtual(TRUE);
  kvtest::HttpServer server;
  const std::string big(40000, 'x');
  server.Route("/chunks", [&](const kvtest::HttpRequest&, kvtest::HttpReply& r) {
    r.body = big;
    r.headers.push_back({"Content-Type", "text/plain"});
    r.chunks = {10000, 10000, 10000};
    r.delay_ms = 20;
  });
  server.Route("/unknown", [&](const kvtest::HttpRequest&, kvtest::HttpReply& r) {
    r.body = "no length";
    r.chunks = {3};
    r.headers.push_back({"Content-Type", "text/plain"});
  });
  server.Redirect("/a", "/b");
  server.Redirect("/b", server.Url("/c"));
  server.Serve("/c", "end", "text/plain");
  server.Route("/missing", [](const kvtest::HttpRequest&, kvtest::HttpReply& r) {
    r.status = 404;
    r.reason = "Not Found";
    r.body = "gone";
    r.headers.push_back({"Content-Type", "text/html"});
  });
  server.Serve("/plain", "plain", "text/plain");
  server.Route("/stall", [](const kvtest::HttpRequest&, kvtest::HttpReply& r) { r.stall = true; });
  server.Route("/reset", [&](const kvtest::HttpRequest&, kvtest::HttpReply& r) {
    r.body = big;
    r.cut_after = 1000;
    r.reset = true;
  });
  server.Route("/cutchunked", [&](const kvtest::HttpRequest&, kvtest::HttpReply& r) {
    r.body = big;
    r.chunks = {5000};
    r.cut_after = 7000;
  });
  server.Route("/short", [&](const kvtest::HttpRequest&, kvtest::HttpReply& r) {
    r.body = big;
    r.cut_after = 3000;
  });
  server.Route("/secret", [](const kvtest::HttpRequest& q, kvtest::HttpReply& r) {
    if (q.Header("Authorization") == "Basic dXNlcjpwdw==") {
      r.body = "welcome";
      r.headers.push_back({"Content-Type", "text/plain"});
    } else {
      r.status = 401;
      r.reason = "Unauthorized";
      r.headers.push_back({"WWW-Authenticate", "Basic realm=\"k\""});
      r.body = "denied";
    }
  });
  const std::string refused = "http://127.0.0.1:" + std::to_string(kvtest::HttpServer::RefusedPort()) + "/";
  // A local file is read whole in the first step of its transfer: its callbacks still
  // come after the first progress steps, in their order.
  const std::string local = home.path() + "/local.txt";
  { std::ofstream(local) << "on disk"; }

  const std::vector<std::string> head = {"info", "start", "begin", "async", "P1", "P2", "P11"};
  auto with_head = [&](std::vector<std::string> tail) {
    std::vector<std::string> all = head;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  struct Case {
    const char* name;
    std::string url;
    std::vector<std::string> want;
    std::string body;
    HRESULT response_answer = S_OK;
    bool auth = false;
    UINT inactivity_ms = 0;
    bool loop_at_mime = false;
  } cases[] = {
      {"200 in chunks", server.Url("/chunks"),
       with_head({"response 200", "P13 text/plain", "P4", "data", "P6", "last 12", "read end", "stop 00000000"}), big},
      {"unknown length", server.Url("/unknown"),
       with_head({"response 200", "P13 text/plain", "P4", "data", "P6", "last 12", "read end", "stop 00000000"}),
       "no length"},
      {"302 chain", server.Url("/a"),
       with_head({"P3 /b", "P3 /c", "response 200", "P13 text/plain", "P4", "data", "P6", "last 12", "read end",
                  "stop 00000000"}),
       "end"},
      {"404", server.Url("/missing"),
       with_head({"response 404", "P13 text/html", "P4", "data", "P6", "last 12", "read end", "stop 800C0008"}),
       "gone"},
      {"E_ABORT from OnResponse", server.Url("/plain"), with_head({"response 200", "stop 80004004"}), "", E_ABORT},
      {"refused port", refused, with_head({"stop 800C0005"}), ""},
      {"local file (no transaction to begin)", "file://" + local,
       {"info", "start", "async", "P1", "P2", "P11", "P13 text/plain", "P4", "data", "P6", "last 12", "read end",
        "stop 00000000"},
       "on disk"},
      {"stalled server", server.Url("/stall"), with_head({"inactive", "stop 80004004"}), "", S_OK, false, 300},
      {"401 answered", server.Url("/secret"),
       with_head(
           {"auth", "response 200", "P13 text/plain", "P4", "data", "P6", "last 12", "read end", "stop 00000000"}),
       "welcome", S_OK, true},
      {"reset mid-body", server.Url("/reset"),
       with_head({"response 200", "P13 text/html", "P4", "DATA?", "stop 800C0008"}), "*"},
      {"truncated chunked", server.Url("/cutchunked"),
       with_head({"response 200", "P13 text/html", "P4", "DATA?", "stop 800C0008"}), "*"},
      {"short body", server.Url("/short"), with_head({"response 200", "P13 text/html", "P4", "DATA?", "stop 800C0008"}),
       "*"},
      {"a callback's own message loop", server.Url("/chunks"),
       with_head({"response 200", "P13 text/plain", "P4", "data", "P6", "last 12", "read end", "stop 00000000",
                  "loop ends"}),
       big, S_OK, false, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder cb;
    cb.response_answer = c.response_answer;
    cb.answer_auth = c.auth;
    cb.inactivity_ms = c.inactivity_ms;
    cb.loop_at_mime = c.loop_at_mime;
    Outcome got = Bind(c.url, cb);
    std::vector<std::string> log = got.log;
    std::vector<std::string> want = c.want;
    // "DATA?": data may or may not have come before the failure.
    for (size_t i = 0; i < want.size(); ++i) {
      if (want[i] != "DATA?") continue;
      if (i < log.size() && log[i] == "data") {
        want[i] = "data";
      } else {
        want.erase(want.begin() + static_cast<long>(i));
      }
      break;
    }
    EXPECT_EQ(Join(log), Join(want));
    if (c.body != "*") {
      EXPECT_EQ(got.body, c.body);
    }
    // Virtual time never outran real time while the transfer was live.
    EXPECT_LE(got.virtual_ms, got.real_ms + 20);
    if (c.inactivity_ms) {
      EXPECT_GE(got.virtual_ms, c.inactivity_ms);
      EXPECT_GE(got.real_ms + 20, c.inactivity_ms);
    }
  }
  KvClockSetVirtual(FALSE);
}

TEST(MonikerBind, AbortThroughTheBindingAndHolderRules) {
  kvtest::TempHome home;
  KvInetResetProcessState();
  Recorder a, b;
  IBindCtx* bc = nullptr;
  ASSERT_EQ(CreateAsyncBindCtx(0, &a, nullptr, &bc), S_OK);
  IBindStatusCallback* previous = reinterpret_cast<IBindStatusCallback*>(1);
  // The same object again: no previous one, so forwarding cannot loop to itself.
  EXPECT_EQ(RegisterBindStatusCallback(bc, &a, &previous, 0), S_OK);
  EXPECT_EQ(previous, nullptr);
  EXPECT_EQ(RegisterBindStatusCallback(bc, &b, &previous, 0), S_OK);
  EXPECT_EQ(previous, static_cast<IBindStatusCallback*>(&a));
  previous->Release();
  EXPECT_EQ(RevokeBindStatusCallback(bc, &a), E_FAIL);
  EXPECT_EQ(RevokeBindStatusCallback(bc, &b), S_OK);
  EXPECT_EQ(RevokeBindStatusCallback(bc, &b), E_FAIL);
  bc->Release();

  kvtest::HttpServer server;
  server.Route("/slow", [](const kvtest::HttpRequest&, kvtest::HttpReply& r) {
    r.body = std::string(1000, 'y');
    r.delay_ms = 2000;
  });
  Recorder c;
  std::u16string url;
  for (char ch : server.Url("/slow")) url += static_cast<char16_t>(ch);
  IMoniker* m = nullptr;
  ASSERT_EQ(CreateURLMonikerEx(nullptr, url.c_str(), &m, URL_MK_UNIFORM), S_OK);
  LPOLESTR name = nullptr;
  ASSERT_EQ(m->GetDisplayName(nullptr, nullptr, &name), S_OK);
  EXPECT_EQ(std::u16string(name), url);
  CoTaskMemFree(name);
  ASSERT_EQ(CreateAsyncBindCtx(0, &c, nullptr, &bc), S_OK);
  IStream* s = nullptr;
  ASSERT_EQ(m->BindToStorage(bc, nullptr, IID_IStream, reinterpret_cast<void**>(&s)), MK_S_ASYNCHRONOUS);
  ASSERT_NE(c.binding, nullptr);
  EXPECT_EQ(c.binding->Abort(), S_OK);
  EXPECT_FALSE(c.stopped);  // OnStopBinding comes as the next task, never inside Abort
  MSG msg;
  for (int i = 0; i < 100 && !c.stopped; ++i) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  EXPECT_EQ(Join(c.log), "info | start | begin | stop 80004004");
  bc->Release();
  m->Release();
}

// A server whose certificate nobody vouches for: the bind fails with the security code
// unless IHttpSecurity accepts the problem, and then the bind goes through.
TEST(MonikerBind, ASelfSignedServerNeedsIHttpSecurity) {
  kvtest::OpensslServer tls;
  if (!tls.Available()) GTEST_SKIP() << "the openssl program is not installed";
  kvtest::TempHome home;
  KvInetResetProcessState();
  kvtest::WriteFile(tls.Dir() + "/hello.txt", "hello over tls");
  const int port = tls.Start({}, 0);
  ASSERT_GT(port, 0);
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/hello.txt";
  const std::vector<std::string> head = {"info", "start", "begin", "async", "P1", "P2", "P11"};
  struct Case {
    const char* name;
    bool has_security;
    HRESULT answer;
    std::vector<std::string> tail;
    std::string body;
  } cases[] = {
      {"no IHttpSecurity", false, S_OK, {"stop 800C000E"}, ""},
      {"IHttpSecurity declines", true, S_FALSE, {"security 12045", "stop 800C000E"}, ""},
      {"IHttpSecurity accepts", true, S_OK,
       {"security 12045", "response 200", "P13 text/plain", "P4", "data", "P6", "last 12", "read end", "stop 00000000"},
       "hello over tls"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder cb;
    cb.has_security = c.has_security;
    cb.security_answer = c.answer;
    Outcome got = Bind(url, cb);
    std::vector<std::string> want = head;
    want.insert(want.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(Join(got.log), Join(want));
    EXPECT_EQ(got.body, c.body);
  }
}

}  // namespace
