// The editing model shared by the "Edit" control and the browser's text fields.
#include "platform/user/text_edit.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/base/global_memory.h"
#include "platform/user/clipboard.h"

namespace kv::user {

namespace {

bool High(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool Low(char16_t c) { return c >= 0xDC00 && c < 0xE000; }
bool Space(char16_t c) { return c == u' ' || c == u'\t' || c == 0x3000 || c == 0xA0; }
bool Break(char16_t c) { return c == u'\r' || c == u'\n'; }
bool WordChar(char16_t c) { return !Space(c) && !Break(c); }

}  // namespace

// ---- Lines, rows and positions --------------------------------------------------------------

namespace {
// Ideographs and the like: a line may break before or after one.
bool Ideograph(char16_t c) { return c >= 0x2E80 && !(c >= 0xDC00 && c < 0xE000) && !(c >= 0xFF00 && c < 0xFF10); }
}  // namespace

void TextEdit::Fit(HDC dc, int width) {
  if (!style.multiline || !style.wrap) return;
  HGDIOBJ font = GetCurrentObject(dc, OBJ_FONT);
  if (font != wrap_font_) measured_.clear();
  if (width != wrap_width_ || font != wrap_font_) {
    wrap_width_ = width;
    wrap_font_ = font;
    rows_fresh_ = false;
  }
  Rows(dc);
}

const std::vector<TextEdit::Line>& TextEdit::Rows(HDC dc) const {
  if (rows_fresh_ && rows_wrapped_ == Wrapping() && rows_multiline_ == style.multiline) return rows_;
  rows_.clear();
  rows_multiline_ = style.multiline;
  rows_wrapped_ = Wrapping();
  // Without a DC of the caller's, one measuring in the font last given.
  HDC own = nullptr;
  HGDIOBJ old = nullptr;
  if (rows_wrapped_ && !dc) {
    own = dc = CreateCompatibleDC(nullptr);
    if (wrap_font_) old = SelectObject(own, wrap_font_);
  }
  // Lines measured before and still there are not measured again.
  Measures before;
  before.swap(measured_);
  size_t start = 0;
  for (;;) {
    size_t nl = style.multiline ? text_.find(u'\n', start) : std::u16string::npos;
    size_t end = nl == std::u16string::npos ? text_.size() : nl;
    if (end > start && text_[end - 1] == u'\r') --end;
    if (rows_wrapped_)
      WrapLine(dc, start, end, before);
    else
      rows_.push_back({start, end});
    if (nl == std::u16string::npos) break;
    start = nl + 1;
  }
  if (own) {
    if (old) SelectObject(own, old);
    DeleteDC(own);
  }
  rows_fresh_ = true;
  return rows_;
}

// Breaks the line [start, end) into rows no wider than the wrap width: after the last space
// or beside the last ideograph that fits (the spaces after it hang past the edge), else
// where the width is reached, at least one character to a row.
void TextEdit::WrapLine(HDC dc, size_t start, size_t end, Measures& before) const {
  std::u16string s = Shown(start, end);
  if (s.empty()) {
    rows_.push_back({start, end});
    return;
  }
  // The right edge of each character from the line's start.
  auto here = measured_.find(s);
  if (here == measured_.end()) {
    std::vector<INT> dx;
    auto known = before.find(s);
    if (known != before.end()) {
      dx = std::move(known->second);
      before.erase(known);
    } else {
      dx.assign(s.size(), 0);
      int fit = 0;
      SIZE sz{};
      if (!GetTextExtentExPointW(dc, s.data(), static_cast<int>(s.size()), -1, &fit, dx.data(), &sz))
        std::fill(dx.begin(), dx.end(), 0);
    }
    here = measured_.emplace(s, std::move(dx)).first;
  }
  const std::vector<INT>& edges = here->second;
  if (edges.back() <= wrap_width_) {
    rows_.push_back({start, end});
    return;
  }
  auto right = [&](size_t at) { return at < s.size() ? static_cast<int>(edges[at]) : 0; };
  size_t a = 0;
  while (a < s.size()) {
    int base = a ? right(a - 1) : 0;
    size_t cut = a;
    while (cut < s.size() && right(cut) - base <= wrap_width_) ++cut;
    if (cut == s.size()) {
      rows_.push_back({start + a, end});
      return;
    }
    size_t brk = cut;
    if (!Space(s[cut])) {
      auto may_break = [&](size_t p) {
        return Space(s[p - 1]) || ((Ideograph(s[p - 1]) || Ideograph(s[p])) && !Low(s[p]));
      };
      while (brk > a && !may_break(brk)) --brk;
      if (brk == a) {
        // One word wider than the row: cut it at the edge, off a surrogate pair's middle.
        brk = std::max(cut, a + 1);
        if (brk < s.size() && Low(s[brk]) && High(s[brk - 1])) brk = brk - 1 > a ? brk - 1 : brk + 1;
      }
    }
    while (brk < s.size() && Space(s[brk])) ++brk;
    rows_.push_back({start + a, start + brk});
    a = brk;
  }
}

TextEdit::Line TextEdit::LineAt(size_t row) const {
  const auto& rows = Rows();
  return rows[std::min(row, rows.size() - 1)];
}

size_t TextEdit::LineOf(size_t pos) const {
  const auto& rows = Rows();
  // The last row starting at or before pos.
  auto it = std::upper_bound(rows.begin(), rows.end(), pos, [](size_t p, const Line& l) { return p < l.start; });
  return it == rows.begin() ? 0 : static_cast<size_t>(it - rows.begin()) - 1;
}

bool TextEdit::Soft(size_t row) const {
  const auto& rows = Rows();
  return row + 1 < rows.size() && rows[row + 1].start == rows[row].end;
}

size_t TextEdit::CaretLine() const {
  size_t row = LineOf(caret_);
  if (at_row_end_ && row > 0 && Soft(row - 1) && LineAt(row - 1).end == caret_) return row - 1;
  return row;
}

TextEdit::Line TextEdit::Logical(size_t pos) const {
  pos = std::min(pos, text_.size());
  if (!style.multiline) return {0, text_.size()};
  size_t start = pos == 0 ? 0 : text_.rfind(u'\n', pos - 1);
  start = start == std::u16string::npos ? 0 : (pos == 0 ? 0 : start + 1);
  size_t end = text_.find(u'\n', pos);
  if (end == std::u16string::npos) end = text_.size();
  if (end > start && text_[end - 1] == u'\r') --end;
  return {start, end};
}

// Off the middle of a surrogate pair or a "\r\n" pair, towards the start.
size_t TextEdit::Settle(size_t pos) const {
  pos = std::min(pos, text_.size());
  if (pos > 0 && pos < text_.size() && Low(text_[pos]) && High(text_[pos - 1])) --pos;
  if (pos > 0 && pos < text_.size() && text_[pos] == u'\n' && text_[pos - 1] == u'\r') --pos;
  return pos;
}

size_t TextEdit::Left(size_t pos) const {
  if (pos == 0) return 0;
  Line l = Logical(pos);
  if (pos == l.start) return Logical(pos - 1).end;
  --pos;
  if (pos > 0 && Low(text_[pos]) && High(text_[pos - 1])) --pos;
  return pos;
}

size_t TextEdit::Right(size_t pos) const {
  Line l = Logical(pos);
  if (pos >= l.end) {
    size_t nl = text_.find(u'\n', l.end);
    return nl == std::u16string::npos ? text_.size() : nl + 1;
  }
  ++pos;
  if (pos < text_.size() && Low(text_[pos]) && High(text_[pos - 1])) ++pos;
  return pos;
}

// The start of the word before `pos` (over the spaces first); from a line's start, the
// previous line's end.
size_t TextEdit::WordLeft(size_t pos) const {
  Line l = Logical(pos);
  if (pos == l.start) return Left(pos);
  while (pos > l.start && Space(text_[pos - 1])) --pos;
  while (pos > l.start && WordChar(text_[pos - 1])) --pos;
  return pos;
}

// The start of the next word (past this word and the spaces after it); from a line's
// end, the next line's start.
size_t TextEdit::WordRight(size_t pos) const {
  Line l = Logical(pos);
  if (pos >= l.end) return Right(pos);
  while (pos < l.end && WordChar(text_[pos])) ++pos;
  while (pos < l.end && Space(text_[pos])) ++pos;
  return pos;
}

void TextEdit::MoveTo(size_t pos, bool extend) {
  caret_ = Settle(pos);
  if (!extend) anchor_ = caret_;
  typing_run_ = false;
  at_row_end_ = false;
}

void TextEdit::MoveToRow(size_t pos, size_t row, bool extend) {
  MoveTo(pos, extend);
  at_row_end_ = Soft(row) && caret_ == LineAt(row).end;
}

void TextEdit::Select(size_t anchor, size_t caret) {
  anchor_ = Settle(anchor);
  caret_ = Settle(caret);
  typing_run_ = false;
  goal_x_ = -1;
  at_row_end_ = false;
}

void TextEdit::Reset(std::u16string text, size_t caret) {
  text_ = std::move(text);
  rows_fresh_ = false;
  at_row_end_ = false;
  caret_ = anchor_ = Settle(caret);
  undo_text_.clear();
  can_undo_ = false;
  typing_run_ = false;
  goal_x_ = -1;
  top_ = 0;
  scroll_x_ = 0;
}

// ---- Changes ----------------------------------------------------------------------------------

TextEdit::Result TextEdit::Replace(size_t from, size_t to, std::u16string_view with, bool typing) {
  if (style.read_only) return kNothing;
  std::u16string add(with);
  if (!style.multiline) {
    size_t cut = add.find_first_of(u"\r\n");
    if (cut != std::u16string::npos) add.resize(cut);
  }
  size_t kept = text_.size() - (to - from);
  size_t room = style.limit > kept ? style.limit - kept : 0;
  if (add.size() > room) {
    add.resize(room);
    // Not half a surrogate pair at the cut.
    if (!add.empty() && High(add.back())) add.pop_back();
  }
  if (add.empty() && from == to) return kNothing;
  // Typing at the caret in a run undoes as one step with the run.
  if (!(typing && typing_run_)) {
    undo_text_ = text_;
    undo_caret_ = caret_;
  }
  can_undo_ = true;
  text_.replace(from, to - from, add);
  rows_fresh_ = false;
  at_row_end_ = false;
  caret_ = anchor_ = from + add.size();
  typing_run_ = typing;
  goal_x_ = -1;
  return kChanged;
}

TextEdit::Result TextEdit::Insert(std::u16string_view text, bool typing) {
  return Replace(SelStart(), SelEnd(), text, typing);
}

TextEdit::Result TextEdit::DeleteSelection() {
  if (!HasSelection()) return kNothing;
  return Replace(SelStart(), SelEnd(), u"", false);
}

TextEdit::Result TextEdit::Undo() {
  if (!CanUndo()) return kNothing;
  std::swap(text_, undo_text_);
  rows_fresh_ = false;
  at_row_end_ = false;
  size_t was = caret_;
  caret_ = anchor_ = Settle(undo_caret_);
  undo_caret_ = was;
  typing_run_ = false;
  goal_x_ = -1;
  return kChanged;
}

TextEdit::Result TextEdit::Char(char16_t ch) {
  if (ch == 0x08) {
    if (style.read_only) return kNothing;
    if (HasSelection()) return DeleteSelection();
    if (caret_ == 0) return kNothing;
    return Replace(Left(caret_), caret_, u"", false);
  }
  if (ch == u'\r' || ch == u'\n') {
    if (!style.multiline) return kNothing;
    return Insert(style.newline, true);
  }
  if (ch < 0x20 && ch != u'\t') return kNothing;  // Ctrl+letter arrive as control codes
  if (ch == 0x7F) return kNothing;                // Ctrl+Backspace
  if (ch == u'\t' && !style.multiline) return kNothing;
  return Insert(std::u16string_view(&ch, 1), true);
}

// ---- Keys -------------------------------------------------------------------------------------

TextEdit::Result TextEdit::Key(UINT vk, bool shift, bool ctrl, HDC dc, const View& view, HWND owner) {
  Fit(dc, view.width);
  size_t line = CaretLine();
  Line l = LineAt(line);
  auto vertical = [&](long lines) {
    if (!style.multiline) return kNothing;
    if (goal_x_ < 0) goal_x_ = Width(dc, l.start, caret_);
    long target = std::clamp<long>(static_cast<long>(line) + lines, 0, static_cast<long>(LineCount()) - 1);
    int goal = goal_x_;
    MoveToRow(IndexAt(dc, static_cast<size_t>(target), goal), static_cast<size_t>(target), shift);
    goal_x_ = goal;
    return kMoved;
  };
  auto move = [&](size_t pos) {
    MoveTo(pos, shift);
    goal_x_ = -1;
    return kMoved;
  };
  switch (vk) {
    case VK_LEFT:
      if (!shift && !ctrl && HasSelection()) return move(SelStart());
      return move(ctrl ? WordLeft(caret_) : Left(caret_));
    case VK_RIGHT:
      if (!shift && !ctrl && HasSelection()) return move(SelEnd());
      return move(ctrl ? WordRight(caret_) : Right(caret_));
    case VK_HOME: return move(ctrl ? 0 : l.start);
    case VK_END:
      if (ctrl) return move(text_.size());
      MoveToRow(l.end, line, shift);
      goal_x_ = -1;
      return kMoved;
    case VK_UP: return vertical(-1);
    case VK_DOWN: return vertical(1);
    case VK_PRIOR:
      if (!style.multiline) return kNothing;
      ScrollLines(-static_cast<long>(VisibleLines(view)), view);
      return vertical(-static_cast<long>(VisibleLines(view)));
    case VK_NEXT:
      if (!style.multiline) return kNothing;
      ScrollLines(static_cast<long>(VisibleLines(view)), view);
      return vertical(static_cast<long>(VisibleLines(view)));
    case VK_DELETE:
      if (shift && !ctrl) return Cut(owner);
      if (style.read_only) return kNothing;
      if (HasSelection()) return DeleteSelection();
      if (ctrl) return Replace(caret_, WordRight(caret_), u"", false);
      if (caret_ >= text_.size()) return kNothing;
      return Replace(caret_, Right(caret_), u"", false);
    case VK_INSERT:
      if (ctrl && !shift) return Copy(owner) ? kMoved : kNothing;
      if (shift && !ctrl) return Paste(owner);
      return kNothing;
    default: break;
  }
  if (!ctrl || shift) return kNothing;
  switch (vk) {
    case 'A':
      Select(0, text_.size());
      return kMoved;
    case 'C': return Copy(owner) ? kMoved : kNothing;
    case 'X': return Cut(owner);
    case 'V': return Paste(owner);
    case 'Z': return Undo();
    default: return kNothing;
  }
}

// ---- Clipboard --------------------------------------------------------------------------------

std::u16string ClipboardText(HWND owner) {
  std::u16string out;
  if (!OpenClipboard(owner)) return out;
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    if (auto p = static_cast<const char16_t*>(GlobalLock(h))) {
      size_t n = GlobalSize(h) / sizeof(char16_t);
      out.assign(p, std::find(p, p + n, u'\0'));
      GlobalUnlock(h);
    }
  } else if (HANDLE t = GetClipboardData(CF_TEXT)) {
    if (auto p = static_cast<const char*>(GlobalLock(t))) {
      size_t n = GlobalSize(t);
      out = AnsiToWide(std::string_view(p, static_cast<size_t>(std::find(p, p + n, '\0') - p)));
      GlobalUnlock(t);
    }
  }
  CloseClipboard();
  return out;
}

bool SetClipboardText(HWND owner, std::u16string_view text) {
  if (!OpenClipboard(owner)) return false;
  bool ok = false;
  if (EmptyClipboard()) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
    if (auto p = h ? static_cast<char16_t*>(GlobalLock(h)) : nullptr) {
      std::memcpy(p, text.data(), text.size() * sizeof(char16_t));
      p[text.size()] = 0;
      GlobalUnlock(h);
      ok = SetClipboardData(CF_UNICODETEXT, h) != nullptr;
      if (!ok) GlobalFree(h);
    }
  }
  CloseClipboard();
  return ok;
}

bool TextEdit::CanPaste() const {
  return !style.read_only && (IsClipboardFormatAvailable(CF_UNICODETEXT) || IsClipboardFormatAvailable(CF_TEXT));
}

bool TextEdit::Copy(HWND owner) const { return CanCopy() && SetClipboardText(owner, Selected()); }

TextEdit::Result TextEdit::Cut(HWND owner) {
  if (!CanCut() || !Copy(owner)) return kNothing;
  return DeleteSelection();
}

TextEdit::Result TextEdit::Paste(HWND owner) {
  if (style.read_only) return kNothing;
  std::u16string text = ClipboardText(owner);
  if (text.empty()) return kNothing;
  if (style.multiline && style.newline == u"\r\n") {
    // Bare line feeds from the desktop become the text's own breaks.
    std::u16string fixed;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) fixed += u'\r';
      fixed += text[i];
    }
    text.swap(fixed);
  } else if (style.multiline) {
    text.erase(std::remove(text.begin(), text.end(), u'\r'), text.end());
  }
  return Insert(text, false);
}

// ---- Measuring, the mouse ---------------------------------------------------------------------

std::u16string TextEdit::Shown(size_t from, size_t to) const {
  if (style.password) return std::u16string(to - from, style.mask);
  return text_.substr(from, to - from);
}

int TextEdit::Width(HDC dc, size_t from, size_t to) const {
  if (to <= from) return 0;
  std::u16string s = Shown(from, to);
  SIZE sz{};
  GetTextExtentPoint32W(dc, s.data(), static_cast<int>(s.size()), &sz);
  return sz.cx;
}

// The position on `line` nearest to `x` pixels from the line's start.
size_t TextEdit::IndexAt(HDC dc, size_t line, int x) const {
  Line l = LineAt(line);
  if (x <= 0) return l.start;
  std::u16string s = Shown(l.start, l.end);
  // One measure of the whole line, then the character whose middle lies past x.
  int fit = 0;
  std::vector<INT> dx(s.size() + 1);
  SIZE sz{};
  GetTextExtentExPointW(dc, s.data(), static_cast<int>(s.size()), 0, &fit, dx.data(), &sz);
  int before = 0;
  size_t at = l.end;
  for (size_t i = 0; i < s.size(); ++i) {
    int after = dx[i];
    if (x < (before + after + 1) / 2) {
      at = Settle(l.start + i);
      break;
    }
    before = after;
  }
  // Past a wrapped row's last word, in its hanging spaces: the row's end.
  if (Soft(line)) {
    size_t word_end = l.end;
    while (word_end > l.start && Space(text_[word_end - 1])) --word_end;
    if (at > word_end) at = l.end;
  }
  return at;
}

size_t TextEdit::HitTest(int x, int y, HDC dc, const View& view, size_t* row_out) {
  Fit(dc, view.width);
  long row = y < 0 ? -1 : y / std::max(1, view.line);
  long line = std::clamp<long>(static_cast<long>(top_) + row, 0, static_cast<long>(LineCount()) - 1);
  if (row_out) *row_out = static_cast<size_t>(line);
  return IndexAt(dc, static_cast<size_t>(line), x + scroll_x_);
}

TextEdit::Result TextEdit::Press(int x, int y, bool extend, HDC dc, const View& view) {
  size_t row = 0;
  size_t at = HitTest(x, y, dc, view, &row);
  MoveToRow(at, row, extend);
  goal_x_ = -1;
  press_ = {x, y};
  return kMoved;
}

TextEdit::Result TextEdit::Drag(int x, int y, HDC dc, const View& view) {
  // A move that has not left the press's point keeps what the press selected (a
  // double-click's word).
  if (press_.x == x && press_.y == y) return kNothing;
  press_ = {INT_MIN, INT_MIN};
  size_t was = caret_;
  size_t row = 0;
  size_t at = HitTest(x, y, dc, view, &row);
  MoveToRow(at, row, true);
  goal_x_ = -1;
  return caret_ == was ? kNothing : kMoved;
}

TextEdit::Result TextEdit::DoubleClick(int x, int y, HDC dc, const View& view) {
  size_t at = HitTest(x, y, dc, view, nullptr);
  press_ = {x, y};
  Line l = Logical(at);
  // The word (or run of spaces) under the point: the character after it, or before it
  // at the line's end.
  size_t probe = at < l.end ? at : (at > l.start ? at - 1 : at);
  if (probe >= l.end) {
    MoveTo(at, false);
    return kMoved;
  }
  bool word = WordChar(text_[probe]);
  size_t a = probe, b = probe;
  while (a > l.start && (word ? WordChar(text_[a - 1]) : Space(text_[a - 1]))) --a;
  while (b < l.end && (word ? WordChar(text_[b]) : Space(text_[b]))) ++b;
  Select(a, b);
  return kMoved;
}

// ---- Scrolling and drawing --------------------------------------------------------------------

size_t TextEdit::VisibleLines(const View& view) { return std::max(1, view.height / std::max(1, view.line)); }

bool TextEdit::ScrollToLine(size_t line, const View& view) {
  size_t count = LineCount();
  size_t shown = VisibleLines(view);
  size_t most = count > shown ? count - shown : 0;
  size_t to = std::min(line, most);
  if (to == top_) return false;
  top_ = to;
  return true;
}

bool TextEdit::ScrollLines(long lines, const View& view) {
  long to = std::max<long>(0, static_cast<long>(top_) + lines);
  return ScrollToLine(static_cast<size_t>(to), view);
}

bool TextEdit::ScrollToCaret(HDC dc, const View& view) {
  Fit(dc, view.width);
  size_t old_top = top_;
  int old_x = scroll_x_;
  size_t line = CaretLine();
  size_t shown = VisibleLines(view);
  if (line < top_) top_ = line;
  if (line >= top_ + shown) top_ = line - shown + 1;
  // Past the end of a text that now fits (after a deletion), the view comes back.
  if (top_ > 0 && LineCount() - top_ < shown) top_ = LineCount() > shown ? LineCount() - shown : 0;
  Line l = LineAt(line);
  if (Wrapping()) {
    // Rows fit the width: nothing to scroll sideways.
    scroll_x_ = 0;
    return top_ != old_top || scroll_x_ != old_x;
  }
  int x = Width(dc, l.start, caret_);
  int room = std::max(1, view.width - 2);  // the caret is a pixel or two wide
  if (x < scroll_x_) scroll_x_ = std::max(0, x - room / 3);
  if (x > scroll_x_ + room) scroll_x_ = x - room;
  // Nothing hidden on the left that would fit on the right.
  int line_width = Width(dc, l.start, l.end);
  if (scroll_x_ > 0 && line_width - scroll_x_ < room) scroll_x_ = std::max(0, std::min(x, line_width - room));
  return top_ != old_top || scroll_x_ != old_x;
}

void TextEdit::Draw(HDC dc, const RECT& box, COLORREF color, bool show_selection) {
  Fit(dc, static_cast<int>(box.right - box.left));
  int line_height = 0;
  TEXTMETRICW tm{};
  if (GetTextMetricsW(dc, &tm)) line_height = tm.tmHeight;
  line_height = std::max(1, line_height);
  int old_mode = SetBkMode(dc, TRANSPARENT);
  COLORREF old_color = SetTextColor(dc, color);
  size_t count = LineCount();
  bool selecting = show_selection && HasSelection();
  const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT), highlight_text = GetSysColor(COLOR_HIGHLIGHTTEXT);
  for (size_t i = top_; i < count; ++i) {
    int y = box.top + static_cast<int>(i - top_) * line_height;
    if (y >= box.bottom) break;
    Line l = LineAt(i);
    std::u16string s = Shown(l.start, l.end);
    int x = box.left - scroll_x_;
    RECT clip{box.left, y, box.right, std::min<LONG>(y + line_height, box.bottom)};
    SetTextColor(dc, color);
    ExtTextOutW(dc, x, y, ETO_CLIPPED, &clip, s.data(), static_cast<UINT>(s.size()), nullptr);
    if (!selecting) continue;
    size_t a = std::max(SelStart(), l.start), b = std::min(SelEnd(), l.end);
    bool through_break = SelEnd() > l.end && SelStart() <= l.end && i + 1 < count && !Soft(i);
    if (a > b || (a == b && !through_break)) continue;
    int xa = x + Width(dc, l.start, a), xb = x + Width(dc, l.start, b);
    if (through_break) xb += std::max(2, tm.tmAveCharWidth / 2);  // the line break shows selected
    RECT band{std::max<LONG>(xa, clip.left), clip.top, std::min<LONG>(xb, clip.right), clip.bottom};
    if (band.left >= band.right) continue;
    HBRUSH brush = CreateSolidBrush(highlight);
    FillRect(dc, &band, brush);
    DeleteObject(brush);
    SetTextColor(dc, highlight_text);
    std::u16string part = Shown(a, b);
    ExtTextOutW(dc, xa, y, ETO_CLIPPED, &band, part.data(), static_cast<UINT>(part.size()), nullptr);
  }
  SetTextColor(dc, old_color);
  SetBkMode(dc, old_mode);
}

POINT TextEdit::CaretPoint(HDC dc) const {
  TEXTMETRICW tm{};
  int line_height = GetTextMetricsW(dc, &tm) ? std::max<int>(1, tm.tmHeight) : 16;
  size_t line = CaretLine();
  Line l = LineAt(line);
  int x = Width(dc, l.start, caret_) - scroll_x_;
  // After spaces hanging past a wrapped row's edge, the caret stays at the edge.
  if (Wrapping()) x = std::min(x, std::max(0, wrap_width_ - 1));
  return {x, (static_cast<int>(line) - static_cast<int>(top_)) * line_height};
}

}  // namespace kv::user
