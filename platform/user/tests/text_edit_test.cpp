// The editing model: keys, typing over selections, undo, the clipboard, the mouse and
// scrolling. States are written with '|' for the caret and '^' for the selection's
// other end.
#include "platform/user/text_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/codepage.h"

namespace {

using kv::user::TextEdit;

TextEdit Make(std::u16string state, bool multiline = false) {
  TextEdit e;
  e.style.multiline = multiline;
  size_t caret = state.find(u'|');
  state.erase(caret, 1);
  size_t anchor = state.find(u'^');
  if (anchor != std::u16string::npos) {
    state.erase(anchor, 1);
    if (anchor < caret) --caret;
  } else {
    anchor = caret;
  }
  e.Reset(state, 0);
  e.Select(anchor, caret);
  return e;
}

std::u16string Show(const TextEdit& e) {
  std::u16string s = e.Text();
  if (e.HasSelection()) {
    // Insert the later mark first so the earlier offset stands.
    if (e.Caret() > e.Anchor()) {
      s.insert(e.Caret(), u"|");
      s.insert(e.Anchor(), u"^");
    } else {
      s.insert(e.Anchor(), u"^");
      s.insert(e.Caret(), u"|");
    }
  } else {
    s.insert(e.Caret(), u"|");
  }
  return s;
}

class TextEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dc_ = CreateCompatibleDC(nullptr);
    font_ = CreateFontW(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"DejaVu Sans Mono");
    SelectObject(dc_, font_);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc_, &tm);
    cell_ = tm.tmAveCharWidth;
    view_ = {20 * cell_, 3 * tm.tmHeight, tm.tmHeight};
  }
  void TearDown() override {
    DeleteDC(dc_);
    DeleteObject(font_);
  }
  HDC dc_ = nullptr;
  HFONT font_ = nullptr;
  int cell_ = 8;
  TextEdit::View view_;
};

struct KeyCase {
  const char16_t* before;
  UINT vk;
  bool shift, ctrl, multiline;
  const char16_t* after;
};

TEST_F(TextEditTest, KeysMoveSelectAndDelete) {
  const KeyCase cases[] = {
      {u"ab|c", VK_LEFT, false, false, false, u"a|bc"},
      {u"|abc", VK_LEFT, false, false, false, u"|abc"},
      {u"abc|", VK_RIGHT, false, false, false, u"abc|"},
      {u"a^bc|d", VK_LEFT, false, false, false, u"a|bcd"},   // collapses to the start
      {u"a|bc^d", VK_RIGHT, false, false, false, u"abc|d"},  // collapses to the end
      {u"abc|", VK_LEFT, true, false, false, u"ab|c^"},
      {u"ab|c^", VK_LEFT, true, false, false, u"a|bc^"},
      {u"a|bc", VK_END, true, false, false, u"a^bc|"},
      {u"ab|c", VK_HOME, false, false, false, u"|abc"},
      {u"one two|  three", VK_RIGHT, false, true, false, u"one two  |three"},
      {u"one |two", VK_RIGHT, false, true, false, u"one two|"},
      {u"one two  |three", VK_LEFT, false, true, false, u"one |two  three"},
      {u"one t|wo", VK_LEFT, false, true, false, u"one |two"},
      {u"ab|cd", VK_DELETE, false, false, false, u"ab|d"},
      {u"abcd|", VK_DELETE, false, false, false, u"abcd|"},
      {u"a^bc|d", VK_DELETE, false, false, false, u"a|d"},
      {u"ab|cd", 'A', false, true, false, u"^abcd|"},
      // A surrogate pair is one character.
      {u"a\U0001F600|b", VK_LEFT, false, false, false, u"a|\U0001F600b"},
      {u"a|\U0001F600b", VK_RIGHT, false, false, false, u"a\U0001F600|b"},
      {u"a|\U0001F600b", VK_DELETE, false, false, false, u"a|b"},
      // Lines: "\r\n" is one break; Home/End keep to the line, Ctrl+Home/End the text.
      {u"ab\r\n|cd", VK_LEFT, false, false, true, u"ab|\r\ncd"},
      {u"ab|\r\ncd", VK_RIGHT, false, false, true, u"ab\r\n|cd"},
      {u"ab|\r\ncd", VK_DELETE, false, false, true, u"ab|cd"},
      {u"ab\ncd|e\nf", VK_HOME, false, false, true, u"ab\n|cde\nf"},
      {u"ab\nc|de\nf", VK_END, false, false, true, u"ab\ncde|\nf"},
      {u"ab\nc|de\nf", VK_END, false, true, true, u"ab\ncde\nf|"},
      {u"ab\nc|de\nf", VK_HOME, true, true, true, u"|ab\nc^de\nf"},
      {u"ab\n|cd", VK_LEFT, false, true, true, u"ab|\ncd"},
      // Up and Down keep the column; a short line takes its end.
      {u"abc\nab|c\nabc", VK_UP, false, false, true, u"ab|c\nabc\nabc"},
      {u"abc\nab|c\na", VK_DOWN, false, false, true, u"abc\nabc\na|"},
      {u"|abc\nabc", VK_DOWN, true, false, true, u"^abc\n|abc"},
      {u"ab|c", VK_UP, false, false, false, u"ab|c"},  // a single line has no lines above
  };
  for (const KeyCase& c : cases) {
    TextEdit e = Make(c.before, c.multiline);
    e.Key(c.vk, c.shift, c.ctrl, dc_, view_, nullptr);
    EXPECT_EQ(kv::WideToUtf8(Show(e)), kv::WideToUtf8(c.after))
        << kv::WideToUtf8(c.before) << " key " << c.vk << (c.shift ? " shift" : "") << (c.ctrl ? " ctrl" : "");
  }
}

TEST_F(TextEditTest, TypingBackspaceAndLimits) {
  struct Case {
    const char16_t* before;
    std::u16string chars;
    bool multiline;
    size_t limit;
    const char16_t* after;
  } cases[] = {
      {u"ab|cd", u"X", false, 100, u"abX|cd"},          // typing in the middle
      {u"a^bc|d", u"X", false, 100, u"aX|d"},           // typing replaces the selection
      {u"ab|cd", u"\b", false, 100, u"a|cd"},           // backspace in the middle
      {u"|abcd", u"\b", false, 100, u"|abcd"},
      {u"a^bc|d", u"\b", false, 100, u"a|d"},
      {u"a\U0001F600|b", u"\b", false, 100, u"a|b"},    // a pair goes whole
      {u"ab|", u"\r", false, 100, u"ab|"},             // Enter is not text in a line
      {u"ab|", u"\r", true, 100, u"ab\n|"},
      {u"ab\n|cd", u"\b", true, 100, u"ab|cd"},        // joins the lines
      {u"ab|", u"\x01\x16", false, 100, u"ab|"},       // Ctrl+A, Ctrl+V as characters
      {u"ab|", u"cde", false, 4, u"abcd|"},            // the limit holds
      {u"a^bc|", u"XY", false, 3, u"aXY|"},            // a selection makes room
  };
  for (const Case& c : cases) {
    TextEdit e = Make(c.before, c.multiline);
    e.style.limit = c.limit;
    for (char16_t ch : c.chars) e.Char(ch);
    EXPECT_EQ(kv::WideToUtf8(Show(e)), kv::WideToUtf8(c.after)) << kv::WideToUtf8(c.before);
  }
}

TEST_F(TextEditTest, ReadOnlyTakesNoChangeButMoves) {
  TextEdit e = Make(u"ab|cd");
  e.style.read_only = true;
  EXPECT_EQ(e.Char(u'x'), TextEdit::kNothing);
  EXPECT_EQ(e.Char(u'\b'), TextEdit::kNothing);
  EXPECT_EQ(e.Key(VK_DELETE, false, false, dc_, view_, nullptr), TextEdit::kNothing);
  EXPECT_EQ(e.Key(VK_LEFT, false, false, dc_, view_, nullptr), TextEdit::kMoved);
  EXPECT_EQ(Show(e), u"a|bcd");
}

TEST_F(TextEditTest, UndoTakesBackATypedRunThenRedoes) {
  TextEdit e = Make(u"tax |");
  for (char16_t ch : std::u16string(u"12345")) e.Char(ch);
  e.Key(VK_LEFT, false, false, dc_, view_, nullptr);
  e.Char(u'\b');
  EXPECT_EQ(Show(e), u"tax 123|5");
  EXPECT_EQ(e.Key('Z', false, true, dc_, view_, nullptr), TextEdit::kChanged);
  EXPECT_EQ(e.Text(), u"tax 12345");
  e.Key('Z', false, true, dc_, view_, nullptr);
  EXPECT_EQ(e.Text(), u"tax 1235") << "a second undo redoes";
  // Typing after a move starts a new step.
  e.Reset(u"ab", 2);
  e.Char(u'c');
  e.Key(VK_HOME, false, false, dc_, view_, nullptr);
  e.Char(u'x');
  e.Undo();
  EXPECT_EQ(e.Text(), u"abc");
  EXPECT_FALSE(Make(u"a|").CanUndo()) << "a text set by a program has nothing to undo";
}

TEST_F(TextEditTest, ClipboardKeysAndPasswords) {
  TextEdit e = Make(u"one ^two| three");
  EXPECT_EQ(e.Key('C', false, true, dc_, view_, nullptr), TextEdit::kMoved);
  EXPECT_EQ(kv::user::ClipboardText(nullptr), u"two");
  e.Key(VK_END, false, false, dc_, view_, nullptr);
  e.Key(VK_INSERT, true, false, dc_, view_, nullptr);  // Shift+Insert pastes
  EXPECT_EQ(Show(e), u"one two threetwo|");
  e.Key(VK_LEFT, true, true, dc_, view_, nullptr);
  EXPECT_EQ(e.Key(VK_DELETE, true, false, dc_, view_, nullptr), TextEdit::kChanged);  // Shift+Delete cuts
  EXPECT_EQ(Show(e), u"one two |");
  EXPECT_EQ(kv::user::ClipboardText(nullptr), u"threetwo");
  e.Key('A', false, true, dc_, view_, nullptr);
  e.Key(VK_INSERT, false, true, dc_, view_, nullptr);  // Ctrl+Insert copies
  EXPECT_EQ(kv::user::ClipboardText(nullptr), u"one two ");

  // A password neither copies nor cuts: the clipboard keeps what it had.
  TextEdit secret = Make(u"^hunter2|");
  secret.style.password = true;
  EXPECT_FALSE(secret.CanCopy());
  EXPECT_EQ(secret.Key('C', false, true, dc_, view_, nullptr), TextEdit::kNothing);
  EXPECT_EQ(secret.Key('X', false, true, dc_, view_, nullptr), TextEdit::kNothing);
  EXPECT_EQ(secret.Text(), u"hunter2");
  EXPECT_EQ(kv::user::ClipboardText(nullptr), u"one two ");
  EXPECT_EQ(secret.Key('V', false, true, dc_, view_, nullptr), TextEdit::kChanged) << "pasting in is fine";
  EXPECT_EQ(secret.Text(), u"one two ");

  // Pasted lines: cut at the first break in a single line; kept in a text area.
  kv::user::SetClipboardText(nullptr, u"first\r\nsecond");
  TextEdit line = Make(u"|");
  line.Paste(nullptr);
  EXPECT_EQ(line.Text(), u"first");
  TextEdit area = Make(u"|", true);
  area.Paste(nullptr);
  EXPECT_EQ(area.Text(), u"first\nsecond");
  TextEdit crlf = Make(u"|", true);
  crlf.style.newline = u"\r\n";
  kv::user::SetClipboardText(nullptr, u"a\nb");
  crlf.Paste(nullptr);
  EXPECT_EQ(crlf.Text(), u"a\r\nb");
}

TEST_F(TextEditTest, MousePlacesDragsAndSelectsWords) {
  const std::u16string text = u"alpha beta  gamma";
  // The left edge of character n, and a point a quarter into it.
  auto edge = [&](int n) {
    SIZE sz{};
    GetTextExtentPoint32W(dc_, text.data(), n, &sz);
    return static_cast<int>(sz.cx);
  };
  auto into = [&](int n, int quarters) { return edge(n) + (edge(n + 1) - edge(n)) * quarters / 4; };
  TextEdit e = Make(u"|alpha beta  gamma");
  e.Press(into(7, 1), 2, false, dc_, view_);
  EXPECT_EQ(e.Caret(), 7u);
  e.Drag(into(9, 3), 2, dc_, view_);  // past the middle of the tenth character
  EXPECT_EQ(Show(e), u"alpha b^eta|  gamma");
  e.DoubleClick(into(7, 1), 2, dc_, view_);
  EXPECT_EQ(Show(e), u"alpha ^beta|  gamma");
  e.Drag(into(7, 1), 2, dc_, view_);  // the pointer has not moved: the word stays chosen
  EXPECT_EQ(Show(e), u"alpha ^beta|  gamma");
  e.Drag(into(12, 3), 2, dc_, view_);
  EXPECT_EQ(Show(e), u"alpha ^beta  g|amma") << "a drag from the word extends it";
  e.DoubleClick(into(11, 1), 2, dc_, view_);
  EXPECT_EQ(Show(e), u"alpha beta^  |gamma") << "between words: the spaces";
  e.Press(-50, 2, false, dc_, view_);
  EXPECT_EQ(e.Caret(), 0u);
  e.Press(1000, 2, true, dc_, view_);
  EXPECT_EQ(Show(e), u"^alpha beta  gamma|");
}

TEST_F(TextEditTest, ScrollingKeepsTheCaretInView) {
  // A single line longer than its view scrolls to show the caret at the end, and back.
  TextEdit e = Make(u"|");
  std::u16string long_value(60, u'x');
  e.Insert(long_value);
  EXPECT_TRUE(e.ScrollToCaret(dc_, view_));
  POINT p = e.CaretPoint(dc_);
  EXPECT_GE(p.x, 0);
  EXPECT_LT(p.x, view_.width);
  EXPECT_GT(e.ScrollX(), 0);
  e.Key(VK_HOME, false, false, dc_, view_, nullptr);
  e.ScrollToCaret(dc_, view_);
  EXPECT_EQ(e.ScrollX(), 0);

  // A text area of ten lines in a three-line view: Ctrl+End shows the last line.
  std::u16string lines;
  for (int i = 0; i < 10; ++i) lines += u"line " + std::u16string(1, static_cast<char16_t>(u'0' + i)) + u"\n";
  lines.pop_back();
  TextEdit area = Make(u"|", true);
  area.Insert(lines);
  area.Key(VK_HOME, false, true, dc_, view_, nullptr);
  area.ScrollToCaret(dc_, view_);
  EXPECT_EQ(area.TopLine(), 0u);
  area.Key(VK_END, false, true, dc_, view_, nullptr);
  area.ScrollToCaret(dc_, view_);
  EXPECT_EQ(area.TopLine(), 7u);
  EXPECT_EQ(area.CaretPoint(dc_).y, 2 * view_.line);
  // Page Up moves by the view's lines; the wheel scrolls within the text only.
  area.Key(VK_PRIOR, false, false, dc_, view_, nullptr);
  area.ScrollToCaret(dc_, view_);
  EXPECT_EQ(area.Caret(), lines.find(u"line 6") + 6) << "the same column, three lines up";
  EXPECT_FALSE(area.ScrollLines(-100, view_) && area.TopLine() != 0);
  EXPECT_EQ(area.TopLine(), 0u);
  area.ScrollLines(100, view_);
  EXPECT_EQ(area.TopLine(), 7u);
  // Deleting the lines brings the view back.
  area.Key('A', false, true, dc_, view_, nullptr);
  area.Char(u'\b');
  area.ScrollToCaret(dc_, view_);
  EXPECT_EQ(area.TopLine(), 0u);
}

// Where each shown row of a text starts, found as a user finds them: Home on each row
// reached with Down.
std::vector<size_t> RowStarts(TextEdit& e, HDC dc, const TextEdit::View& view) {
  std::vector<size_t> starts;
  e.Key(VK_HOME, false, true, dc, view, nullptr);
  for (size_t i = 0; i < e.LineCount(); ++i) {
    e.Key(VK_HOME, false, false, dc, view, nullptr);
    starts.push_back(e.Caret());
    e.Key(VK_DOWN, false, false, dc, view, nullptr);
  }
  return starts;
}

TEST_F(TextEditTest, AWrappingTextBreaksItsLinesAtTheViewsWidth) {
  // Each view is as wide as the text `fits` (the font is proportional).
  struct Case {
    std::u16string text, fits;
    std::vector<size_t> starts;
    const char* why;
  } cases[] = {
      {u"alpha beta gamma delta epsilon", u"alpha beta gamma", {0, 17}, "after the last space that fits; it hangs"},
      {u"alpha beta gamma deltas", u"alpha beta gamma del", {0, 17}, "a word crossing the edge goes down whole"},
      {u"short\nalpha beta gamma delta", u"alpha beta gamma", {0, 6, 23}, "each line wraps on its own"},
      {u"short\r\nalpha beta gamma delta", u"alpha beta gamma", {0, 7, 24}, "after a CR LF pair too"},
      {std::u16string(45, u'x'), std::u16string(20, u'x'), {0, 20, 40}, "a word wider than the view is cut"},
      {u"a" + std::u16string(25, u' ') + u"b", u"a     ", {0, 26}, "spaces hang past the edge"},
      {u"fits exactly here", u"fits exactly here", {0}, "a row as wide as the view fits"},
      {std::u16string(12, u'发'), std::u16string(5, u'发'), {0, 5, 10}, "between ideographs"},
      {u"total合计金额", u"total合计", {0, 7}, "beside an ideograph"},
      {u"\U0001F600\U0001F600\U0001F600", u"\U0001F600", {0, 2, 4}, "never inside a surrogate pair"},
      {u"", u"x", {0}, "an empty text has one row"},
      {u"alpha beta\nalpha beta", u"alpha", {0, 6, 11, 17}, "the same line twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SIZE sz{};
    GetTextExtentPoint32W(dc_, c.fits.data(), static_cast<int>(c.fits.size()), &sz);
    TextEdit::View view = view_;
    view.width = sz.cx;
    TextEdit e = Make(c.text + u"|", true);
    e.style.wrap = true;
    e.Fit(dc_, view.width);
    EXPECT_EQ(RowStarts(e, dc_, view), c.starts);
    // Without wrap each line stays whole.
    e.style.wrap = false;
    EXPECT_EQ(e.LineCount(), static_cast<size_t>(std::count(c.text.begin(), c.text.end(), u'\n')) + 1);
  }
}

TEST_F(TextEditTest, KeysAndTheCaretFollowWrappedRows) {
  // Three five-letter words and a little more to a row.
  SIZE sz{};
  GetTextExtentPoint32W(dc_, u"xxxxx xxxxx xxxxx  ", 19, &sz);
  TextEdit::View view = view_;
  view.width = sz.cx;
  TextEdit e = Make(u"|xxxxx xxxxx xxxxx xxxxx xxxxx xxxxx xxxxx", true);
  e.style.wrap = true;
  e.Fit(dc_, view.width);
  ASSERT_EQ(e.LineCount(), 3u);
  // End on the first row stays on it: the caret is drawn at the row's end, not at the
  // next row's start.
  e.Key(VK_END, false, false, dc_, view, nullptr);
  EXPECT_EQ(e.Caret(), 18u);
  EXPECT_EQ(e.CaretPoint(dc_).y, 0);
  EXPECT_GT(e.CaretPoint(dc_).x, view.width / 2);
  EXPECT_LT(e.CaretPoint(dc_).x, view.width);
  // Down keeps the column.
  e.Key(VK_HOME, false, false, dc_, view, nullptr);
  e.Key(VK_RIGHT, false, false, dc_, view, nullptr);
  e.Key(VK_RIGHT, false, false, dc_, view, nullptr);
  e.Key(VK_DOWN, false, false, dc_, view, nullptr);
  EXPECT_EQ(e.Caret(), 20u) << "two letters into the second row";
  EXPECT_EQ(e.CaretPoint(dc_).y, view.line);
  // Home shows the caret at the row's start; Left goes back into the row above.
  e.Key(VK_HOME, false, false, dc_, view, nullptr);
  EXPECT_EQ(e.Caret(), 18u);
  EXPECT_EQ(e.CaretPoint(dc_).x, 0);
  EXPECT_EQ(e.CaretPoint(dc_).y, view.line);
  e.Key(VK_LEFT, false, false, dc_, view, nullptr);
  EXPECT_EQ(e.Caret(), 17u);
  EXPECT_EQ(e.CaretPoint(dc_).y, 0);
  // Shift+Up from the third row selects back over the row break.
  e.Select(38, 38);
  e.Key(VK_UP, true, false, dc_, view, nullptr);
  EXPECT_EQ(e.SelStart(), 20u);
  EXPECT_EQ(e.SelEnd(), 38u);
  // A press past a row's last word puts the caret at that row's end; typing goes in there.
  e.Press(view.width - 1, 1, false, dc_, view);
  EXPECT_EQ(e.Caret(), 18u);
  EXPECT_EQ(e.CaretPoint(dc_).y, 0);
  e.Char(u'Y');
  EXPECT_EQ(Show(e), u"xxxxx xxxxx xxxxx Y|xxxxx xxxxx xxxxx xxxxx");
  // The rows follow the text: a word typed at the start pushes the others down.
  e.Select(0, 0);
  e.Insert(u"xxxxx ");
  EXPECT_EQ(RowStarts(e, dc_, view), (std::vector<size_t>{0, 18, 37}));

  // Twelve words, four rows in a three-row view: Ctrl+End scrolls the last row into view,
  // Page Up moves three rows; a narrower view wraps again.
  std::u16string text;
  for (int i = 0; i < 12; ++i) text += u"xxxxx ";
  TextEdit area = Make(text + u"|", true);
  area.style.wrap = true;
  area.Fit(dc_, view.width);
  EXPECT_EQ(area.LineCount(), 4u);
  area.Key(VK_END, false, true, dc_, view, nullptr);
  area.ScrollToCaret(dc_, view);
  EXPECT_EQ(area.TopLine(), 1u);
  EXPECT_EQ(area.ScrollX(), 0) << "a wrapped text never scrolls sideways";
  area.Key(VK_PRIOR, false, false, dc_, view, nullptr);
  area.ScrollToCaret(dc_, view);
  EXPECT_EQ(area.TopLine(), 0u);
  EXPECT_EQ(area.CaretPoint(dc_).y, 0);
  GetTextExtentPoint32W(dc_, u"xxxxx", 5, &sz);
  area.Fit(dc_, sz.cx);
  EXPECT_EQ(area.LineCount(), 12u);
}

}  // namespace
