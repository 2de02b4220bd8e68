// Input to the page's text fields through the platform's editing model.
#include "platform/browser/control/field_input.h"

#include <algorithm>

#include "platform/browser/dom/field_edit.h"
#include "platform/browser/layout/layout.h"
#include "platform/user/resource_menus.h"

namespace kv::browser {

namespace {

// The field's text box in window coordinates with a DC measuring in the field's font.
struct FieldPlace {
  HDC dc = nullptr;
  HGDIOBJ old_font = nullptr;
  RECT box{};   // the text, window coordinates
  RECT bar{};   // a text area's scroll bar, or empty
  RECT frame{};  // the whole field
  kv::user::TextEdit::View view;

  FieldPlace(Document* doc, HWND window, Node* field) {
    Layout& layout = doc->LayoutIn(window);
    RECT inner{};
    if (!layout.FieldTextBox(field, &inner)) return;
    POINT scroll = doc->Scroll();
    OffsetRect(&inner, -scroll.x, -scroll.y);
    dc = CreateCompatibleDC(nullptr);
    old_font = SelectObject(dc, layout.ControlFont());
    frame = RECT{inner.left - 3, inner.top - 3, inner.right + 3, inner.bottom + 3};
    box = FieldTextArea(dc, field, inner, &bar);
    view = FieldView(dc, box);
  }
  ~FieldPlace() {
    if (!dc) return;
    SelectObject(dc, old_font);
    DeleteDC(dc);
  }
  explicit operator bool() const { return dc != nullptr; }
};

bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// After the model acted: the value follows, the field shows it.
void Acted(Document* doc, HWND window, Node* field, kv::user::TextEdit::Result r) {
  if (r == kv::user::TextEdit::kNothing) return;
  if (r == kv::user::TextEdit::kChanged) StoreFieldValue(field);
  if (field->edit) field->edit->follow_caret = true;
  RepaintField(doc, window, field);
}

thread_local HWND caret_window = nullptr;  // the window our caret is in, if any

}  // namespace

bool FieldKeyDown(Document* doc, HWND window, Node* field, WPARAM vk, bool shift, bool ctrl) {
  kv::user::TextEdit* m = FieldModel(field);
  if (!m) return false;
  FieldPlace at(doc, window, field);
  if (!at) return false;
  kv::user::TextEdit::Result r = m->Key(static_cast<UINT>(vk), shift, ctrl, at.dc, at.view, window);
  Acted(doc, window, field, r);
  return r != kv::user::TextEdit::kNothing;
}

bool FieldMouse(Document* doc, HWND window, Node* field, UINT msg, int x, int y, bool shift) {
  kv::user::TextEdit* m = FieldModel(field);
  if (!m) return false;
  FieldPlace at(doc, window, field);
  if (!at) return false;
  FieldEdit& e = *field->edit;
  if (msg == WM_MOUSEMOVE && e.bar_held) {
    // The thumb follows the pointer; the rows follow the thumb (and stay where the user
    // put them, wherever the caret is). A press on the arrows or the track selects nothing.
    if (e.thumb_grab < 0) return true;
    e.follow_caret = false;
    if (m->ScrollToLine(ThumbLine(*m, at.view, at.bar, y - e.thumb_grab), at.view)) RepaintField(doc, window, field);
    return true;
  }
  if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK) {
    e.bar_held = Inside(at.bar, x, y);
    e.thumb_grab = -1;
  }
  if ((msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK) && e.bar_held) {
    // The scroll bar: the thumb is held, the arrows scroll by a line, the track by a page.
    RECT thumb = ScrollThumb(*m, at.view, at.bar);
    if (Inside(thumb, x, y)) {
      e.thumb_grab = y - thumb.top;
      return true;
    }
    int w = at.bar.right - at.bar.left;
    long page = static_cast<long>(kv::user::TextEdit::VisibleLines(at.view));
    long by = y < at.bar.top + w ? -1 : y >= at.bar.bottom - w ? 1 : y < thumb.top ? -page : page;
    e.follow_caret = false;
    if (m->ScrollLines(by, at.view)) RepaintField(doc, window, field);
    return true;
  }
  if (msg != WM_MOUSEMOVE && !Inside(at.frame, x, y)) return false;
  int tx = x - at.box.left, ty = y - at.box.top;
  kv::user::TextEdit::Result r = kv::user::TextEdit::kNothing;
  if (msg == WM_LBUTTONDOWN)
    r = m->Press(tx, ty, shift, at.dc, at.view);
  else if (msg == WM_LBUTTONDBLCLK)
    r = m->DoubleClick(tx, ty, at.dc, at.view);
  else if (msg == WM_MOUSEMOVE)
    r = m->Drag(tx, ty, at.dc, at.view);
  Acted(doc, window, field, r);
  return true;
}

void FieldMouseReleased(Node* field) {
  if (!field || !field->edit) return;
  field->edit->bar_held = false;
  field->edit->thumb_grab = -1;
}

bool FieldWheel(Document* doc, HWND window, int delta, int x, int y) {
  POINT pt{x, y};
  ScreenToClient(window, &pt);
  POINT scroll = doc->Scroll();
  Node* field = doc->LayoutIn(window).HitTest(pt.x + scroll.x, pt.y + scroll.y);
  kv::user::TextEdit* m = field ? FieldModel(field) : nullptr;
  if (!m || !m->style.multiline) return false;
  FieldPlace at(doc, window, field);
  if (!at) return false;
  field->edit->follow_caret = false;
  if (!m->ScrollLines(-delta * 3 / WHEEL_DELTA, at.view)) return false;
  RepaintField(doc, window, field);
  return true;
}

void RepaintField(Document* doc, HWND window, Node* field) {
  if (!window || !IsWindow(window)) return;
  Layout& layout = doc->LayoutIn(window);
  RECT box{};
  if (!layout.BoxOf(field, &box)) return;
  POINT scroll = doc->Scroll();
  OffsetRect(&box, -scroll.x, -scroll.y);
  // Drawn at once, alone: the rest of the page stays as it is, unlaid-out and undrawn.
  bool ours = caret_window == window;
  if (ours) HideCaret(window);
  HDC dc = GetDC(window);
  IntersectClipRect(dc, box.left, box.top, box.right, box.bottom);
  bool drawn = layout.PaintField(dc, field, -scroll.x, -scroll.y);
  ReleaseDC(window, dc);
  if (ours) ShowCaret(window);
  if (!drawn) {
    InvalidateRect(window, &box, FALSE);
    return;
  }
  PlaceFieldCaret(doc, window);
}

bool FieldMenuCommand(Node* field, UINT cmd, bool* can) {
  kv::user::TextEdit* m = field ? FieldModel(field) : nullptr;
  if (!m) return false;
  switch (cmd) {
    case kBrowseCmdUndo: *can = m->CanUndo(); return true;
    case kBrowseCmdCut: *can = m->CanCut(); return true;
    case kBrowseCmdCopy: *can = m->CanCopy(); return true;
    case kBrowseCmdPaste: *can = m->CanPaste(); return true;
    case kBrowseCmdDelete: *can = m->HasSelection() && !m->style.read_only; return true;
    case kBrowseCmdSelectAll: *can = !m->Text().empty(); return true;
    default: return false;
  }
}

void CarryOutFieldCommand(Document* doc, HWND window, Node* field, UINT cmd) {
  kv::user::TextEdit* m = FieldModel(field);
  if (!m) return;
  kv::user::TextEdit::Result r = kv::user::TextEdit::kNothing;
  switch (cmd) {
    case kBrowseCmdUndo: r = m->Undo(); break;
    case kBrowseCmdCut: r = m->Cut(window); break;
    case kBrowseCmdCopy: m->Copy(window); break;
    case kBrowseCmdPaste: r = m->Paste(window); break;
    case kBrowseCmdDelete: r = m->DeleteSelection(); break;
    case kBrowseCmdSelectAll:
      m->Select(0, m->Text().size());
      r = kv::user::TextEdit::kMoved;
      break;
    default: break;
  }
  Acted(doc, window, field, r);
}

void PlaceFieldCaret(Document* doc, HWND window) {
  Node* field = doc ? doc->Focus() : nullptr;
  kv::user::TextEdit* m = window && GetFocus() == window ? FieldModel(field) : nullptr;
  POINT pt{};
  int height = 0;
  if (m) {
    FieldPlace at(doc, window, field);
    if (at) {
      POINT c = m->CaretPoint(at.dc);
      height = at.view.line;
      pt = {at.box.left + c.x, at.box.top + c.y};
      // Out of the text's box (scrolled away): no caret.
      if (!Inside(RECT{at.box.left - 1, at.box.top, at.box.right + 1, at.box.bottom}, pt.x, pt.y)) m = nullptr;
      height = std::min<int>(height, at.box.bottom - pt.y);
    } else {
      m = nullptr;
    }
  }
  if (!m) {
    if (caret_window == window && window) {
      DestroyCaret();
      caret_window = nullptr;
    }
    return;
  }
  POINT now{};
  if (caret_window != window || !GetCaretPos(&now)) {
    CreateCaret(window, nullptr, 1, height);
    caret_window = window;
    SetCaretPos(pt.x, pt.y);
    ShowCaret(window);
    return;
  }
  SetCaretPos(pt.x, pt.y);
}

}  // namespace kv::browser
