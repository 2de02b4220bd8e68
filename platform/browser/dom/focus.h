// Which elements take focus and in what order Tab visits them, and the state changes that
// keys and clicks make on check boxes, radio buttons and drop-down lists.
#pragma once

#include <vector>

#include "platform/browser/dom/dom.h"

namespace kv::browser {

class Layout;

// A field that takes typed text: a text-like <input> or a <textarea>.
bool IsTextField(const Node* n);

// Links with an address, buttons and fields that are neither disabled nor hidden (an
// <input type=hidden>, or display:none on the element or an ancestor). A click focuses
// these whatever their tabindex.
bool CanTakeFocus(const Node* n);

// The elements below `root` that Tab visits: those with a positive tabindex first, in
// ascending tabindex (ties in document order), then those with none or 0 in document
// order. A negative tabindex leaves an element out.
std::vector<Node*> TabOrder(Node* root);

// The control a <label> stands for: the element its `for` names, else the first field it
// wraps; null when neither exists.
Node* LabelTarget(Node* root, Node* label);

// The radio buttons of `radio`'s group (same name, same form) in document order; the
// button alone when it has no name.
std::vector<Node*> RadioGroup(Node* root, Node* radio);

// A select drawn as a list box (multiple, or more than one row) rather than a drop-down.
bool IsListBox(const Node* select);

// The <option> elements of a select, in document order.
std::vector<Node*> SelectOptions(Node* select);

// Whether a select keeps a chosen flag on each option (the multiple attribute) rather than
// one selected index.
bool IsMultiple(const Node* select);

// Whether option `i` of `opts` (the options of `select`) is chosen.
bool OptionChosen(const Node* select, const std::vector<Node*>& opts, size_t i);

// Chooses exactly the options of a multiple select that `want` (one flag an option)
// marks, keeping its selected index on the first; true when any option changed.
bool SetChosen(Node* select, const std::vector<Node*>& opts, const std::vector<bool>& want);

// The select `n` lies in (`n` itself when it is one), or null.
Node* SelectOf(Node* n);
// The option a single-choice select shows chosen, or null.
Node* ChosenOption(Node* select);
// After script changed a select's options: the options that `added` (an inserted node,
// null for a removal) brings with their selected attribute become chosen (a single-choice
// select takes the last of them); otherwise a single-choice select keeps `chosen` (the
// option chosen before) while it is still there, else shows its first option. A multiple
// select's options keep their own flags.
void OptionsChanged(Node* select, Node* chosen, Node* added);

// The option index a key picks in a select whose list is closed: Up, Down, Home, End,
// PageUp, PageDown (`page` options a step) or a typed character (the next option after
// the current one whose text starts with it, wrapping). -1 when the key picks none.
int OptionForKey(Node* select, UINT key, char16_t typed, int page);

// The focus mark: a dotted rectangle inside a focused button's face, around a focused
// check box, radio button or link (text fields show the caret instead). `dx`, `dy`: where
// the document's origin lies on `dc`.
void DrawFocusMark(HDC dc, const Layout& layout, const Node* focus, int dx, int dy);

}  // namespace kv::browser
