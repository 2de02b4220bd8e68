// The editing model under the "Edit" control and the browser's text fields: the text,
// the caret and the selection, movement and deletion keys, typing over a selection, one
// step of undo, the clipboard keys, mouse placement, scrolling that keeps the caret in
// view, and drawing the visible part with the selection highlighted.
//
// Lines end at '\n' (a "\r\n" pair is one break). A wrapping multi-line text also breaks
// its lines at the view's width, after spaces or beside an ideograph (a word wider than
// the view is cut where it reaches the edge); the rows so made are what Up, Down, Home,
// End, the pages and scrolling move over. Positions are UTF-16 offsets; the caret never
// rests inside a surrogate pair or a "\r\n" pair. Measuring and drawing use the font
// selected in the DC passed in.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/user/user.h"

namespace kv::user {

class TextEdit {
 public:
  struct Style {
    bool multiline = false;
    bool wrap = false;  // multi-line: rows break at the view's width
    bool password = false;  // drawn masked; never copied or cut out
    char16_t mask = u'*';
    bool read_only = false;
    size_t limit = 0x7FFFFFFE;  // most UTF-16 units the text may hold
    std::u16string_view newline = u"\n";  // what Enter inserts in a multi-line text
  };
  // The text area: its size in pixels and the height of a line.
  struct View {
    int width = 0;
    int height = 0;
    int line = 16;
  };
  // What a key or a mouse action did.
  enum Result { kNothing = 0, kMoved = 1, kChanged = 2 };

  Style style;

  const std::u16string& Text() const { return text_; }
  // Replaces the whole text (set by a program, not typed): caret at `caret` (clamped),
  // nothing selected, undo forgotten, the view scrolled back to the start.
  void Reset(std::u16string text, size_t caret);

  size_t Caret() const { return caret_; }
  size_t Anchor() const { return anchor_; }
  size_t SelStart() const { return std::min(caret_, anchor_); }
  size_t SelEnd() const { return std::max(caret_, anchor_); }
  bool HasSelection() const { return caret_ != anchor_; }
  std::u16string Selected() const { return text_.substr(SelStart(), SelEnd() - SelStart()); }
  // Selects from `anchor` to `caret` (both clamped and moved off pair middles).
  void Select(size_t anchor, size_t caret);

  // Replaces the selection with `text` (typing, pasting): line breaks dropped from a
  // single line, cut to the limit. Typing in a run undoes as one step. kNothing when
  // nothing changed (read-only, at the limit with nothing selected).
  Result Insert(std::u16string_view text, bool typing = false);
  // Deletes the selection; kNothing without one.
  Result DeleteSelection();
  bool CanUndo() const { return can_undo_ && !style.read_only; }
  void ForgetUndo() {
    can_undo_ = false;
    undo_text_.clear();
    typing_run_ = false;
  }
  // Swaps the text with the one before the last change (so a second undo redoes).
  Result Undo();

  // A character as WM_CHAR brings it: printable text, Backspace, Enter (multi-line).
  Result Char(char16_t ch);
  // A key as WM_KEYDOWN brings it: movement (with Shift selecting), Delete, Ctrl+A,
  // Ctrl+Z, and the clipboard keys Ctrl+C/X/V, Ctrl+Insert, Shift+Insert, Shift+Delete.
  // `owner` opens the clipboard. kMoved also covers a copy, which changes nothing.
  Result Key(UINT vk, bool shift, bool ctrl, HDC dc, const View& view, HWND owner);

  // The clipboard: false when the action cannot act (nothing selected, a password, a
  // read-only text, no text on the clipboard, the clipboard held elsewhere).
  bool CanCopy() const { return HasSelection() && !style.password; }
  bool CanCut() const { return CanCopy() && !style.read_only; }
  bool CanPaste() const;
  bool Copy(HWND owner) const;
  Result Cut(HWND owner);
  Result Paste(HWND owner);

  // The mouse at (x, y) in the text area's coordinates: a press places the caret (Shift
  // extends the selection), a drag extends it, a double-click selects the word there.
  Result Press(int x, int y, bool extend, HDC dc, const View& view);
  Result Drag(int x, int y, HDC dc, const View& view);
  Result DoubleClick(int x, int y, HDC dc, const View& view);

  // Scrolling: the first row shown and the pixels scrolled off on the left. Rows are the
  // lines as shown: wrapped at the width last given with a DC (Fit, or any call taking one).
  size_t TopLine() const { return top_; }
  int ScrollX() const { return scroll_x_; }
  size_t LineCount() const { return Rows().size(); }
  // Row `row` (clamped): where it starts, where it ends (before a line break; a wrapped
  // row keeps the spaces it hangs past the edge). The row holding `pos` (at a wrap, the
  // row it starts), and the caret's own row.
  size_t RowStart(size_t row) const { return LineAt(row).start; }
  size_t RowEnd(size_t row) const { return LineAt(row).end; }
  size_t RowOf(size_t pos) const { return LineOf(pos); }
  size_t CaretRow() const { return CaretLine(); }
  // Wraps the rows at `width` in the font selected in `dc` (nothing to do without wrap).
  void Fit(HDC dc, int width);
  // Lines that fit wholly in the view (at least one).
  static size_t VisibleLines(const View& view);
  // Scrolls by `lines` (wheel, scroll bar), kept within the text; the caret stays.
  bool ScrollLines(long lines, const View& view);
  bool ScrollToLine(size_t line, const View& view);
  // Scrolls just enough that the caret is in view; true when the view moved.
  bool ScrollToCaret(HDC dc, const View& view);

  // Draws the visible text in `box` of `dc` in `color`, the selection highlighted when
  // `show_selection`; a wrapping text wraps at the box's width. The caller fills the
  // background.
  void Draw(HDC dc, const RECT& box, COLORREF color, bool show_selection);
  // The caret's top left in the view's coordinates (add the text area's origin).
  POINT CaretPoint(HDC dc) const;

 private:
  struct Line {
    size_t start, end;  // end: before the line break, or where a wrapped row breaks
  };
  // Each wrapped line's measure (the right edge of each character), by its text.
  using Measures = std::unordered_map<std::u16string, std::vector<INT>>;
  const std::vector<Line>& Rows(HDC dc = nullptr) const;
  void WrapLine(HDC dc, size_t start, size_t end, Measures& before) const;
  bool Wrapping() const { return style.multiline && style.wrap && wrap_width_ > 0; }
  Line LineAt(size_t row) const;
  // The row holding `pos` (at a wrap, the row it starts); the caret's own row (at a wrap,
  // the row it ends when the caret was put at that row's end).
  size_t LineOf(size_t pos) const;
  size_t CaretLine() const;
  // A row that ends at a wrap, not at a line break.
  bool Soft(size_t row) const;
  // The line (between breaks) holding `pos`.
  Line Logical(size_t pos) const;
  // Moves the caret to `pos` on `row`: at a wrapped row's end it stays shown on that row.
  void MoveToRow(size_t pos, size_t row, bool extend);
  std::u16string Shown(size_t from, size_t to) const;
  int Width(HDC dc, size_t from, size_t to) const;
  size_t IndexAt(HDC dc, size_t line, int x) const;
  // The position at (x, y) of the view, and its row.
  size_t HitTest(int x, int y, HDC dc, const View& view, size_t* row);
  size_t Left(size_t pos) const;
  size_t Right(size_t pos) const;
  size_t WordLeft(size_t pos) const;
  size_t WordRight(size_t pos) const;
  size_t Settle(size_t pos) const;
  void MoveTo(size_t pos, bool extend);
  Result Replace(size_t from, size_t to, std::u16string_view with, bool typing);

  std::u16string text_;
  size_t caret_ = 0, anchor_ = 0;
  std::u16string undo_text_;
  size_t undo_caret_ = 0;
  bool can_undo_ = false;
  bool typing_run_ = false;  // the last change was typing at the caret
  int goal_x_ = -1;          // the column Up/Down keep to (pixels), -1 unset
  size_t top_ = 0;
  int scroll_x_ = 0;
  bool at_row_end_ = false;  // the caret at a wrap shows at the end of the row before
  // The rows, rebuilt after a change of the text, the style, the width or the font.
  mutable std::vector<Line> rows_;
  mutable bool rows_fresh_ = false;
  mutable bool rows_wrapped_ = false, rows_multiline_ = false;
  mutable Measures measured_;
  int wrap_width_ = 0;
  HGDIOBJ wrap_font_ = nullptr;
  POINT press_{INT_MIN, INT_MIN};  // the last press's point until a drag leaves it
};

// Text on the clipboard as CF_UNICODETEXT (or the code-page text formats); empty when
// there is none or the clipboard is held elsewhere.
std::u16string ClipboardText(HWND owner);
// Puts `text` on the clipboard as CF_UNICODETEXT; false when it could not.
bool SetClipboardText(HWND owner, std::u16string_view text);

}  // namespace kv::user
