// Pages built to crash or stall the layout: each is laid out and drawn within its bounds.
#include <gtest/gtest.h>

#include <string>

#include "platform/browser/browser.h"
#include "platform/browser/layout/tests/page_probe.h"
#include "testsupport/browser_site.h"
#include "testsupport/http_server.h"
#include "testsupport/temp_home.h"

namespace {

// Draws the browser's view into a 32-bit bitmap of w x h; the result of IViewObject::Draw.
HRESULT Draw(kvtest::HostedBrowser& b, int w, int h) {
  IViewObject* view = nullptr;
  b.browser->QueryInterface(IID_IViewObject, reinterpret_cast<void**>(&view));
  if (!view) return E_NOINTERFACE;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, w, h);
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECTL bounds{0, 0, w, h};
  HRESULT hr = view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  view->Release();
  return hr;
}

// The page's bounds for one test.
struct Bounds {
  Bounds(unsigned deadline_ms, unsigned long long boxes) { KvBrowserSetLayoutBounds(deadline_ms, boxes); }
  ~Bounds() { KvBrowserSetLayoutBounds(0, 0); }
};

std::string Repeat(const std::string& s, int n) {
  std::string out;
  out.reserve(s.size() * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Every page ends with this: a marker after the hostile part, and what the page was told.
const char kTail[] =
    "<div id=after style=\"height:7px\"></div><script>var told=[];window.onerror=function(m){told.push(m);"
    "return true;};function errors(){return told.join('|');}</script>";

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

TEST(BrowserHostile, HostileShapesAreLaidOutAndDrawn) {
  // Sizes for the checked build; the release sizes of the same shapes are hostile_bench's.
  const std::string word(1 << 20, 'w');
  const std::string long_selector = Repeat("div ", 10000);
  const struct {
    const char* name;
    std::string body;
    bool after_shown;  // the marker after the shape is laid out
  } cases[] = {
      {"nested tables", Repeat("<table><tr><td>x", 40) + Repeat("</td></tr></table>", 40), true},
      {"floats", Repeat("<div style=\"float:left;width:7px;height:5px\">f</div>", 2000), true},
      {"one long word", word, true},
      {"huge selectors",
       "<style>" + Repeat(long_selector + "{color:red}\n", 10) + "#after{width:9px}</style>", true},
      {"br", Repeat("a<br>", 20000), true},
  };
  kvtest::TempHome home;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kvtest::WriteFile(home.path() + "/h.html", "<html><body>" + c.body + kTail + "</body></html>");
    kvtest::HostedBrowser b;
    ASSERT_EQ(S_OK, b.Navigate(home.path() + "/h.html"));
    ASSERT_TRUE(b.RunUntilIdle(60000));
    EXPECT_EQ(S_OK, Draw(b, 400, 300));
    EXPECT_EQ(c.after_shown ? 7 : 0, ElementNumber(b, u"after", u"offsetHeight"));
    EXPECT_EQ("", CallPage(b, u"errors"));
  }
}

TEST(BrowserHostile, HugePaddingsAndBordersGiveBoxesWithinReach) {
  // Each side's padding and border near the largest int: their sum with an edge overflowed.
  kvtest::TempHome home;
  kvtest::WriteFile(home.path() + "/p.html",
                    "<html><body><div id=d style=\"padding:2000000000px;border:2000000000px solid red\">x</div>"
                    "<script>function probe(){var d=document.getElementById('d'),r=d.getBoundingClientRect();"
                    "return [d.offsetWidth>0,d.clientWidth>0,r.left<=0,r.right>0,r.top<=0,r.bottom>0].join(' ');}"
                    "</script></body></html>");
  kvtest::HostedBrowser b;
  ASSERT_EQ(S_OK, b.Navigate(home.path() + "/p.html"));
  ASSERT_TRUE(b.RunUntilIdle(60000));
  EXPECT_EQ(S_OK, Draw(b, 400, 300));
  EXPECT_EQ("true true true true true true", CallPage(b, u"probe"));
}

TEST(BrowserHostile, SelectorsOfTooManyCompoundsAreDropped) {
  kvtest::TempHome home;
  kvtest::WriteFile(home.path() + "/s.html",
                    "<html><head><style>div" + Repeat(">div", 64) + "{width:3px} div" + Repeat(" > div", 63) +
                        "{height:5px}</style></head><body>" + Repeat("<div>", 70) +
                        "<div id=d></div>" + Repeat("</div>", 70) + "</body></html>");
  kvtest::HostedBrowser b;
  ASSERT_EQ(S_OK, b.Navigate(home.path() + "/s.html"));
  ASSERT_TRUE(b.RunUntilIdle());
  EXPECT_LT(3, ElementNumber(b, u"d", u"offsetWidth"));   // the 65-compound rule is gone
  EXPECT_EQ(5, ElementNumber(b, u"d", u"offsetHeight"));  // the 64-compound one applies
}

TEST(BrowserHostile, DeepDescendantSelectorsEndOverADeepTree) {
  // Each selector fails only at its leftmost compound, after trying every way of placing
  // the others among the ancestors; the short one matches as usual.
  kvtest::TempHome home;
  kvtest::WriteFile(home.path() + "/d.html",
                    "<html><head><style>p" + Repeat(" div", 59) + " { width: 3px } body" + Repeat(" div", 59) +
                        " { height: 5px } div div > #d { margin-left: 4px }</style></head><body>" +
                        Repeat("<div>", 80) + "<div id=d></div>" + Repeat("</div>", 80) + "</body></html>");
  kvtest::HostedBrowser b;
  ASSERT_EQ(S_OK, b.Navigate(home.path() + "/d.html"));
  ASSERT_TRUE(b.RunUntilIdle(60000));
  EXPECT_LT(3, ElementNumber(b, u"d", u"offsetWidth"));  // no p above it
  EXPECT_EQ(5, ElementNumber(b, u"d", u"offsetHeight"));
  EXPECT_EQ(4, ElementNumber(b, u"d", u"offsetLeft") - 8);
}

TEST(BrowserHostile, APageTooLargeShowsItsBeginningAndIsToldOnce) {
  const struct {
    const char* name;
    unsigned deadline_ms;
    unsigned long long boxes;
    std::string body;
    const char* told;
  } cases[] = {
      {"boxes", 0, 4000, "<ul>" + Repeat("<li>item</li>", 3000) + "</ul>", "too large"},
      {"words", 0, 4000, "<p id=first>first</p>" + Repeat("ab ", 5000), "too large"},
      {"one long word", 0, 4000, "<p id=first>first</p>" + std::string(2 << 20, 'w'), "too large"},
      {"deadline", 1, 0, "<p id=first>first</p>" + Repeat("<p>some words in a paragraph</p>", 3000), "too long"},
  };
  kvtest::TempHome home;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bounds bounds(c.deadline_ms, c.boxes);
    kvtest::WriteFile(home.path() + "/t.html",
                      "<html><head>" + std::string(kTail) + "</head><body>" + c.body + "</body></html>");
    kvtest::HostedBrowser b;
    ASSERT_EQ(S_OK, b.Navigate(home.path() + "/t.html"));
    ASSERT_TRUE(b.RunUntilIdle(60000));
    EXPECT_EQ(S_OK, Draw(b, 400, 300));
    std::string told = CallPage(b, u"errors");
    EXPECT_NE(std::string::npos, told.find(c.told)) << told;
    EXPECT_EQ(std::string::npos, told.find('|')) << told;  // once
    // Laid out again (a resize), the page is not told again.
    EXPECT_EQ(S_OK, Draw(b, 300, 200));
    EXPECT_EQ(told, CallPage(b, u"errors"));
  }
}

TEST(BrowserHostile, ALayoutCutAtItsDeadlineIsKeptSoTheWindowAnswers) {
  // The layout ends at 300 ms; were each geometry read to lay out again, 50 of them would
  // pass the script's deadline of 5 s. Keys and paints go on as usual.
  Bounds bounds(300, 0);
  kvtest::TempHome home;
  kvtest::WriteFile(home.path() + "/w.html",
                    "<html><head>" + std::string(kTail) +
                        "<script>function reads(){var p=document.getElementById('first'),n=0;for(var i=0;i<50;++i)"
                        "{window.scrollTo(0,i);n+=p.offsetTop+p.offsetWidth>=0?1:0;}window.scrollTo(0,0);return n;}"
                        "</script></head><body><p id=first>first</p>" +
                        Repeat("<p>some words in a paragraph</p>", 60000) + "</body></html>");
  kvtest::HostedBrowser b;
  ASSERT_EQ(S_OK, b.Navigate(home.path() + "/w.html"));
  ASSERT_TRUE(b.RunUntilIdle(60000));
  EXPECT_EQ(S_OK, Draw(b, 400, 300));
  b.RunUntilIdle(60000);  // the page is told by a task of its own
  EXPECT_NE(std::string::npos, CallPage(b, u"errors").find("too long"));
  EXPECT_EQ("50", CallPage(b, u"reads"));
  b.UIActivate();
  b.Press(VK_NEXT);
  b.Press(VK_END);
  EXPECT_EQ(S_OK, Draw(b, 400, 300));
  EXPECT_EQ(std::string::npos, CallPage(b, u"errors").find('|'));  // told once
}

TEST(BrowserHostile, ALayoutCutWhilePlacingBoxesReachesAsFarAsTheyDo) {
  // The document is made in a moment; its tables, nested as deep as tables go, lay their
  // cells out thousands of times over and meet the deadline. The paragraphs before them
  // were placed by then and the page reaches to them.
  Bounds bounds(400, 0);
  kvtest::TempHome home;
  kvtest::WriteFile(home.path() + "/c.html",
                    "<html><head>" + std::string(kTail) +
                        "<script>function extent(){var l=document.getElementById('last');"
                        "return document.body.scrollHeight>=l.offsetTop+l.offsetHeight&&l.offsetHeight>0?'reaches':"
                        "document.body.scrollHeight+' '+l.offsetTop;}"
                        "function scrolled(){return document.getElementById('first').getBoundingClientRect().top<0?'scrolled':'not';}"
                        "</script></head><body><p id=first>first</p>" +
                        Repeat("<p>a paragraph</p>", 60) + "<p id=last>last</p>" +
                        Repeat("<table><tr><td>", 8) + Repeat("word ", 500) + Repeat("</td></tr></table>", 8) +
                        "</body></html>");
  kvtest::HostedBrowser b;
  ASSERT_EQ(S_OK, b.Navigate(home.path() + "/c.html"));
  ASSERT_TRUE(b.RunUntilIdle(60000));
  EXPECT_EQ(S_OK, Draw(b, 400, 300));
  b.RunUntilIdle(60000);
  EXPECT_NE(std::string::npos, CallPage(b, u"errors").find("too long"));
  EXPECT_EQ("reaches", CallPage(b, u"extent"));
  b.UIActivate();
  b.Press(VK_END);  // scrolls on to the end of what was laid out
  EXPECT_EQ("scrolled", CallPage(b, u"scrolled"));
  EXPECT_EQ(S_OK, Draw(b, 400, 300));
}

TEST(BrowserHostile, APageCutBeforeItHadBoxesShowsItsStart) {
  // Cut while the document is made (1 ms): its start is laid out again on its own.
  Bounds bounds(1, 0);
  kvtest::TempHome home;
  kvtest::WriteFile(home.path() + "/s.html",
                    "<html><head>" + std::string(kTail) + "</head><body><p id=first>first</p>" +
                        Repeat("<p>some words in a paragraph</p>", 20000) + "</body></html>");
  kvtest::HostedBrowser b;
  ASSERT_EQ(S_OK, b.Navigate(home.path() + "/s.html"));
  ASSERT_TRUE(b.RunUntilIdle(60000));
  EXPECT_EQ(S_OK, Draw(b, 400, 300));
  b.RunUntilIdle(60000);
  std::string told = CallPage(b, u"errors");
  EXPECT_NE(std::string::npos, told.find("too long")) << told;
  EXPECT_EQ(std::string::npos, told.find('|')) << told;
  EXPECT_LT(0, ElementNumber(b, u"first", u"offsetHeight"));
  EXPECT_LT(0, ElementNumber(b, u"first", u"offsetWidth"));
}

}  // namespace
