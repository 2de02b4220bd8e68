// Nodes of the document tree: their attributes, serialisation and text, the DOM core
// members every node object answers (NodeInvoke), and the objects of text and comment
// nodes.
#include <cctype>

#include <algorithm>
#include <map>

#include "platform/browser/dom/element.h"
#include "platform/browser/dom/field_edit.h"
#include "platform/browser/dom/focus.h"
#include "platform/browser/dom/internal.h"
#include "platform/browser/control/object.h"

namespace kv::browser {

// ---- Node ----------------------------------------------------------------------------------------------
int Depth(const Node* node) {
  int d = 0;
  for (const Node* p = node; p && p->parent; p = p->parent) ++d;
  return d;
}

Node::Node() = default;
Node::~Node() {
  NodeGone(this);
  if (control) control->NodeGone();
  // Children iteratively, so a long sibling chain or a deep tree never recurses deeply.
  std::vector<std::unique_ptr<Node>> pending = std::move(children);
  while (!pending.empty()) {
    std::unique_ptr<Node> n = std::move(pending.back());
    pending.pop_back();
    if (!n) continue;  // a child moved elsewhere (innerHTML takes a parse's nodes)
    for (auto& c : n->children) pending.push_back(std::move(c));
    n->children.clear();
  }
}

const std::string* Node::Attr(std::string_view name) const {
  for (const auto& a : attrs)
    if (a.first == name) return &a.second;
  return nullptr;
}
std::string Node::AttrOr(std::string_view name, std::string_view fallback) const {
  const std::string* v = Attr(name);
  return v ? *v : std::string(fallback);
}
void Node::SetAttr(std::string_view name, std::string_view value) {
  AttrChanging(this, name);
  auto it = attrs.begin();
  while (it != attrs.end() && it->first != name) ++it;
  const bool had = it != attrs.end();
  if (had)
    it->second = value;
  else
    attrs.emplace_back(name, value);
  // A select made multiple keeps its one choice as its one chosen option.
  if (!had && name == "multiple" && IsElement("select")) {
    std::vector<Node*> opts = SelectOptions(this);
    std::vector<bool> want(opts.size());
    if (selected >= 0 && static_cast<size_t>(selected) < opts.size()) want[static_cast<size_t>(selected)] = true;
    SetChosen(this, opts, want);
  }
  AttrChanged(this, name);
}
bool Node::RemoveAttr(std::string_view name) {
  for (auto it = attrs.begin(); it != attrs.end(); ++it)
    if (it->first == name) {
      AttrChanging(this, name);
      attrs.erase(it);
      AttrChanged(this, name);
      return true;
    }
  return false;
}
Node* Node::AppendChild(std::unique_ptr<Node> child) {
  child->parent = this;
  children.push_back(std::move(child));
  return children.back().get();
}
std::string Node::InputType() const {
  std::string t = Lower(AttrOr("type", "text"));
  return t.empty() ? "text" : t;
}
bool Node::Hidden() const {
  const std::string* style = Attr("style");
  if (!style) return false;
  std::string s = Lower(*style);
  s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
          s.end());
  return s.find("display:none") != std::string::npos;
}

// ---- Serialisation -------------------------------------------------------------------------------------
namespace {
bool IsVoid(const std::string& t) {
  static const char* kVoid[] = {"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                                "input", "link", "meta", "param", "source", "track", "wbr"};
  for (const char* v : kVoid)
    if (t == v) return true;
  return false;
}
void Escape(std::string& out, std::string_view s, bool attr) {
  for (char c : s) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<' && !attr)
      out += "&lt;";
    else if (c == '>' && !attr)
      out += "&gt;";
    else if (c == '"' && attr)
      out += "&quot;";
    else
      out += c;
  }
}
// Depth is bounded by the tree's limit, so recursion is safe here.
void Serialize(std::string& out, const Node* n) {
  switch (n->kind) {
    case Node::kText: {
      bool raw = n->parent && (n->parent->tag == "script" || n->parent->tag == "style");
      if (raw)
        out += n->text;
      else
        Escape(out, n->text, false);
      return;
    }
    case Node::kComment: out += "<!--" + n->text + "-->"; return;
    case Node::kDocument:
    case Node::kFragment:
      for (const auto& c : n->children) Serialize(out, c.get());
      return;
    case Node::kElement:
      out += "<" + n->tag;
      for (const auto& a : n->attrs) {
        out += " " + a.first + "=\"";
        Escape(out, a.second, true);
        out += "\"";
      }
      out += ">";
      if (IsVoid(n->tag)) return;
      for (const auto& c : n->children) Serialize(out, c.get());
      out += "</" + n->tag + ">";
      return;
  }
}
void Text(std::string& out, const Node* n) {
  if (n->kind == Node::kText) {
    out += n->text;
    return;
  }
  if (n->kind == Node::kElement && (n->tag == "script" || n->tag == "style")) return;
  if (n->IsElement("br")) out += "\r\n";
  for (const auto& c : n->children) Text(out, c.get());
}
}  // namespace

std::string OuterHtml(const Node* node) {
  std::string out;
  Serialize(out, node);
  return out;
}
std::string InnerHtml(const Node* node) {
  std::string out;
  for (const auto& c : node->children) Serialize(out, c.get());
  return out;
}
std::string InnerText(const Node* node) {
  std::string out;
  Text(out, node);
  return out;
}
std::string TextContent(const Node* node) {
  if (node->kind == Node::kText || node->kind == Node::kComment) return node->text;
  std::string out;
  std::vector<const Node*> stack{node};
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    if (n->kind == Node::kText) out += n->text;
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(it->get());
  }
  return out;
}

std::unique_ptr<Node> CloneNode(const Node* node, bool deep) {
  auto copy = [](const Node* from) {
    auto n = std::make_unique<Node>();
    n->kind = from->kind == Node::kDocument ? Node::kFragment : from->kind;
    n->tag = from->tag;
    n->attrs = from->attrs;
    n->text = from->text;
    n->value = from->value;
    n->checked = from->checked;
    n->selected = from->selected;
    n->chosen = from->chosen;
    n->line = from->line;
    return n;
  };
  std::unique_ptr<Node> top = copy(node);
  if (!deep) return top;
  // Iteratively, pairing each source node with its copy.
  std::vector<std::pair<const Node*, Node*>> stack{{node, top.get()}};
  while (!stack.empty()) {
    auto [from, to] = stack.back();
    stack.pop_back();
    for (const auto& c : from->children) {
      Node* child = to->AppendChild(copy(c.get()));
      stack.push_back({c.get(), child});
    }
  }
  return top;
}

// ---- DOM core ---------------------------------------------------------------------------------------------
namespace {

// The elements below `root` whose class lists hold all of `names` (`key`: their text),
// shared by the collections that ask the same of the same node while neither the tree nor
// a class attribute has changed: a page that asks again in a loop walks the tree once.
std::vector<Node*> ByClass(Node* root, const std::vector<std::string>& names, const std::string& key) {
  struct List {
    uint64_t stamp = 0;
    std::vector<Node*> nodes;
  };
  thread_local std::map<std::pair<const Node*, std::string>, List> lists;
  if (!root || names.empty()) return {};
  const uint64_t stamp = TreeGeneration() + AttrGeneration("class");
  if (lists.size() >= 64 && !lists.count({root, key})) lists.clear();
  List& l = lists[{root, key}];
  if (l.stamp == stamp) return l.nodes;
  l.nodes.clear();
  std::vector<Node*> stack;
  for (auto it = root->children.rbegin(); it != root->children.rend(); ++it) stack.push_back(it->get());
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    if (n->kind == Node::kElement &&
        std::all_of(names.begin(), names.end(), [n](const std::string& c) { return HasClass(n, c); }))
      l.nodes.push_back(n);
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(it->get());
  }
  l.stamp = stamp;
  return l.nodes;
}
enum NodeId : DISPID {
  kNodeChildNodes = 200,
  kNodeFirstChild,
  kNodeLastChild,
  kNodeNextSibling,
  kNodePreviousSibling,
  kNodeParentNode,
  kNodeType,
  kNodeName,
  kNodeValue,
  kNodeData,
  kNodeAppendChild,
  kNodeInsertBefore,
  kNodeRemoveChild,
  kNodeHasChildNodes,
  kNodeReplaceChild,
  kNodeCloneNode,
  kNodeTextContent,
  kNodeContains,
  kNodeComparePosition,
  kNodeOwnerDocument,
  kNodeQuerySelector,
  kNodeQuerySelectorAll,
  kNodeByClassName,
  kNodeDispatchEvent,
  kNodeFireEvent
};
const DispName kNodeNames[] = {{u"childNodes", kNodeChildNodes},
                               {u"firstChild", kNodeFirstChild},
                               {u"lastChild", kNodeLastChild},
                               {u"nextSibling", kNodeNextSibling},
                               {u"previousSibling", kNodePreviousSibling},
                               {u"parentNode", kNodeParentNode},
                               {u"nodeType", kNodeType},
                               {u"nodeName", kNodeName},
                               {u"nodeValue", kNodeValue},
                               {u"data", kNodeData},
                               {u"appendChild", kNodeAppendChild},
                               {u"insertBefore", kNodeInsertBefore},
                               {u"removeChild", kNodeRemoveChild},
                               {u"hasChildNodes", kNodeHasChildNodes},
                               {u"replaceChild", kNodeReplaceChild},
                               {u"cloneNode", kNodeCloneNode},
                               {u"textContent", kNodeTextContent},
                               {u"contains", kNodeContains},
                               {u"compareDocumentPosition", kNodeComparePosition},
                               {u"ownerDocument", kNodeOwnerDocument},
                               {u"querySelector", kNodeQuerySelector},
                               {u"querySelectorAll", kNodeQuerySelectorAll},
                               {u"getElementsByClassName", kNodeByClassName},
                               {u"dispatchEvent", kNodeDispatchEvent},
                               {u"fireEvent", kNodeFireEvent}};

Node* Sibling(Node* node, int step) {
  Node* p = node->parent;
  if (!p) return nullptr;
  for (size_t i = 0; i < p->children.size(); ++i)
    if (p->children[i].get() == node) {
      size_t j = i + static_cast<size_t>(step);
      return j < p->children.size() ? p->children[j].get() : nullptr;
    }
  return nullptr;
}

int Height(const Node* node) {
  int h = 0;
  std::vector<std::pair<const Node*, int>> stack{{node, 1}};
  while (!stack.empty()) {
    auto [n, d] = stack.back();
    stack.pop_back();
    h = std::max(h, d);
    for (const auto& c : n->children) stack.push_back({c.get(), d + 1});
  }
  return h;
}

// Moves `child` under `parent` before `before` (null: at the end). A node cannot go
// inside itself, and the tree stays within kMaxTreeDepth.
HRESULT Insert(Document* doc, Node* parent, Node* child, Node* before) {
  if (parent->kind != Node::kElement && parent->kind != Node::kDocument && parent->kind != Node::kFragment)
    return E_INVALIDARG;
  if (child->kind == Node::kDocument) return E_INVALIDARG;
  if (before && before->parent != parent) return E_INVALIDARG;
  if (child->kind == Node::kFragment) {
    // A fragment gives its children, in order, and stays empty.
    if (child == parent) return E_INVALIDARG;
    std::vector<Node*> moved;
    for (auto& c : child->children) moved.push_back(c.get());
    for (Node* c : moved) {
      HRESULT hr = Insert(doc, parent, c, before);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }
  for (Node* p = parent; p; p = p->parent)
    if (p == child) return E_INVALIDARG;
  if (Depth(parent) + Height(child) > kMaxTreeDepth) return E_INVALIDARG;
  if (before == child) return S_OK;
  // The selects the node leaves and enters keep their choice.
  Node* from = child->parent ? SelectOf(child->parent) : nullptr;
  Node* to = SelectOf(parent);
  Node* from_chosen = from != to ? ChosenOption(from) : nullptr;
  Node* to_chosen = ChosenOption(to);
  std::unique_ptr<Node> owned = doc->Unlink(child);
  if (!owned) return E_INVALIDARG;
  owned->parent = parent;
  auto at = parent->children.end();
  if (before)
    for (auto it = parent->children.begin(); it != parent->children.end(); ++it)
      if (it->get() == before) {
        at = it;
        break;
      }
  parent->children.insert(at, std::move(owned));
  NodesAttached(child);
  if (from && from != to) OptionsChanged(from, from_chosen, nullptr);
  if (to) OptionsChanged(to, to_chosen, child);
  doc->Invalidate();
  doc->NodeInserted(child);
  return S_OK;
}

// compareDocumentPosition's bits for `other` seen from `node`.
LONG ComparePosition(Node* node, Node* other) {
  if (node == other) return 0;
  std::vector<Node*> a, b;  // the paths from each root
  for (Node* p = node; p; p = p->parent) a.insert(a.begin(), p);
  for (Node* p = other; p; p = p->parent) b.insert(b.begin(), p);
  if (a.front() != b.front()) return 0x01 | 0x20 | (node < other ? 0x04 : 0x02);  // disconnected
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  if (i == a.size()) return 0x10 | 0x04;  // other is inside node, after it
  if (i == b.size()) return 0x08 | 0x02;  // other contains node, before it
  for (const auto& c : a[i - 1]->children) {
    if (c.get() == a[i]) return 0x04;  // node's branch comes first: other follows
    if (c.get() == b[i]) return 0x02;
  }
  return 0;
}

Node* NodeArg(Document* doc, DISPPARAMS* params, UINT i) {
  if (!params || i >= params->cArgs) return nullptr;
  const VARIANT& v = params->rgvarg[params->cArgs - 1 - i];
  const VARIANT* p = v.vt == (VT_BYREF | VT_VARIANT) ? v.pvarVal : &v;
  if (p->vt != VT_DISPATCH && p->vt != VT_UNKNOWN) return nullptr;
  return NodeOf(doc, p->punkVal);
}
}  // namespace

HRESULT NodeIds(LPOLESTR* names, UINT count, DISPID* ids) { return NamesToIds(kNodeNames, names, count, ids); }

Node* NodeOf(Document* doc, IUnknown* object) {
  if (!object) return nullptr;
  Node* node = nullptr;
  Element* e = nullptr;
  TextNode* t = nullptr;
  if (SUCCEEDED(object->QueryInterface(IID_KvBrowserElement, reinterpret_cast<void**>(&e))) && e) {
    if (e->Doc() == doc) node = e->GetNode();
    e->Release();
  } else if (SUCCEEDED(object->QueryInterface(IID_KvBrowserText, reinterpret_cast<void**>(&t))) && t) {
    if (t->Doc() == doc) node = t->GetNode();
    t->Release();
  }
  return node;
}

HRESULT NodeInvoke(Document* doc, Node* node, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
  bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  bool method = (flags & DISPATCH_METHOD) != 0;
  auto object = [&](Node* n) { return ResultDispatch(result, n ? doc->ObjectOf(n) : nullptr); };
  switch (id) {
    case kNodeChildNodes: {
      // The document's children are read from its tree as it is then (a write may replace it).
      Node* fixed = node->kind == Node::kDocument ? nullptr : node;
      auto children = [doc, fixed]() {
        std::vector<Node*> list;
        Node* from = fixed ? fixed : doc->Root();
        if (from)
          for (auto& c : from->children) list.push_back(c.get());
        return list;
      };
      return ResultDispatch(result, (new Collection(doc, Collection::Source(children)))->Callable());
    }
    case kNodeFirstChild: return object(node->children.empty() ? nullptr : node->children.front().get());
    case kNodeLastChild: return object(node->children.empty() ? nullptr : node->children.back().get());
    case kNodeNextSibling: return object(Sibling(node, 1));
    case kNodePreviousSibling: return object(Sibling(node, -1));
    case kNodeParentNode: return object(node->parent);
    case kNodeType:
      return ResultLong(result, node->kind == Node::kElement    ? 1
                                : node->kind == Node::kText     ? 3
                                : node->kind == Node::kComment  ? 8
                                : node->kind == Node::kFragment ? 11
                                                                : 9);
    case kNodeName: {
      std::string name = node->kind == Node::kText       ? "#text"
                         : node->kind == Node::kComment  ? "#comment"
                         : node->kind == Node::kDocument ? "#document"
                         : node->kind == Node::kFragment ? "#document-fragment"
                                                         : node->tag;
      if (node->xml) return ResultBstr(result, Bstr(name));
      for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (name[0] == '#')
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return ResultBstr(result, Bstr(name));
    }
    case kNodeValue:
    case kNodeData: {
      bool text = node->kind == Node::kText || node->kind == Node::kComment;
      if (put) {
        VARIANT a;
        VariantInit(&a);
        if (!text) return S_OK;
        if (!ArgAs(params, 0, VT_BSTR, &a)) return DISP_E_TYPEMISMATCH;
        node->text = Utf8(a.bstrVal);
        VariantClear(&a);
        doc->Invalidate();
        return S_OK;
      }
      if (!text) {
        if (result) result->vt = VT_NULL;
        return S_OK;
      }
      return ResultBstr(result, Bstr(node->text));
    }
    case kNodeAppendChild:
    case kNodeInsertBefore:
    case kNodeRemoveChild: {
      if (!method) return DISP_E_MEMBERNOTFOUND;
      Node* child = NodeArg(doc, params, 0);
      if (!child) return DISP_E_TYPEMISMATCH;
      HRESULT hr;
      if (id == kNodeRemoveChild) {
        if (child->parent != node) return E_INVALIDARG;
        Node* select = SelectOf(node);
        Node* chosen = ChosenOption(select);
        std::vector<std::unique_ptr<Node>> gone;
        gone.push_back(doc->Unlink(child));
        if (select) OptionsChanged(select, chosen, nullptr);
        // Kept: the caller's reference points at it.
        doc->Bury(std::move(gone));
        doc->Invalidate();
        hr = S_OK;
      } else {
        hr = Insert(doc, node, child, id == kNodeInsertBefore ? NodeArg(doc, params, 1) : nullptr);
      }
      if (FAILED(hr)) return hr;
      return object(child);
    }
    case kNodeHasChildNodes:
      if (!method) return DISP_E_MEMBERNOTFOUND;
      return ResultBool(result, !node->children.empty());
    case kNodeReplaceChild: {
      if (!method) return DISP_E_MEMBERNOTFOUND;
      Node* child = NodeArg(doc, params, 0);
      Node* old = NodeArg(doc, params, 1);
      if (!child || !old) return DISP_E_TYPEMISMATCH;
      if (old->parent != node) return E_INVALIDARG;
      if (child != old) {
        HRESULT hr = Insert(doc, node, child, old);
        if (FAILED(hr)) return hr;
        Node* select = SelectOf(node);
        Node* chosen = ChosenOption(select);
        std::vector<std::unique_ptr<Node>> gone;
        gone.push_back(doc->Unlink(old));
        if (select) OptionsChanged(select, chosen, nullptr);
        doc->Bury(std::move(gone));
      }
      return object(old);
    }
    case kNodeCloneNode: {
      if (!method) return DISP_E_MEMBERNOTFOUND;
      VARIANT deep;
      VariantInit(&deep);
      bool is_deep = ArgAs(params, 0, VT_BOOL, &deep) && deep.boolVal != VARIANT_FALSE;
      return object(doc->Adopt(CloneNode(node, is_deep)));
    }
    case kNodeTextContent:
      if (put) {
        if (node->kind == Node::kDocument) return S_OK;
        VARIANT a;
        VariantInit(&a);
        std::string text;
        if (params && params->cArgs > 0 && !Absent(&params->rgvarg[0])) {
          if (!ArgAs(params, 0, VT_BSTR, &a)) return DISP_E_TYPEMISMATCH;
          text = Utf8(a.bstrVal);
          VariantClear(&a);
        }
        if (node->kind == Node::kText || node->kind == Node::kComment) {
          node->text = text;
        } else {
          doc->Bury(std::exchange(node->children, {}));
          if (!text.empty()) {
            auto t = std::make_unique<Node>();
            t->kind = Node::kText;
            t->text = text;
            NodesAttached(node->AppendChild(std::move(t)));
          }
        }
        doc->Invalidate();
        return S_OK;
      }
      if (node->kind == Node::kDocument) {
        if (result) result->vt = VT_NULL;
        return S_OK;
      }
      return ResultBstr(result, Bstr(TextContent(node)));
    case kNodeContains: {
      if (!method) return DISP_E_MEMBERNOTFOUND;
      Node* other = NodeArg(doc, params, 0);
      bool inside = false;
      for (Node* p = other; p && !inside; p = p->parent) inside = p == node;
      return ResultBool(result, inside);
    }
    case kNodeComparePosition: {
      if (!method) return DISP_E_MEMBERNOTFOUND;
      Node* other = NodeArg(doc, params, 0);
      if (!other) return DISP_E_TYPEMISMATCH;
      return ResultLong(result, ComparePosition(node, other));
    }
    case kNodeOwnerDocument:
      if (node->kind == Node::kDocument) {
        if (result) result->vt = VT_NULL;
        return S_OK;
      }
      return object(doc->Root());
    case kNodeQuerySelector:
    case kNodeQuerySelectorAll:
    case kNodeByClassName: {
      if (!method) return DISP_E_MEMBERNOTFOUND;
      VARIANT a;
      VariantInit(&a);
      if (!ArgAs(params, 0, VT_BSTR, &a)) return DISP_E_BADPARAMCOUNT;
      std::string text = Utf8(a.bstrVal);
      VariantClear(&a);
      if (id == kNodeByClassName) {
        // Live: read again after an edit of the tree or of a class attribute.
        std::vector<std::string> names;
        for (size_t i = 0; i < text.size();) {
          size_t j = text.find_first_of(" \t\r\n\f", i);
          if (j == std::string::npos) j = text.size();
          if (j > i) names.push_back(text.substr(i, j - i));
          i = j + 1;
        }
        Node* fixed = node->kind == Node::kDocument ? nullptr : node;  // the document's root as it is then
        auto list = [doc, fixed, names, text]() { return ByClass(fixed ? fixed : doc->Root(), names, text); };
        auto make = [&]() { return new Collection(doc, Collection::Source(list), {"class"}); };
        // The document's own look-ups share one collection per class text.
        return ResultDispatch(result, fixed ? make() : Collection::Shared(doc, "class " + text, make));
      }
      std::vector<Node*> found;
      if (!SelectElements(node, text, id == kNodeQuerySelector, doc->Focus(), &found)) return E_INVALIDARG;
      if (id == kNodeQuerySelector) return object(found.empty() ? nullptr : found[0]);
      return ResultDispatch(result, new Collection(doc, std::move(found)));
    }
    case kNodeDispatchEvent: {
      if (!method) return DISP_E_MEMBERNOTFOUND;
      if (!params || params->cArgs < 1) return DISP_E_BADPARAMCOUNT;
      const VARIANT& v = params->rgvarg[params->cArgs - 1];
      EventObj* eo = nullptr;
      if ((v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) && v.punkVal)
        v.punkVal->QueryInterface(IID_KvBrowserEvent, reinterpret_cast<void**>(&eo));
      if (!eo) return DISP_E_TYPEMISMATCH;
      // An event made by createEvent and not yet given a type, or one being dispatched,
      // cannot be dispatched.
      HRESULT hr = S_OK;
      if (!doc->CanDispatch()) {
        hr = kOutOfStackSpace;
      } else if (!eo->Initialized() || eo->Dispatching()) {
        hr = E_INVALIDARG;
      } else {
        eo->Event().target = node;
        ResultBool(result, doc->Dispatch(eo));
      }
      eo->Release();
      return hr;
    }
    case kNodeFireEvent: {
      // fireEvent("onclick"[, event]): the handlers run as for the user's action, without
      // its default action; the fields of `event` (keyCode, button, position, keys) come along.
      if (!method) return DISP_E_MEMBERNOTFOUND;
      VARIANT a;
      VariantInit(&a);
      if (!ArgAs(params, 0, VT_BSTR, &a)) return DISP_E_BADPARAMCOUNT;
      std::string name = Lower(Utf8(a.bstrVal));
      VariantClear(&a);
      if (name.size() < 3 || name.rfind("on", 0) != 0) return E_INVALIDARG;
      if (!doc->CanDispatch()) return kOutOfStackSpace;
      DomEvent ev;
      ev.type = name.substr(2);
      ev.target = node;
      ev.dispid = EventDispid(ev.type);
      if (params->cArgs > 1) {
        const VARIANT& v = params->rgvarg[params->cArgs - 2];
        EventObj* from = nullptr;
        if ((v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) && v.punkVal)
          v.punkVal->QueryInterface(IID_KvBrowserEvent, reinterpret_cast<void**>(&from));
        if (from) {
          DomEvent& f = from->Event();
          ev.key_code = f.key_code;
          ev.button = f.button;
          ev.x = f.x;
          ev.y = f.y;
          ev.alt = f.alt;
          ev.ctrl = f.ctrl;
          ev.shift = f.shift;
          from->Release();
        }
      }
      return ResultBool(result, doc->Dispatch(ev));
    }
    default: return DISP_E_MEMBERNOTFOUND;
  }
}

DISPID EventDispid(std::string_view type) {
  static const std::pair<const char*, DISPID> kIds[] = {
      {"click", DISPID_EVMETH_ONCLICK},         {"dblclick", DISPID_EVMETH_ONDBLCLICK},
      {"keydown", DISPID_EVMETH_ONKEYDOWN},     {"keypress", DISPID_EVMETH_ONKEYPRESS},
      {"keyup", DISPID_EVMETH_ONKEYUP},         {"mousedown", DISPID_EVMETH_ONMOUSEDOWN},
      {"mousemove", DISPID_EVMETH_ONMOUSEMOVE}, {"mouseup", DISPID_EVMETH_ONMOUSEUP},
      {"change", DISPID_EVMETH_ONCHANGE},       {"submit", DISPID_EVMETH_ONSUBMIT},
      {"reset", DISPID_EVMETH_ONRESET},         {"focus", DISPID_EVMETH_ONFOCUS},
      {"blur", DISPID_EVMETH_ONBLUR},           {"contextmenu", DISPID_EVMETH_ONCONTEXTMENU}};
  for (const auto& [name, id] : kIds)
    if (type == name) return id;
  return 0;
}

HRESULT TextNode::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch))
    *object = static_cast<IDispatch*>(this);
  else if (IsEqualIID(riid, IID_KvBrowserText))
    *object = this;
  else if (IsEqualIID(riid, IID_KvBrowserDocument))
    *object = doc_;
  if (!*object) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}
ULONG TextNode::AddRef() { return doc_->AddRef(); }
ULONG TextNode::Release() { return doc_->Release(); }
HRESULT TextNode::GetTypeInfoCount(UINT* count) {
  if (count) *count = 0;
  return S_OK;
}
HRESULT TextNode::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return DISP_E_BADINDEX;
}
HRESULT TextNode::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return NodeIds(names, count, ids);
}
HRESULT TextNode::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*) {
  if (result) VariantInit(result);
  return NodeInvoke(doc_, node_, id, flags, params, result);
}

}  // namespace kv::browser
