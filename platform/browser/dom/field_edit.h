// A page text field's editing: the platform's editing model kept beside the field's
// value (the value stays the field's truth: a value set by script resets the model's
// caret, selection, scroll and undo), and the field's text drawn through the model.
#pragma once

#include <string>

#include "platform/browser/dom/dom.h"
#include "platform/browser/dom/focus.h"
#include "platform/user/text_edit.h"

namespace kv::browser {

struct FieldEdit {
  kv::user::TextEdit model;
  std::string synced;          // the value the model last matched
  bool focused = false;        // shows its selection and caret
  bool follow_caret = false;   // scroll the caret into view at the next draw
  bool bar_held = false;       // the left button was pressed on the scroll bar and is down
  int thumb_grab = -1;         // while the scroll bar's thumb is dragged: where it was held
};

// The field's model, in step with its value and its readonly, maxlength and type
// attributes; null for a node that is not an enabled text field.
kv::user::TextEdit* FieldModel(Node* field);
// After the model changed: the value follows; true when it changed.
bool StoreFieldValue(Node* field);
// Focus entered or left a field.
void FieldFocused(Node* field, bool focused);
// Draws the field's text in `box` of `dc` (the control font selected): scrolled, the
// selection highlighted while focused.
void DrawFieldText(HDC dc, Node* field, const RECT& box);
// A text area whose lines overflow its box shows a vertical scroll bar at the box's
// right: the part of `box` the text takes, and the bar (empty without one).
RECT FieldTextArea(HDC dc, Node* field, const RECT& box, RECT* bar);
// A text area's scroll bar thumb within `bar` (empty when the track has no room), and the
// first row shown when the thumb's top is dragged to `top`.
RECT ScrollThumb(const kv::user::TextEdit& m, const kv::user::TextEdit::View& view, const RECT& bar);
size_t ThumbLine(const kv::user::TextEdit& m, const kv::user::TextEdit::View& view, const RECT& bar, int top);
// The view of the field's text in a box of that size.
kv::user::TextEdit::View FieldView(HDC dc, const RECT& box);

}  // namespace kv::browser
