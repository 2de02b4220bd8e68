// The internet cache read back by page loads, against the local server: which visits go
// to the server (and with which validators) for each kind of caching header, a 304
// answered from the cache, a script's own validators, reloads, the flags that ask for a
// fresh copy, a torn entry and the size bound.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/inet/inet.h"
#include "testsupport/browser_site.h"
#include "testsupport/http_server.h"
#include "testsupport/temp_home.h"

namespace {

using kvtest::HostedBrowser;

// An HTTP date `offset` seconds from now.
std::string HttpDate(long offset) {
  std::time_t t = std::time(nullptr) + offset;
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", std::gmtime(&t));
  return buf;
}

struct CacheEntryInfo {
  std::string url, file, headers;
};

std::vector<CacheEntryInfo> CacheContent() {
  std::vector<CacheEntryInfo> out;
  std::vector<char> buf(65536);
  auto* info = reinterpret_cast<INTERNET_CACHE_ENTRY_INFOA*>(buf.data());
  DWORD size = static_cast<DWORD>(buf.size());
  HANDLE find = FindFirstUrlCacheEntryExA("", 0, NORMAL_CACHE_ENTRY, 0, info, &size, nullptr, nullptr, nullptr);
  if (!find) return out;
  do {
    out.push_back({info->lpszSourceUrlName, info->lpszLocalFileName, info->lpHeaderInfo});
    size = static_cast<DWORD>(buf.size());
  } while (FindNextUrlCacheEntryExA(find, info, &size, nullptr, nullptr, nullptr));
  FindCloseUrlCache(find);
  return out;
}

std::string Title(HostedBrowser& b) {
  IHTMLDocument2* doc = b.Document();
  if (!doc) return "<no document>";
  BSTR t = nullptr;
  doc->get_title(&t);
  std::string out = kv::WideToUtf8(kv::BstrText(t));
  SysFreeString(t);
  doc->Release();
  return out;
}

// A server whose pages answer with the given headers, and with 304 to a request whose
// validators match (its ETag "v1" or any If-Modified-Since).
struct CacheSite {
  kvtest::TempHome home;
  kvtest::HttpServer server;
  CacheSite() { KvInetResetProcessState(); }
  ~CacheSite() { KvInetResetProcessState(); }
  void Page(const std::string& path, std::vector<std::pair<std::string, std::string>> headers,
            std::string body = "") {
    if (body.empty()) body = "<title>" + path + "</title>page";
    server.Route(path, [headers, body](const kvtest::HttpRequest& rq, kvtest::HttpReply& r) {
      r.headers = headers;
      bool has_etag = false, has_modified = false;
      for (const auto& h : headers) {
        has_etag |= h.first == "ETag";
        has_modified |= h.first == "Last-Modified";
      }
      if ((has_etag && rq.Header("If-None-Match") == "\"v1\"") ||
          (has_modified && !rq.Header("If-Modified-Since").empty())) {
        r.status = 304;
        r.reason = "Not Modified";
        return;
      }
      r.headers.emplace_back("Content-Type", "text/html");
      r.body = body;
    });
  }
  // The requests for `path` so far: "GET", or "GET If-None-Match" / "GET If-Modified-Since"
  // when it carried that validator.
  std::vector<std::string> Asked(const std::string& path) {
    std::vector<std::string> out;
    for (const auto& rq : server.Requests()) {
      if (rq.path != path) continue;
      std::string line = rq.method;
      if (!rq.Header("If-None-Match").empty()) line += " If-None-Match";
      if (!rq.Header("If-Modified-Since").empty()) line += " If-Modified-Since";
      out.push_back(line);
    }
    return out;
  }
  bool Cached(const std::string& path) {
    for (const auto& e : CacheContent())
      if (e.url == server.Url(path)) return true;
    return false;
  }
};

bool Visit(HostedBrowser& b, const std::string& url) {
  return b.Navigate(url) == S_OK && b.RunUntilIdle();
}

TEST(BrowserCache, EachCachingHeaderDecidesTheNextVisit) {
  struct Case {
    const char* path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::string> asked;  // the requests of two visits
    bool stored;
  };
  const std::vector<Case> cases = {
      // Fresh: no request the second time.
      {"/max-age", {{"Cache-Control", "max-age=3600"}}, {"GET"}, true},
      {"/expires", {{"Date", HttpDate(0)}, {"Expires", HttpDate(3600)}}, {"GET"}, true},
      {"/heuristic", {{"Date", HttpDate(0)}, {"Last-Modified", HttpDate(-30 * 86400)}}, {"GET"}, true},
      {"/vary-same", {{"Cache-Control", "max-age=3600"}, {"Vary", "Accept-Language"}}, {"GET"}, true},
      // Stale or to be revalidated, with a validator: a conditional request, answered 304.
      {"/aged",
       {{"Cache-Control", "max-age=3600"}, {"Age", "7200"}, {"ETag", "\"v1\""}},
       {"GET", "GET If-None-Match"},
       true},
      {"/no-cache", {{"Cache-Control", "no-cache"}, {"ETag", "\"v1\""}}, {"GET", "GET If-None-Match"}, true},
      {"/expired",
       {{"Expires", "0"}, {"Last-Modified", HttpDate(-86400)}},
       {"GET", "GET If-Modified-Since"},
       true},
      {"/old-date",
       {{"Date", HttpDate(-7200)}, {"Cache-Control", "max-age=3600"}, {"ETag", "\"v1\""}},
       {"GET", "GET If-None-Match"},
       true},
      // Stale without a validator, never stored, or varying on what changed: fetched whole.
      {"/plain", {}, {"GET", "GET"}, true},
      {"/no-store", {{"Cache-Control", "no-store, max-age=3600"}, {"ETag", "\"v1\""}}, {"GET", "GET"}, false},
      {"/vary-all", {{"Cache-Control", "max-age=3600"}, {"Vary", "*"}}, {"GET", "GET"}, false},
      {"/vary-cookie",
       {{"Cache-Control", "max-age=3600"}, {"Vary", "Cookie"}, {"Set-Cookie", "seen=1"}},
       {"GET", "GET"},
       true},
  };
  CacheSite s;
  for (const auto& c : cases) s.Page(c.path, c.headers);
  HostedBrowser b;
  for (const auto& c : cases) {
    ASSERT_TRUE(Visit(b, s.server.Url(c.path))) << c.path;
    ASSERT_TRUE(Visit(b, s.server.Url(c.path))) << c.path;
    EXPECT_EQ(c.path, Title(b)) << c.path;  // the page shown, whichever way it came
    EXPECT_EQ(c.asked, s.Asked(c.path)) << c.path;
    EXPECT_EQ(c.stored, s.Cached(c.path)) << c.path;
  }
}

TEST(BrowserCache, A304IsAnsweredFromTheCacheWithItsHeadersUpdated) {
  CacheSite s;
  int version = 0;
  s.server.Route("/doc", [&version](const kvtest::HttpRequest& rq, kvtest::HttpReply& r) {
    ++version;
    r.headers = {{"ETag", "\"v1\""}, {"X-Version", std::to_string(version)}};
    if (rq.Header("If-None-Match") == "\"v1\"") {
      r.status = 304;
      r.reason = "Not Modified";
      r.headers.emplace_back("Cache-Control", "max-age=3600");
      return;
    }
    r.headers.emplace_back("Cache-Control", "max-age=0");
    r.headers.emplace_back("Content-Type", "text/html");
    r.body = "<title>Stored</title>the body";
  });
  HostedBrowser b;
  ASSERT_TRUE(Visit(b, s.server.Url("/doc")));
  ASSERT_TRUE(Visit(b, s.server.Url("/doc")));
  EXPECT_EQ("Stored", Title(b));
  auto entries = CacheContent();
  ASSERT_EQ(1u, entries.size());
  EXPECT_NE(std::string::npos, entries[0].headers.find("HTTP/1.1 200")) << entries[0].headers;
  EXPECT_NE(std::string::npos, entries[0].headers.find("X-Version: 2\r\n")) << entries[0].headers;
  EXPECT_EQ(std::string::npos, entries[0].headers.find("max-age=0")) << entries[0].headers;
  // The 304 made it fresh for an hour: the third visit asks nobody.
  ASSERT_TRUE(Visit(b, s.server.Url("/doc")));
  EXPECT_EQ("Stored", Title(b));
  EXPECT_EQ((std::vector<std::string>{"GET", "GET If-None-Match"}), s.Asked("/doc"));
}

TEST(BrowserCache, ReloadsAndFlagsAskForAFreshCopy) {
  CacheSite s;
  s.Page("/p", {{"Cache-Control", "max-age=3600"}, {"ETag", "\"v1\""}});
  DWORD dlctl = DLCTL_DLIMAGES;
  HostedBrowser b;
  b.site->OnAmbient = [&dlctl](DISPID id) {
    VARIANT v;
    VariantInit(&v);
    if (id == -5512) {  // the download-control ambient
      v.vt = VT_I4;
      v.lVal = static_cast<LONG>(dlctl);
    }
    return v;
  };
  ASSERT_TRUE(Visit(b, s.server.Url("/p")));
  ASSERT_TRUE(Visit(b, s.server.Url("/p")));  // fresh: from the cache
  ASSERT_EQ(S_OK, b.browser->Refresh());      // F5: asks the server
  ASSERT_TRUE(b.RunUntilIdle());
  VARIANT level;
  VariantInit(&level);
  level.vt = VT_I4;
  level.lVal = REFRESH_COMPLETELY;  // Ctrl+F5: a whole copy
  ASSERT_EQ(S_OK, b.browser->Refresh2(&level));
  ASSERT_TRUE(b.RunUntilIdle());
  EXPECT_EQ((std::vector<std::string>{"GET", "GET If-None-Match", "GET"}), s.Asked("/p"));

  VARIANT url, flags, none;
  VariantInit(&none);
  url.vt = VT_BSTR;
  std::u16string w = kv::Utf8ToWide(s.server.Url("/p"));
  url.bstrVal = SysAllocString(w.c_str());
  flags.vt = VT_I4;
  flags.lVal = navNoReadFromCache;
  ASSERT_EQ(S_OK, b.browser->Navigate2(&url, &flags, &none, &none, &none));
  ASSERT_TRUE(b.RunUntilIdle());
  VariantClear(&url);
  dlctl = DLCTL_DLIMAGES | DLCTL_RESYNCHRONIZE;
  ASSERT_TRUE(Visit(b, s.server.Url("/p")));
  dlctl = DLCTL_DLIMAGES | DLCTL_PRAGMA_NO_CACHE;
  ASSERT_TRUE(Visit(b, s.server.Url("/p")));
  dlctl = DLCTL_DLIMAGES;
  ASSERT_TRUE(Visit(b, s.server.Url("/p")));
  EXPECT_EQ((std::vector<std::string>{"GET", "GET If-None-Match", "GET", "GET", "GET If-None-Match", "GET"}),
            s.Asked("/p"));
  EXPECT_EQ("/p", Title(b));
}

// A script that sends validators itself (a library's "only if modified" option) gets
// the server's answer as it is, a 304 too, never the stored copy; the stored 200 stays
// for the loads after it.
TEST(BrowserCache, AScriptsOwnValidatorsGetTheServersAnswer) {
  struct Case {
    const char* path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string validator;  // the script's header, as setRequestHeader's arguments
    const char* seen;       // status:text of a plain request, the conditional one, a plain one
    std::vector<std::string> asked;
  };
  const std::vector<Case> cases = {
      // Fresh in the cache: still asked, and the 304 is the script's.
      {"/fresh",
       {{"Cache-Control", "max-age=3600"}, {"ETag", "\"v1\""}},
       "'If-None-Match','\"v1\"'",
       "200:data|304:|200:data",
       {"GET", "GET If-None-Match"}},
      {"/dated",
       {{"Last-Modified", HttpDate(-86400)}},
       "'If-Modified-Since','" + HttpDate(-3600) + "'",
       "200:data|304:|200:data",
       {"GET", "GET If-Modified-Since"}},
      // One the cache revalidates itself: the script's 304 is not turned into the stored
      // 200, and the cache's own revalidation after it still answers with the body.
      {"/no-cache",
       {{"Cache-Control", "no-cache"}, {"ETag", "\"v1\""}},
       "'If-None-Match','\"v1\"'",
       "200:data|304:|200:data",
       {"GET", "GET If-None-Match", "GET If-None-Match"}},
      // A validator the server does not match: its whole answer.
      {"/changed",
       {{"Cache-Control", "max-age=3600"}, {"ETag", "\"v1\""}},
       "'If-None-Match','\"v0\"'",
       "200:data|200:data|200:data",
       {"GET", "GET If-None-Match"}},
  };
  CacheSite s;
  for (const auto& c : cases) {
    s.Page(c.path, c.headers, "data");
    s.server.Serve(std::string(c.path) + "/app",
                   std::string("<script>function get(v){var x=new XMLHttpRequest();x.open('GET','") + c.path +
                       "',false);if(v)x.setRequestHeader(" + c.validator +
                       ");x.send();return x.status+':'+x.responseText;}"
                       "document.title=[get(false),get(true),get(false)].join('|');</script>");
  }
  HostedBrowser b;
  for (const auto& c : cases) {
    ASSERT_TRUE(Visit(b, s.server.Url(std::string(c.path) + "/app"))) << c.path;
    EXPECT_EQ(c.seen, Title(b)) << c.path;
    EXPECT_EQ(c.asked, s.Asked(c.path)) << c.path;
    EXPECT_TRUE(s.Cached(c.path)) << c.path;
  }
}

TEST(BrowserCache, ATornEntryIsFetchedAgainAndADeletedOneIsGone) {
  CacheSite s;
  s.Page("/t", {{"Cache-Control", "max-age=3600"}});
  HostedBrowser b;
  ASSERT_TRUE(Visit(b, s.server.Url("/t")));
  auto entries = CacheContent();
  ASSERT_EQ(1u, entries.size());
  // A writer killed midway leaves part of the body; one replaced leaves other bytes.
  const std::string whole = "<title>/t</title>page";
  for (const std::string& torn : {whole.substr(0, 9), std::string(whole.size(), 'x')}) {
    entries = CacheContent();
    ASSERT_EQ(1u, entries.size());
    std::ofstream(entries[0].file, std::ios::binary | std::ios::trunc) << torn;
    ASSERT_TRUE(Visit(b, s.server.Url("/t")));
    EXPECT_EQ("/t", Title(b));
  }
  std::filesystem::remove(CacheContent().at(0).file);
  ASSERT_TRUE(Visit(b, s.server.Url("/t")));
  EXPECT_EQ("/t", Title(b));
  ASSERT_TRUE(Visit(b, s.server.Url("/t")));  // stored again whole: from the cache
  EXPECT_EQ(4u, s.Asked("/t").size());
  // Deleted entries (as clearing the cache deletes them) are not served.
  ASSERT_TRUE(DeleteUrlCacheEntryA(s.server.Url("/t").c_str()));
  EXPECT_TRUE(CacheContent().empty());
  ASSERT_TRUE(Visit(b, s.server.Url("/t")));
  EXPECT_EQ(5u, s.Asked("/t").size());
}

TEST(BrowserCache, TheSizeBoundPutsTheLeastRecentlyUsedOut) {
  CacheSite s;
  KvInetSetCacheLimit(3500);
  for (const char* path : {"/a", "/b", "/c", "/d", "/e"})
    s.Page(path, {{"Cache-Control", "max-age=3600"}}, "<title>" + std::string(path) + "</title>" + std::string(1000, 'x'));
  HostedBrowser b;
  for (const char* path : {"/a", "/b", "/c", "/a", "/d"}) ASSERT_TRUE(Visit(b, s.server.Url(path)));
  // /a was used again after /b: /b, the least recently used, made room for /d.
  std::vector<std::string> urls;
  for (const auto& e : CacheContent()) urls.push_back(e.url);
  EXPECT_EQ((std::vector<std::string>{s.server.Url("/c"), s.server.Url("/a"), s.server.Url("/d")}), urls);
  EXPECT_EQ(1u, s.Asked("/a").size());
  ASSERT_TRUE(Visit(b, s.server.Url("/b")));
  EXPECT_EQ(2u, s.Asked("/b").size());
  // A body larger than the whole bound is not kept.
  KvInetSetCacheLimit(500);
  ASSERT_TRUE(Visit(b, s.server.Url("/e")));
  EXPECT_FALSE(s.Cached("/e"));
  KvInetSetCacheLimit(0);
}

}  // namespace
