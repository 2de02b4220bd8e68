// The HTTP client against scripted servers on 127.0.0.1.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "http_client/http.h"
#include "http_client/tests/loopback_server.h"

namespace {

using loopback::Reply;
using loopback::ScriptedHttp;

std::string Body(TMemoryStream& s) {
  return std::string(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

TEST(HttpRequest, ExactRequestBytes) {
  ScriptedHttp server({{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}});
  TNetHTTP http(nullptr);
  TMemoryStream body;
  http.Get(server.Url("/a/b/c.gif?x=1#y"), &body);
  ASSERT_EQ(1u, server.Requests().size());
  EXPECT_EQ(
      "GET /a/b/c.gif?x=1 HTTP/1.1\r\n"
      "Content-Type: text/html\r\n"
      "Host: 127.0.0.1:" +
          std::to_string(server.Port()) +
          "\r\n"
          "Accept: text/html, */*\r\n"
          "User-Agent: Mozilla/3.0 (compatible; Idlane Library)\r\n"
          "\r\n",
      server.Requests()[0]);
  EXPECT_EQ("ok", Body(body));
}

// Through a proxy the request line carries the whole URL, so the port the client chose is
// visible: a host without a port takes its scheme's port, not the previous one.
TEST(HttpRequest, HostWithoutPortTakesTheSchemePort) {
  ScriptedHttp proxy(
      {{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}, {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}});
  TNetHTTP http(nullptr);
  http.ProxyParams().SetProxyServer("127.0.0.1");
  http.ProxyParams().SetProxyPort(proxy.Port());
  TMemoryStream body;
  http.Get("http://h.test:8080/a", &body);
  http.Get("http://h.test/b", &body);
  const auto requests = proxy.Requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ(0u, requests[0].find("GET http://h.test:8080/a HTTP/1.1\r\n"));
  EXPECT_NE(std::string::npos, requests[0].find("\r\nHost: h.test:8080\r\n"));
  EXPECT_EQ(0u, requests[1].find("GET http://h.test:80/b HTTP/1.1\r\n"));
  EXPECT_NE(std::string::npos, requests[1].find("\r\nHost: h.test\r\n"));
  EXPECT_EQ(1, proxy.Connections());
}

TEST(HttpRequest, LineBreaksInTheUrlCannotAddHeaderLines) {
  ScriptedHttp server({{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}});
  TNetHTTP http(nullptr);
  TMemoryStream body;
  http.Get(server.Url("/a b\r\nX-Injected: 1"), &body);
  ASSERT_EQ(1u, server.Requests().size());
  EXPECT_EQ(0u, server.Requests()[0].find("GET /a%20b%0D%0AX-Injected:%201 HTTP/1.1\r\n"));
  EXPECT_EQ(std::string::npos, server.Requests()[0].find("\r\nX-Injected"));
  // Through a proxy the host is not looked up before it is sent: it stays on its own line too.
  ScriptedHttp proxy({{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}});
  TNetHTTP proxied(nullptr);
  proxied.ProxyParams().SetProxyServer("127.0.0.1");
  proxied.ProxyParams().SetProxyPort(proxy.Port());
  proxied.Get("http://h.test\r\nX-Injected:81/a", &body);
  ASSERT_EQ(1u, proxy.Requests().size());
  EXPECT_EQ(0u, proxy.Requests()[0].find("GET http://h.test%0D%0AX-Injected:81/a HTTP/1.1\r\n"));
  EXPECT_NE(std::string::npos, proxy.Requests()[0].find("\r\nHost: h.test%0D%0AX-Injected:81\r\n"));
  EXPECT_EQ(std::string::npos, proxy.Requests()[0].find("\r\nX-Injected"));
}

struct Row {
  const char* name;
  std::vector<Reply> script;
  std::string path;       // on the test server, or a whole URL
  std::string body;       // what the caller's stream holds afterwards
  std::string exception;  // class name, "" for none
  int code;               // ReplyErrorCode of a protocol error
  std::string message;
  int connections;
  std::function<void(TNetHTTP&)> setup = nullptr;
  int gets = 1;
  std::string error_body = "";  // ErrorBody of a protocol error
  std::function<void(const std::vector<std::string>&)> check_requests = nullptr;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

const std::string k401 =
    "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\nContent-Length: 0\r\n\r\n";

std::vector<Reply> CutChallenges(int n) {
  return std::vector<Reply>(
      static_cast<size_t>(n),
      Reply{"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\nContent-Le", true});
}

std::vector<Row> Rows() {
  std::vector<Reply> redirects;
  for (int i = 1; i <= 15; ++i)
    redirects.push_back(
        {"HTTP/1.1 302 Found\r\nLocation: /r" + std::to_string(i) + "\r\nContent-Length: 3\r\n\r\nxyz"});
  auto follow = [](TNetHTTP& h) { h.HandleRedirects = true; };
  auto auth = [](TNetHTTP& h) {
    h.HTTPOptions = TNetHTTPOptions{hoInProcessAuth};
    h.Request().Username = "u";
    h.Request().Password = "p";
    h.OnAuthorization = [](TObject*, TNetAuthentication*, bool& handled) { handled = true; };
  };
  return {
      {"length", {{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"}}, "/", "hello", "", 0, "", 1},
      {"until close", {{"HTTP/1.0 200 OK\r\n\r\nall of it", true}}, "/", "all of it", "", 0, "", 1},
      {"chunked with an extension",
       {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\nContent-Length: 99\r\n\r\n"
         "1a;name=value\r\nabcdefghijklmnopqrstuvwxyz\r\n3 \r\n123\r\n0\r\nX-Trailer: t\r\n\r\n"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nnext"}},
       "/",
       "abcdefghijklmnopqrstuvwxyz123next",
       "",
       0,
       "",
       1,
       nullptr,
       2},
      {"100 preface",
       {{"HTTP/1.1 100 Continue\r\nX: y\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}},
       "/",
       "ok",
       "",
       0,
       "",
       1},
      {"204 has no body", {{"HTTP/1.1 204 No Content\r\n\r\n"}}, "/", "", "", 0, "", 1},
      {"404 with error body",
       {{"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"}},
       "/",
       "",
       "ENetHTTPProtocolException",
       404,
       "HTTP/1.1 404 Not Found",
       1,
       nullptr,
       1,
       "not found"},
      // The close while the error page is read shortens ErrorBody, not the answer's error.
      {"404 with its error body cut by a close",
       {{"HTTP/1.1 404 Not Found\r\nContent-Length: 50\r\n\r\npartial", true}},
       "/",
       "",
       "ENetHTTPProtocolException",
       404,
       "HTTP/1.1 404 Not Found",
       1,
       nullptr,
       1,
       "partial"},
      {"status line without a number",
       {{"HTTP/1.1 OK\r\nContent-Length: 0\r\n\r\n"}},
       "/",
       "",
       "ENetHTTPProtocolException",
       -1,
       "HTTP/1.1 OK",
       1},
      {"302 not followed",
       {{"HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n"}},
       "/",
       "",
       "ENetHTTPProtocolException",
       302,
       "HTTP/1.1 302 Found",
       1},
      {"304 not followed",
       {{"HTTP/1.1 304 Not Modified\r\n\r\n"}},
       "/",
       "",
       "ENetHTTPProtocolException",
       304,
       "HTTP/1.1 304 Not Modified",
       1},
      {"14 redirects followed, the 15th not", redirects, "/", "", "", 0, "", 1, follow},
      {"Connection: CLOSE",
       {{"HTTP/1.1 200 OK\r\nConnection: CLOSE\r\nContent-Length: 1\r\n\r\na"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nb"}},
       "/",
       "ab",
       "",
       0,
       "",
       2,
       nullptr,
       2},
      {"keep-alive reuses the connection",
       {{"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\na"}, {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nb"}},
       "/",
       "ab",
       "",
       0,
       "",
       1,
       nullptr,
       2},
      {"headers cut by a close",
       {{"HTTP/1.1 200 OK\r\nContent-Le", true}},
       "/",
       "",
       "ENetException",
       0,
       "Undefined situation",
       1},
      {"body shorter than its length",
       {{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true}},
       "/",
       "abc",
       "ENetConnClosedGracefully",
       0,
       "Connection Closed Gracefully.",
       1},
      {"401 Basic retried, failing after 3",
       {{k401}, {k401}, {k401}, {k401}},
       "/",
       "",
       "ENetHTTPProtocolException",
       401,
       "HTTP/1.1 401 Unauthorized",
       1,
       auth},
      {"401 without an answer", {{k401}}, "/", "", "ENetHTTPProtocolException", 401, "HTTP/1.1 401 Unauthorized", 1},
      {"read time-out",
       {{"", false, true}},
       "/",
       "",
       "ENetReadTimeout",
       0,
       "Read Timeout",
       1,
       [](TNetHTTP& h) { h.ReadTimeout = 100; }},
      {"whole-request time-out with no read time-out",
       {{"", false, true}},
       "/",
       "",
       "ENetReadTimeout",
       0,
       "Read Timeout",
       1,
       [](TNetHTTP& h) { h.RequestTimeout = 100; }},
      {"https without a handler",
       {},
       "https://127.0.0.1:1/",
       "",
       "ENetIOHandlerPropInvalid",
       0,
       "IOHandler value is not valid",
       0},
      {"cookie set on a 302 sent on the next request",
       {{"HTTP/1.1 302 Found\r\nSet-Cookie: sid=42\r\nLocation: /next\r\nContent-Length: 0\r\n\r\n"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}},
       "/",
       "ok",
       "",
       0,
       "",
       1,
       follow,
       1,
       "",
       [](const std::vector<std::string>& requests) {
         ASSERT_EQ(2u, requests.size());
         EXPECT_EQ(std::string::npos, requests[0].find("Cookie:"));
         EXPECT_NE(std::string::npos, requests[1].find("\r\nCookie: sid=42\r\n"));
       }},
      {"unknown protocol", {}, "ftp://127.0.0.1/x", "", "ENetUnknownProtocol", 0, "", 0},
      // Each 401 is cut by the server's close after its challenge; the answers to it are
      // bounded by AuthRetries like those on a live connection: 1 + 3 requests.
      {"401 cut by a close, answered, is retried a bounded number of times", CutChallenges(8), "/", "",
       "ENetHTTPProtocolException", 401, "HTTP/1.1 401 Unauthorized", 4, auth, 1, "Content-Le"},
      {"a cookie whose expiry is not a date is not sent",
       {{"HTTP/1.1 200 OK\r\nSet-Cookie: g=1; path=/; expires=garbage\r\nSet-Cookie: k=2; path=/\r\n"
         "Content-Length: 1\r\n\r\na"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nb"}},
       "/",
       "ab",
       "",
       0,
       "",
       1,
       nullptr,
       2,
       "",
       [](const std::vector<std::string>& requests) {
         ASSERT_EQ(2u, requests.size());
         EXPECT_NE(std::string::npos, requests[1].find("\r\nCookie: k=2\r\n"));
       }},
      {"a secure cookie is not sent over http",
       {{"HTTP/1.1 200 OK\r\nSet-Cookie: s=1; path=/; secure\r\nContent-Length: 1\r\n\r\na"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nb"}},
       "/",
       "ab",
       "",
       0,
       "",
       1,
       nullptr,
       2,
       "",
       [](const std::vector<std::string>& requests) {
         ASSERT_EQ(2u, requests.size());
         EXPECT_EQ(std::string::npos, requests[1].find("Cookie:"));
       }},
      {"OnNewCookie refuses a cookie",
       {{"HTTP/1.1 200 OK\r\nSet-Cookie: no=1; path=/\r\nSet-Cookie: yes=2; path=/\r\nContent-Length: 1\r\n\r\na"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nb"}},
       "/",
       "ab",
       "",
       0,
       "",
       1,
       [](TNetHTTP& h) {
         auto* store = new TNetCookieManager(&h);
         store->OnNewCookie = [](TObject*, TNetCookieRFC2109* c, bool& accept) { accept = c->CookieName != "no"; };
         h.SetCookieManager(store);
       },
       2,
       "",
       [](const std::vector<std::string>& requests) {
         ASSERT_EQ(2u, requests.size());
         EXPECT_NE(std::string::npos, requests[1].find("\r\nCookie: yes=2\r\n"));
       }},
      {"OnRedirect refuses",
       {{"HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n"}},
       "/",
       "",
       "ENetHTTPProtocolException",
       302,
       "HTTP/1.1 302 Found",
       1,
       [](TNetHTTP& h) {
         h.HandleRedirects = true;
         h.OnRedirect = [](TObject*, std::string&, int&, bool& handled, TNetHTTPMethod&) { handled = false; };
       }},
      {"OnRedirect rewrites the target",
       {{"HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}},
       "/",
       "ok",
       "",
       0,
       "",
       1,
       [](TNetHTTP& h) {
         h.HandleRedirects = true;
         h.OnRedirect = [](TObject*, std::string& dest, int&, bool& handled, TNetHTTPMethod&) {
           dest = "/elsewhere";
           handled = true;
         };
       },
       1,
       "",
       [](const std::vector<std::string>& requests) {
         ASSERT_EQ(2u, requests.size());
         EXPECT_EQ(0u, requests[1].find("GET /elsewhere HTTP/1.1\r\n"));
       }},
  };
}

class ScriptedReplies : public ::testing::TestWithParam<Row> {};

TEST_P(ScriptedReplies, Outcome) {
  const Row& row = GetParam();
  ScriptedHttp server(row.script);
  TNetHTTP http(nullptr);
  if (row.setup) row.setup(http);
  TMemoryStream body;
  std::string exception, message;
  int code = 0;
  std::string error_body;
  try {
    const std::string url = row.path.find("://") != std::string::npos ? row.path : server.Url(row.path);
    for (int i = 0; i < row.gets; ++i) http.Get(url, &body);
  } catch (const ENetHTTPProtocolException& e) {
    exception = e.ClassName();
    message = e.Message();
    code = e.ErrorCode();
    error_body = e.ErrorBody;
  } catch (const Exception& e) {
    exception = e.ClassName();
    message = e.Message();
  }
  EXPECT_EQ(row.exception, exception);
  EXPECT_EQ(row.message, message);
  EXPECT_EQ(row.code, code);
  EXPECT_EQ(row.error_body, error_body);
  EXPECT_EQ(row.body, Body(body));
  if (row.check_requests) row.check_requests(server.Requests());
  EXPECT_EQ(row.connections, server.Connections());
}

INSTANTIATE_TEST_SUITE_P(Http, ScriptedReplies, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           std::string n;
                           for (char c : std::string(info.param.name))
                             n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return n;
                         });

TEST(HttpRedirects, TheUnfollowedRedirectLeavesItsTarget) {
  std::vector<Reply> script;
  for (int i = 1; i <= 15; ++i)
    script.push_back({"HTTP/1.1 302 Found\r\nLocation: /r" + std::to_string(i) + "\r\nContent-Length: 0\r\n\r\n"});
  ScriptedHttp server(script);
  TNetHTTP http(nullptr);
  http.HandleRedirects = true;
  TMemoryStream body;
  http.Get(server.Url("/start"), &body);
  EXPECT_EQ("/r15", http.Response().Location);
  const auto requests = server.Requests();
  ASSERT_EQ(15u, requests.size());
  EXPECT_EQ(0u, requests[14].find("GET /r14 HTTP/1.1\r\n"));
  EXPECT_EQ(0, http.RedirectsFollowed);
}

// An answer cut short by a read time-out leaves its connection at an unknown point: the
// next request goes on a new connection and does not read the old answer's rest.
TEST(HttpRequest, AFailedAnswerDoesNotLeaveItsRestForTheNext) {
  loopback::Server server(
      [](loopback::Conn& c, int index) {
        if (c.ReadHead().empty()) return;
        if (index == 0) {
          c.Write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
          if (c.ReadHead().empty()) return;  // the client gave this connection up
          c.Write("defghijHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nstale");
        } else {
          c.Write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfresh");
        }
      },
      2);
  TNetHTTP http(nullptr);
  http.ReadTimeout = 200;
  TMemoryStream first, second;
  EXPECT_THROW(http.Get(server.Url("/"), &first), ENetReadTimeout);
  EXPECT_EQ("abc", Body(first));
  http.Get(server.Url("/"), &second);
  EXPECT_EQ("fresh", Body(second));
  EXPECT_EQ(2, server.Connections());
}

TEST(HttpAuth, RetriesCarryBasicCredentials) {
  ScriptedHttp server({{k401}, {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nyes"}});
  TNetHTTP http(nullptr);
  http.HTTPOptions = TNetHTTPOptions{hoInProcessAuth};
  http.OnAuthorization = [](TObject*, TNetAuthentication* a, bool& handled) {
    a->SetUsername("Aladdin");
    a->SetPassword("open sesame");
    handled = true;
  };
  TMemoryStream body;
  http.Get(server.Url("/secret"), &body);
  const auto requests = server.Requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ(0u, requests[1].find("GET /secret HTTP/1.1\r\n"));
  EXPECT_NE(std::string::npos, requests[1].find("\r\nAuthorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"));
  EXPECT_EQ("yes", Body(body));
}

TEST(HttpAuth, AProxyAskingForCredentialsGetsThem) {
  ScriptedHttp proxy({{"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
                       "Content-Length: 4\r\n\r\nwho?"},
                      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}});
  TNetHTTP http(nullptr);
  http.ProxyParams().SetProxyServer("127.0.0.1");
  http.ProxyParams().SetProxyPort(proxy.Port());
  http.HTTPOptions = TNetHTTPOptions{hoInProcessAuth};
  http.OnProxyAuthorization = [](TObject*, TNetAuthentication* a, bool& handled) {
    a->SetUsername("Aladdin");
    a->SetPassword("open sesame");
    handled = true;
  };
  TMemoryStream body;
  http.Get("http://h.test/x", &body);
  const auto requests = proxy.Requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ(std::string::npos, requests[0].find("Proxy-Authorization"));
  EXPECT_EQ(0u, requests[1].find("GET http://h.test:80/x HTTP/1.1\r\n"));
  EXPECT_NE(std::string::npos, requests[1].find("\r\nProxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"));
  EXPECT_EQ("ok", Body(body));
  EXPECT_EQ(1, proxy.Connections());
}

TEST(HttpAuth, AskingForCredentialsIsBounded) {
  ScriptedHttp server({{k401}});
  TNetHTTP http(nullptr);
  http.HTTPOptions = TNetHTTPOptions{hoInProcessAuth};
  int asked = 0;
  // The handler claims to have answered but never gives a user name.
  http.OnAuthorization = [&asked](TObject*, TNetAuthentication*, bool& handled) {
    ++asked;
    handled = true;
  };
  TMemoryStream body;
  try {
    http.Get(server.Url("/"), &body);
    FAIL() << "no exception";
  } catch (const ENetHTTPProtocolException& e) {
    EXPECT_EQ(401, e.ErrorCode());
  }
  EXPECT_EQ(http.AuthRetries, asked);
}

// A client that sends bodies too.
class Uploader : public TNetHTTP {
 public:
  Uploader() : TNetHTTP(nullptr) {}
  using TNetCustomHTTP::DoRequest;
};

TEST(HttpRequest, PostAndPutSendTheirBodies) {
  for (const TNetHTTPMethod method : {hmPost, hmPut}) {
    std::string received;
    loopback::Server server([&received](loopback::Conn& c, int) {
      received = c.ReadHead();
      received += c.Read(11);
      c.Write("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone");
    });
    Uploader http;
    TMemoryStream source, body;
    source.WriteBuffer("hello world", 11);  // sent from its start, whatever its position
    http.DoRequest(method, server.Url("/up"), &source, &body);
    EXPECT_EQ(std::string(method == hmPost ? "POST" : "PUT") +
                  " /up HTTP/1.1\r\n"
                  "Content-Type: text/html\r\nContent-Length: 11\r\n"
                  "Host: 127.0.0.1:" +
                  std::to_string(server.Port()) +
                  "\r\n"
                  "Accept: text/html, */*\r\n"
                  "User-Agent: Mozilla/3.0 (compatible; Idlane Library)\r\n"
                  "\r\nhello world",
              received);
    EXPECT_EQ("done", Body(body));
  }
}

// A store the caller links stays the caller's: the client forgets it when it goes, and
// with AllowCookies false makes none of its own.
TEST(HttpCookies, AnExternalStoreAndNoStoreAtAll) {
  ScriptedHttp server({{"HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nContent-Length: 0\r\n\r\n"},
                       {"HTTP/1.1 200 OK\r\nSet-Cookie: b=2; path=/\r\nContent-Length: 0\r\n\r\n"},
                       {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}});
  TNetHTTP http(nullptr);
  auto* store = new TNetCookieManager(nullptr);
  http.SetCookieManager(store);
  TMemoryStream body;
  http.Get(server.Url("/"), &body);
  EXPECT_FALSE(http.OwnsCookieManager());
  EXPECT_EQ("a=1", store->GenerateCookieList(server.Url("/"), false));
  delete store;
  EXPECT_EQ(nullptr, http.CookieManager());
  http.AllowCookies = false;
  http.Get(server.Url("/"), &body);
  http.Get(server.Url("/"), &body);
  EXPECT_EQ(nullptr, http.CookieManager());
  for (const auto& request : server.Requests()) EXPECT_EQ(std::string::npos, request.find("Cookie:"));
}

// After a redirect to another server, the credentials that server asks for go to it, and
// not to the server that redirected.
TEST(HttpAuth, TheRetryAfterARedirectGoesToTheServerThatAsked) {
  ScriptedHttp target({{k401}, {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nyes"}});
  ScriptedHttp first({{"HTTP/1.1 302 Found\r\nLocation: " + target.Url("/b") + "\r\nContent-Length: 0\r\n\r\n"}});
  TNetHTTP http(nullptr);
  http.HandleRedirects = true;
  http.HTTPOptions = TNetHTTPOptions{hoInProcessAuth};
  http.OnAuthorization = [](TObject*, TNetAuthentication* a, bool& handled) {
    a->SetUsername("u");
    a->SetPassword("p");
    handled = true;
  };
  TMemoryStream body;
  http.Get(first.Url("/a"), &body);
  EXPECT_EQ("yes", Body(body));
  ASSERT_EQ(1u, first.Requests().size());
  const auto requests = target.Requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ(0u, requests[1].find("GET /b HTTP/1.1\r\n"));
  EXPECT_NE(std::string::npos, requests[1].find("\r\nAuthorization: Basic dTpw\r\n"));
}

TEST(HttpRequest, Version10AsksToKeepTheConnection) {
  ScriptedHttp server({{"HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 1\r\n\r\na"},
                       {"HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nb"},
                       {"HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nc"}});
  TNetHTTP http(nullptr);
  http.ProtocolVersion = pv1_0;
  TMemoryStream body;
  http.Get(server.Url("/"), &body);
  http.Get(server.Url("/"), &body);  // same connection: the answer said keep-alive
  http.Get(server.Url("/"), &body);  // new connection: the last answer did not
  EXPECT_EQ("abc", Body(body));
  EXPECT_EQ(2, server.Connections());
  EXPECT_EQ(0u, server.Requests()[0].find("GET / HTTP/1.0\r\nConnection: keep-alive\r\n"));
}

TEST(HttpStream, AStreamThatHoldsDataKeepsIt) {
  ScriptedHttp server({{"HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 0\r\n\r\n"},
                       {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nnew"}});
  TNetHTTP http(nullptr);
  http.HandleRedirects = true;
  TMemoryStream body;
  body.WriteBuffer("old", 3);
  http.Get(server.Url("/a"), &body);
  EXPECT_EQ("oldnew", Body(body));
}

TEST(HttpStatus, EventsReportTheConnectAndTheChunks) {
  ScriptedHttp server(
      {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n2\r\nok\r\n0\r\n\r\n"}});
  TNetHTTP http(nullptr);
  std::vector<std::string> texts;
  http.OnStatus = [&texts](TObject*, TNetStatus, const std::string& text) { texts.push_back(text); };
  TMemoryStream body;
  http.Get(server.Url("/"), &body);
  const std::vector<std::string> expected = {"Connecting to 127.0.0.1.", "Connected.", "Chunk Started",
                                             "Disconnecting.", "Disconnected."};
  EXPECT_EQ(expected, texts);
}

TEST(HttpErrors, RefusedConnect) {
  int port;
  {
    loopback::Server probe([](loopback::Conn&, int) {}, 0);
    port = probe.Port();
  }
  TNetHTTP http(nullptr);
  TMemoryStream body;
  try {
    http.Get("http://127.0.0.1:" + std::to_string(port) + "/", &body);
    FAIL() << "no exception";
  } catch (const ENetSocketError& e) {
    EXPECT_EQ(10061, e.LastError);
    EXPECT_EQ("Socket Error # 10061\r\nConnection refused.", e.Message());
  }
}

}  // namespace
