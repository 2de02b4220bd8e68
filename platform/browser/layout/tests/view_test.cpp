// The view: the page layout's boxes, pixels, style sheets, images, clicks and scrolling.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/time.h"
#include "platform/gdi/gdi.h"
#include "platform/user/testing.h"
#include "platform/browser/layout/tests/page_probe.h"
#include "testsupport/browser_site.h"
#include "testsupport/http_server.h"
#include "testsupport/png.h"
#include "testsupport/temp_home.h"

namespace {

struct Canvas {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HFONT font = nullptr;
  uint32_t* bits = nullptr;
  int w, h;
  // `font_of`: a DC whose font the canvas takes (else the 16-pixel test font).
  Canvas(int width, int height, HDC font_of = nullptr) : w(width), h(height) {
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = w;
    bmi.bmiHeader.biHeight = -h;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    dc = CreateCompatibleDC(nullptr);
    void* p = nullptr;
    bitmap = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<uint32_t*>(p);
    SelectObject(dc, bitmap);
    if (font_of) {
      SelectObject(dc, GetCurrentObject(font_of, OBJ_FONT));
    } else {
      font = CreateFontW(16, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"KvTestFont");
      SelectObject(dc, font);
    }
  }
  ~Canvas() {
    DeleteDC(dc);
    DeleteObject(bitmap);
    if (font) DeleteObject(font);
  }
  uint32_t At(int x, int y) const { return bits[y * w + x] & 0xFFFFFF; }
  std::vector<uint32_t> Pixels() const { return std::vector<uint32_t>(bits, bits + w * h); }
};

HRESULT DrawInto(IUnknown* object, Canvas& c) {
  IViewObject* view = nullptr;
  object->QueryInterface(IID_IViewObject, reinterpret_cast<void**>(&view));
  RECTL bounds{0, 0, c.w, c.h};
  HRESULT hr = view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, c.dc, &bounds, nullptr, nullptr, 0);
  view->Release();
  return hr;
}

// A PNG of w x h pixels of one color.
std::string Png(int w, int h, uint32_t argb) { return kvtest::PngOf(w, h, [argb](int) { return argb; }); }

// The document window's client area and an element's layout box in it.
HWND DocWindow(kvtest::HostedBrowser& b) { return b.FindChild(u"Internet Explorer_Server"); }
RECT BoxOf(kvtest::HostedBrowser& b, const char16_t* id) {
  RECT rc{-1, -1, -1, -1};
  IHTMLElement* e = b.ById(id);
  if (!e) return rc;
  if (KvBrowserElementRect(e, &rc)) {
    POINT origin{0, 0};
    ClientToScreen(DocWindow(b), &origin);
    OffsetRect(&rc, -origin.x, -origin.y);
  }
  e->Release();
  return rc;
}

constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0;

TEST(BrowserView, DrawsTheLayoutDeterministically) {
  kvtest::TempHome home;
  kvtest::WriteFile(home.path() + "/v.html",
                    "<body style=\"margin:0\"><div style=\"display: none\">HIDDEN TEXT</div><input value=abc>"
                    "<input type=checkbox checked style=\"position:absolute;left:50px;top:60px;margin:0\">"
                    "<p>Some words that wrap across the narrow page width</p></body>");
  kvtest::HostedBrowser b;
  Canvas c(200, 150);
  EXPECT_EQ(OLE_E_BLANK, DrawInto(b.browser, c));  // no document yet
  ASSERT_EQ(S_OK, b.Navigate(home.path() + "/v.html"));
  b.Run();

  ASSERT_EQ(S_OK, DrawInto(b.browser, c));
  std::vector<uint32_t> first = c.Pixels();
  std::memset(c.bits, 0x55, static_cast<size_t>(c.w * c.h * 4));
  ASSERT_EQ(S_OK, DrawInto(b.browser, c));
  EXPECT_TRUE(first == c.Pixels());  // same document, size and font: the same pixels

  // The hidden block takes no room: the field's frame is at the top left (below its 1px
  // margin), white inside, its value inked.
  EXPECT_EQ(kBlack, c.At(0, 1));
  EXPECT_EQ(kWhite, c.At(1, 2));
  int inked = 0;
  for (int y = 4; y < 20; ++y)
    for (int x = 3; x < 40; ++x) inked += c.At(x, y) == kBlack;
  EXPECT_LT(0, inked);
  // The checked box where it is positioned: frame, white margin, black mark.
  EXPECT_EQ(kBlack, c.At(50, 60));
  EXPECT_EQ(kWhite, c.At(51, 61));
  EXPECT_EQ(kBlack, c.At(56, 66));

  // Zooming scales the text: the same page draws differently.
  IHTMLDocument2* doc = b.Document();
  IOleCommandTarget* ct = nullptr;
  doc->QueryInterface(IID_IOleCommandTarget, reinterpret_cast<void**>(&ct));
  VARIANT range;
  ASSERT_EQ(S_OK, ct->Exec(nullptr, OLECMDID_GETZOOMRANGE, OLECMDEXECOPT_DONTPROMPTUSER, nullptr, &range));
  EXPECT_EQ(0x00040000, range.lVal);
  VARIANT level;
  level.vt = VT_I4;
  level.lVal = 4;
  ASSERT_EQ(S_OK, ct->Exec(nullptr, OLECMDID_ZOOM, OLECMDEXECOPT_DONTPROMPTUSER, &level, nullptr));
  ct->Release();
  doc->Release();
  ASSERT_EQ(S_OK, DrawInto(b.browser, c));
  EXPECT_FALSE(first == c.Pixels());
}

TEST(BrowserView, WindowPaintAndDrawGiveTheSamePixels) {
  kvtest::TempHome home;
  kvtest::WriteFile(home.path() + "/p.html",
                    "<body bgcolor=#FFFFE0><h3>Invoices</h3><table border=1><tr><th>No</th><th>Sum</th></tr>"
                    "<tr><td>1</td><td>12.50</td></tr></table><input type=radio checked> <select><option>One"
                    "</select></body>");
  kvtest::HostedBrowser b;
  ASSERT_EQ(S_OK, b.Navigate(home.path() + "/p.html"));
  b.Run();
  HWND view = DocWindow(b);
  ASSERT_NE(nullptr, view);
  RECT client{}, window{};
  GetClientRect(view, &client);
  GetWindowRect(view, &window);
  POINT origin{0, 0};
  ClientToScreen(view, &origin);
  HDC dc = GetDC(view);
  Canvas c(client.right, client.bottom, dc);
  ReleaseDC(view, dc);
  ASSERT_EQ(S_OK, DrawInto(b.browser, c));
  int differ = 0;
  for (int y = 0; y < c.h; y += 3)
    for (int x = 0; x < c.w; x += 3)
      differ += KvWindowGetPixel(view, origin.x - window.left + x, origin.y - window.top + y) !=
                RGB(c.At(x, y) >> 16, (c.At(x, y) >> 8) & 0xFF, c.At(x, y) & 0xFF);
  EXPECT_EQ(0, differ);
  EXPECT_EQ(0xFFFFE0u, c.At(c.w - 2, c.h - 2));  // the body's color fills the window
}

TEST(BrowserView, ElementBoxesOfASmallPage) {
  kvtest::TempHome home;
  kvtest::WriteFile(home.path() + "/pic.png", Png(7, 5, 0xFF0000FF));
  kvtest::WriteFile(
      home.path() + "/b.html",
      "<html><body style=\"margin:0\">"
      "<div id=float style=\"float:right;width:50px;height:30px\"></div>"
      "<div id=centre style=\"width:100px;height:20px;margin:0 auto\"></div>"
      "<table id=grid style=\"border-spacing:0\"><tr><td id=c1 style=\"width:40px;height:10px;padding:0\"></td>"
      "<td id=c2 style=\"width:60px;height:10px;padding:0\"></td></tr></table>"
      "<img id=sized src=pic.png width=30 height=20 style=\"display:block\">"
      "<img id=natural src=pic.png style=\"display:block\">"
      "<table id=middle align=center cellspacing=0 cellpadding=2 border=0><tr><td><div style=\"width:16px;"
      "height:6px\"></div></td></tr></table>"
      "<form style=\"margin:0\"><input id=check type=checkbox style=\"display:block;margin:0\">"
      "<input id=field style=\"display:block;margin:0 0 0 5px;width:80px\"></form></body></html>");
  kvtest::HostedBrowser b;
  ASSERT_EQ(S_OK, b.Navigate(home.path() + "/b.html"));
  ASSERT_TRUE(b.RunUntilIdle());
  RECT client{};
  GetClientRect(DocWindow(b), &client);
  const int w = client.right;
  const struct {
    const char16_t* id;
    RECT box;  // right -1: not checked (the width comes from the font)
  } cases[] = {
      {u"float", {w - 50, 0, w, 30}},
      {u"centre", {(w - 100) / 2, 0, (w - 100) / 2 + 100, 20}},
      {u"grid", {0, 20, 100, 30}},
      {u"c1", {0, 20, 40, 30}},
      {u"c2", {40, 20, 100, 30}},
      {u"sized", {0, 30, 30, 50}},
      {u"natural", {0, 50, 7, 55}},
      {u"middle", {(w - 20) / 2, 55, (w - 20) / 2 + 20, 65}},
      {u"check", {0, 65, 13, 78}},
      {u"field", {5, 78, 85, -1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kv::WideToUtf8(c.id));
    RECT got = BoxOf(b, c.id);
    EXPECT_EQ(c.box.left, got.left);
    EXPECT_EQ(c.box.top, got.top);
    EXPECT_EQ(c.box.right, got.right);
    if (c.box.bottom >= 0) {
      EXPECT_EQ(c.box.bottom, got.bottom);
    }
  }
  // The images' pixels fill their boxes: the natural one as it is, the sized one stretched.
  HWND view = DocWindow(b);
  RECT window{};
  GetWindowRect(view, &window);
  POINT origin{0, 0};
  ClientToScreen(view, &origin);
  const int dx = origin.x - window.left, dy = origin.y - window.top;
  b.Run();
  EXPECT_EQ(RGB(0, 0, 0xFF), KvWindowGetPixel(view, dx + 6, dy + 54));
  EXPECT_EQ(RGB(0, 0, 0xFF), KvWindowGetPixel(view, dx + 29, dy + 49));
  EXPECT_NE(RGB(0, 0, 0xFF), KvWindowGetPixel(view, dx + 7, dy + 54));
  // Scripts read the same boxes: offsets against the cell's table, sizes of the border box.
  EXPECT_EQ(40, ElementNumber(b, u"c2", u"offsetLeft"));
  EXPECT_EQ(60, ElementNumber(b, u"c2", u"offsetWidth"));
  EXPECT_EQ(30, ElementNumber(b, u"sized", u"offsetTop"));
}

TEST(BrowserView, RowsControlsAndPresentationalAttributesTakeTheirBoxes) {
  kvtest::HttpServer server;
  server.Serve("/s.css", "td.pad { padding-right: 9px } select.wide { width: 156px } td.tint { background-color: #00FF00 }",
               "text/css");
  server.Serve("/p",
               "<html><head><link rel=stylesheet href=/s.css></head><body style=\"margin:0\">"
               "<table id=t cellspacing=0 cellpadding=5><tbody id=g><tr id=r1><td id=a class=pad>"
               "<div style=\"width:20px;height:10px\"></div></td><td id=b bgcolor=#FF0000 class=tint>"
               "<div style=\"width:30px;height:14px\"></div></td></tr><tr id=r2><td colspan=2>"
               "<div style=\"width:10px;height:6px\"></div></td></tr></tbody></table>"
               "<select id=plain><option>a<option>a much longer option text</select>"
               "<select id=wide class=wide><option>a</select>"
               "<textarea id=small cols=10 rows=2></textarea><textarea id=big cols=40 rows=6></textarea>"
               "<input id=short size=5><input id=long size=40></body></html>");
  kvtest::HostedBrowser b(800, 600);
  ASSERT_EQ(S_OK, b.Navigate(server.Url("/p")));
  ASSERT_TRUE(b.RunUntilIdle());
  // A row's box is the union of its cells; a row group's the union of its rows.
  RECT a = BoxOf(b, u"a"), cell_b = BoxOf(b, u"b"), r1 = BoxOf(b, u"r1"), r2 = BoxOf(b, u"r2"), g = BoxOf(b, u"g");
  EXPECT_EQ(a.left, r1.left);
  EXPECT_EQ(a.top, r1.top);
  EXPECT_EQ(cell_b.right, r1.right);
  EXPECT_EQ(std::max(a.bottom, cell_b.bottom), r1.bottom);
  EXPECT_EQ(r1.bottom, r2.top);
  EXPECT_EQ(r1.left, g.left);
  EXPECT_EQ(r1.top, g.top);
  EXPECT_EQ(r2.bottom, g.bottom);
  EXPECT_LT(0, ElementNumber(b, u"r2", u"offsetTop"));
  EXPECT_EQ(r1.right - r1.left, ElementNumber(b, u"r1", u"offsetWidth"));
  // The sheet's rules beat the cells' presentational attributes; the attributes still
  // hold where no rule speaks: 5 left, 9 right.
  EXPECT_EQ(5 + 20 + 9, a.right - a.left);
  EXPECT_EQ(5 + 30 + 5, cell_b.right - cell_b.left);
  EXPECT_EQ(9 + 20 + 5 + 30 + 5 + 5, r1.right - r1.left);
  // Form controls: a select as wide as its widest option unless a rule sets its width;
  // text areas and fields grow with their columns, rows and size.
  EXPECT_EQ(156, ElementNumber(b, u"wide", u"offsetWidth"));
  EXPECT_LT(ElementNumber(b, u"wide", u"offsetWidth") / 2, ElementNumber(b, u"plain", u"offsetWidth"));
  const LONG small_w = ElementNumber(b, u"small", u"offsetWidth"), big_w = ElementNumber(b, u"big", u"offsetWidth");
  const LONG small_h = ElementNumber(b, u"small", u"offsetHeight"), big_h = ElementNumber(b, u"big", u"offsetHeight");
  EXPECT_LT(3 * small_w, big_w + 2 * small_w / 2);
  EXPECT_LT(2 * small_h, big_h);
  EXPECT_LT(4 * ElementNumber(b, u"short", u"offsetWidth"), ElementNumber(b, u"long", u"offsetWidth"));
}

TEST(BrowserView, FormControlsWithoutStyleTakeTheReferenceSizes) {
  // Sizes the reference browser gives the same controls, each within max(4 px, 3 %).
  // Controls sized by characters (fields, text areas) as it shows the page; controls sized
  // by their text (selects, buttons) as it shows them in our control font, whose Latin
  // letters are narrower than its own default face's.
  const struct {
    const char* markup;
    int width, height;
  } cases[] = {
      {"<textarea id=x cols=40 rows=4></textarea>", 343, 66},
      {"<textarea id=x></textarea>", 182, 36},
      {"<textarea id=x cols=10 rows=1></textarea>", 102, 21},
      {"<input id=x>", 179, 21},
      {"<input id=x size=1>", 46, 21},
      {"<input id=x size=5>", 74, 21},
      {"<input id=x size=40>", 319, 21},
      {"<input id=x type=password size=10>", 109, 21},
      {"<select id=x><option>a</select>", 30, 19},
      {"<select id=x><option>Customer name<option>x</select>", 113, 19},
      {"<select id=x><option>a much longer option text here for width</select>", 249, 19},
      {"<select id=x></select>", 22, 19},
      {"<select id=x size=4><option>Customer name<option>b</select>", 111, 70},
      {"<select id=x multiple><option>Customer name<option>b</select>", 111, 70},
      {"<input id=x type=submit value=\"Save invoice\">", 87, 21},
      {"<input id=x type=submit>", 56, 21},
      {"<input id=x type=reset>", 49, 21},
      {"<input id=x type=button value=OK>", 33, 21},
      {"<button id=x>OK</button>", 33, 21},
      {"<button id=x></button>", 16, 6},
      {"<input id=x type=checkbox>", 13, 13},
      {"<input id=x type=radio>", 13, 13},
  };
  kvtest::TempHome home;
  kvtest::HostedBrowser b(1024, 768);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.markup);
    kvtest::WriteFile(home.path() + "/c.html", std::string("<body>") + c.markup + "</body>");
    ASSERT_EQ(S_OK, b.Navigate(home.path() + "/c.html"));
    ASSERT_TRUE(b.RunUntilIdle());
    const LONG w = ElementNumber(b, u"x", u"offsetWidth"), h = ElementNumber(b, u"x", u"offsetHeight");
    EXPECT_NEAR(c.width, w, std::max(4.0, 0.03 * c.width));
    EXPECT_NEAR(c.height, h, std::max(4.0, 0.03 * c.height));
  }
}

TEST(BrowserView, ACaptionTakesItsBoxAboveTheRowsWhereTheyAreDrawn) {
  kvtest::TempHome home;
  kvtest::WriteFile(home.path() + "/c.html",
                    "<body style=\"margin:0\"><table id=t cellspacing=0><caption id=c>The caption</caption>"
                    "<tr id=r1><td id=a style=\"background-color:#00FF00\"><div id=in style=\"width:50px;height:10px\"></div>"
                    "</td></tr><tr id=r2><td><input id=f size=3></td></tr></table><div id=after style=\"height:5px\"></div>"
                    "<script>function value(){return document.getElementById('f').value;}"
                    "function hits(){var out=[];function box(id){return document.getElementById(id)."
                    "getBoundingClientRect();}function at(x,y){var e=document.elementFromPoint(Math.floor(x),"
                    "Math.floor(y));out.push(e?e.id:'none');}var c=box('c'),a=box('a'),f=box('f'),m=(f.left+f.right)/2;"
                    "at(c.left+2,c.top+2);at(a.left,a.top);at(a.left+2,a.top+2);at(a.left+2,a.bottom-2);at(m,f.top+1);at(m,f.bottom-2);"
                    "at(m,(f.top+f.bottom)/2);return out.join(' ');}</script></body>");
  kvtest::HostedBrowser b;
  ASSERT_EQ(S_OK, b.Navigate(home.path() + "/c.html"));
  b.Run();
  RECT t = BoxOf(b, u"t"), c = BoxOf(b, u"c"), r1 = BoxOf(b, u"r1"), a = BoxOf(b, u"a"), r2 = BoxOf(b, u"r2"),
       f = BoxOf(b, u"f"), after = BoxOf(b, u"after");
  EXPECT_EQ(t.top, c.top);
  EXPECT_LT(c.top, c.bottom);
  EXPECT_EQ(c.bottom, r1.top);  // the rows follow the caption once, not twice
  EXPECT_EQ(r1.bottom, r2.top);
  EXPECT_EQ(r2.bottom, t.bottom);
  EXPECT_EQ(t.bottom, after.top);
  EXPECT_TRUE(f.top >= r2.top && f.bottom <= r2.bottom);
  // The cell is drawn where its box is (drawn at the window's size in its font, the
  // layout the boxes come from).
  HWND view = DocWindow(b);
  RECT client{};
  GetClientRect(view, &client);
  HDC dc = GetDC(view);
  Canvas canvas(client.right, client.bottom, dc);
  ReleaseDC(view, dc);
  ASSERT_EQ(S_OK, DrawInto(b.browser, canvas));
  EXPECT_EQ(0x00FF00u, canvas.At(a.left + 2, a.top + 2));
  EXPECT_EQ(0x00FF00u, canvas.At(a.left + 2, a.bottom - 2));
  EXPECT_NE(0x00FF00u, canvas.At(a.left + 2, c.top + 2));
  // Points hit what is drawn there: the caption, the cell below it and its content, the
  // field in the second row; a click on the field's drawn box focuses it.
  EXPECT_EQ("c a in in f f f", CallPage(b, u"hits"));
  b.UIActivate();
  b.Click(u"f");
  b.Type(u"ab");
  EXPECT_EQ("ab", CallPage(b, u"value"));
}

TEST(BrowserView, LinkedSheetAndScriptStyleChangeMoveAnElement) {
  kvtest::HttpServer server;
  server.Serve("/s.css", "#m { margin-left: 30px; margin-top: 7px } #m.far { margin-left: 50px }", "text/css");
  server.Serve("/p",
               "<html><head><link rel=stylesheet href=/s.css></head><body style=\"margin:0\">"
               "<div id=gap style=\"height:12px\"></div><div id=m style=\"height:5px;width:5px\"></div>"
               "<script>function move(){document.getElementById('m').className='far';"
               "document.getElementById('gap').style.display='none';}</script></body></html>");
  kvtest::HostedBrowser b;
  ASSERT_EQ(S_OK, b.Navigate(server.Url("/p")));
  ASSERT_TRUE(b.RunUntilIdle());
  RECT box = BoxOf(b, u"m");
  EXPECT_EQ(30, box.left);
  EXPECT_EQ(19, box.top);
  EXPECT_EQ("", CallPage(b, u"move"));
  box = BoxOf(b, u"m");
  EXPECT_EQ(50, box.left);
  EXPECT_EQ(7, box.top);
}

// The sheets litehtml sees leave out rules naming classes and ids the page lacks; one that
// a script's class change makes apply takes effect at the next layout.
TEST(BrowserView, RulesApplyOnceThePageHasTheirNames) {
  kvtest::TempHome home;
  kvtest::WriteFile(home.path() + "/n.html",
                    "<html><head><style>.a .b { margin-left: 20px } .zz { margin-left: 90px }\n"
                    "@media screen { #m.c { width: 9px } .zz #m { width: 70px } }\n"
                    ".late .a #m { margin-left: 40px }</style></head><body style=\"margin:0\">"
                    "<div class=a><div id=m class=\"b c\" style=\"height:5px\"></div></div>"
                    "<script>function late(){document.body.className='late';}</script></body></html>");
  kvtest::HostedBrowser b;
  ASSERT_EQ(S_OK, b.Navigate(home.path() + "/n.html"));
  ASSERT_TRUE(b.RunUntilIdle());
  RECT box = BoxOf(b, u"m");
  EXPECT_EQ(20, box.left);
  EXPECT_EQ(9, box.right - box.left);
  EXPECT_EQ("", CallPage(b, u"late"));
  box = BoxOf(b, u"m");
  EXPECT_EQ(40, box.left);
  EXPECT_EQ(9, box.right - box.left);
}

TEST(BrowserView, ScriptsReadTheLayout) {
  kvtest::TempHome home;
  kvtest::WriteFile(
      home.path() + "/g.html",
      "<body style=\"margin:0\"><div id=a style=\"position:relative;margin-left:10px;padding:3px;"
      "border:2px solid red;width:50px;height:20px;color:#008000\"><span id=s style=\"position:absolute;left:5px;"
      "top:6px\">x</span></div><div id=tall style=\"height:2000px\"></div><p id=far>far</p><script>"
      "function probe(){var a=document.getElementById('a'),s=document.getElementById('s'),"
      "r=a.getBoundingClientRect();return [a.offsetLeft,a.offsetTop,a.offsetWidth,a.offsetHeight,a.clientWidth,"
      "a.clientHeight,s.offsetParent.id,s.offsetLeft,s.offsetTop,r.left,r.top,r.right,r.bottom,"
      "a.currentStyle.color,document.elementFromPoint(15,5).id].join(' ');}"
      "function go(){window.scrollTo(0,100);var r=document.getElementById('a').getBoundingClientRect();"
      "return document.body.scrollTop+' '+r.top+' '+document.elementFromPoint(15,5).id;}"
      "function into(){document.getElementById('far').scrollIntoView();var b=document.body;"
      "return String(b.scrollTop==b.scrollHeight-b.clientHeight);}</script></body>");
  kvtest::HostedBrowser b;
  ASSERT_EQ(S_OK, b.Navigate(home.path() + "/g.html"));
  b.Run();
  // Border box 60 x 30 at (10, 0), padding box 56 x 26; the span 5, 6 inside its
  // positioned parent's padding edge.
  EXPECT_EQ("10 0 60 30 56 26 a 5 6 10 0 70 30 #008000 a", CallPage(b, u"probe"));
  EXPECT_EQ("100 -100 tall", CallPage(b, u"go"));  // points are the window's, over the scrolled page
  EXPECT_EQ("true", CallPage(b, u"into"));
}

TEST(BrowserView, ImagesFollowTheDownloadControlAndCompleteThePage) {
  const struct {
    bool ambient;  // the host answers 0xF80 (no DLCTL_DLIMAGES)
    bool loaded;
  } cases[] = {{false, true}, {true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ambient);
    kvtest::HttpServer server;
    server.Route("/pic.png", [](const kvtest::HttpRequest&, kvtest::HttpReply& r) {
      r.headers.push_back({"Content-Type", "image/png"});
      r.body = Png(7, 5, 0xFF00FF00);
      r.delay_ms = 200;  // arrives well after the page
    });
    server.Serve("/p", "<body style=\"margin:0\"><img id=i src=/pic.png alt=\"The logo\"></body>");
    kvtest::HostedBrowser b;
    if (c.ambient)
      b.site->OnAmbient = [](DISPID id) {
        VARIANT v;
        VariantInit(&v);
        if (id == -5512) {
          v.vt = VT_I4;
          v.lVal = 0xF80;
        }
        return v;
      };
    RECT at_complete{-1, -1, -1, -1};
    bool complete = false;
    b.sink.OnEvent = [&](DISPID id, DISPPARAMS*) {
      if (id != DISPID_DOCUMENTCOMPLETE) return;
      complete = true;
      at_complete = BoxOf(b, u"i");
    };
    ASSERT_EQ(S_OK, b.Navigate(server.Url("/p")));
    ASSERT_TRUE(b.RunUntil([&] { return complete; }));
    bool requested = false;
    for (const auto& r : server.Requests()) requested |= r.path == "/pic.png";
    EXPECT_EQ(c.loaded, requested);
    // Loaded: its natural size when the page completes; blocked: the box of its alt text.
    EXPECT_EQ(c.loaded, at_complete.right - at_complete.left == 7 && at_complete.bottom - at_complete.top == 5);
    EXPECT_LT(0, at_complete.right - at_complete.left);
  }
}

TEST(BrowserView, ClicksHitTheElementsUnderThem) {
  kvtest::HttpServer server;
  server.Serve("/next", "<title>next</title>");
  server.Serve("/p",
               "<table border=1 cellpadding=4><tr><td>Invoice</td><td><a id=go href=/next>open</a></td></tr>"
               "</table><p><input type=radio name=r id=r1 checked> <input type=radio name=r id=r2></p>");
  kvtest::HostedBrowser b;
  ASSERT_EQ(S_OK, b.Navigate(server.Url("/p")));
  ASSERT_TRUE(b.RunUntilIdle());
  auto checked = [&](const char16_t* id) {
    IHTMLElement* e = b.ById(id);
    IHTMLInputElement* input = nullptr;
    e->QueryInterface(IID_IHTMLInputElement, reinterpret_cast<void**>(&input));
    VARIANT_BOOL v = VARIANT_FALSE;
    input->get_checked(&v);
    input->Release();
    e->Release();
    return v != VARIANT_FALSE;
  };
  b.Click(u"r2");
  EXPECT_FALSE(checked(u"r1"));
  EXPECT_TRUE(checked(u"r2"));
  b.Click(u"go");
  ASSERT_TRUE(b.RunUntil([&] { return b.LocationUrl() == server.Url("/next"); }));
}

TEST(BrowserView, WheelAndPageDownScrollTheDocument) {
  kvtest::TempHome home;
  kvtest::WriteFile(home.path() + "/long.html",
                    "<body style=\"margin:0\"><div id=top style=\"height:3000px\">top</div><p id=end>end</p>"
                    "</body>");
  kvtest::HostedBrowser b;
  ASSERT_EQ(S_OK, b.Navigate(home.path() + "/long.html"));
  b.Run();
  b.UIActivate();
  HWND view = DocWindow(b);
  RECT client{};
  GetClientRect(view, &client);
  EXPECT_EQ(0, ElementNumber(b, u"top", u"offsetTop"));
  POINT centre{client.right / 2, client.bottom / 2};
  ClientToScreen(view, &centre);
  KvInjectMouseWheel(centre.x, centre.y, -WHEEL_DELTA);  // one notch down: three lines
  b.Run();
  IHTMLDocument2* doc = b.Document();
  IHTMLElement* body = nullptr;
  doc->get_body(&body);
  doc->Release();
  auto body_number = [&](const char16_t* name) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = 0;
    VARIANT v;
    VariantInit(&v);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    body->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    body->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr);
    return v.vt == VT_I4 ? v.lVal : -1;
  };
  EXPECT_EQ(60, body_number(u"scrollTop"));
  b.Press(VK_NEXT);
  EXPECT_EQ(60 + client.bottom - 20, body_number(u"scrollTop"));
  // The box moved with the page: the element keeps its document offset, not its place.
  EXPECT_EQ(-(60 + client.bottom - 20), BoxOf(b, u"top").top);
  b.Press(VK_END);
  EXPECT_EQ(body_number(u"scrollHeight") - client.bottom, body_number(u"scrollTop"));
  body->Release();
}

TEST(BrowserView, ATinyBackgroundTilesALargeBox) {
  // 2 x 1 pixels, red then blue, repeated from 1 px in over a box far larger than the view
  // (each tile drawn on its own took minutes).
  kvtest::TempHome home;
  kvtest::WriteFile(home.path() + "/two.png", kvtest::PngOf(2, 1, [](int i) { return i == 0 ? 0xFFFF0000u : 0xFF0000FFu; }));
  kvtest::WriteFile(home.path() + "/t.html",
                    "<body style=\"margin:0\"><div style=\"width:20000px;height:20000px;background:url(two.png) "
                    "repeat 1px 0\"></div><div style=\"width:300px;height:40px;background:url(two.png) repeat-y "
                    "-99999px 0\"></div></body>");
  kvtest::HostedBrowser b;
  ASSERT_EQ(S_OK, b.Navigate(home.path() + "/t.html"));
  ASSERT_TRUE(b.RunUntilIdle());
  Canvas c(400, 300);
  ASSERT_EQ(S_OK, DrawInto(b.browser, c));
  EXPECT_EQ(0x0000FFu, c.At(0, 5));
  EXPECT_EQ(0xFF0000u, c.At(1, 5));
  EXPECT_EQ(0x0000FFu, c.At(300, 250));
  EXPECT_EQ(0xFF0000u, c.At(399, 299));
}

TEST(BrowserView, TheTopViewDrawsFrames) {
  kvtest::TempHome home;
  kvtest::WriteFile(home.path() + "/sub/dot.png", Png(4, 4, 0xFFFF0000));
  kvtest::WriteFile(home.path() + "/sub/inner.html",
                    "<input value=framed><img src=dot.png style=\"position:absolute;left:20px;top:40px\">");
  kvtest::WriteFile(home.path() + "/outer.html", "<body style=\"margin:0\"><iframe src=sub/inner.html></iframe>");
  kvtest::HostedBrowser b;
  ASSERT_EQ(S_OK, b.Navigate(home.path() + "/outer.html"));
  b.Run();
  Canvas c(400, 200);
  ASSERT_EQ(S_OK, DrawInto(b.browser, c));
  // The frame's inset border, then the frame's field inside it (below its 1px margin).
  EXPECT_NE(kWhite, c.At(0, 0));
  EXPECT_EQ(kBlack, c.At(2, 3));
  EXPECT_EQ(kWhite, c.At(3, 4));
  // The frame's image, found beside the frame's page and placed inside the frame's box.
  EXPECT_EQ(0xFF0000u, c.At(22, 42));
  EXPECT_EQ(0xFF0000u, c.At(25, 45));
  EXPECT_NE(0xFF0000u, c.At(26, 46));
}

// The document window's client pixels, as shown (painted now).
std::vector<COLORREF> Shown(HWND view, int step = 2) {
  RedrawWindow(view, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  RECT client{}, window{};
  GetClientRect(view, &client);
  GetWindowRect(view, &window);
  POINT origin{0, 0};
  ClientToScreen(view, &origin);
  std::vector<COLORREF> px;
  for (int y = 0; y < client.bottom; y += step)
    for (int x = 0; x < client.right; x += step)
      px.push_back(KvWindowGetPixel(view, origin.x - window.left + x, origin.y - window.top + y) & 0xFFFFFF);
  return px;
}
bool AllWhite(const std::vector<COLORREF>& px) {
  return std::all_of(px.begin(), px.end(), [](COLORREF c) { return c == kWhite; });
}
size_t CountOf(const std::vector<COLORREF>& px, COLORREF color) {
  return static_cast<size_t>(std::count(px.begin(), px.end(), color));
}

// While the page loads, a paint waits for the style sheets its head links (a layout
// without them is thrown away when they come): the window shows the background alone,
// then the page as styled. A sheet later than the wait's bound lets the page show
// without it, and styles it when it comes.
TEST(BrowserView, APaintWaitsForTheHeadSheetsWithinABound) {
  const struct {
    int hold_ms;          // the sheet's answer held this long
    bool shown_unstyled;  // the page shows before the sheet (past the wait's bound)
  } cases[] = {{400, false}, {2500, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hold_ms);
    kvtest::HttpServer server;
    std::atomic<bool> asked{false};
    server.Route("/late.css", [&](const kvtest::HttpRequest&, kvtest::HttpReply& r) {
      asked = true;
      r.headers.push_back({"Content-Type", "text/css"});
      r.body = "#d { background: #00FF00; color: #00FF00 }";
      r.delay_ms = c.hold_ms;
    });
    server.Serve("/p",
                 "<html><head><link rel=stylesheet href=/late.css></head><body style=\"margin:0\">"
                 "<div id=d style=\"height:60px\">Words in black until the sheet comes</div></body></html>");
    kvtest::HostedBrowser b;
    bool complete = false;
    b.sink.OnEvent = [&](DISPID id, DISPPARAMS*) { complete |= id == DISPID_DOCUMENTCOMPLETE; };
    const DWORD navigated = KvClockNow();
    ASSERT_EQ(S_OK, b.Navigate(server.Url("/p")));
    ASSERT_TRUE(b.RunUntil([&] {
      LONG state = 0;
      b.browser->get_ReadyState(&state);
      return state == READYSTATE_INTERACTIVE && asked;
    }));
    HWND view = DocWindow(b);
    ASSERT_NE(nullptr, view);
    // Before the sheet: nothing of the page is painted (when the machine let this check
    // come well within the wait).
    if (KvClockNow() - navigated < 700) {
      EXPECT_TRUE(AllWhite(Shown(view)));
    }
    if (c.shown_unstyled) {
      // Past the bound the page shows as it is (its words), the sheet still away.
      EXPECT_TRUE(b.RunUntil([&] { return !AllWhite(Shown(view)); }, 2000));
      EXPECT_FALSE(complete);
    }
    ASSERT_TRUE(b.RunUntil([&] { return complete; }, 10000));
    b.Run();
    EXPECT_LT(5000u, CountOf(Shown(view), 0x00FF00));
  }
}

// An image whose width and height are given keeps its box when it arrives: the boxes
// stay where the layout put them and the picture is painted in, as a background is; an
// image of its own size still moves what follows it.
TEST(BrowserView, APictureArrivingAfterTheLayoutIsPaintedInWhereItsSizeIsKnown) {
  kvtest::HttpServer server;
  std::atomic<bool> first{false}, second{false};
  auto held = [](std::atomic<bool>* released, uint32_t argb, int w, int h) {
    return [released, argb, w, h](const kvtest::HttpRequest&, kvtest::HttpReply& r) {
      for (int i = 0; i < 1000 && !*released; ++i) Sleep(10);
      r.headers.push_back({"Content-Type", "image/png"});
      r.body = Png(w, h, argb);
    };
  };
  server.Route("/fixed.png", held(&first, 0xFFFF0000, 8, 8));  // drawn at 40 x 30
  server.Route("/band.png", held(&first, 0xFF00FF00, 4, 4));   // a background
  server.Route("/own.png", held(&second, 0xFF0000FF, 50, 70));  // its own size
  server.Serve("/p",
               "<body style=\"margin:0\"><div style=\"height:40px;background:url(/band.png)\"></div>"
               "<img id=f src=/fixed.png width=40 height=30><span id=a>after</span><br>"
               "<img id=o src=/own.png><span id=b>below</span></body>");
  kvtest::HostedBrowser b;
  bool complete = false;
  b.sink.OnEvent = [&](DISPID id, DISPPARAMS*) { complete |= id == DISPID_DOCUMENTCOMPLETE; };
  // Pixels are read as COLORREF (0x00BBGGRR): red 0x0000FF, blue 0xFF0000.
  ASSERT_EQ(S_OK, b.Navigate(server.Url("/p")));
  ASSERT_TRUE(b.RunUntil([&] {
    LONG state = 0;
    b.browser->get_ReadyState(&state);
    return state == READYSTATE_INTERACTIVE;
  }));
  b.Run();
  HWND view = DocWindow(b);
  ASSERT_NE(nullptr, view);
  const std::vector<COLORREF> before = Shown(view, 1);
  const RECT fixed = BoxOf(b, u"f"), after = BoxOf(b, u"a"), below = BoxOf(b, u"b");
  EXPECT_EQ(40, fixed.right - fixed.left);
  EXPECT_EQ(30, fixed.bottom - fixed.top);
  EXPECT_EQ(0u, CountOf(before, 0x0000FF) + CountOf(before, 0x00FF00) + CountOf(before, 0xFF0000));

  // The image of fixed size and the background arrive: painted in, nothing moved.
  first = true;
  EXPECT_TRUE(b.RunUntil([&] { return CountOf(Shown(view, 1), 0x0000FF) == 40u * 30u; }, 20000));
  std::vector<COLORREF> shown = Shown(view, 1);
  EXPECT_LE(15000u, CountOf(shown, 0x00FF00));
  RECT now = BoxOf(b, u"f");
  EXPECT_TRUE(EqualRect(&fixed, &now));
  now = BoxOf(b, u"a");
  EXPECT_TRUE(EqualRect(&after, &now));
  now = BoxOf(b, u"b");
  EXPECT_TRUE(EqualRect(&below, &now));

  // The image of its own size arrives: what follows it moves.
  second = true;
  ASSERT_TRUE(b.RunUntil([&] { return complete; }, 20000));
  b.Run();
  shown = Shown(view, 1);
  EXPECT_EQ(50u * 70u, CountOf(shown, 0xFF0000));
  EXPECT_EQ(40u * 30u, CountOf(shown, 0x0000FF));
  // The words after it moved from the 24 pixels kept for it to its own 50.
  EXPECT_EQ(24, below.left);
  now = BoxOf(b, u"b");
  EXPECT_EQ(50, now.left);
}

// A long list paints its first screen while it loads, from a layout of its start; the
// whole layout follows once the page loaded, and a script's geometry read takes the
// whole layout at once. Both first screens look the same.
TEST(BrowserView, ALongPagePaintsItsFirstScreenWhileItLoads) {
  std::string page =
      "<html><head><style>body{margin:8px;font-size:13px} table{border-collapse:collapse;width:100%}"
      "td{border:1px solid #C0C0C0;padding:2px 4px} tr.r1 td{background-color:#F4F4FF}</style></head><body>"
      "<h1>Invoices</h1><table>";
  for (int i = 0; i < 1500; ++i)
    page += "<tr class=r" + std::to_string(i % 2) + "><td>" + std::to_string(12345678 + i) + "</td><td>Buyer number " +
            std::to_string(i) + "</td><td align=right>" + std::to_string(100 + i * 7) + ".50</td></tr>";
  page += "</table><img src=/late.png width=10 height=10><script>"
          "function height(){return document.body.scrollHeight}</script></body></html>";
  kvtest::HttpServer server;
  server.Serve("/list", page);
  std::atomic<bool> released{false};
  server.Route("/late.png", [&](const kvtest::HttpRequest&, kvtest::HttpReply& r) {
    // Held until the test has seen the page painted while it loads.
    for (int i = 0; i < 1000 && !released; ++i) Sleep(10);
    r.headers.push_back({"Content-Type", "image/png"});
    r.body = Png(10, 10, 0xFF00FF00);
  });
  kvtest::HostedBrowser b;
  bool complete = false;
  b.sink.OnEvent = [&](DISPID id, DISPPARAMS*) { complete |= id == DISPID_DOCUMENTCOMPLETE; };
  ASSERT_EQ(S_OK, b.Navigate(server.Url("/list")));
  ASSERT_TRUE(b.RunUntil([&] {
    LONG state = 0;
    b.browser->get_ReadyState(&state);
    return state == READYSTATE_INTERACTIVE;
  }));
  b.Run();
  HWND view = DocWindow(b);
  ASSERT_NE(nullptr, view);
  RECT client{};
  GetClientRect(view, &client);
  auto range = [&] {
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE;
    GetScrollInfo(view, SB_VERT, &si);
    return si.nMax + 1;
  };
  auto screen = [&] {
    RedrawWindow(view, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    RECT window{};
    GetWindowRect(view, &window);
    POINT origin{0, 0};
    ClientToScreen(view, &origin);
    std::vector<COLORREF> px;
    for (int y = 0; y < client.bottom; ++y)
      for (int x = 0; x < client.right; x += 2)
        px.push_back(KvWindowGetPixel(view, origin.x - window.left + x, origin.y - window.top + y));
    return px;
  };
  // While it loads: the first screen, its scroll range only what was laid out (1,500
  // rows are over 20,000 pixels).
  std::vector<COLORREF> first = screen();
  const int loading_range = range();
  EXPECT_LT(client.bottom, loading_range);
  EXPECT_GT(10000, loading_range);
  // A script's read sees the whole document.
  const int whole = std::atoi(kvtest::CallPage(b, u"height").c_str());
  EXPECT_LT(20000, whole);

  auto whole_shown = [&] {
    return b.RunUntil([&] {
      UpdateWindow(view);
      return range() == whole;
    });
  };
  released = true;
  ASSERT_TRUE(b.RunUntil([&] { return complete; }, 30000));
  EXPECT_TRUE(whole_shown());
  EXPECT_TRUE(first == screen());

  // Unread by scripts, the page shows its first screen when it completes, and the whole
  // layout follows (the loop stops at the message that completes it).
  ASSERT_EQ(S_OK, b.Navigate(server.Url("/list")));
  complete = false;
  for (int turns = 0; !complete && turns < 1000; ++turns) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG msg;
    while (!complete && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  ASSERT_TRUE(complete);
  UpdateWindow(view);
  EXPECT_GT(10000, range());
  EXPECT_TRUE(whole_shown());
  EXPECT_TRUE(first == screen());
}

}  // namespace

