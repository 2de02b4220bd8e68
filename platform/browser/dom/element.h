// The COM objects of a document's nodes: elements (with the form control interfaces of
// their tag), their style, collections, the window and event objects.
#pragma once

#include <functional>

#include "platform/browser/dom/dom.h"
#include "platform/com/unknown.h"

namespace kv::browser {

class Element;

// Answered by our own elements only, with the Element object itself (so a foreign
// IHTMLElement is never taken for one).
inline constexpr IID IID_KvBrowserElement = {
    0x6B1E2D40, 0x4C7A, 0x4E1F, {0x9A, 0x31, 0x27, 0x5C, 0x0D, 0x8E, 0x41, 0xB2}};

// Answered by our own documents and windows with the Document.
inline constexpr IID IID_KvBrowserDocument = {
    0x6B1E2D41, 0x4C7A, 0x4E1F, {0x9A, 0x31, 0x27, 0x5C, 0x0D, 0x8E, 0x41, 0xB2}};

// Answered by our own text and comment nodes with the TextNode.
inline constexpr IID IID_KvBrowserText = {0x6B1E2D42, 0x4C7A, 0x4E1F, {0x9A, 0x31, 0x27, 0x5C, 0x0D, 0x8E, 0x41, 0xB2}};

// Answered by the collections that script may call as functions (Collection::Callable).
inline constexpr IID IID_KvCallableCollection = {
    0x6B1E2D44, 0x4C7A, 0x4E1F, {0x9A, 0x31, 0x27, 0x5C, 0x0D, 0x8E, 0x41, 0xB2}};

// Answered by the live collections a document shares between look-ups that ask the same
// (Collection::Shared): script may keep one object for each.
inline constexpr IID IID_KvSharedCollection = {
    0x6B1E2D45, 0x4C7A, 0x4E1F, {0x9A, 0x31, 0x27, 0x5C, 0x0D, 0x8E, 0x41, 0xB2}};

// The error of an event raised from script inside too many others.
inline constexpr HRESULT kOutOfStackSpace = static_cast<HRESULT>(0x800A001C);

// Answered by our own event objects with the EventObj.
inline constexpr IID IID_KvBrowserEvent = {
    0x6B1E2D43, 0x4C7A, 0x4E1F, {0x9A, 0x31, 0x27, 0x5C, 0x0D, 0x8E, 0x41, 0xB2}};

// ---- Inline style (css_style.cpp) and computed style (computed_style.cpp) -----------------
// The CSS name of a style property's script name ("backgroundColor" -> "background-color",
// styleFloat and cssFloat -> "float"; a CSS name is taken as it is); empty for a property
// the style object does not know.
std::string CssName(std::string_view script_name);
int CssPropertyIndex(std::string_view css_name);  // -1: unknown
const char* CssPropertyAt(int index);             // null past the end
// A style attribute's declarations (names in lower case, the last of a name kept) and back.
std::vector<std::pair<std::string, std::string>> ParseDeclarations(std::string_view text);
std::string SerializeDeclarations(const std::vector<std::pair<std::string, std::string>>& decls);
// One property of the element's style attribute; an empty value removes it.
std::string InlineStyleValue(const Node* node, const std::string& css_name);
void SetInlineStyleValue(Node* node, const std::string& css_name, const std::string& value);
// The computed value of `css_name` for `node`, as currentStyle and getComputedStyle answer
// (through LaidOutStyle). `declared` gives what the style sheets declare on an element itself (the layout's
// cascade) where its style attribute says nothing; without it only style attributes count.
using DeclaredStyle = std::function<std::string(const Node*, const std::string&)>;
std::string ComputedValue(const Node* node, const std::string& css_name, const DeclaredStyle& declared = {});

struct DispName;
// Ids of `members`, else of a CSS property by its script name.
HRESULT CssPropertyIds(const DispName* members, size_t n, LPOLESTR* names, UINT count, DISPID* ids);

// The element's inline style: every CSS property by its script name, cssText, and the
// attribute and property methods, all over the style attribute.
class Style final : public IHTMLStyle {
 public:
  explicit Style(Element* owner) : owner_(owner) {}
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*) override;
  HRESULT get_display(BSTR* value) override;
  HRESULT put_display(BSTR value) override;

 private:
  Element* owner_;
};

// The element's currentStyle (and getComputedStyle's answer): every CSS property read-only
// by its script name, getPropertyValue by its CSS name, all from ComputedValue.
class CurrentStyle final : public IDispatch {
 public:
  explicit CurrentStyle(Element* owner) : owner_(owner) {}
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*) override;

 private:
  Element* owner_;
};

class Element final : public IHTMLElement,
                      public IHTMLFormElement,
                      public IHTMLInputElement,
                      public IHTMLSelectElement,
                      public IHTMLTextAreaElement,
                      public IConnectionPointContainer {
 public:
  Element(Document* doc, Node* node) : doc_(doc), node_(node), style_(this), current_style_(this) {}
  ~Element();
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;
  Node* GetNode() const { return node_; }
  Document* Doc() const { return doc_; }
  std::vector<kv::ConnectionPoint*>& Points() { return points_; }
  // The event interfaces this element's tag offers (its connection points).
  std::vector<IID> EventInterfaces() const;
  // The control of an <object> element (object.h), null when it has none.
  PageControl* Control() const { return node_->control; }

  // IUnknown: the document's count.
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // IDispatch
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*) override;
  // IHTMLElement
  HRESULT get_tagName(BSTR* tag) override;
  HRESULT get_id(BSTR* id) override;
  HRESULT put_id(BSTR id) override;
  HRESULT get_className(BSTR* name) override;
  HRESULT put_className(BSTR name) override;
  HRESULT getAttribute(BSTR name, LONG flags, VARIANT* value) override;
  HRESULT setAttribute(BSTR name, VARIANT value, LONG flags) override;
  HRESULT removeAttribute(BSTR name, LONG flags, VARIANT_BOOL* removed) override;
  HRESULT get_parentElement(IHTMLElement** parent) override;
  HRESULT get_children(IDispatch** children) override;
  HRESULT get_all(IDispatch** all) override;
  HRESULT get_innerHTML(BSTR* html) override;
  HRESULT put_innerHTML(BSTR html) override;
  HRESULT get_innerText(BSTR* text) override;
  HRESULT put_innerText(BSTR text) override;
  HRESULT get_outerHTML(BSTR* html) override;
  HRESULT put_outerHTML(BSTR html);
  // insertAdjacentHTML (`html`) and insertAdjacentElement (`node`) at `where`
  // ("beforebegin", "afterbegin", "beforeend", "afterend").
  HRESULT InsertAdjacent(const std::string& where, const std::string& html, Node* node);
  IDispatch* GetCurrentStyle() {
    current_style_.AddRef();
    return &current_style_;
  }
  HRESULT get_style(IHTMLStyle** style) override;
  HRESULT click() override;
  // IHTMLFormElement, IHTMLInputElement, IHTMLSelectElement, IHTMLTextAreaElement
  HRESULT get_name(BSTR* name) override;
  HRESULT get_action(BSTR* action) override;
  HRESULT get_method(BSTR* method) override;
  HRESULT get_target(BSTR* target) override;
  HRESULT get_length(LONG* length) override;
  HRESULT get_elements(IDispatch** elements) override;
  HRESULT item(VARIANT name, VARIANT index, IDispatch** out) override;
  HRESULT submit() override;
  HRESULT reset() override;
  HRESULT get_type(BSTR* type) override;
  HRESULT get_value(BSTR* value) override;
  HRESULT put_value(BSTR value) override;
  HRESULT get_checked(VARIANT_BOOL* checked) override;
  HRESULT put_checked(VARIANT_BOOL checked) override;
  HRESULT get_disabled(VARIANT_BOOL* disabled) override;
  HRESULT put_disabled(VARIANT_BOOL disabled) override;
  HRESULT get_form(IHTMLFormElement** form) override;
  HRESULT get_selectedIndex(LONG* index) override;
  HRESULT put_selectedIndex(LONG index) override;
  HRESULT get_options(IDispatch** options) override;
  // IConnectionPointContainer
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override;
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** out) override;

 private:
  // Before the children are replaced: the focus leaves them.
  void DropFocusWithin();

  Document* doc_;
  Node* node_;
  Style style_;
  CurrentStyle current_style_;
  std::vector<kv::ConnectionPoint*> points_;
};

// A text or comment node: DOM core only.
class TextNode final : public IDispatch {
 public:
  TextNode(Document* doc, Node* node) : doc_(doc), node_(node) {}
  Node* GetNode() const { return node_; }
  Document* Doc() const { return doc_; }
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*) override;

 private:
  Document* doc_;
  Node* node_;
};

// DOM core, shared by every node's IDispatch (element, text, document): childNodes,
// siblings, parentNode, nodeType, nodeName, nodeValue, appendChild, insertBefore,
// removeChild, hasChildNodes. NodeIds answers those names; NodeInvoke gives
// DISP_E_MEMBERNOTFOUND for other ids.
HRESULT NodeIds(LPOLESTR* names, UINT count, DISPID* ids);
HRESULT NodeInvoke(Document* doc, Node* node, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result);
// Our node behind `object` when it belongs to `doc`; null otherwise.
Node* NodeOf(Document* doc, IUnknown* object);

// A list of nodes: fixed (querySelectorAll's), or live, read again from the tree on
// every use.
class Collection final : public kv::RefCounted<IHTMLElementCollection> {
 public:
  using Source = std::function<std::vector<Node*>()>;
  Collection(Document* doc, std::vector<Node*> nodes);
  // Live: `source` asked again after an edit of the tree or of one of the attributes
  // `reads` (those it looks at).
  explicit Collection(Document* doc, Source source, std::initializer_list<std::string_view> reads = {});
  // Live: the elements below `root` (the document's root as it is at each read when
  // `root` is the document's) that `filter` accepts, in document order. The list is
  // kept until the tree or one of the attributes `reads` (those `filter` looks at) changes.
  Collection(Document* doc, Node* root, std::function<bool(const Node*)> filter,
             std::initializer_list<std::string_view> reads = {});
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*) override;
  HRESULT get_length(LONG* length) override;
  HRESULT item(VARIANT name, VARIANT index, IDispatch** out) override;
  HRESULT tags(VARIANT tag, IDispatch** out) override;
  // Script may call it as a function (all, childNodes, forms: document.all("x")); other
  // collections are plain objects to script, as libraries that tell lists from functions
  // need (a form's elements, getElementsByTagName's).
  Collection* Callable() {
    callable_ = true;
    return this;
  }
  // The live collection kept under `key` for `doc` while one is alive, else the one `make`
  // gives (a new reference either way), kept there until it goes: look-ups asking the
  // same again share one list, read again only after an edit.
  static Collection* Shared(Document* doc, const std::string& key, const std::function<Collection*()>& make);
  // A select's options: add, remove and a length put change the select.
  Collection* OfSelect(Node* select) {
    select_ = select;
    return this;
  }

 private:
  ~Collection() override;
  bool Accepts(REFIID riid) const override {
    return IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_IHTMLElementCollection) ||
           (callable_ && IsEqualIID(riid, IID_KvCallableCollection)) ||
           (!shared_key_.empty() && IsEqualIID(riid, IID_KvSharedCollection));
  }
  bool callable_ = false;
  std::string shared_key_;  // kept by Shared under this key
  Node* select_ = nullptr;
  const std::vector<Node*>& Nodes();
  uint64_t Stamp() const;
  Document* doc_;
  std::vector<Node*> nodes_;
  Source source_;
  std::vector<std::string_view> reads_;
  uint64_t stamp_ = 0;  // the counters' sum when nodes_ was read from source_ (0: never)
};

// A select's options changed by script (options.add, select.add, options.remove,
// select.remove, options.length = n), keeping the selected option while it stays.
// `before`: an option, an index, or absent (at the end).
HRESULT SelectAdd(Document* doc, Node* select, Node* option, const VARIANT& before);
HRESULT SelectRemove(Document* doc, Node* select, LONG index);
HRESULT SelectSetLength(Document* doc, Node* select, LONG length);

// item(name, index) over `nodes`: the shared rule of collections and forms.
HRESULT CollectionItem(Document* doc, const std::vector<Node*>& nodes, const VARIANT& name, const VARIANT& index,
                       IDispatch** out);

class Window final : public IHTMLWindow2, public IConnectionPointContainer {
 public:
  explicit Window(Document* doc) : doc_(doc) {}
  ~Window();
  std::vector<kv::ConnectionPoint*>& Points() { return points_; }
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*) override;
  HRESULT get_document(IHTMLDocument2** document) override;
  HRESULT get_event(IHTMLEventObj** event) override;
  HRESULT get_external(IDispatch** external) override;
  HRESULT alert(BSTR message) override;
  HRESULT confirm(BSTR message, VARIANT_BOOL* result) override;
  HRESULT navigate(BSTR url) override;
  HRESULT get_parent(IHTMLWindow2** parent) override;
  HRESULT get_top(IHTMLWindow2** top) override;
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override;
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** out) override;

 private:
  Document* doc_;
  std::vector<kv::ConnectionPoint*> points_;
  IDispatch* external_ = nullptr;
  bool external_asked_ = false;
};

class EventObj final : public kv::RefCounted<IHTMLEventObj> {
 public:
  EventObj(Document* doc, const DomEvent& ev);
  bool ReturnFalse() const { return return_false_; }
  bool CancelBubble() const { return cancel_bubble_; }
  LONG KeyCode() const { return ev_.key_code; }
  DomEvent& Event() { return ev_; }
  // Where the dispatch is: the node whose handlers run and the phase (1 capturing, 2 at
  // the target, 3 bubbling; 0 outside a dispatch).
  void At(Node* current, int phase) {
    current_ = current;
    phase_ = phase;
  }
  // Set by initEvent; createEvent's object cannot be dispatched before.
  bool Initialized() const { return !ev_.type.empty(); }
  bool Dispatching() const { return phase_ != 0; }
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*) override;
  HRESULT get_srcElement(IHTMLElement** element) override;
  HRESULT get_type(BSTR* type) override;
  HRESULT get_keyCode(LONG* code) override;
  HRESULT put_keyCode(LONG code) override;
  HRESULT get_returnValue(VARIANT* value) override;
  HRESULT put_returnValue(VARIANT value) override;
  HRESULT get_cancelBubble(VARIANT_BOOL* cancel) override;
  HRESULT put_cancelBubble(VARIANT_BOOL cancel) override;
  HRESULT get_button(LONG* button) override;
  HRESULT get_altKey(VARIANT_BOOL* down) override;
  HRESULT get_ctrlKey(VARIANT_BOOL* down) override;
  HRESULT get_shiftKey(VARIANT_BOOL* down) override;
  HRESULT get_clientX(LONG* x) override;
  HRESULT get_clientY(LONG* y) override;
  HRESULT get_fromElement(IHTMLElement** element) override;
  HRESULT get_toElement(IHTMLElement** element) override;

 private:
  ~EventObj() override;
  bool Accepts(REFIID riid) const override {
    return IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_IHTMLEventObj) ||
           IsEqualIID(riid, IID_KvBrowserEvent);
  }
  HRESULT NodeResult(VARIANT* result, Node* n);
  Document* doc_;
  DomEvent ev_;
  bool return_false_ = false;
  bool cancel_bubble_ = false;
  VARIANT return_value_{};
  Node* current_ = nullptr;
  int phase_ = 0;
  double time_stamp_ = 0;
};

// ---- Helpers shared by the objects' IDispatch sides --------------------------------------------------
struct DispName {
  const char16_t* name;
  DISPID id;
};
HRESULT NamesToIds(const DispName* table, size_t n, LPOLESTR* names, UINT count, DISPID* ids);
template <size_t N>
HRESULT NamesToIds(const DispName (&table)[N], LPOLESTR* names, UINT count, DISPID* ids) {
  return NamesToIds(table, N, names, count, ids);
}
BSTR Bstr(std::string_view utf8);
std::string Utf8(BSTR b);
// Argument i (0 = first in call order) as a copy converted to `vt`; false when absent.
bool ArgAs(DISPPARAMS* params, UINT i, VARTYPE vt, VARIANT* out);
// Sets *result from a typed getter's BSTR / LONG / bool / interface.
HRESULT ResultBstr(VARIANT* result, BSTR b);
HRESULT ResultLong(VARIANT* result, LONG v);
HRESULT ResultBool(VARIANT* result, bool v);
HRESULT ResultDispatch(VARIANT* result, IDispatch* d);

// The connection point of `iid` among `points`, created on first use when `iid` is in
// `offered`.
HRESULT FindPoint(IConnectionPointContainer* self, std::vector<kv::ConnectionPoint*>& points,
                  const std::vector<IID>& offered, REFIID riid, IConnectionPoint** out);
HRESULT EnumPoints(IConnectionPointContainer* self, std::vector<kv::ConnectionPoint*>& points,
                   const std::vector<IID>& offered, IEnumConnectionPoints** out);
void DetachPoints(std::vector<kv::ConnectionPoint*>& points);

}  // namespace kv::browser
