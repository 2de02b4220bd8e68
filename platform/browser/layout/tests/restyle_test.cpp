// Changes that cannot move boxes: drawn with the new styles, without a new layout for the
// geometry scripts read between them.
#include <gtest/gtest.h>

#include <string>

#include "platform/browser/browser.h"
#include "platform/browser/layout/style_reach.h"
#include "platform/browser/layout/tests/page_probe.h"
#include "testsupport/browser_site.h"
#include "testsupport/temp_home.h"

namespace {

using kv::browser::StyleReach;

TEST(StyleReach, ClassAndIdChangesMoveBoxesOnlyWhenAMovingRuleNamesThem) {
  const struct {
    const char* sheet;
    const char* before;
    const char* after;
    bool moves;
  } cases[] = {
      {".a { color: red } .b { background: #fff url(x.png); border-color: blue }", "a", "b", false},
      {".a { color: red; width: 3px }", "a", "", true},  // one moving declaration is enough
      {".big { height: 30px }", "a", "a big", true},
      {".big { height: 30px }", "a b", "b  a", false},  // the same classes
      {".x .y { margin: 1px }", "x", "", true},         // a descendant's rule
      {"p + .y { margin: 1px }", "", "y", true},
      {"div:not(.n) { display: none }", "n", "", true},
      {"@media screen { .m { width: 1px } }", "", "m", true},
      {"@media print { .m { color: red } } .k { float: left }", "", "m", false},
      {"DIV.Upper { width: 1px }", "upper", "", true},  // named without case
      {"[class~=q] { display: none }", "p", "r", true},  // any class change may match it
      {"[title=class] { display: none } .z { color: red }", "p", "z", false},
      {".e\\:x { width: 1px }", "p", "r", true},  // an escaped name: any change
      {"/* .c { width: 1px } */ .w { color: red } .s { content: '.c{width:1px}' ; color: red }", "", "c", false},
      {".s { content: \"}\"; width: 1px } .c { color: red }", "", "s", true},
      {".p { color: red", "", "p", false},  // a rule cut at the end
      {".p { width: 1px", "", "p", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.sheet) + ": '" + c.before + "' -> '" + c.after + "'");
    StyleReach reach;
    reach.AddSheet(c.sheet);
    EXPECT_EQ(c.moves, reach.ClassChangeMovesBoxes(c.before, c.after));
  }

  StyleReach reach;
  reach.AddSheet("#top { height: 5px } #tint { color: red } a.x#y { top: 1px }");
  EXPECT_TRUE(reach.IdChangeMovesBoxes("top", "other"));
  EXPECT_TRUE(reach.IdChangeMovesBoxes("", "Y"));
  EXPECT_FALSE(reach.IdChangeMovesBoxes("tint", "plain"));
  EXPECT_FALSE(reach.IdChangeMovesBoxes("top", "top"));
  EXPECT_TRUE(reach.ClassChangeMovesBoxes("", "x"));
  reach.Clear();
  EXPECT_FALSE(reach.IdChangeMovesBoxes("top", "other"));

  // @media nested without end is read only so deep, as the page's sheets keep it: the
  // rule past that never applies, and reading takes no deep recursion.
  std::string nested;
  for (int i = 0; i < 200000; ++i) nested += "@media all{";
  reach.AddSheet(nested + ".c{width:1px}");
  EXPECT_FALSE(reach.ClassChangeMovesBoxes("", "c"));
  reach.AddSheet("@media all{@media all{.c{width:1px}}}");
  EXPECT_TRUE(reach.ClassChangeMovesBoxes("", "c"));
}

TEST(StyleReach, RulesOnTheStyleAttributeAreSeen) {
  struct Case {
    const char* sheet;
    bool matches;
  } cases[] = {
      {"div[style] { color: red }", true},  // a paint-only rule counts too
      {"p, [ STYLE*=\"width\"] { width: 1px }", true},
      {"a[st\\79le] { color: red }", true},  // an escaped name may be "style"
      {"@media screen { span[style~=x] { color: red } }", true},
      {"p[title] { width: 1px } .style { color: red } #style { width: 2px }", false},
  };
  for (const Case& c : cases) {
    kv::browser::StyleReach reach;
    reach.AddSheet(c.sheet);
    EXPECT_EQ(c.matches, reach.MatchesStyleAttribute()) << c.sheet;
    reach.Clear();
    EXPECT_FALSE(reach.MatchesStyleAttribute());
  }
}

TEST(StyleReach, PaintOnlyProperties) {
  for (const char* p : {"color", "background", "background-color", "border-left-color", "outline", "cursor", "visibility",
                        "opacity", "filter"})
    EXPECT_TRUE(kv::browser::PaintOnlyProperty(p)) << p;
  for (const char* p : {"border", "border-width", "font-size", "display", "position", "padding", "width", ""})
    EXPECT_FALSE(kv::browser::PaintOnlyProperty(p)) << p;
}

// The colour of the pixel at (x, y) of the page drawn at w x h.
uint32_t PixelAt(kvtest::HostedBrowser& b, int w, int h, int x, int y) {
  IViewObject* view = nullptr;
  b.browser->QueryInterface(IID_IViewObject, reinterpret_cast<void**>(&view));
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = w;
  bmi.bmiHeader.biHeight = -h;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  HDC dc = CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECTL bounds{0, 0, w, h};
  uint32_t pixel = 0xDEADBEEF;
  if (view && view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0) == S_OK)
    pixel = static_cast<uint32_t*>(bits)[y * w + x] & 0xFFFFFF;
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  if (view) view->Release();
  return pixel;
}

// Layouts made so far: whole builds and placements of a built document's boxes again.
struct Counts {
  unsigned long long builds = 0, reflows = 0;
};
Counts LayoutCounts() {
  Counts c;
  KvBrowserLayoutCounts(&c.builds, &c.reflows);
  return c;
}

TEST(BrowserRestyle, InlineStyleChangesAreTakenIntoTheBuiltLayout) {
  std::string page =
      "<html><body style=\"margin:0\"><div id=d style=\"height:10px\">x</div>"
      "<div style=\"display:none\"><div id=e>hidden</div></div><div id=z>z</div>";
  for (int i = 0; i < 300; ++i) page += "<p>a paragraph of words</p>";
  page +=
      "<script>var d = document.getElementById('d'), e = document.getElementById('e'),"
      "z = document.getElementById('z');"
      "function paint() { d.style.color = '#0000FF'; d.style.backgroundColor = '#00FF00';"
      "return d.offsetHeight + ' ' + d.currentStyle.backgroundColor; }"
      "function hidden() { e.style.width = '33px'; e.style.height = '5px'; return d.offsetHeight + ' ' + z.offsetTop; }"
      "function move() { d.style.height = '20px'; return d.offsetHeight + ' ' + z.offsetTop; }"
      "function detached() { var n = document.createElement('div'); n.style.height = '9px'; return z.offsetTop; }"
      "</script></body></html>";
  kvtest::TempHome home;
  kvtest::WriteFile(home.path() + "/c.html", page);
  kvtest::HostedBrowser b;
  ASSERT_EQ(S_OK, b.Navigate(home.path() + "/c.html"));
  ASSERT_TRUE(b.RunUntilIdle());
  Counts before = LayoutCounts();
  // Paint-only: neither the read nor the window's paint after it lays out or places boxes
  // again.
  EXPECT_EQ("10 #00FF00", CallPage(b, u"paint"));
  // Inside hidden content, and outside the document: nothing moves.
  EXPECT_EQ("10 10", CallPage(b, u"hidden"));
  EXPECT_EQ("10", CallPage(b, u"detached"));
  Counts after = LayoutCounts();
  EXPECT_EQ(before.builds, after.builds);
  EXPECT_EQ(before.reflows, after.reflows);
  // A change that moves boxes places them again in the built document.
  EXPECT_EQ("20 20", CallPage(b, u"move"));
  after = LayoutCounts();
  EXPECT_EQ(before.builds, after.builds);
  EXPECT_EQ(before.reflows + 1, after.reflows);
  EXPECT_EQ(0x00FF00u, PixelAt(b, 300, 200, 5, 15));
}

TEST(BrowserRestyle, GeometryAfterAnInlineChangeIsAWholeLayouts) {
  // Each change is read back, then the page is laid out whole (an empty text node added
  // writes the same document): both must agree, and with the expected figure.
  const struct {
    const char* change;
    const char* read;
    const char* expect;
    // Taken only by a whole layout: an element shown with another display than the
    // document was built with, content left out while hidden, a table's part.
    bool builds;
  } cases[] = {
      {"d.style.height = '37px'", "d.offsetHeight", "37", false},
      {"d.style.width = '50px'; d.style.paddingLeft = '7px'", "d.offsetWidth", "57", false},
      {"d.style.display = 'none'", "d.offsetHeight + ' ' + (p.offsetTop < 37)", "0 true", false},
      {"d.style.display = ''", "d.offsetHeight", "37", true},  // its content was left out while hidden
      {"d.style.display = 'inline-block'; d.style.width = '20px'", "d.offsetWidth", "27", true},
      {"p.style.fontSize = '30px'", "s.offsetHeight >= 30", "true", false},
      {"x.style.height = ''", "x.offsetHeight", "10", false},  // the sheet's height again
      {"f.style.cssText = 'float:left;width:30px;height:30px'", "f.offsetWidth + ' ' + f.offsetHeight", "30 30",
       false},
      {"a.style.position = 'absolute'; a.style.top = '300px'; a.style.left = '5px'",
       "a.offsetTop + ' ' + a.offsetLeft", "300 5", false},
      {"d.style.display = ''; document.body.style.marginTop = '20px'", "d.offsetTop", "20", true},
      {"d.style.visibility = 'hidden'", "d.offsetHeight", "37", false},
      {"d.setAttribute('style', 'height:12px')", "d.offsetHeight", "12", false},
      {"d.removeAttribute('style')", "d.offsetHeight > 0 && d.offsetHeight < 37", "true", false},
      {"s.style.display = 'block'", "s.offsetWidth > 100", "true", true},
      {"s.style.display = ''; s.style.fontSize = '50px'", "p.offsetHeight > 50", "true", true},
      {"s.style.fontSize = '40px'", "p.offsetHeight > 40", "true", false},
      {"p.style.whiteSpace = 'pre'", "p.offsetHeight > 0", "true", false},
      {"x.style.border = '3px solid red'", "x.offsetHeight", "16", false},
      {"x.style.borderColor = 'blue'; x.style.overflow = 'hidden'; x.style.height = '5px'", "x.offsetHeight", "11",
       false},
      {"a.style.position = 'relative'; a.style.top = '4px'", "a.offsetTop - f.offsetTop", "4", false},
      // Built hidden (by a rule), shown by a script.
      {"n1.style.display = 'block'", "n1.offsetHeight + ' ' + (z.offsetTop - n1.offsetTop)", "5 5", false},
      {"n2.style.display = 'inline-block'; n2.style.width = '9px'; n2.style.height = '9px'",
       "n2.offsetWidth + ' ' + n2.offsetHeight", "9 9", false},
      {"n1.style.display = 'none'; n2.style.display = 'none'", "n1.offsetHeight + n2.offsetHeight", "0", false},
      {"n2.style.display = 'inline'", "n2.offsetWidth", "0", false},
      {"h.style.display = 'block'", "hp.offsetHeight > 0", "true", true},  // its content was left out
      {"n3.style.display = 'list-item'", "n3.offsetWidth > 0", "true", true},
      {"td.style.width = '200px'", "td.offsetWidth >= 200", "true", true},  // a table's columns
      {"li.style.display = 'block'", "li.offsetHeight > 0", "true", true},  // a list item no more
  };
  std::string page =
      "<html><head><style>#x { height: 10px } .t { display: none }</style></head><body style=\"margin:0\">"
      "<div id=d>d</div><p id=p>text <span id=s>inner</span></p><div id=x style=\"height:40px\">x</div>"
      "<div id=f>f</div><div id=a>a</div><div id=h class=t><p id=hp>hidden para</p></div>"
      "<table><tr><td id=td>c</td><td>e</td></tr></table><ul><li id=li>item</li></ul>"
      "<div id=n1 class=t style=\"height:5px\"></div><span id=n2 class=t></span><div id=n3 class=t></div>"
      "<div id=z>end</div>"
      "<script>var ids = ['d', 'p', 's', 'x', 'f', 'a', 'h', 'hp', 'td', 'li', 'n1', 'n2', 'n3', 'z'];"
      "for (var i = 0; i < ids.length; ++i) window[ids[i]] = document.getElementById(ids[i]);"
      "function geometry() { var out = []; for (var i = 0; i < ids.length; ++i) { var e = window[ids[i]];"
      "out.push(ids[i] + '=' + e.offsetLeft + ',' + e.offsetTop + ',' + e.offsetWidth + ',' + e.offsetHeight); }"
      "return out.join(' '); }"
      "var changes = [";
  for (const auto& c : cases)
    page += std::string("function () { ") + c.change + "; return (" + c.read + ") + '|' + geometry(); },";
  page +=
      "], next = 0;"
      "function change() { return changes[next++](); }"
      "function whole() { document.body.appendChild(document.createTextNode('')); return geometry(); }"
      "</script></body></html>";
  kvtest::TempHome home;
  kvtest::WriteFile(home.path() + "/g.html", page);
  kvtest::HostedBrowser b;
  ASSERT_EQ(S_OK, b.Navigate(home.path() + "/g.html"));
  ASSERT_TRUE(b.RunUntilIdle());
  CallPage(b, u"whole");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    Counts before = LayoutCounts();
    std::string changed = CallPage(b, u"change");
    Counts after = LayoutCounts();
    size_t bar = changed.find('|');
    ASSERT_NE(std::string::npos, bar) << changed;
    EXPECT_EQ(c.expect, changed.substr(0, bar));
    EXPECT_EQ(CallPage(b, u"whole"), changed.substr(bar + 1));
    EXPECT_EQ(c.builds, after.builds != before.builds);
  }
}

TEST(BrowserRestyle, AClassStormThatOnlyRepaintsReadsGeometryWithoutLayingOut) {
  // 300 paragraphs take long enough to lay out that 10,000 forced layouts would pass the
  // script's deadline: the storm ends with its sum only when no read lays out again.
  std::string page =
      "<html><head><style>#d { height: 10px } .b { background-color: #00FF00 } .big { padding-top: 30px }"
      "</style></head><body style=\"margin:0\"><div id=d class=a></div>";
  for (int i = 0; i < 300; ++i) page += "<p>a paragraph of words</p>";
  page +=
      "<script>var d = document.getElementById('d');"
      "function storm() { var h = 0; for (var i = 0; i < 10000; ++i) { d.className = i % 2 ? 'a' : 'b';"
      "h += d.offsetHeight + d.getBoundingClientRect().top; } d.className = 'b'; return h + ' ' + d.currentStyle.backgroundColor; }"
      "function tint() { d.style.backgroundColor = '#0000FF'; return d.offsetHeight + ' ' + "
      "d.currentStyle.backgroundColor; }"
      "function hide() { d.style.visibility = 'hidden'; return d.offsetHeight + ' ' + d.offsetTop; }"
      "function grow() { d.className = 'b big'; var h = d.offsetHeight; d.id = 'e'; return h + ' ' + d.offsetHeight; }"
      "</script></body></html>";
  kvtest::TempHome home;
  kvtest::WriteFile(home.path() + "/r.html", page);
  kvtest::HostedBrowser b;
  ASSERT_EQ(S_OK, b.Navigate(home.path() + "/r.html"));
  ASSERT_TRUE(b.RunUntilIdle());
  EXPECT_EQ(0xFFFFFFu, PixelAt(b, 300, 200, 5, 5));
  EXPECT_EQ("100000 #00FF00", CallPage(b, u"storm"));
  EXPECT_EQ(0x00FF00u, PixelAt(b, 300, 200, 5, 5));  // drawn with the class the storm left
  // An inline paint-only property: the box stays, the style read and the pixels follow.
  EXPECT_EQ("10 #0000FF", CallPage(b, u"tint"));
  EXPECT_EQ(0x0000FFu, PixelAt(b, 300, 200, 5, 5));
  // Hidden, the box keeps its place and is not drawn.
  EXPECT_EQ("10 0", CallPage(b, u"hide"));
  EXPECT_EQ(0xFFFFFFu, PixelAt(b, 300, 200, 5, 5));
  // A class or an id a moving rule names moves boxes at once.
  EXPECT_EQ("40 30", CallPage(b, u"grow"));
}

TEST(BrowserRestyle, InlineStyleChangesReadSheetStylesWithoutLayingOut) {
  // Each width change moves boxes, yet the sheets' declarations stay as they were: 2,000
  // reads of them after changes pass the script's deadline only without layouts.
  std::string page =
      "<html><head><style>#d { color: #112233; height: 10px } #e { font-size: 12px }"
      "</style></head><body style=\"margin:0\"><div id=d></div><div id=e style=\"font-size:20px\"></div>"
      "<div id=f class=t></div>";
  for (int i = 0; i < 300; ++i) page += "<p>a paragraph of words</p>";
  page +=
      "<script>var d = document.getElementById('d'), e = document.getElementById('e'), f = document.getElementById('f');"
      "function storm() { var c = ''; for (var i = 0; i < 2000; ++i) { d.style.width = (i % 50) + 'px';"
      "e.style.width = (i % 40) + 'px'; c = d.currentStyle.color + ' ' + e.currentStyle.height; }"
      "return c + ' ' + d.offsetWidth + ' ' + d.offsetHeight; }"
      // The element's own earlier declaration gone, the sheet's shows.
      "function drop() { e.style.fontSize = ''; return e.currentStyle.fontSize; }"
      "</script></body></html>";
  kvtest::TempHome home;
  kvtest::WriteFile(home.path() + "/r.html", page);
  kvtest::HostedBrowser b;
  ASSERT_EQ(S_OK, b.Navigate(home.path() + "/r.html"));
  ASSERT_TRUE(b.RunUntilIdle());
  EXPECT_EQ("#112233 auto 49 10", CallPage(b, u"storm"));
  EXPECT_EQ("12px", CallPage(b, u"drop"));
  // A rule on the style attribute: an inline change changes which rules match.
  kvtest::WriteFile(home.path() + "/a.html",
                    "<html><head><style>.s[style] { color: #445566 }</style></head><body><div id=f class=s></div>"
                    "<script>var f = document.getElementById('f'); function attr() { var before = f.currentStyle.color;"
                    "f.style.width = '5px'; return before + ' ' + f.currentStyle.color; }</script></body></html>");
  ASSERT_EQ(S_OK, b.Navigate(home.path() + "/a.html"));
  ASSERT_TRUE(b.RunUntilIdle());
  EXPECT_EQ("black #445566", CallPage(b, u"attr"));
}

TEST(BrowserRestyle, HiddenContentIsLaidOutOnlyOnceShown) {
  // 3,000 hidden list entries: each layout after the first leaves them out while they stay
  // hidden, so 300 forced layouts finish well within the script's deadline.
  std::string page =
      "<html><head><style>.h { display: none } li { color: #123456; height: 7px } #d { height: 10px }</style>"
      "</head><body style=\"margin:0\"><div id=d></div><ul id=l class=h>";
  for (int i = 0; i < 3000; ++i) page += "<li><span>an entry</span> <a href=#>of the list</a></li>";
  page +=
      "</ul><div class=h><style>#d { width: 33px }</style><p>x</p></div><ol id=o class=h><li id=one>1</li></ol>"
      "<script>var d = document.getElementById('d'), l = document.getElementById('l');"
      "function storm() { var h = 0; for (var i = 0; i < 300; ++i) { d.style.height = (i % 20) + 'px';"
      "h += d.offsetHeight; } return h + ' ' + d.offsetWidth + ' ' + l.offsetHeight; }"
      // Inside a hidden element: the sheets' styles still answer.
      "function inner() { d.style.height = '3px'; return l.firstChild.currentStyle.color + ' ' +"
      "document.getElementById('one').currentStyle.height; }"
      // Shown by a class change: its entries are laid out again.
      "function show() { d.style.height = '4px'; d.offsetHeight; document.getElementById('o').className = '';"
      "return document.getElementById('one').offsetHeight + ' ' + d.offsetWidth; }"
      "</script></body></html>";
  kvtest::TempHome home;
  kvtest::WriteFile(home.path() + "/h.html", page);
  kvtest::HostedBrowser b;
  ASSERT_EQ(S_OK, b.Navigate(home.path() + "/h.html"));
  ASSERT_TRUE(b.RunUntilIdle());
  EXPECT_EQ("2850 33 0", CallPage(b, u"storm"));
  EXPECT_EQ("#123456 7px", CallPage(b, u"inner"));
  EXPECT_EQ("7 33", CallPage(b, u"show"));
}

TEST(BrowserRestyle, StyleReadsAfterTreeChangesTakeTheElementsStylesAlone) {
  // 6,000 paragraphs take a layout long enough that 60 of them pass the script's
  // deadline: each read after an insertion takes the styles of the element read alone.
  std::string page =
      "<html><head><style>#c div { color: #010203 } .a + .b { height: 9px } #c > .b { width: 4px }"
      ".x:empty + .t { color: #FF0000 } p { margin-left: 3px }</style></head><body>"
      "<div id=c><div class=a><span>x</span></div></div><div class=x><span>y</span></div><div id=t class=t>t</div><div>";
  for (int i = 0; i < 6000; ++i) page += "<p>a paragraph of words</p>";
  page +=
      "</div><script>var c = document.getElementById('c');"
      "function storm() { var out = ''; for (var i = 0; i < 60; ++i) { var d = document.createElement('div');"
      "d.className = i % 2 ? 'b' : 'a'; c.appendChild(d); out = d.currentStyle.color + ' ' + d.currentStyle.height + ' ' +"
      "d.currentStyle.width + ' ' + d.previousSibling.currentStyle.height; }"
      "return out + ' ' + document.getElementById('t').currentStyle.color + ' ' +"
      "document.getElementsByTagName('p')[0].currentStyle.marginLeft; }"
      "</script></body></html>";
  kvtest::TempHome home;
  kvtest::WriteFile(home.path() + "/s.html", page);
  kvtest::HostedBrowser b;
  ASSERT_EQ(S_OK, b.Navigate(home.path() + "/s.html"));
  ASSERT_TRUE(b.RunUntilIdle());
  EXPECT_EQ("#010203 9px 4px auto black 3px", CallPage(b, u"storm"));
}

}  // namespace
