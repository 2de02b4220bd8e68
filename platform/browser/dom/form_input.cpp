// What clicks and keys do to the page's controls: focus moves, check boxes and radio
// buttons, labels, and the choice of a select.
#include <algorithm>
#include <cstdlib>

#include "platform/browser/dom/focus.h"
#include "platform/browser/dom/internal.h"

namespace kv::browser {
namespace {

bool IsBox(const Node* n) {
  if (!n->IsElement("input")) return false;
  std::string t = n->InputType();
  return t == "checkbox" || t == "radio";
}

bool IsPushButton(const Node* n) {
  if (n->IsElement("button")) return true;
  if (!n->IsElement("input")) return false;
  std::string t = n->InputType();
  return t == "submit" || t == "button" || t == "reset" || t == "image";
}

bool IsControl(const Node* n) {
  return n->IsElement("input") || n->IsElement("select") || n->IsElement("textarea") || n->IsElement("button");
}

}  // namespace

bool Document::MoveFocus(bool backwards) {
  std::vector<Node*> order = TabOrder(root_.get());
  auto it = std::find(order.begin(), order.end(), focus_);
  Node* next = nullptr;
  if (it == order.end()) {
    if (!order.empty()) next = backwards ? order.back() : order.front();
  } else if (backwards) {
    if (it != order.begin()) next = *(it - 1);
  } else if (it + 1 != order.end()) {
    next = *(it + 1);
  }
  SetFocus(next);
  return next != nullptr && focus_ == next;
}

void Document::Click(DomEvent& click) {
  Node* node = click.target;
  if (!node || TornDown()) return;
  for (Node* p = node; p; p = p->parent)
    if (p->kind == Node::kElement && IsControl(p) && p->Attr("disabled")) return;
  AddRef();
  Node* box = IsBox(node) ? node : nullptr;
  bool was = box && box->checked;
  Node* was_checked = nullptr;  // the radio of the group that was checked before
  if (box) {
    if (box->InputType() == "radio") {
      for (Node* r : RadioGroup(root_.get(), box))
        if (r->checked) was_checked = r;
      ElementOf(box)->put_checked(VARIANT_TRUE);
    } else {
      ElementOf(box)->put_checked(was ? VARIANT_FALSE : VARIANT_TRUE);
    }
  }
  bool go = Dispatch(click);
  if (!TornDown()) {
    if (box && !go) {
      // A cancelled click leaves the group as it was.
      if (was_checked)
        ElementOf(was_checked)->put_checked(VARIANT_TRUE);
      else
        ElementOf(box)->put_checked(was ? VARIANT_TRUE : VARIANT_FALSE);
    } else if (box && box->checked != was) {
      DomEvent change{"change", DISPID_EVMETH_ONCHANGE, box};
      Dispatch(change);
    } else if (go && !box) {
      ActivateElement(node);
    }
  }
  Release();
}

void Document::ActivateLabel(Node* clicked) {
  Node* label = clicked;
  while (label && !label->IsElement("label")) label = label->parent;
  if (!label) return;
  Node* target = LabelTarget(root_.get(), label);
  if (!target) return;
  for (Node* p = clicked; p; p = p->parent)
    if (p == target) return;
  if (!CanTakeFocus(target)) return;
  AddRef();
  SetFocus(target);
  if (!TornDown() && focus_ == target && (IsBox(target) || IsPushButton(target)) && CanDispatch()) {
    DomEvent ev{"click", DISPID_EVMETH_ONCLICK, target};
    Click(ev);
  }
  Release();
}

void Document::ChooseOption(Node* select, int index, bool change) {
  std::vector<Node*> opts = SelectOptions(select);
  int count = static_cast<int>(opts.size());
  if (index < -1 || index >= count) return;
  if (IsMultiple(select)) {
    // The one row alone, as a key or a plain click leaves it.
    std::vector<bool> want(opts.size());
    if (index >= 0) want[static_cast<size_t>(index)] = true;
    select->anchor = index;
    if (!SetChosen(select, opts, want)) return;
  } else {
    if (index == select->selected) return;
    select->selected = index;
  }
  Repaint();
  if (change) {
    DomEvent ev{"change", DISPID_EVMETH_ONCHANGE, select};
    AddRef();
    Dispatch(ev);
    Release();
  }
}

void Document::ClickListRow(Node* select, int index, bool ctrl, bool shift) {
  std::vector<Node*> opts = SelectOptions(select);
  if (!IsMultiple(select) || (!ctrl && !shift) || index < 0 || index >= static_cast<int>(opts.size())) {
    ChooseOption(select, index, true);
    return;
  }
  std::vector<bool> want(opts.size());
  if (shift) {
    // From the last clicked row (the first chosen one before any click) to this one.
    int from = select->anchor >= 0 && select->anchor < static_cast<int>(opts.size()) ? select->anchor
               : select->selected >= 0                                                ? select->selected
                                                                                      : index;
    select->anchor = from;
    for (int i = std::min(from, index); i <= std::max(from, index); ++i) want[static_cast<size_t>(i)] = true;
  } else {
    for (size_t i = 0; i < opts.size(); ++i) want[i] = opts[i]->chosen;
    want[static_cast<size_t>(index)] = !want[static_cast<size_t>(index)];
    select->anchor = index;
  }
  if (!SetChosen(select, opts, want)) return;
  Repaint();
  DomEvent ev{"change", DISPID_EVMETH_ONCHANGE, select};
  AddRef();
  Dispatch(ev);
  Release();
}

bool Document::ControlKey(Node* focus, UINT key, char16_t typed, bool alt, bool ctrl) {
  if (!focus || focus != focus_ || alt || ctrl || TornDown()) return false;
  if (focus->IsElement("select")) {
    // A page is the rows the list shows, less one.
    int page = IsListBox(focus) ? std::max(1, std::atoi(focus->AttrOr("size", "4").c_str()) - 1) : 9;
    int i = OptionForKey(focus, key, typed, page);
    if (i < 0) return typed == 0 && (key == VK_UP || key == VK_DOWN || key == VK_HOME || key == VK_END ||
                                     key == VK_PRIOR || key == VK_NEXT);
    ChooseOption(focus, i, true);
    return true;
  }
  if (typed == u' ' && (IsBox(focus) || IsPushButton(focus))) {
    DomEvent ev{"click", DISPID_EVMETH_ONCLICK, focus};
    Click(ev);
    return true;
  }
  if (typed == u'\r' && (IsPushButton(focus) || focus->IsElement("a"))) {
    DomEvent ev{"click", DISPID_EVMETH_ONCLICK, focus};
    Click(ev);
    return true;
  }
  if (!typed && focus->IsElement("input") && focus->InputType() == "radio" &&
      (key == VK_UP || key == VK_DOWN || key == VK_LEFT || key == VK_RIGHT)) {
    // The arrows move round the group, checking the button they reach.
    std::vector<Node*> group = RadioGroup(root_.get(), focus);
    std::vector<Node*> live;
    for (Node* r : group)
      if (r == focus || CanTakeFocus(r)) live.push_back(r);
    auto at = std::find(live.begin(), live.end(), focus);
    if (live.size() < 2 || at == live.end()) return true;
    size_t i = static_cast<size_t>(at - live.begin());
    bool back = key == VK_UP || key == VK_LEFT;
    Node* next = live[back ? (i + live.size() - 1) % live.size() : (i + 1) % live.size()];
    AddRef();
    SetFocus(next);
    if (!TornDown() && focus_ == next) {
      DomEvent ev{"click", DISPID_EVMETH_ONCLICK, next};
      Click(ev);
    }
    Release();
    return true;
  }
  return false;
}

}  // namespace kv::browser
