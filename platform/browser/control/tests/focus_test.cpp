// The page's focus and form controls under injected keys and clicks: tab order with
// tabindex, the events a focus move raises, check boxes and radio buttons with their
// onclick, labels, selects with their keys and drop-down list, disabled controls, and the
// window's keys for reload and history.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>

#include "platform/user/combobox.h"
#include "platform/user/listbox.h"
#include "testsupport/browser_site.h"
#include "testsupport/temp_home.h"

namespace {

using kvtest::HostedBrowser;

// The page writes what happens into its title ("|" after each entry, as a title's spaces
// are collapsed); the pages below log with this. Title() gives the entries space-separated.
const char kLog[] = "<script>function log(s){document.title+=s+'|';}</script>";

std::string Title(HostedBrowser& b) {
  IHTMLDocument2* doc = b.Document();
  if (!doc) return "<no document>";
  BSTR t = nullptr;
  doc->get_title(&t);
  doc->Release();
  std::string s = kv::WideToUtf8(kv::BstrText(t));
  SysFreeString(t);
  std::replace(s.begin(), s.end(), '|', ' ');
  return s;
}

void ClearTitle(HostedBrowser& b) {
  IHTMLDocument2* doc = b.Document();
  BSTR empty = SysAllocString(u"");
  doc->put_title(empty);
  SysFreeString(empty);
  doc->Release();
}

// A key pressed with modifiers held (VK_SHIFT, VK_MENU, VK_CONTROL).
void Chord(HostedBrowser& b, int vk, std::initializer_list<int> held) {
  for (int m : held) KvInjectKey(m, TRUE);
  KvInjectKey(vk, TRUE);
  KvInjectKey(vk, FALSE);
  for (auto it = std::rbegin(held); it != std::rend(held); ++it) KvInjectKey(*it, FALSE);
  b.Run();
}

LONG SelectedIndex(HostedBrowser& b, const char16_t* id) {
  IHTMLElement* e = b.ById(id);
  IHTMLSelectElement* s = nullptr;
  e->QueryInterface(IID_IHTMLSelectElement, reinterpret_cast<void**>(&s));
  LONG i = -2;
  s->get_selectedIndex(&i);
  s->Release();
  e->Release();
  return i;
}

bool Checked(HostedBrowser& b, const char16_t* id) {
  IHTMLElement* e = b.ById(id);
  IHTMLInputElement* in = nullptr;
  e->QueryInterface(IID_IHTMLInputElement, reinterpret_cast<void**>(&in));
  VARIANT_BOOL v = VARIANT_FALSE;
  in->get_checked(&v);
  in->Release();
  e->Release();
  return v != VARIANT_FALSE;
}

struct Page {
  kvtest::TempHome home;
  HostedBrowser b;
  explicit Page(const std::string& body) {
    kvtest::WriteFile(home.path() + "/p.html", std::string("<html><head><title></title>") + kLog + "</head><body>" +
                                                    body + "</body></html>");
    EXPECT_EQ(S_OK, b.Navigate(home.path() + "/p.html"));
    b.RunUntilIdle();
    b.UIActivate();
  }
};

TEST(BrowserFocus, TabVisitsPositiveTabindexFirstThenDocumentOrderAndLeavesThePage) {
  Page p(
      "<a id=l href=#x onfocus=log(this.id)>link</a> <a id=noref onfocus=log(this.id)>no address</a>"
      "<input id=f1 tabindex=2 onfocus=log(this.id)> <input id=f2 onfocus=log(this.id)>"
      "<button id=b1 tabindex=1 onfocus=log(this.id)>b</button> <input id=off disabled onfocus=log(this.id)>"
      "<input id=neg tabindex=-1 onfocus=log(this.id)> <input id=gone style='display: none' onfocus=log(this.id)>"
      "<div style=display:none><input id=inner onfocus=log(this.id)></div> <input type=hidden id=h>"
      "<select id=s onfocus=log(this.id)><option>a</select> <input id=odd tabindex=x onfocus=log(this.id)>"
      "<input id=f3 tabindex=2 onfocus=log(this.id)>");
  for (int i = 0; i < 8; ++i) p.b.Press(VK_TAB);
  // Past the last the focus leaves the page; the next Tab starts again at the first.
  EXPECT_EQ("b1 f1 f3 l f2 s odd ", Title(p.b));
  ClearTitle(p.b);
  p.b.Press(VK_TAB);
  EXPECT_EQ("b1 ", Title(p.b));
  ClearTitle(p.b);
  Chord(p.b, VK_TAB, {VK_SHIFT});  // before the first: out
  Chord(p.b, VK_TAB, {VK_SHIFT});
  Chord(p.b, VK_TAB, {VK_SHIFT});
  EXPECT_EQ("odd s ", Title(p.b));
}

TEST(BrowserFocus, AFocusMoveReportsChangeBlurAndFocusInOrder) {
  Page p(
      "<input id=a onchange=log('change:'+this.id) onblur=log('blur:'+this.id) onfocus=log('focus:'+this.id)>"
      "<input id=b onkeydown=\"if(window.event.keyCode==9){log('keep');return false}\" onfocus=log('focus:'+this.id)>"
      "<input id=c onfocus=log('focus:'+this.id)>");
  p.b.Click(u"a");
  p.b.Type(u"7");
  p.b.Press(VK_TAB);
  EXPECT_EQ("focus:a change:a blur:a focus:b ", Title(p.b));
  // A page that cancels Tab's key-down keeps the focus.
  ClearTitle(p.b);
  p.b.Press(VK_TAB);
  EXPECT_EQ("keep ", Title(p.b));
}

TEST(BrowserFocus, ACheckBoxChangesBeforeItsClickHandlerAndACancelledClickPutsItBack) {
  Page p(
      "<script>function refused(){return document.getElementById('refuse').checked}</script>"
      "<input type=checkbox id=refuse>"
      "<input type=checkbox id=c onclick=\"log('click:'+this.checked);return !refused()\" "
      "onchange=\"log('change')\">"
      "<input type=radio name=g id=r1 checked onclick=\"log('r1:'+this.checked)\">"
      "<input type=radio name=g id=r2 onclick=\"log('r2:'+this.checked);return !refused()\" "
      "onchange=log('change2')>");
  p.b.Click(u"c");
  EXPECT_EQ("click:true change ", Title(p.b));
  EXPECT_TRUE(Checked(p.b, u"c"));

  p.b.Click(u"refuse");
  ClearTitle(p.b);
  p.b.Click(u"c");  // refused: stays checked, no change
  EXPECT_EQ("click:false ", Title(p.b));
  EXPECT_TRUE(Checked(p.b, u"c"));
  ClearTitle(p.b);
  p.b.Click(u"r2");  // refused: the group as it was
  EXPECT_EQ("r2:true ", Title(p.b));
  EXPECT_TRUE(Checked(p.b, u"r1"));
  EXPECT_FALSE(Checked(p.b, u"r2"));
}

TEST(BrowserFocus, KeysPressButtonsToggleBoxesFollowLinksAndMoveInARadioGroup) {
  Page p(
      "<input type=checkbox id=c onclick=log('c:'+this.checked)>"
      "<input type=button id=b value=B onclick=log('b')>"
      "<input type=radio name=g id=r1 checked onclick=log('r1')><input type=radio name=g id=r2 onclick=log('r2')>"
      "<input type=radio name=g id=r3 disabled><input type=radio name=g id=r4 onclick=log('r4')>"
      "<input type=radio name=other id=o>"
      "<a id=l href=#x onclick=\"log('link');return false\">go</a>");
  for (int i = 0; i < 1; ++i) p.b.Press(VK_TAB);  // c
  p.b.Type(u" ");
  p.b.Type(u" ");
  p.b.Press(VK_TAB);  // b
  p.b.Type(u" ");
  p.b.Press(VK_RETURN);
  EXPECT_EQ("c:true c:false b b ", Title(p.b));
  ClearTitle(p.b);
  p.b.Click(u"r1");
  ClearTitle(p.b);
  p.b.Press(VK_DOWN);  // r2
  p.b.Press(VK_RIGHT);  // past the disabled one to r4
  p.b.Press(VK_DOWN);  // round to r1
  p.b.Press(VK_UP);  // back to r4
  EXPECT_EQ("r2 r4 r1 r4 ", Title(p.b));
  EXPECT_TRUE(Checked(p.b, u"r4"));
  EXPECT_FALSE(Checked(p.b, u"r1"));
  EXPECT_FALSE(Checked(p.b, u"o"));
  ClearTitle(p.b);
  p.b.Press(VK_TAB);  // the other group's radio
  p.b.Press(VK_TAB);  // the link
  p.b.Press(VK_RETURN);
  EXPECT_EQ("link ", Title(p.b));
}

TEST(BrowserFocus, ALabelFocusesOrClicksItsControl) {
  Page p(
      "<label id=lf for=t>Name</label> <input id=t onfocus=log('t')><br>"
      "<label id=lw>Paid in full before delivery <input type=checkbox id=c onclick=log('c:'+this.checked)></label><br>"
      "<label id=lo for=off>Off</label> <input type=checkbox id=off disabled onclick=log('off')><br>"
      "<label id=ln for=nowhere>None</label>");
  p.b.Click(u"lf");
  p.b.Click(u"lw");
  p.b.Click(u"c");  // the box itself, inside its label: one click, not two
  p.b.Click(u"lo");
  p.b.Click(u"ln");
  EXPECT_EQ("t c:true c:false ", Title(p.b));
  EXPECT_FALSE(Checked(p.b, u"off"));
}

TEST(BrowserFocus, ADisabledControlTakesNoFocusAndNoClick) {
  Page p(
      "<input id=a onfocus=log('a') onblur=log('blur-a')>"
      "<input id=off disabled value=x onfocus=log('off') onclick=log('click')>"
      "<input type=checkbox id=cb disabled onclick=log('cb')><button id=bt disabled onclick=log('bt')>B</button>");
  p.b.Click(u"a");
  p.b.Click(u"off");
  p.b.Click(u"cb");
  p.b.Click(u"bt");
  p.b.Type(u"z");  // still into a
  EXPECT_EQ("a ", Title(p.b));
  EXPECT_FALSE(Checked(p.b, u"cb"));
  IHTMLElement* e = p.b.ById(u"a");
  IHTMLInputElement* in = nullptr;
  e->QueryInterface(IID_IHTMLInputElement, reinterpret_cast<void**>(&in));
  BSTR v = nullptr;
  in->get_value(&v);
  EXPECT_EQ(u"z", kv::BstrText(v));
  SysFreeString(v);
  in->Release();
  e->Release();
}

// The pixels the document window shows along a row of an element's box, `inset` pixels
// in from its edges: how many are not `colour`.
int RowNotOf(HostedBrowser& b, const char16_t* id, int inset, COLORREF colour) {
  HWND view = b.FindChild(u"Internet Explorer_Server");
  RECT window{}, box{};
  GetWindowRect(view, &window);
  IHTMLElement* e = b.ById(id);
  KvBrowserElementRect(e, &box);
  e->Release();
  int other = 0;
  for (int x = box.left + inset; x < box.right - inset; ++x)
    other += KvWindowGetPixel(view, x - window.left, box.top + inset - window.top) != colour;
  return other;
}

TEST(BrowserFocus, DisabledFieldsAreGreyAndAFocusedButtonShowsItsDottedMark) {
  Page p("<input id=on value=''> <input id=off disabled value=''> <input type=button id=b value=OK>");
  const COLORREF white = RGB(0xFF, 0xFF, 0xFF), face = RGB(0xC0, 0xC0, 0xC0);
  EXPECT_EQ(0, RowNotOf(p.b, u"on", 4, white));   // an enabled field on white
  EXPECT_EQ(0, RowNotOf(p.b, u"off", 4, face));   // a disabled one on the face colour
  EXPECT_EQ(0, RowNotOf(p.b, u"b", 3, face));     // no mark on the button yet
  p.b.Click(u"on");
  p.b.Press(VK_TAB);  // past the disabled field to the button
  EXPECT_GT(RowNotOf(p.b, u"b", 3, face), 4);  // the dotted line along the mark's top
  p.b.Press(VK_TAB);  // off the page: the mark goes
  EXPECT_EQ(0, RowNotOf(p.b, u"b", 3, face));
}

TEST(BrowserFocus, AClosedSelectChangesByKeysWithOneChangeEachTime) {
  Page p(
      "<select id=s onchange=log(this.selectedIndex)><option>Apple<option>banana<option>Cherry<option>Blueberry"
      "<option>date</select>");
  p.b.Click(u"s");
  Chord(p.b, VK_ESCAPE, {});  // the list a click dropped closes unchanged
  ASSERT_EQ("", Title(p.b));
  struct Step {
    int vk;
    char16_t typed;
    LONG after;
  } steps[] = {
      {VK_DOWN, 0, 1},  {VK_DOWN, 0, 2}, {VK_UP, 0, 1},  {VK_END, 0, 4},  {VK_DOWN, 0, 4} /* no change */,
      {VK_HOME, 0, 0},  {VK_UP, 0, 0},   {0, u'b', 1},   {0, u'b', 3},    {0, u'B', 1} /* wraps */,
      {VK_NEXT, 0, 4},  {VK_PRIOR, 0, 0}, {0, u'z', 0} /* none starts so */,
  };
  std::string expect;
  LONG was = 0;
  for (const Step& s : steps) {
    if (s.vk)
      p.b.Press(s.vk);
    else
      p.b.Type(std::u16string(1, s.typed));
    EXPECT_EQ(s.after, SelectedIndex(p.b, u"s")) << s.vk << " " << static_cast<int>(s.typed);
    if (s.after != was) expect += std::to_string(s.after) + " ";
    was = s.after;
  }
  EXPECT_EQ(expect, Title(p.b));
}

// The drop-down list's pop-up, while one is shown.
HWND ShownList() {
  HWND found = nullptr;
  EnumWindows(
      [](HWND h, LPARAM out) -> BOOL {
        WCHAR name[32];
        int n = GetClassNameW(h, name, 32);
        if (std::u16string(name, static_cast<size_t>(n)) == u"ComboLBox" && IsWindowVisible(h)) {
          *reinterpret_cast<HWND*>(out) = h;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

TEST(BrowserFocus, ASelectsListDropsDownAndTakesOneChoice) {
  Page p(
      "<p>Rate</p><select id=s onchange=log('change:'+this.selectedIndex)><option>0%<option>6%<option>13%"
      "<option>17%</select><p id=elsewhere>elsewhere</p>");
  // By mouse: the press drops the list, a click on its third row chooses.
  p.b.Click(u"s");
  HWND list = ShownList();
  ASSERT_NE(nullptr, list);
  RECT lr{};
  GetWindowRect(list, &lr);
  RECT select{};
  IHTMLElement* e = p.b.ById(u"s");
  KvBrowserElementRect(e, &select);
  e->Release();
  // Right under the field (the combo box keeps its own one-line height).
  EXPECT_EQ(select.left, lr.left);
  EXPECT_NEAR(select.bottom, lr.top, 4);
  RECT row{};
  SendMessageW(list, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&row));
  KvInjectClick(lr.left + 1 + (row.left + row.right) / 2, lr.top + 1 + (row.top + row.bottom) / 2);
  p.b.Run();
  EXPECT_EQ(nullptr, ShownList());
  EXPECT_EQ(2, SelectedIndex(p.b, u"s"));
  EXPECT_EQ("change:2 ", Title(p.b));

  // A click elsewhere closes it unchanged.
  ClearTitle(p.b);
  p.b.Click(u"s");
  ASSERT_NE(nullptr, ShownList());
  p.b.Click(u"elsewhere");
  EXPECT_EQ(nullptr, ShownList());
  EXPECT_EQ(2, SelectedIndex(p.b, u"s"));

  // By keyboard: Alt+Down drops it, Down moves in the list, Enter chooses; F4 drops it,
  // Escape closes it as it was.
  p.b.Press(VK_TAB);  // off the page
  p.b.Press(VK_TAB);  // back to the select
  Chord(p.b, VK_DOWN, {VK_MENU});
  ASSERT_NE(nullptr, ShownList());
  p.b.Press(VK_DOWN);
  p.b.Press(VK_RETURN);
  EXPECT_EQ(nullptr, ShownList());
  EXPECT_EQ(3, SelectedIndex(p.b, u"s"));
  p.b.Press(VK_F4);
  ASSERT_NE(nullptr, ShownList());
  p.b.Press(VK_UP);
  p.b.Press(VK_ESCAPE);
  EXPECT_EQ(nullptr, ShownList());
  EXPECT_EQ(3, SelectedIndex(p.b, u"s"));
  EXPECT_EQ("change:3 ", Title(p.b));
  // The page keeps its keys afterwards: Up changes the closed select.
  p.b.Press(VK_UP);
  EXPECT_EQ(2, SelectedIndex(p.b, u"s"));
}

TEST(BrowserFocus, AListBoxRowIsChosenByAClick) {
  Page p("<select id=s size=4 onchange=log(this.selectedIndex)><option>a<option>b<option>c<option>d</select>");
  IHTMLElement* e = p.b.ById(u"s");
  RECT box{};
  KvBrowserElementRect(e, &box);
  e->Release();
  int row = (box.bottom - box.top - 4) / 4;
  KvInjectClick((box.left + box.right) / 2, box.top + 2 + row * 2 + row / 2);
  p.b.Run();
  EXPECT_EQ(2, SelectedIndex(p.b, u"s"));
  EXPECT_EQ(nullptr, ShownList());
  p.b.Press(VK_DOWN);
  EXPECT_EQ(3, SelectedIndex(p.b, u"s"));
  EXPECT_EQ("2 3 ", Title(p.b));
}

TEST(BrowserFocus, AMultipleListBoxTakesCtrlAndShiftClicksWithOneChangeEach) {
  Page p(
      "<select id=m multiple size=5 onchange=log(chosen())><option>a<option selected>b<option>c<option>d"
      "<option>e</select><script>function chosen(){var o=document.getElementById('m').options,r=[];"
      "for(var i=0;i<o.length;i++)if(o[i].selected)r.push(i);return r.join('.');}</script>");
  IHTMLElement* e = p.b.ById(u"m");
  RECT box{};
  KvBrowserElementRect(e, &box);
  e->Release();
  const int row = (box.bottom - box.top - 4) / 5;
  struct Step {
    int row;
    int held;  // 0, VK_CONTROL or VK_SHIFT
    const char* chosen;
    bool change;
  } steps[] = {
      {3, VK_CONTROL, "1.3", true},     // toggles on, keeping b
      {1, VK_CONTROL, "3", true},       // toggles off
      {4, VK_SHIFT, "1.2.3.4", true},   // from the last clicked row (b) down
      {0, VK_SHIFT, "0.1", true},       // from the same row up: the range replaces the choice
      {2, 0, "2", true},                // a plain click chooses its row alone
      {2, 0, "2", false},               // again: nothing changed, no onchange
      {4, VK_SHIFT, "2.3.4", true},
  };
  std::string expect;
  for (const Step& s : steps) {
    if (s.held) KvInjectKey(s.held, TRUE);
    p.b.Run();
    KvInjectClick((box.left + box.right) / 2, box.top + 2 + row * s.row + row / 2);
    p.b.Run();
    if (s.held) KvInjectKey(s.held, FALSE);
    p.b.Run();
    if (s.change) expect += std::string(s.chosen) + " ";
    EXPECT_EQ(expect, Title(p.b)) << "row " << s.row << " held " << s.held;
  }
  // Every chosen row is drawn highlighted (at the row's right end, clear of its text).
  HWND view = p.b.FindChild(u"Internet Explorer_Server");
  RECT window{};
  GetWindowRect(view, &window);
  for (int r = 0; r < 5; ++r)
    EXPECT_EQ(r >= 2 ? RGB(0, 0, 0x80) : RGB(255, 255, 255),
              KvWindowGetPixel(view, box.right - 4 - window.left, box.top + 2 + row * r + row / 2 - window.top))
        << "row " << r;
  // Down chooses the row after the first chosen one, alone.
  p.b.Press(VK_DOWN);
  EXPECT_EQ(expect + "3 ", Title(p.b));
  EXPECT_EQ(3, SelectedIndex(p.b, u"m"));
}

TEST(BrowserFocus, F5RunsTheLoadHandlerAgainAndTheWindowHearsResize) {
  Page p("<script>window.onload=function(){log('load')};window.onresize=function(){log('resize')}</script>");
  EXPECT_EQ("load ", Title(p.b));
  p.b.Press(VK_F5);
  p.b.RunUntilIdle();
  EXPECT_EQ("load ", Title(p.b));  // a fresh page, its load heard again
  ClearTitle(p.b);
  IOleInPlaceObject* ip = nullptr;
  p.b.browser->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&ip));
  RECT same{0, 0, 0, 0};
  HWND embedding = nullptr;
  ip->GetWindow(&embedding);
  GetWindowRect(embedding, &same);
  RECT bigger{0, 0, same.right - same.left + 40, same.bottom - same.top + 30};
  ip->SetObjectRects(&bigger, &bigger);
  p.b.Run();
  ip->SetObjectRects(&bigger, &bigger);  // no change: nothing heard
  p.b.Run();
  ip->Release();
  EXPECT_EQ("resize ", Title(p.b));
}

TEST(BrowserFocus, AltLeftAndBackspaceOutsideAFieldGoBack) {
  kvtest::TempHome home;
  kvtest::WriteFile(home.path() + "/1.html", "<title>one</title><a id=next href=2.html>next</a>");
  kvtest::WriteFile(home.path() + "/2.html", "<title>two</title><input id=t value=abc>");
  HostedBrowser b;
  ASSERT_EQ(S_OK, b.Navigate(home.path() + "/1.html"));
  b.RunUntilIdle();
  b.UIActivate();
  b.Click(u"next");
  b.RunUntilIdle();
  ASSERT_EQ("two", Title(b));
  b.Click(u"t");
  b.Press(VK_BACK);  // in the field: edits, stays
  b.RunUntilIdle();
  EXPECT_EQ("two", Title(b));
  Chord(b, VK_LEFT, {VK_MENU});
  b.RunUntilIdle();
  EXPECT_EQ("one", Title(b));
  Chord(b, VK_RIGHT, {VK_MENU});
  b.RunUntilIdle();
  EXPECT_EQ("two", Title(b));
  b.Click(u"t");
  b.Press(VK_TAB);  // off the field: Backspace goes back
  b.Press(VK_BACK);
  b.RunUntilIdle();
  EXPECT_EQ("one", Title(b));
}

}  // namespace
