// InternetCrackUrl, IsValidURL and the pseudo-modules' exports.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/error.h"
#include "platform/base/module.h"
#include "platform/inet/inet.h"
#include "platform/inet/urlmon.h"

namespace {

struct Cracked {
  BOOL ok;
  DWORD error;
  std::string scheme, host, user, password, path, extra;
  int kind, port;
};

Cracked Crack(const char* url, DWORD flags) {
  char scheme[32], host[256], user[128], password[128], path[2048], extra[2055];
  URL_COMPONENTSA uc{};
  uc.dwStructSize = 60;
  uc.lpszScheme = scheme;
  uc.dwSchemeLength = sizeof scheme;
  uc.lpszHostName = host;
  uc.dwHostNameLength = sizeof host;
  uc.lpszUserName = user;
  uc.dwUserNameLength = sizeof user;
  uc.lpszPassword = password;
  uc.dwPasswordLength = sizeof password;
  uc.lpszUrlPath = path;
  uc.dwUrlPathLength = sizeof path;
  uc.lpszExtraInfo = extra;
  uc.dwExtraInfoLength = sizeof extra;
  SetLastError(0);
  Cracked c{};
  c.ok = InternetCrackUrlA(url, 0, flags, &uc);
  c.error = GetLastError();
  if (c.ok) {
    c.scheme = scheme;
    c.host = host;
    c.user = user;
    c.password = password;
    c.path = path;
    c.extra = extra;
    c.kind = uc.nScheme;
    c.port = uc.nPort;
  }
  return c;
}

TEST(CrackUrl, Table) {
  struct Case {
    const char* url;
    DWORD flags;
    Cracked want;
  } cases[] = {
      {"http://example.com/a/b.html?x=1#top",
       0,
       {TRUE, 0, "http", "example.com", "", "", "/a/b.html", "?x=1#top", INTERNET_SCHEME_HTTP, 80}},
      {"https://example.com", 0, {TRUE, 0, "https", "example.com", "", "", "", "", INTERNET_SCHEME_HTTPS, 443}},
      {"HTTP://Example.com:8080/", 0, {TRUE, 0, "HTTP", "Example.com", "", "", "/", "", INTERNET_SCHEME_HTTP, 8080}},
      {"ftp://u:p%40ss@files.example.com:2121/pub",
       0,
       {TRUE, 0, "ftp", "files.example.com", "u", "p%40ss", "/pub", "", INTERNET_SCHEME_FTP, 2121}},
      {"ftp://u:p%40ss@files.example.com/pub",
       ICU_DECODE,
       {TRUE, 0, "ftp", "files.example.com", "u", "p@ss", "/pub", "", INTERNET_SCHEME_FTP, 21}},
      {"http://[::1]:81/x", 0, {TRUE, 0, "http", "::1", "", "", "/x", "", INTERNET_SCHEME_HTTP, 81}},
      {"http://[fe80::1%25eth0]/", 0, {TRUE, 0, "http", "fe80::1%25eth0", "", "", "/", "", INTERNET_SCHEME_HTTP, 80}},
      {"http://h/a%20b?q=%41", 0, {TRUE, 0, "http", "h", "", "", "/a%20b", "?q=%41", INTERNET_SCHEME_HTTP, 80}},
      {"http://h/a%20b?q=%41", ICU_ESCAPE, {TRUE, 0, "http", "h", "", "", "/a b", "?q=A", INTERNET_SCHEME_HTTP, 80}},
      {"http://us%41r@h/", ICU_ESCAPE, {TRUE, 0, "http", "h", "us%41r", "", "/", "", INTERNET_SCHEME_HTTP, 80}},
      {"file:///c:/dir/page.htm", 0, {TRUE, 0, "file", "", "", "", "/c:/dir/page.htm", "", INTERNET_SCHEME_FILE, 0}},
      {"mailto:someone@example.com",
       0,
       {TRUE, 0, "mailto", "", "", "", "someone@example.com", "", INTERNET_SCHEME_MAILTO, 0}},
      {"about:blank", 0, {TRUE, 0, "about", "", "", "", "blank", "", INTERNET_SCHEME_UNKNOWN, 0}},
      {"www.example.com/index.html", 0, {FALSE, ERROR_INTERNET_UNRECOGNIZED_SCHEME, "", "", "", "", "", "", 0, 0}},
      {"", 0, {FALSE, ERROR_INTERNET_UNRECOGNIZED_SCHEME, "", "", "", "", "", "", 0, 0}},
      {"http://", 0, {FALSE, ERROR_INTERNET_INVALID_URL, "", "", "", "", "", "", 0, 0}},
      {"http://h:99999/", 0, {FALSE, ERROR_INTERNET_INVALID_URL, "", "", "", "", "", "", 0, 0}},
      {"http://h:8a/", 0, {FALSE, ERROR_INTERNET_INVALID_URL, "", "", "", "", "", "", 0, 0}},
      {"http://[::1/", 0, {FALSE, ERROR_INTERNET_INVALID_URL, "", "", "", "", "", "", 0, 0}},
      {"http:no-slashes", 0, {FALSE, ERROR_INTERNET_INVALID_URL, "", "", "", "", "", "", 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Cracked got = Crack(c.url, c.flags);
    ASSERT_EQ(got.ok, c.want.ok);
    if (!got.ok) {
      EXPECT_EQ(got.error, c.want.error);
      continue;
    }
    EXPECT_EQ(got.scheme, c.want.scheme);
    EXPECT_EQ(got.host, c.want.host);
    EXPECT_EQ(got.user, c.want.user);
    EXPECT_EQ(got.password, c.want.password);
    EXPECT_EQ(got.path, c.want.path);
    EXPECT_EQ(got.extra, c.want.extra);
    EXPECT_EQ(got.kind, c.want.kind);
    EXPECT_EQ(got.port, c.want.port);
  }
}

TEST(CrackUrl, BufferRulesAndPointersIntoTheUrl) {
  const char* url = "http://host.example/long/path";
  char host[5];
  URL_COMPONENTSA uc{};
  uc.dwStructSize = 60;
  uc.lpszHostName = host;
  uc.dwHostNameLength = sizeof host;
  uc.dwUrlPathLength = 1;  // a pointer into the URL
  EXPECT_FALSE(InternetCrackUrlA(url, 0, 0, &uc));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(uc.dwHostNameLength, 13u);  // "host.example" and the terminator

  char big[13];
  uc.lpszHostName = big;
  uc.dwHostNameLength = sizeof big;
  uc.lpszUrlPath = nullptr;
  uc.dwUrlPathLength = 1;
  ASSERT_TRUE(InternetCrackUrlA(url, 0, 0, &uc));
  EXPECT_STREQ(big, "host.example");
  EXPECT_EQ(uc.dwHostNameLength, 12u);
  EXPECT_EQ(uc.lpszUrlPath, url + 19);
  EXPECT_EQ(uc.dwUrlPathLength, 10u);

  // Decoding needs a buffer; a length limits the URL.
  URL_COMPONENTSA pointers{};
  pointers.dwStructSize = 60;
  pointers.dwUrlPathLength = 1;
  EXPECT_FALSE(InternetCrackUrlA(url, 0, ICU_DECODE, &pointers));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ASSERT_TRUE(InternetCrackUrlA(url, 24, 0, &pointers));
  EXPECT_EQ(pointers.dwUrlPathLength, 5u);  // "/long"
  EXPECT_FALSE(InternetCrackUrlA(nullptr, 0, 0, &pointers));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(CrackUrl, WideFormCountsCharactersAndDecodesUtf8) {
  WCHAR path[8];
  URL_COMPONENTSW uc{};
  uc.dwStructSize = 60;
  uc.lpszUrlPath = path;
  uc.dwUrlPathLength = 3;
  EXPECT_FALSE(InternetCrackUrlW(u"http://h/%E4%B8%AD%E6%96%87", 0, ICU_ESCAPE, &uc));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(uc.dwUrlPathLength, 4u);  // "/", two characters, terminator
  uc.dwUrlPathLength = 8;
  ASSERT_TRUE(InternetCrackUrlW(u"http://h/%E4%B8%AD%E6%96%87", 0, ICU_ESCAPE, &uc));
  EXPECT_EQ(std::u16string(path), u"/中文");
  EXPECT_EQ(uc.nPort, 80);
}

TEST(IsValidUrl, KnownSchemesOnly) {
  EXPECT_EQ(IsValidURL(nullptr, u"http://www.example.com/", 0), S_OK);
  EXPECT_EQ(IsValidURL(nullptr, u"file:///c:/a.htm", 0), S_OK);
  EXPECT_EQ(IsValidURL(nullptr, u"about:blank", 0), S_OK);
  EXPECT_EQ(IsValidURL(nullptr, u"www.example.com", 0), S_FALSE);
  EXPECT_EQ(IsValidURL(nullptr, u"http://", 0), S_FALSE);
  EXPECT_EQ(IsValidURL(nullptr, u"gopherx://h/", 0), S_FALSE);
  EXPECT_EQ(IsValidURL(nullptr, nullptr, 0), E_INVALIDARG);
}

TEST(InetModules, ExportsFoundByName) {
  HMODULE wininet = LoadLibraryA("wininet.dll");
  ASSERT_NE(wininet, nullptr);
  for (const char* name : {"FindFirstUrlCacheGroup", "FindNextUrlCacheGroup", "GetUrlCacheGroupAttributeA",
                           "SetUrlCacheGroupAttributeA", "FindFirstUrlCacheEntryExA", "FindNextUrlCacheEntryExA",
                           "FindCloseUrlCache", "DeleteUrlCacheEntry", "InternetSetOptionA", "InternetCrackUrlA"})
    EXPECT_NE(GetProcAddress(wininet, name), nullptr) << name;
  HMODULE urlmon = LoadLibraryA("URLMON.DLL");
  ASSERT_NE(urlmon, nullptr);
  auto set = kv::ProcAddress<HRESULT (*)(DWORD, DWORD, BOOL)>(urlmon, "CoInternetSetFeatureEnabled");
  auto is = kv::ProcAddress<HRESULT (*)(DWORD, DWORD)>(urlmon, "CoInternetIsFeatureEnabled");
  ASSERT_TRUE(set && is);
  EXPECT_EQ(is(FEATURE_DISABLE_NAVIGATION_SOUNDS, SET_FEATURE_ON_PROCESS), S_FALSE);
  EXPECT_EQ(set(FEATURE_DISABLE_NAVIGATION_SOUNDS, SET_FEATURE_ON_PROCESS, TRUE), S_OK);
  EXPECT_EQ(is(FEATURE_DISABLE_NAVIGATION_SOUNDS, SET_FEATURE_ON_PROCESS), S_OK);
  EXPECT_EQ(set(FEATURE_DISABLE_NAVIGATION_SOUNDS, SET_FEATURE_ON_PROCESS, FALSE), S_OK);
  EXPECT_EQ(set(29, SET_FEATURE_ON_PROCESS, TRUE), E_FAIL);
  FreeLibrary(wininet);
  FreeLibrary(urlmon);
}

}  // namespace
