// The cookie jar against one site trying another's cookies: public suffixes from the
// published list, a limit per registrable domain, the jar's own limit, and one write of
// the cookie file per reply.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <string>

#include "platform/inet/inet.h"
#include "platform/inet/internal.h"
#include "testsupport/http_server.h"
#include "testsupport/temp_home.h"

namespace {

kv::inet::UrlParts Url(const std::string& url) {
  kv::inet::UrlParts parts;
  EXPECT_EQ(0u, kv::inet::ParseUrl(url, &parts)) << url;
  return parts;
}

bool Set(const std::string& url, const std::string& cookie) { return kv::inet::StoreCookie(Url(url), cookie, false); }
std::string Sent(const std::string& url) { return kv::inet::CookieHeader(Url(url), false); }
size_t Count(const std::string& header) {
  return header.empty() ? 0 : static_cast<size_t>(std::count(header.begin(), header.end(), ';')) + 1;
}

class CookieJar : public ::testing::Test {
 protected:
  void SetUp() override { kv::inet::ResetCookies(); }
  void TearDown() override { kv::inet::ResetCookies(); }
  kvtest::TempHome home_;
};

TEST_F(CookieJar, PublicSuffixesOfTheListAreRefusedAsDomains) {
  struct Case {
    const char* host;
    const char* domain;
    bool stored;
  } cases[] = {
      {"www.example.edu.sg", "edu.sg", false},      // ICANN, second level
      {"shop.example.co.th", "co.th", false},
      {"www.a.com.cn", "com.cn", false},
      {"www.example.com", "com", false},
      {"alice.github.io", "github.io", false},      // private section
      {"www.example.edu.sg", "example.edu.sg", true},  // registrable domains
      {"shop.example.co.th", "example.co.th", true},
      {"www.a.com.cn", "a.com.cn", true},
      {"alice.github.io", "alice.github.io", true},
      {"www.example.com", "example.com", true},
      {"github.io", "github.io", true},  // the suffix itself as its own host: host-only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " Domain=" + c.domain);
    kv::inet::ResetCookies();
    std::string url = std::string("http://") + c.host + "/";
    EXPECT_EQ(c.stored, Set(url, std::string("n=1; Domain=") + c.domain));
    EXPECT_EQ(c.stored ? "n=1" : "", Sent(url));
  }
  // A registrant's cookie never reaches a neighbour under the same suffix.
  kv::inet::ResetCookies();
  Set("http://alice.github.io/", "n=1; Domain=github.io");
  EXPECT_EQ("", Sent("http://bob.github.io/"));
}

TEST_F(CookieJar, OneSiteCannotPushAnothersCookiesOut) {
  ASSERT_TRUE(Set("http://www.a.com/", "login=1"));
  for (int i = 0; i < 3000; ++i) ASSERT_TRUE(Set("http://www.b.com/", "c" + std::to_string(i) + "=x"));
  EXPECT_EQ("login=1", Sent("http://www.a.com/"));
  // b.com keeps its newest, whatever host of it set them.
  std::string b = Sent("http://www.b.com/");
  EXPECT_EQ(150u, Count(b));
  EXPECT_EQ(std::string::npos, b.find("c0=x"));
  EXPECT_NE(std::string::npos, b.find("c2999=x"));
  // Another host of the same site counts against the same limit.
  ASSERT_TRUE(Set("http://shop.b.com/", "other=1; Domain=b.com"));
  b = Sent("http://www.b.com/");
  EXPECT_EQ(150u, Count(b));
  EXPECT_NE(std::string::npos, b.find("other=1"));
  EXPECT_EQ(std::string::npos, b.find("c1=x"));
}

TEST_F(CookieJar, TheJarsLimitDropsTheLeastRecentlyUsed) {
  // 20 sites of 150: 3,000, the jar's limit.
  auto site = [](int s) { return "http://www.s" + std::to_string(s) + ".com/"; };
  for (int s = 0; s < 20; ++s)
    for (int i = 0; i < 150; ++i) ASSERT_TRUE(Set(site(s), "c" + std::to_string(i) + "=x"));
  EXPECT_EQ(150u, Count(Sent(site(0))));  // used now: site 1's are the least recently used
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(Set(site(20), "c" + std::to_string(i) + "=x"));
  EXPECT_EQ(150u, Count(Sent(site(0))));
  EXPECT_EQ(140u, Count(Sent(site(1))));
  EXPECT_EQ(10u, Count(Sent(site(20))));
}

TEST_F(CookieJar, AReplysCookiesAreWrittenOnce) {
  kvtest::HttpServer server;
  server.Route("/set", [](const kvtest::HttpRequest&, kvtest::HttpReply& r) {
    for (int i = 0; i < 100; ++i)
      r.headers.push_back({"Set-Cookie", "p" + std::to_string(i) + "=1; Max-Age=3600; Path=/"});
  });
  // Make the store's folder, then count the files put in place in it.
  ASSERT_TRUE(kv::inet::StoreCookie(Url(server.Url("/")), "first=1; Max-Age=3600", false));
  int watch = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, (home_.path() + "/inet").c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
  HINTERNET session = InternetOpenA("KvTest", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  HINTERNET r = InternetOpenUrlA(session, server.Url("/set").c_str(), nullptr, 0, INTERNET_FLAG_NO_UI, 0);
  ASSERT_NE(nullptr, r);
  InternetCloseHandle(r);
  InternetCloseHandle(session);
  int renames = 0;
  alignas(inotify_event) char buf[4096];
  for (ssize_t n; (n = read(watch, buf, sizeof buf)) > 0;)
    for (char* p = buf; p < buf + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len) {
      auto* e = reinterpret_cast<inotify_event*>(p);
      if ((e->mask & IN_MOVED_TO) && std::string(e->name) == "cookies") ++renames;
    }
  close(watch);
  EXPECT_EQ(1, renames);
  EXPECT_EQ(101u, Count(Sent(server.Url("/"))));
}

}  // namespace
