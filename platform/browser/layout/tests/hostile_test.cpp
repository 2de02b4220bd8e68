// Pages built to crash or stall the layout: each is laid out and drawn within its bounds.
#include <gtest/gtest.h>

#include <string>

#include "testsupport/browser_site.h"
#include "testsupport/http_server.h"

namespace {

// A numeric property of an element read through its IDispatch, as scripts read it.
LONG ElementNumber(kvtest::HostedBrowser& b, const char16_t* id, const char16_t* name) {
  IHTMLElement* e = b.ById(id);
  if (!e) return -1;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  DISPID dispid = 0;
  VARIANT v;
  VariantInit(&v);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  LONG out = -1;
  if (SUCCEEDED(e->GetIDsOfNames(IID_NULL, names, 1, 0, &dispid)) &&
      SUCCEEDED(e->Invoke(dispid, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr)) && v.vt == VT_I4)
    out = v.lVal;
  e->Release();
  return out;
}

int CssRequests(kvtest::HttpServer& server) {
  int n = 0;
  for (const auto& r : server.Requests()) n += r.path.size() > 4 && r.path.compare(r.path.size() - 4, 4, ".css") == 0;
  return n;
}

TEST(BrowserHostile, ImportCyclesAndSelfImportsEnd) {
  kvtest::HttpServer server;
  server.Serve("/a.css", "@import url(b.css); #a { height: 3px }", "text/css");
  server.Serve("/b.css", "@import url(a.css); @import 'b.css'; #b { height: 4px }", "text/css");
  server.Serve("/p",
               "<html><head><link rel=stylesheet href=/a.css><style>@import '/b.css';</style></head>"
               "<body><div id=a></div><div id=b></div></body></html>");
  kvtest::HostedBrowser b;
  ASSERT_EQ(S_OK, b.Navigate(server.Url("/p")));
  ASSERT_TRUE(b.RunUntilIdle());
  EXPECT_EQ(3, ElementNumber(b, u"a", u"offsetHeight"));
  EXPECT_EQ(4, ElementNumber(b, u"b", u"offsetHeight"));
  EXPECT_EQ(2, CssRequests(server));  // each sheet fetched once
}

TEST(BrowserHostile, ImportChainsStopSixteenDeep) {
  // /cN.css imports /c(N+1).css and gives .cN its height.
  kvtest::HttpServer server;
  server.Fallback([](const kvtest::HttpRequest& q, kvtest::HttpReply& r) {
    int n = std::atoi(q.path.c_str() + 2);
    r.headers.push_back({"Content-Type", "text/css"});
    r.body = "@import '/c" + std::to_string(n + 1) + ".css'; .c" + std::to_string(n) + " { height: " +
             std::to_string(n) + "px }";
  });
  server.Serve("/p",
               "<html><head><link rel=stylesheet href=/c1.css></head><body>"
               "<div id=first class=c1></div><div id=last class=c16></div><div id=past class=c17></div>"
               "</body></html>");
  kvtest::HostedBrowser b;
  ASSERT_EQ(S_OK, b.Navigate(server.Url("/p")));
  ASSERT_TRUE(b.RunUntilIdle());
  EXPECT_EQ(1, ElementNumber(b, u"first", u"offsetHeight"));
  EXPECT_EQ(16, ElementNumber(b, u"last", u"offsetHeight"));
  EXPECT_EQ(0, ElementNumber(b, u"past", u"offsetHeight"));
  EXPECT_EQ(16, CssRequests(server));
}

TEST(BrowserHostile, ImportFanOutStopsAtTheSheetBound) {
  // Every sheet imports ten new ones; the page's list of sheets grows while it is read.
  kvtest::HttpServer server;
  server.Fallback([](const kvtest::HttpRequest& q, kvtest::HttpReply& r) {
    long n = std::atol(q.path.c_str() + 3);
    r.headers.push_back({"Content-Type", "text/css"});
    for (long i = 1; i <= 10; ++i) r.body += "@import '/f/" + std::to_string(n * 10 + i) + ".css';\n";
    r.body += "#f" + std::to_string(n) + " { height: 5px }";
  });
  server.Serve("/p",
               "<html><head><link rel=stylesheet href=/f/0.css></head><body><div id=f0></div><div id=f7></div>"
               "</body></html>");
  kvtest::HostedBrowser b;
  ASSERT_EQ(S_OK, b.Navigate(server.Url("/p")));
  ASSERT_TRUE(b.RunUntilIdle(60000));
  EXPECT_EQ(5, ElementNumber(b, u"f0", u"offsetHeight"));
  EXPECT_EQ(5, ElementNumber(b, u"f7", u"offsetHeight"));
  int n = CssRequests(server);
  EXPECT_LE(n, 256);
  EXPECT_GT(n, 100);
}

}  // namespace
