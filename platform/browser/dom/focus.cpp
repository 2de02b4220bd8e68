// Focus order and the choices keys make in form controls.
#include "platform/browser/dom/focus.h"

#include <algorithm>
#include <cstdlib>
#include <cwctype>

#include "platform/base/codepage.h"
#include "platform/browser/dom/internal.h"
#include "platform/browser/layout/layout.h"

namespace kv::browser {
namespace {

// The tabindex attribute as a number; false when absent or not a whole number.
bool TabIndex(const Node* n, long* out) {
  const std::string* v = n->Attr("tabindex");
  if (!v || v->empty()) return false;
  char* end = nullptr;
  long i = std::strtol(v->c_str(), &end, 10);
  while (end && (*end == ' ' || *end == '\t')) ++end;
  if (!end || *end != '\0') return false;
  *out = i;
  return true;
}

std::u16string FoldedText(const Node* n) {
  std::u16string s = Utf8ToWide(InnerText(n));
  size_t start = s.find_first_not_of(u" \t\r\n\u00a0");
  s.erase(0, start == std::u16string::npos ? s.size() : start);
  for (auto& c : s) c = static_cast<char16_t>(std::towlower(c));
  return s;
}

}  // namespace

bool IsTextField(const Node* n) {
  if (n->IsElement("textarea")) return true;
  if (!n->IsElement("input")) return false;
  std::string t = n->InputType();
  return t == "text" || t == "password" || t == "search" || t == "email" || t == "url" || t == "tel" || t == "number";
}

bool CanTakeFocus(const Node* n) {
  if (!n || n->kind != Node::kElement || n->Attr("disabled")) return false;
  bool kind = (n->tag == "input" && n->InputType() != "hidden") || n->tag == "select" || n->tag == "textarea" ||
              n->tag == "button" || (n->tag == "a" && n->Attr("href"));
  if (!kind) return false;
  for (const Node* p = n; p && p->kind == Node::kElement; p = p->parent)
    if (p->Hidden()) return false;
  return true;
}

std::vector<Node*> TabOrder(Node* root) {
  std::vector<std::pair<long, Node*>> positive;
  std::vector<Node*> rest;
  WalkElements(root, [&](Node* n) {
    if (!CanTakeFocus(n)) return;
    long i = 0;
    if (!TabIndex(n, &i)) i = 0;
    if (i > 0)
      positive.emplace_back(i, n);
    else if (i == 0)
      rest.push_back(n);
  });
  std::stable_sort(positive.begin(), positive.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Node*> order;
  order.reserve(positive.size() + rest.size());
  for (auto& p : positive) order.push_back(p.second);
  order.insert(order.end(), rest.begin(), rest.end());
  return order;
}

Node* LabelTarget(Node* root, Node* label) {
  if (const std::string* id = label->Attr("for")) {
    Node* found = id->empty() ? nullptr : ElementById(root, *id);
    return found && (found->IsElement("input") || found->IsElement("select") || found->IsElement("textarea") ||
                     found->IsElement("button"))
               ? found
               : nullptr;
  }
  Node* found = nullptr;
  WalkElements(label, [&](Node* n) {
    if (!found && (n->tag == "input" || n->tag == "select" || n->tag == "textarea" || n->tag == "button")) found = n;
  });
  return found;
}

std::vector<Node*> RadioGroup(Node* root, Node* radio) {
  std::string name = radio->AttrOr("name");
  if (name.empty()) return {radio};
  Node* form = nullptr;
  for (Node* p = radio->parent; p && !form; p = p->parent)
    if (p->IsElement("form")) form = p;
  std::vector<Node*> group;
  WalkElements(form ? form : root, [&](Node* n) {
    if (n->tag != "input" || n->InputType() != "radio" || n->AttrOr("name") != name) return;
    Node* f = nullptr;
    for (Node* p = n->parent; p && !f; p = p->parent)
      if (p->IsElement("form")) f = p;
    if (f == form) group.push_back(n);
  });
  return group;
}

bool IsListBox(const Node* select) {
  if (select->Attr("multiple")) return true;
  const std::string* size = select->Attr("size");
  return size && std::atoi(size->c_str()) > 1;
}

std::vector<Node*> SelectOptions(Node* select) {
  std::vector<Node*> out;
  WalkElements(select, [&](Node* n) {
    if (n->tag == "option") out.push_back(n);
  });
  return out;
}

bool IsMultiple(const Node* select) { return select->Attr("multiple") != nullptr; }

bool OptionChosen(const Node* select, const std::vector<Node*>& opts, size_t i) {
  if (i >= opts.size()) return false;
  return IsMultiple(select) ? opts[i]->chosen : select->selected == static_cast<int>(i);
}

bool SetChosen(Node* select, const std::vector<Node*>& opts, const std::vector<bool>& want) {
  bool changed = false;
  select->selected = -1;
  for (size_t i = 0; i < opts.size(); ++i) {
    bool on = i < want.size() && want[i];
    if (opts[i]->chosen != on) changed = true;
    opts[i]->chosen = on;
    if (on && select->selected < 0) select->selected = static_cast<int>(i);
  }
  return changed;
}

Node* SelectOf(Node* n) {
  for (; n; n = n->parent)
    if (n->IsElement("select")) return n;
  return nullptr;
}

Node* ChosenOption(Node* select) {
  if (!select || select->selected < 0) return nullptr;
  std::vector<Node*> opts = SelectOptions(select);
  return static_cast<size_t>(select->selected) < opts.size() ? opts[static_cast<size_t>(select->selected)] : nullptr;
}

void OptionsChanged(Node* select, Node* chosen, Node* added) {
  std::vector<Node*> opts = SelectOptions(select);
  // The options `added` brought that are marked selected.
  std::vector<bool> marked(opts.size());
  bool any = false;
  for (size_t i = 0; i < opts.size() && added; ++i) {
    bool inside = false;
    for (Node* p = opts[i]; p && !inside; p = p->parent) inside = p == added;
    marked[i] = inside && opts[i]->Attr("selected") != nullptr;
    any = any || marked[i];
  }
  if (IsMultiple(select)) {
    for (size_t i = 0; i < opts.size(); ++i) marked[i] = marked[i] || opts[i]->chosen;
    SetChosen(select, opts, marked);
    return;
  }
  if (any) {
    for (size_t i = opts.size(); i-- > 0;)
      if (marked[i]) {
        select->selected = static_cast<int>(i);
        return;
      }
  }
  auto at = std::find(opts.begin(), opts.end(), chosen);
  select->selected = at != opts.end() && chosen ? static_cast<int>(at - opts.begin()) : opts.empty() ? -1 : 0;
}

int OptionForKey(Node* select, UINT key, char16_t typed, int page) {
  std::vector<Node*> opts = SelectOptions(select);
  int count = static_cast<int>(opts.size());
  if (count == 0) return -1;
  int at = select->selected;
  page = std::max(1, page);
  if (typed) {
    char16_t want = static_cast<char16_t>(std::towlower(typed));
    for (int step = 1; step <= count; ++step) {
      int i = ((at < 0 ? -1 : at) + step) % count;
      std::u16string text = FoldedText(opts[static_cast<size_t>(i)]);
      if (!text.empty() && text[0] == want) return i;
    }
    return -1;
  }
  switch (key) {
    case VK_UP: return at < 0 ? 0 : std::max(0, at - 1);
    case VK_DOWN: return at < 0 ? 0 : std::min(count - 1, at + 1);
    case VK_HOME: return 0;
    case VK_END: return count - 1;
    case VK_PRIOR: return at < 0 ? 0 : std::max(0, at - page);
    case VK_NEXT: return at < 0 ? 0 : std::min(count - 1, at + page);
    default: return -1;
  }
}

void DrawFocusMark(HDC dc, const Layout& layout, const Node* focus, int dx, int dy) {
  if (!focus || focus->kind != Node::kElement) return;
  int inset;
  if (focus->IsElement("button"))
    inset = 3;
  else if (focus->IsElement("input")) {
    std::string t = focus->InputType();
    if (t == "submit" || t == "button" || t == "reset")
      inset = 3;
    else if (t == "checkbox" || t == "radio")
      inset = -1;
    else
      return;
  } else if (focus->IsElement("a")) {
    inset = 0;
  } else {
    return;
  }
  RECT box{};
  if (!layout.BoxOf(focus, &box)) return;
  RECT mark{box.left + dx + inset, box.top + dy + inset, box.right + dx - inset, box.bottom + dy - inset};
  if (mark.right > mark.left && mark.bottom > mark.top) DrawFocusRect(dc, &mark);
}

}  // namespace kv::browser
