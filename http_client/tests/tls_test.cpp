// TLS: the binding loaded at run time, a GET against the openssl command's test server on
// 127.0.0.1 (testsupport/tls_server.h) with certificates made for the test, peer
// verification, missing libraries.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "http_client/http.h"
#include "http_client/ssl.h"
#include "http_client/tests/loopback_server.h"
#include "testsupport/tls_server.h"

namespace {

// A proxy for one connection: answers CONNECT (after the given refusals, one a request),
// then relays bytes both ways to the port it was made for until either side closes (or
// nothing moves for the wait bound).
class ConnectProxy {
 public:
  explicit ConnectProxy(int target, std::vector<std::string> refusals = {})
      : target_(target), refusals_(std::move(refusals)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(listen_, 1) != 0)
      throw std::runtime_error("test proxy cannot listen");
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~ConnectProxy() {
    thread_.join();
    ::close(listen_);
  }
  int Port() const { return port_; }
  std::string Head() {
    std::lock_guard<std::mutex> g(lock_);
    return heads_.empty() ? std::string() : heads_.back();
  }
  std::vector<std::string> Heads() {
    std::lock_guard<std::mutex> g(lock_);
    return heads_;
  }

 private:
  static bool Wait(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, loopback::kWaitBoundMs) > 0;
  }
  void Run() {
    if (!Wait(listen_)) return;
    const int c = ::accept(listen_, nullptr, nullptr);
    if (c < 0) return;
    std::string got;
    char buf[16384];
    for (size_t answered = 0;; ++answered) {
      size_t end;
      while ((end = got.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = Wait(c) ? ::recv(c, buf, sizeof(buf), 0) : 0;
        if (n <= 0) {
          ::close(c);
          return;
        }
        got.append(buf, static_cast<size_t>(n));
      }
      {
        std::lock_guard<std::mutex> g(lock_);
        heads_.push_back(got.substr(0, end + 4));
      }
      got.erase(0, end + 4);
      if (answered == refusals_.size()) break;
      ::send(c, refusals_[answered].data(), refusals_[answered].size(), MSG_NOSIGNAL);
    }
    const int t = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(target_));
    if (::connect(t, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) {
      const std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
      ::send(c, ok.data(), ok.size(), MSG_NOSIGNAL);
      for (bool open = true; open;) {
        pollfd fds[2] = {{c, POLLIN, 0}, {t, POLLIN, 0}};
        if (::poll(fds, 2, loopback::kWaitBoundMs) <= 0) break;
        for (int i = 0; i < 2 && open; ++i) {
          if (fds[i].revents == 0) continue;
          ssize_t n = ::recv(fds[i].fd, buf, sizeof(buf), 0);
          open = n > 0 && ::send(fds[1 - i].fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL) == n;
        }
      }
    }
    ::close(t);
    ::close(c);
  }
  int target_, listen_ = -1, port_ = 0;
  std::vector<std::string> refusals_;
  std::mutex lock_;
  std::vector<std::string> heads_;
  std::thread thread_;
};

class TlsServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tls_.Available()) GTEST_SKIP() << "the openssl program is not installed; TLS round trips skipped";
    openssl_ = tls_.Openssl();
    dir_ = tls_.Dir();
    std::ofstream(dir_ + "/hello.txt") << "hello over tls\n";
  }

  // Starts the server for one connection; returns the port.
  int StartServer(const std::vector<std::string>& extra = {}) {
    int port = tls_.Start(extra);
    pid_ = tls_.Pid();
    return port;
  }

  // An SSL handler installed on `http` that verifies the peer against `root` (a
  // certificate made at set-up).
  TNetSSLIOHandlerSocket* VerifyingHandler(TNetHTTP& http, const std::string& root) {
    auto* ssl = new TNetSSLIOHandlerSocket(&http);
    ssl->SSLOptions().Method = sslvSSLv23;
    ssl->SSLOptions().RootCertFile = dir_ + "/" + root + ".pem";
    ssl->SSLOptions().VerifyMode = TNetSSLVerifyModeSet{sslvrfPeer};
    http.SetIOHandler(ssl);
    return ssl;
  }

  kvtest::OpensslServer tls_;
  std::string openssl_, dir_;
  pid_t pid_ = -1;
};

TEST_F(TlsServer, GetSucceedsAndReportsTheCipher) {
  const int port = StartServer();
  ASSERT_GT(port, 0);
  TNetHTTP http(nullptr);
  auto* ssl = VerifyingHandler(http, "server");
  std::vector<std::string> status;
  std::vector<std::string> subjects;
  // Connected, before the context is made: the options may still change.
  ssl->OnBeforeConnect = [&status, ssl](TObject* sender) {
    EXPECT_EQ(ssl, sender);
    status.push_back("before connect");
    ssl->SSLOptions().VerifyDepth = 2;
  };
  ssl->OnStatusInfo = [&status](const std::string& text) { status.push_back(text); };
  ssl->OnVerifyPeer = [&subjects](TNetX509* certificate) {
    subjects.push_back(certificate->SubjectText());
    return true;
  };
  TMemoryStream body;
  http.Get("https://127.0.0.1:" + std::to_string(port) + "/hello.txt", &body);
  EXPECT_EQ("hello over tls\n", std::string(static_cast<const char*>(body.Memory()), static_cast<size_t>(body.Size())));
  bool cipher_reported = false;
  for (const auto& s : status)
    cipher_reported =
        cipher_reported || (s.rfind("Cipher: name = ", 0) == 0 && s.find("; bits = ") != std::string::npos);
  EXPECT_TRUE(cipher_reported);
  ASSERT_FALSE(status.empty());
  EXPECT_EQ("before connect", status[0]);
  ASSERT_FALSE(subjects.empty());
  EXPECT_NE(std::string::npos, subjects[0].find("CN=127.0.0.1"));
}

// The server answers the name "localhost" with the second certificate: a client that
// trusts only that one gets through, so the host name went out with the handshake.
TEST_F(TlsServer, TheHostNameIsSentAsTheServerName) {
  const int port = StartServer({"-servername", "localhost", "-cert2", "other.pem", "-key2", "other-key.pem"});
  ASSERT_GT(port, 0);
  TNetHTTP http(nullptr);
  VerifyingHandler(http, "other");
  TMemoryStream body;
  http.Get("https://localhost:" + std::to_string(port) + "/hello.txt", &body);
  EXPECT_EQ("hello over tls\n", std::string(static_cast<const char*>(body.Memory()), static_cast<size_t>(body.Size())));
}

// https through a proxy: a CONNECT tunnel, then the handshake inside it names the host at
// the tunnel's end, not the proxy.
TEST_F(TlsServer, ThroughAProxyTunnel) {
  const int port = StartServer({"-servername", "localhost", "-cert2", "other.pem", "-key2", "other-key.pem"});
  ASSERT_GT(port, 0);
  ConnectProxy proxy(port);
  TNetHTTP http(nullptr);
  VerifyingHandler(http, "other");
  http.ProxyParams().SetProxyServer("127.0.0.1");
  http.ProxyParams().SetProxyPort(proxy.Port());
  TMemoryStream body;
  http.Get("https://localhost:" + std::to_string(port) + "/hello.txt", &body);
  EXPECT_EQ("hello over tls\n", std::string(static_cast<const char*>(body.Memory()), static_cast<size_t>(body.Size())));
  const std::string head = proxy.Head();
  EXPECT_EQ(0u, head.find("CONNECT localhost:" + std::to_string(port) + " HTTP/1.1\r\n")) << head;
  EXPECT_NE(std::string::npos, head.find("\r\nProxy-Connection: keep-alive\r\n")) << head;
}

TEST_F(TlsServer, AProxyAskingForCredentialsInsideTheTunnel) {
  const int port = StartServer();
  ASSERT_GT(port, 0);
  ConnectProxy proxy(port, {"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
                            "Content-Length: 4\r\n\r\nwho?"});
  TNetHTTP http(nullptr);
  VerifyingHandler(http, "server");
  http.ProxyParams().SetProxyServer("127.0.0.1");
  http.ProxyParams().SetProxyPort(proxy.Port());
  http.OnProxyAuthorization = [](TObject*, TNetAuthentication* a, bool& handled) {
    a->SetUsername("Aladdin");
    a->SetPassword("open sesame");
    handled = true;
  };
  TMemoryStream body;
  http.Get("https://127.0.0.1:" + std::to_string(port) + "/hello.txt", &body);
  EXPECT_EQ("hello over tls\n", std::string(static_cast<const char*>(body.Memory()), static_cast<size_t>(body.Size())));
  const auto heads = proxy.Heads();
  ASSERT_EQ(2u, heads.size());
  EXPECT_EQ(std::string::npos, heads[0].find("Proxy-Authorization"));
  EXPECT_EQ(0u, heads[1].find("CONNECT 127.0.0.1:" + std::to_string(port) + " HTTP/1.1\r\n")) << heads[1];
  EXPECT_NE(std::string::npos, heads[1].find("\r\nProxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"));
}

// The server dies in the middle of a body read until the close: the data stop without the
// TLS closing message, which is a failure, not the end of the body.
TEST_F(TlsServer, ATlsFailureInsideTheBodyRaises) {
  constexpr int kSize = 32 * 1024 * 1024;
  std::ofstream(dir_ + "/big.bin", std::ios::binary) << std::string(kSize, 'x');
  const int port = StartServer();
  ASSERT_GT(port, 0);
  TNetHTTP http(nullptr);
  VerifyingHandler(http, "server");
  const pid_t server = pid_;
  bool killed = false;
  http.OnWork = [&killed, server](TObject*, TWorkMode mode, int count) {
    if (mode == wmRead && count > 256 * 1024 && !killed) {
      killed = true;
      kill(server, SIGKILL);
    }
  };
  TMemoryStream body;
  try {
    http.Get("https://127.0.0.1:" + std::to_string(port) + "/big.bin", &body);
    FAIL() << "the cut body passed for a whole one: " << body.Size();
  } catch (const ENetOpenSSLError& e) {
    EXPECT_EQ("Error reading with SSL.", e.Message());
  }
  EXPECT_TRUE(killed);
  EXPECT_LT(body.Size(), kSize);
  EXPECT_FALSE(http.Connected());
}

TEST_F(TlsServer, AWrongRootFailsPeerVerification) {
  const int port = StartServer();
  ASSERT_GT(port, 0);
  TNetHTTP http(nullptr);
  VerifyingHandler(http, "other");
  TMemoryStream body;
  try {
    http.Get("https://127.0.0.1:" + std::to_string(port) + "/hello.txt", &body);
    FAIL() << "no exception";
  } catch (const ENetOSSLConnectError& e) {
    EXPECT_EQ("Error connecting with SSL.", e.Message());
  }
  EXPECT_FALSE(http.Connected());
}

TEST_F(TlsServer, AFailureInsideTheVerificationRejects) {
  const int port = StartServer();
  ASSERT_GT(port, 0);
  TNetHTTP http(nullptr);
  auto* ssl = VerifyingHandler(http, "server");
  ssl->SSLOptions().VerifyDepth = 2;
  ssl->OnVerifyPeer = [](TNetX509*) -> bool { throw ENetException("check failed"); };
  TMemoryStream body;
  EXPECT_THROW(http.Get("https://127.0.0.1:" + std::to_string(port) + "/hello.txt", &body), ENetOSSLConnectError);
  EXPECT_EQ(0, body.Size());
}

// Both ends of the binding: the server-side handler accepts, the client handler connects.
TEST_F(TlsServer, ServerHandlerAndClientHandlerTalk) {
  TNetTCPClient client(nullptr);
  TNetSocketHandle listener;
  listener.MakeSocket(WS_SOCK_STREAM, 0);
  listener.IP = "127.0.0.1";
  listener.BindLocal();
  ASSERT_EQ(0, GStack->ListenSocket(listener.Handle, 1));
  TNetServerIOHandlerSSL server(nullptr);
  server.SSLOptions().Method = sslvSSLv23;
  server.SSLOptions().CertFile = dir_ + "/server.pem";
  server.SSLOptions().KeyFile = dir_ + "/server-key.pem";
  std::string heard;
  std::thread peer([&] {
    try {
      std::unique_ptr<TNetIOHandler> h(server.AcceptClient(listener.Handle));
      char buf[16];
      int n = h->ReceiveBuffer(buf, sizeof(buf));
      heard.assign(buf, static_cast<size_t>(n > 0 ? n : 0));
      h->SendBuffer("pong\n", 5);
    } catch (const Exception& e) {
      heard = e.Message();
    }
  });
  auto* ssl = new TNetSSLIOHandlerSocket(&client);
  ssl->SSLOptions().Method = sslvSSLv23;
  client.SetIOHandler(ssl);
  client.SetHost("127.0.0.1");
  client.SetPort(listener.Port);
  client.Connect();
  client.WriteText("ping\n");
  EXPECT_EQ("pong", client.ReadLine());
  peer.join();
  EXPECT_EQ("ping\n", heard);
  client.Disconnect();
}

// A key kept under a password: the handler's answer opens it; an answer longer than the
// library's buffer is cut to fit it (and so does not open the key).
TEST_F(TlsServer, KeyPasswordFromTheEvent) {
  ASSERT_EQ(0, tls_.Run({openssl_, "pkey", "-in", "server-key.pem", "-aes256", "-passout", "pass:secret", "-out",
                           "locked-key.pem"}));
  for (const std::string& answer : {std::string("secret"), std::string(5000, 'p')}) {
    TNetServerIOHandlerSSL server(nullptr);
    server.SSLOptions().Method = sslvSSLv23;
    server.SSLOptions().CertFile = dir_ + "/server.pem";
    server.SSLOptions().KeyFile = dir_ + "/locked-key.pem";
    server.OnGetPassword = [&answer](std::string& password) { password = answer; };
    if (answer == "secret") {
      EXPECT_NO_THROW(server.Init());
    } else {
      try {
        server.Init();
        ADD_FAILURE() << "the key opened";
      } catch (const ENetOSSLLoadingKeyError& e) {
        EXPECT_EQ("Could not load key, check password.", e.Message());
      }
    }
  }
}

// An https page that redirects to a path of its own: the next request stays on TLS.
TEST_F(TlsServer, ARelativeRedirectKeepsTheProtocol) {
  TNetHTTP http(nullptr);
  TNetSocketHandle listener;
  listener.MakeSocket(WS_SOCK_STREAM, 0);
  listener.IP = "127.0.0.1";
  listener.BindLocal();
  ASSERT_EQ(0, GStack->ListenSocket(listener.Handle, 1));
  TNetServerIOHandlerSSL server(nullptr);
  server.SSLOptions().Method = sslvSSLv23;
  server.SSLOptions().CertFile = dir_ + "/server.pem";
  server.SSLOptions().KeyFile = dir_ + "/server-key.pem";
  std::vector<std::string> heads;
  std::thread peer([&] {
    try {
      std::unique_ptr<TNetIOHandler> h(server.AcceptClient(listener.Handle));
      const char* replies[] = {"HTTP/1.1 302 Found\r\nLocation: /second\r\nContent-Length: 0\r\n\r\n",
                               "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"};
      std::string pending;
      for (const char* reply : replies) {
        while (pending.find("\r\n\r\n") == std::string::npos) {
          if (!h->WaitReadable(loopback::kWaitBoundMs)) return;
          char buf[4096];
          int n = h->ReceiveBuffer(buf, sizeof(buf));
          if (n <= 0) return;
          pending.append(buf, static_cast<size_t>(n));
        }
        const size_t end = pending.find("\r\n\r\n") + 4;
        heads.push_back(pending.substr(0, end));
        pending.erase(0, end);
        h->SendBuffer(reply, static_cast<int>(strlen(reply)));
      }
    } catch (const Exception&) {
    }
  });
  auto* ssl = new TNetSSLIOHandlerSocket(&http);
  ssl->SSLOptions().Method = sslvSSLv23;
  http.SetIOHandler(ssl);
  http.HandleRedirects = true;
  http.ReadTimeout = loopback::kWaitBoundMs;  // a wrong turn fails instead of waiting forever
  TMemoryStream body;
  try {
    http.Get("https://127.0.0.1:" + std::to_string(listener.Port) + "/first", &body);
  } catch (const Exception& e) {
    ADD_FAILURE() << e.ClassName() << ": " << e.Message();
  }
  http.Disconnect();
  peer.join();
  ASSERT_EQ(2u, heads.size());
  EXPECT_EQ(0u, heads[1].find("GET /second HTTP/1.1\r\n"));
  EXPECT_EQ("https", http.URL().Scheme);
  EXPECT_EQ(2, body.Size());
}

// A proxy that answers CONNECT with another 2xx never opens the tunnel: it is asked
// RedirectMaximum times, and its answer is then the error.
TEST(TlsTunnel, AProxyThatNeverOpensTheTunnelIsAskedABoundedNumberOfTimes) {
  loopback::ScriptedHttp proxy(
      std::vector<loopback::Reply>(20, {"HTTP/1.1 202 Accepted\r\nContent-Length: 0\r\n\r\n"}));
  TNetHTTP http(nullptr);
  auto* ssl = new TNetSSLIOHandlerSocket(&http);
  ssl->SSLOptions().Method = sslvSSLv23;
  http.SetIOHandler(ssl);
  http.ProxyParams().SetProxyServer("127.0.0.1");
  http.ProxyParams().SetProxyPort(proxy.Port());
  TMemoryStream body;
  try {
    http.Get("https://h.test/x", &body);
    FAIL() << "no exception";
  } catch (const ENetHTTPProtocolException& e) {
    EXPECT_EQ(202, e.ErrorCode());
    EXPECT_EQ("HTTP/1.1 202 Accepted", e.Message());
  }
  const auto requests = proxy.Requests();
  EXPECT_EQ(static_cast<size_t>(http.RedirectMaximum), requests.size());
  for (const auto& r : requests) EXPECT_EQ(0u, r.find("CONNECT h.test:443 HTTP/1.1\r\n"));
}

// An SSL handler that carries plain http keeps secure cookies home.
TEST(TlsCookies, SecureCookiesOnlyThroughAnEncryptedConnection) {
  TNetCookieManager store(nullptr);
  store.AddCookie("s=1; path=/; secure", "127.0.0.1");
  EXPECT_EQ("s=1", store.GenerateCookieList("https://127.0.0.1/", true));
  loopback::ScriptedHttp server({{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}});
  TNetHTTP http(nullptr);
  auto* ssl = new TNetSSLIOHandlerSocket(&http);
  ssl->SSLOptions().Method = sslvSSLv23;
  http.SetIOHandler(ssl);
  http.SetCookieManager(&store);
  TMemoryStream body;
  http.Get(server.Url("/"), &body);
  ASSERT_EQ(1u, server.Requests().size());
  EXPECT_EQ(std::string::npos, server.Requests()[0].find("Cookie:"));
  http.SetCookieManager(nullptr);
}

TEST(TlsLibraries, ContextSetUpErrors) {
  const struct {
    const char* name;
    std::function<void(TNetSSLContext&)> set;
    const char* cls;
    const char* message;
  } rows[] = {
      {"SSLv2 makes no context", [](TNetSSLContext& c) { c.Method = sslvSSLv2; }, "ENetOSSLCreatingContextError",
       "Error creating SSL context."},
      {"missing root", [](TNetSSLContext& c) { c.RootCertFile = "/nonexistent/root.pem"; },
       "ENetOSSLLoadingRootCertError", "Could not load root certificate."},
      {"missing certificate", [](TNetSSLContext& c) { c.CertFile = "/nonexistent/cert.pem"; },
       "ENetOSSLLoadingCertError", "Could not load certificate."},
      {"missing key", [](TNetSSLContext& c) { c.KeyFile = "/nonexistent/key.pem"; }, "ENetOSSLLoadingKeyError",
       "Could not load key, check password."},
      {"unknown ciphers", [](TNetSSLContext& c) { c.CipherList = "NO-SUCH-CIPHER"; }, "ENetOSSLSettingCipherError",
       "SetCipher failed."},
  };
  for (const auto& row : rows) {
    TNetSSLContext context;
    context.Method = sslvSSLv23;
    row.set(context);
    try {
      context.SetUpContext(sslCtxClient);
      ADD_FAILURE() << row.name;
    } catch (const ENetOpenSSLError& e) {
      EXPECT_STREQ(row.cls, e.ClassName()) << row.name;
      EXPECT_EQ(row.message, e.Message()) << row.name;
    }
  }
}

TEST(TlsLibraries, MissingLibrariesFailEveryTimeAndPassThroughSurvives) {
  UnloadSslLibraries();
  SetSslLibraryNames("libkv-missing-ssl.so.3", "libkv-missing-crypto.so.3");
  for (int i = 0; i < 2; ++i) {
    try {
      TNetSSLContext context;
      ADD_FAILURE() << "the context was made";
    } catch (const ENetOSSLCouldNotLoadSSLLibrary& e) {
      EXPECT_EQ("Could not load SSL library.", e.Message());
    }
  }
  {
    loopback::ScriptedHttp server({{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nplain"}});
    TNetHTTP http(nullptr);
    http.SetIOHandler(new TNetSSLIOHandlerSocket(&http));
    TMemoryStream body;
    http.Get(server.Url("/"), &body);
    EXPECT_EQ(5, body.Size());
  }
  SetSslLibraryNames("", "");
  UnloadSslLibraries();
  EXPECT_TRUE(LoadSslLibraries());
}

}  // namespace
