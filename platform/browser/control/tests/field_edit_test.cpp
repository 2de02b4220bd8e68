// The page's text fields as a clerk types into them: the caret in the pixels, movement and
// selection keys, typing over a selection, undo, the clipboard keys, a long value and a
// text area scrolled to their ends, a password that never copies out.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/codepage.h"
#include "platform/browser/browser.h"
#include "platform/user/clipboard.h"
#include "platform/user/testing.h"
#include "platform/user/text_edit.h"
#include "testsupport/browser_site.h"
#include "testsupport/temp_home.h"

namespace {

using kvtest::HostedBrowser;

class PageFields : public ::testing::Test {
 protected:
  void Show(const std::string& html) {
    std::string path = home.path() + "/p.html";
    kvtest::WriteFile(path, html);
    ASSERT_EQ(S_OK, b.Navigate(path));
    b.Run();
  }
  std::string Value(const char16_t* id) {
    IHTMLElement* e = b.ById(id);
    std::string v;
    IDispatch* d = nullptr;
    if (e && SUCCEEDED(e->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)))) {
      IHTMLInputElement* in = nullptr;
      IHTMLTextAreaElement* area = nullptr;
      BSTR s = nullptr;
      if (SUCCEEDED(e->QueryInterface(IID_IHTMLInputElement, reinterpret_cast<void**>(&in)))) {
        in->get_value(&s);
        in->Release();
      } else if (SUCCEEDED(e->QueryInterface(IID_IHTMLTextAreaElement, reinterpret_cast<void**>(&area)))) {
        area->get_value(&s);
        area->Release();
      }
      if (s) v = kv::WideToUtf8(s);
      SysFreeString(s);
      d->Release();
    }
    if (e) e->Release();
    return v;
  }
  // The element's box in the focused (document) window's client coordinates.
  RECT Box(const char16_t* id) {
    IHTMLElement* e = b.ById(id);
    RECT rc{};
    KvBrowserElementRect(e, &rc);
    e->Release();
    POINT a{rc.left, rc.top}, z{rc.right, rc.bottom};
    ScreenToClient(GetFocus(), &a);
    ScreenToClient(GetFocus(), &z);
    return {a.x, a.y, z.x, z.y};
  }
  void Keys(std::initializer_list<int> held, int vk, int times = 1) {
    for (int i = 0; i < times; ++i) {
      for (int h : held) KvInjectKey(h, TRUE);
      KvInjectKey(vk, TRUE);
      KvInjectKey(vk, FALSE);
      for (int h : held) KvInjectKey(h, FALSE);
    }
    b.Run();
  }
  // The caret's place in the focused window, and whether it shows there now.
  bool CaretShown(POINT* at) {
    if (!GetCaretPos(at)) return false;
    return Pixel(at->x, at->y + 3) == RGB(0, 0, 0);
  }
  // A pixel of the focused window's client area (KvWindowGetPixel counts from the frame).
  COLORREF Pixel(int x, int y) {
    HWND h = GetFocus();
    RECT frame{};
    GetWindowRect(h, &frame);
    POINT origin{0, 0};
    ClientToScreen(h, &origin);
    return KvWindowGetPixel(h, x + origin.x - frame.left, y + origin.y - frame.top);
  }
  kvtest::TempHome home;
  HostedBrowser b{500, 300};
};

TEST_F(PageFields, ATypoInTheMiddleIsMendedWithTheCaretInView) {
  Show("<body><input id=tax size=24 value='91310000MA1FL0XXXX'><input id=other></body>");
  b.Click(u"tax");
  // The caret shows where the click put it, inside the field.
  POINT at{};
  ASSERT_TRUE(CaretShown(&at));
  RECT box = Box(u"tax");
  EXPECT_GT(at.x, box.left);
  EXPECT_LT(at.x, box.right);
  // End, four characters selected back, typed over.
  Keys({}, VK_END);
  Keys({VK_SHIFT}, VK_LEFT, 4);
  b.Type(u"1234");
  EXPECT_EQ(Value(u"tax"), "91310000MA1FL01234");
  // Keys keep arriving after Left and Right: a digit mended in the middle.
  Keys({}, VK_HOME);
  Keys({}, VK_RIGHT, 2);
  Keys({}, VK_DELETE);
  b.Type(u"7");
  EXPECT_EQ(Value(u"tax"), "91710000MA1FL01234");
  Keys({}, VK_LEFT);
  Keys({}, VK_BACK);
  EXPECT_EQ(Value(u"tax"), "9710000MA1FL01234") << "Backspace in the middle";
  // A word by Ctrl+Shift+Right, typed over; Ctrl+Z brings it back.
  Keys({}, VK_HOME);
  Keys({VK_CONTROL, VK_SHIFT}, VK_RIGHT);
  b.Type(u"x");
  EXPECT_EQ(Value(u"tax"), "x");
  Keys({VK_CONTROL}, 'Z');
  EXPECT_EQ(Value(u"tax"), "9710000MA1FL01234");
  // Ctrl+A then a letter replaces everything.
  Keys({VK_CONTROL}, 'A');
  b.Type(u"q");
  EXPECT_EQ(Value(u"tax"), "q");
}

TEST_F(PageFields, ClipboardKeysWithinThePageAndAPasswordNeverCopiesOut) {
  Show("<body><input id=a value='invoice 42'><input id=b><input id=pw type=password value=secret></body>");
  b.Click(u"a");
  Keys({VK_CONTROL}, 'A');
  Keys({VK_CONTROL}, 'C');
  EXPECT_EQ(kv::user::ClipboardText(nullptr), u"invoice 42");
  b.Click(u"b");
  Keys({VK_CONTROL}, 'V');
  Keys({VK_SHIFT}, VK_INSERT);
  EXPECT_EQ(Value(u"b"), "invoice 42invoice 42");
  // Shift+Delete cuts; Ctrl+Insert copies.
  Keys({VK_CONTROL, VK_SHIFT}, VK_LEFT);
  Keys({VK_SHIFT}, VK_DELETE);
  EXPECT_EQ(Value(u"b"), "invoice 42invoice ");
  EXPECT_EQ(kv::user::ClipboardText(nullptr), u"42");
  Keys({VK_SHIFT}, VK_HOME);
  Keys({VK_CONTROL}, VK_INSERT);
  EXPECT_EQ(kv::user::ClipboardText(nullptr), u"invoice 42invoice ");
  // A password field: Ctrl+C, Ctrl+X and Ctrl+Insert leave the clipboard alone.
  b.Click(u"pw");
  Keys({VK_CONTROL}, 'A');
  Keys({VK_CONTROL}, 'C');
  Keys({VK_CONTROL}, 'X');
  Keys({VK_CONTROL}, VK_INSERT);
  EXPECT_EQ(kv::user::ClipboardText(nullptr), u"invoice 42invoice ");
  EXPECT_EQ(Value(u"pw"), "secret");
}

TEST_F(PageFields, ALongValueAndATextAreaScrollToShowTheCaret) {
  Show("<body><input id=short size=8><br><textarea id=notes rows=3 cols=20></textarea></body>");
  b.Click(u"short");
  b.Type(u"0123456789 0123456789 0123456789 end");
  POINT at{};
  ASSERT_TRUE(CaretShown(&at)) << "the caret at the end of a long value is in view";
  RECT box = Box(u"short");
  EXPECT_LT(at.x, box.right);
  EXPECT_GT(at.x, box.left);
  Keys({}, VK_HOME);
  ASSERT_TRUE(CaretShown(&at));
  EXPECT_LE(at.x, box.left + 4) << "and back at the start";

  // Ten lines in a three-line text area: Ctrl+End shows the last line, with a scroll bar.
  b.Click(u"notes");
  for (int i = 0; i < 10; ++i) {
    b.Type(u"line " + std::u16string(1, static_cast<char16_t>(u'0' + i)));
    if (i < 9) KvInjectChar(u'\r');
  }
  b.Run();
  EXPECT_EQ(Value(u"notes").size(), 10u * 6u + 9u);
  RECT area = Box(u"notes");
  Keys({VK_CONTROL}, VK_HOME);
  ASSERT_TRUE(CaretShown(&at));
  EXPECT_LT(at.y, area.top + 10);
  Keys({VK_CONTROL}, VK_END);
  ASSERT_TRUE(CaretShown(&at)) << "the last line is in view";
  EXPECT_GT(at.y, area.top + (area.bottom - area.top) / 3);
  EXPECT_LT(at.y, area.bottom);
  // The scroll bar's thumb sits at the bottom of its track now.
  int bar_x = area.right - 3 - GetSystemMetrics(SM_CXVSCROLL) / 2;
  EXPECT_NE(Pixel(bar_x, (area.top + area.bottom) / 2 + 12), RGB(0xFF, 0xFF, 0xFF));
  // Page Up three times is back at the first line.
  Keys({}, VK_PRIOR, 4);
  ASSERT_TRUE(CaretShown(&at));
  EXPECT_LT(at.y, area.top + 10);
}

// A text area wraps its lines at its box (unless wrap=off): Down from the first row goes
// to the second, and the caret stays inside the box; the value keeps no added breaks.
TEST_F(PageFields, ATextAreaWrapsItsLinesUnlessWrapIsOff) {
  const std::u16string words = u"alpha beta gamma delta epsilon zeta eta theta iota kappa";
  for (const char* wrap : {"", " wrap=soft", " wrap=off"}) {
    SCOPED_TRACE(wrap);
    bool wraps = std::string(wrap) != " wrap=off";
    Show(std::string("<body><textarea id=notes rows=3 cols=12") + wrap + "></textarea></body>");
    b.Click(u"notes");
    b.Type(words);
    EXPECT_EQ(Value(u"notes"), kv::WideToUtf8(words));
    RECT area = Box(u"notes");
    POINT at{};
    ASSERT_TRUE(CaretShown(&at)) << "the caret after the last word is in view";
    EXPECT_LT(at.x, area.right);
    EXPECT_GT(at.y, wraps ? area.top + 10 : area.top) << "on the last row";
    Keys({VK_CONTROL}, VK_HOME);
    Keys({}, VK_DOWN);
    b.Type(u"X");
    size_t x = Value(u"notes").find('X');
    if (wraps) {
      EXPECT_GT(x, 5u) << "Down went to the second row";
      EXPECT_LT(x, words.size());
    } else {
      EXPECT_EQ(x, 0u) << "one row: Down stays";
    }
  }
}

// The wheel over a text area scrolls its rows: the caret's row scrolled out of view shows
// no caret; typing brings the caret's row back into view.
TEST_F(PageFields, TheWheelScrollsATextArea) {
  std::string lines;
  for (int i = 0; i < 20; ++i) lines += std::string(i ? "\n" : "") + "l" + char('0' + i / 10) + char('0' + i % 10);
  Show("<body><textarea id=notes rows=3 cols=20>" + lines + "</textarea></body>");
  b.Click(u"notes");
  Keys({VK_CONTROL}, VK_END);
  POINT at{};
  ASSERT_TRUE(CaretShown(&at));
  RECT area = Box(u"notes");
  POINT middle{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
  ClientToScreen(GetFocus(), &middle);
  KvInjectMouseWheel(middle.x, middle.y, 4 * WHEEL_DELTA);
  b.Run();
  EXPECT_FALSE(CaretShown(&at)) << "the last row scrolled out of view";
  EXPECT_EQ(Value(u"notes"), lines) << "the wheel changes nothing";
  b.Type(u"!");
  ASSERT_TRUE(CaretShown(&at)) << "typing shows the caret's row again";
  EXPECT_GT(at.y, area.top + (area.bottom - area.top) / 3);
  EXPECT_LT(at.y, area.bottom);
  // Turned down past the end, the last rows show.
  Keys({VK_CONTROL}, VK_HOME);
  KvInjectMouseWheel(middle.x, middle.y, -40 * WHEEL_DELTA);
  b.Run();
  EXPECT_FALSE(CaretShown(&at)) << "the first row scrolled out of view";
  Keys({VK_CONTROL}, VK_END);
  ASSERT_TRUE(CaretShown(&at));
}

// A text area's scroll bar thumb is dragged: the rows follow it, to the end and back to
// the middle; a click at the top of the text then lands on the row shown there.
TEST_F(PageFields, ATextAreasThumbIsDragged) {
  std::string lines;
  for (int i = 0; i < 20; ++i) lines += std::string(i ? "\n" : "") + "l" + char('0' + i / 10) + char('0' + i % 10);
  Show("<body><textarea id=notes rows=3 cols=20>" + lines + "</textarea></body>");
  b.Click(u"notes");
  IHTMLElement* e = b.ById(u"notes");
  RECT frame{};
  ASSERT_TRUE(KvBrowserElementRect(e, &frame));
  e->Release();
  int w = GetSystemMetrics(SM_CXVSCROLL);
  int bar_x = frame.right - 1 - w / 2, track_top = frame.top + 1 + w, track_bottom = frame.bottom - 1 - w;
  auto drag = [&](int from_y, int to_y) {
    KvInjectMouseMove(bar_x, from_y);
    KvInjectMouseButton(VK_LBUTTON, TRUE);
    KvInjectMouseMove(bar_x, (from_y + to_y) / 2);
    KvInjectMouseMove(bar_x, to_y);
    KvInjectMouseButton(VK_LBUTTON, FALSE);
    b.Run();
  };
  auto top_row = [&] {
    // A click at the start of the first row shown, then Shift+End: the row's text.
    KvInjectClick(frame.left + 4, frame.top + 5);
    b.Run();
    Keys({VK_SHIFT}, VK_END);
    Keys({VK_CONTROL}, 'C');
    return kv::WideToUtf8(kv::user::ClipboardText(nullptr));
  };
  // The text area opens at its first line; Ctrl+End takes it to its end (the thumb at the
  // track's bottom): the thumb dragged far above the bar shows the first rows; a press on
  // the track below the thumb pages down; the thumb dragged far below shows the last rows.
  EXPECT_EQ(top_row(), "l00");
  Keys({VK_CONTROL}, VK_END);
  drag(track_bottom - 2, frame.top - 60);
  EXPECT_EQ(top_row(), "l00");
  drag(track_bottom - 1, track_bottom - 1);
  EXPECT_EQ(top_row(), "l03");
  drag(track_top + 3 + 3 * (track_bottom - track_top) / 20, frame.bottom + 60);
  EXPECT_EQ(top_row(), "l17");
  // Back up to the middle of the track (the pointer may leave the bar sideways).
  KvInjectMouseMove(bar_x, track_bottom - 2);
  KvInjectMouseButton(VK_LBUTTON, TRUE);
  KvInjectMouseMove(bar_x + 40, (track_top + track_bottom) / 2 + 2);
  KvInjectMouseButton(VK_LBUTTON, FALSE);
  b.Run();
  std::string middle = top_row();
  EXPECT_GT(middle, "l05");
  EXPECT_LT(middle, "l12");
  EXPECT_EQ(Value(u"notes"), lines) << "the text itself is untouched";
}

TEST_F(PageFields, ADragSelectsTheText) {
  Show("<body><input id=f size=40 value='alpha beta gamma'></body>");
  b.Click(u"f");
  IHTMLElement* e = b.ById(u"f");
  RECT box{};
  ASSERT_TRUE(KvBrowserElementRect(e, &box));
  e->Release();
  int y = (box.top + box.bottom) / 2;
  // A drag from the start to beyond the end selects it all; typing replaces it.
  KvInjectMouseMove(box.left + 3, y);
  KvInjectMouseButton(VK_LBUTTON, TRUE);
  KvInjectMouseMove((box.left + box.right) / 2, y);
  KvInjectMouseMove(box.right + 40, y);
  KvInjectMouseButton(VK_LBUTTON, FALSE);
  b.Run();
  b.Type(u"y");
  EXPECT_EQ(Value(u"f"), "y");
}

// A double-click raises mousedown, mouseup, click, then mouseup and dblclick (no second
// mousedown or click); in a field it selects the word under the pointer, which typing
// then replaces.
TEST_F(PageFields, ADoubleClickSelectsAWordAndThePageHearsItOnce) {
  Show("<body><input id=f size=40 value='aa bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb cc'>"
       "<p id=p style='width:200px;height:40px'>invoice</p><span id=log></span><script>"
       "var log=document.getElementById('log');"
       "var kinds=['mousedown','mouseup','click','dblclick'];"
       "for(var i=0;i<kinds.length;i++)(function(k){document.getElementById('p')['on'+k]="
       "function(){log.innerText+=k+',';};})(kinds[i]);"
       "</script></body>");
  POINT p = b.Centre(u"p");
  KvInjectClick(p.x, p.y);
  KvInjectClick(p.x, p.y);
  b.Run();
  IHTMLElement* log = b.ById(u"log");
  BSTR text = nullptr;
  log->get_innerText(&text);
  EXPECT_EQ(kv::WideToUtf8(text ? text : u""), "mousedown,mouseup,click,mouseup,dblclick,");
  SysFreeString(text);
  log->Release();

  // The long middle word fills most of the field: a double-click at its middle selects
  // that word alone, and typing replaces it. A move of the pointer that stays put keeps it.
  b.Click(u"f");
  POINT f = b.Centre(u"f");
  KvInjectMouseButton(VK_LBUTTON, TRUE);
  KvInjectMouseMove(f.x, f.y);
  KvInjectMouseButton(VK_LBUTTON, FALSE);
  b.Run();
  b.Type(u"x");
  EXPECT_EQ(Value(u"f"), "aa x cc");
}

// The field's context menu, its items reached with Down (Undo, Cut, Copy, Paste, Delete,
// Select All; greyed items are stepped on too): each item acts only when it can,
// and the keyboard is back in the page afterwards.
TEST_F(PageFields, TheContextMenuActsOnTheSelectionAndGivesTheKeyboardBack) {
  Show("<body><input id=a value='invoice 42'><input id=pw type=password value=secret></body>");
  b.Click(u"a");
  HWND page = GetFocus();
  Keys({VK_CONTROL}, 'A');
  enum { kUndo = 1, kCut, kCopy, kPaste, kDelete };
  auto menu = [&](const char16_t* id, int item) {
    POINT pt = b.Centre(id);
    KvInjectMouseMove(pt.x, pt.y);
    KvInjectMouseButton(VK_RBUTTON, TRUE);
    KvInjectMouseButton(VK_RBUTTON, FALSE);
    for (int i = 0; i < item; ++i) {
      KvInjectKey(VK_DOWN, TRUE);
      KvInjectKey(VK_DOWN, FALSE);
    }
    KvInjectKey(VK_RETURN, TRUE);
    KvInjectKey(VK_RETURN, FALSE);
    b.Run();
  };
  menu(u"a", kCut);
  EXPECT_EQ(Value(u"a"), "");
  EXPECT_EQ(kv::user::ClipboardText(nullptr), u"invoice 42");
  EXPECT_EQ(GetFocus(), page);
  b.Type(u"7");  // typing goes on in the field
  menu(u"a", kPaste);
  EXPECT_EQ(Value(u"a"), "7invoice 42");
  menu(u"a", kUndo);
  EXPECT_EQ(Value(u"a"), "7");
  // Nothing selected: Copy and Delete cannot act.
  menu(u"a", kDelete);
  EXPECT_EQ(Value(u"a"), "7");
  // A password's Copy is greyed: the clipboard keeps what it had.
  b.Click(u"pw");
  Keys({VK_CONTROL}, 'A');
  menu(u"pw", kCopy);
  EXPECT_EQ(kv::user::ClipboardText(nullptr), u"invoice 42");
}

}  // namespace
