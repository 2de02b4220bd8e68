// Keys, the mouse and the wheel in the page's focused text field, the field repainted
// alone after a change, and the caret shown at the field's caret.
#pragma once

#include "platform/browser/dom/dom.h"
#include "platform/user/user.h"

namespace kv::browser {

// A key (after an uncancelled keydown) that the focused text field `field` acts on:
// movement, deletion, undo and the clipboard keys. False when the field took no action.
bool FieldKeyDown(Document* doc, HWND window, Node* field, WPARAM vk, bool shift, bool ctrl);
// A mouse press, drag (mouse move with the button down) or double-click at (x, y) of
// `window` in `field`; false when (x, y) is not in its text or scroll bar. A press on a
// text area's scroll bar thumb holds it: the drag then scrolls the text.
bool FieldMouse(Document* doc, HWND window, Node* field, UINT msg, int x, int y, bool shift);
// The left button's release: a press held on the field's scroll bar (its thumb dragged) ends.
void FieldMouseReleased(Node* field);
// The wheel at (x, y) on the screen over a text area scrolls it; false when there is no
// text area there or it has nothing to scroll.
bool FieldWheel(Document* doc, HWND window, int delta, int x, int y);
// Draws the field again, alone: a field's box does not depend on its value or caret, so
// the page is neither laid out nor drawn again.
void RepaintField(Document* doc, HWND window, Node* field);
// The context menu's editing commands (Undo, Cut, Copy, Paste, Delete, Select All) on a
// text field: whether `cmd` is one of them (`*can` then says whether it can act now), and
// carrying it out. A password field's text never leaves it.
bool FieldMenuCommand(Node* field, UINT cmd, bool* can);
void CarryOutFieldCommand(Document* doc, HWND window, Node* field, UINT cmd);
// The caret at the focused text field's caret while `window` has the keyboard focus;
// otherwise no caret of ours.
void PlaceFieldCaret(Document* doc, HWND window);

}  // namespace kv::browser
