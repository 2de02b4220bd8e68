// The document object model inside libplatform.so: a node tree built from gumbo's parse,
// one COM object per node (created on first use, sharing its document's reference count,
// so a node's object keeps one identity for the document's life), collections, the
// window, event objects, and dispatch of DOM events to connection-point sinks.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/browser/browser.h"
#include "platform/com/connpoint.h"

namespace kv::browser {

class Document;
class Element;
struct FieldEdit;
class IdIndex;
class Layout;
class PageControl;
class PageResources;
class Script;
class TextNode;

// Nesting below this depth is flattened: the text of a deeper subtree becomes one text
// node of the element at the limit, so every walk of the tree is bounded.
constexpr int kMaxTreeDepth = 256;

struct Node {
  enum Kind : uint8_t { kDocument, kElement, kText, kComment, kFragment };
  Kind kind = kElement;
  std::string tag;  // lower case
  std::vector<std::pair<std::string, std::string>> attrs;
  std::string text;  // text and comment nodes
  Node* parent = nullptr;
  std::vector<std::unique_ptr<Node>> children;
  // Form control state: the current value (input, textarea), checkedness, the selected
  // option of a select (of a multiple select: its first chosen option, and the row a
  // Shift+click extends from), and whether an option of a multiple select is chosen.
  std::string value;
  bool checked = false;
  int selected = -1;
  int anchor = -1;
  bool chosen = false;
  std::unique_ptr<Element> object;
  std::unique_ptr<TextNode> text_object;  // text and comment nodes' COM object
  Node* frame_root = nullptr;             // a loaded frame's document tree (frame and iframe elements)
  PageControl* control = nullptr;         // an <object> element's control while it lives (object.h)
  int line = 0;                           // the source line of an element's start tag (1-based; 0 unknown)
  bool script_armed = false;              // a script element made by createElement that has not run yet
  bool xml = false;                       // an XML document's element: names as written, matched exactly
  IdIndex* id_index = nullptr;            // the id map listing this element (a root: the map it owns)
  std::unique_ptr<FieldEdit> edit;        // a text field's caret, selection, scroll and undo (field_edit.h)

  Node();
  ~Node();
  bool IsElement(std::string_view t) const { return kind == kElement && tag == t; }
  const std::string* Attr(std::string_view name) const;  // name in lower case
  std::string AttrOr(std::string_view name, std::string_view fallback = {}) const;
  void SetAttr(std::string_view name, std::string_view value);
  bool RemoveAttr(std::string_view name);
  Node* AppendChild(std::unique_ptr<Node> child);
  std::string InputType() const;  // lower case, "text" by default
  bool Hidden() const;            // display:none from its style attribute
};

// Calls `f` on each element below `root` in document order, without recursion (a page may
// nest elements deeper than the stack allows).
template <typename F>
void WalkElements(Node* root, F f) {
  std::vector<Node*> stack;
  for (size_t i = root->children.size(); i-- > 0;) stack.push_back(root->children[i].get());
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    if (n->kind != Node::kElement) continue;
    f(n);
    for (size_t i = n->children.size(); i-- > 0;) stack.push_back(n->children[i].get());
  }
}

// Look-ups kept in step with edits (index.cpp). A parse builds its tree freely; every
// later edit of a tree's structure tells NodesAttached (after `top` and its subtree were
// placed under a parent) or NodesDetached (after they left it), and Node's attribute
// setters tell AttrChanging and AttrChanged; a node's destructor tells NodeGone.
void NodesAttached(Node* top);
void NodesDetached(Node* top);
void AttrChanging(Node* node, std::string_view name);
void AttrChanged(Node* node, std::string_view name);
void NodeGone(Node* node);
// The first element in document order below the document root `root` whose id is `id`,
// from a map made on the first look-up and kept in step from then on.
Node* ElementById(Node* root, std::string_view id);
// Counters that move on every edit of any tree's structure (and destruction of a node),
// and of the attribute `name`: a live collection's list stays good while they stand.
uint64_t TreeGeneration();
uint64_t AttrGeneration(std::string_view name);

// Parses `data` into a document tree: charset from `content_type`, a byte-order mark, a
// <meta> in the first 1024 bytes, else the ANSI code page; converted to UTF-8 with iconv;
// parsed by gumbo. `charset` receives the charset used (an iconv name).
std::unique_ptr<Node> ParseHtml(const uint8_t* data, size_t size, std::string_view content_type, std::string* charset);
// UTF-8 markup parsed in gumbo's fragment mode as the content of a `context_tag`
// element at `depth` (Depth of it) (innerHTML, document.write during the walk).
std::vector<std::unique_ptr<Node>> ParseFragment(std::string_view utf8, std::string_view context_tag, int depth);
// The depth of `node` in its tree (the document's children: 1).
int Depth(const Node* node);
// A script's bytes as UTF-8: the charset of `content_type`, else a UTF-8 byte-order
// mark, else the element's charset attribute `label`, else the document's `charset`.
std::string DecodeText(const std::string& bytes, std::string_view content_type, const std::string& label,
                       const std::string& charset);
// UTF-8 text in `charset` (an iconv name); characters it cannot hold become "&#N;", as
// form submission sends them.
std::string FromUtf8(std::string_view utf8, const std::string& charset);
// Sets up the control state (values, checked, selection) of every form control below.
void InitControlState(Node* root);
// Serialisation and text of a subtree.
std::string OuterHtml(const Node* node);
std::string InnerHtml(const Node* node);
std::string InnerText(const Node* node);
// The text of every text node below, in order (textContent).
std::string TextContent(const Node* node);
// A copy of `node` (its attributes, text and form state; with `deep` its subtree), detached.
std::unique_ptr<Node> CloneNode(const Node* node, bool deep);

// Selectors (selector.cpp). The elements below `root` matching the selector group, in
// document order (`first`: the first only); `focus` answers :focus. False for a selector
// it cannot parse (the caller throws a syntax error).
bool SelectElements(Node* root, std::string_view selectors, bool first, const Node* focus, std::vector<Node*>* out);
bool MatchesSelector(const Node* element, std::string_view selectors, const Node* focus, bool* matched);
// Whether the element's class list holds `name`.
bool HasClass(const Node* element, std::string_view name);

// What the document asks of the browser that shows it.
class DocumentHost {
 public:
  virtual ~DocumentHost() = default;
  // A navigation the document starts (link, form submission, window.navigate, location);
  // `flags` as Navigate's (2: no travel entry).
  virtual void NavigateFromDocument(Document* doc, const std::string& url, const std::string& target,
                                    std::vector<uint8_t> post_data, const std::string& headers, LONG flags = 0) = 0;
  virtual void DocumentReload(Document* doc) = 0;  // location.reload()
  virtual void DocumentTitleChanged(Document* doc) = 0;  // document.title put
  virtual void DocumentStatusText(Document* doc, const std::string& text) = 0;  // window.status put
  // The frames shown inside `doc`, in document order: each one's name and window (a new
  // reference; null while the frame has no document yet).
  virtual std::vector<std::pair<std::string, IDispatch*>> DocumentFrames(Document* doc) = 0;
  virtual std::string DocumentUserAgent() = 0;  // the one requests carry
  // A script error: the host's Exec(CGID_DocHostCommandHandler, 40) with `in` the
  // document; its answer in `out`.
  virtual HRESULT DocumentScriptError(VARIANT* in, VARIANT* out) = 0;
  virtual bool DocumentSilent() = 0;     // no own dialogs for script errors
  virtual HWND DocumentTopWindow() = 0;  // the owner of the own dialogs
  // The window of the document a frame's document is shown in (a new reference), or null
  // for the top document.
  virtual IDispatch* DocumentParentWindow(Document* doc) = 0;
  virtual void DocumentCloseWindow(Document* doc) = 0;  // window.close()
  // The host's external object for `doc`'s window.external (null for a frame of another
  // origin than the page it is in).
  virtual HRESULT DocumentExternal(Document* doc, IDispatch** external) = 0;
  virtual HRESULT DocumentShowMessage(const std::u16string& text, DWORD type, LRESULT* result) = 0;
  virtual void DocumentChanged(Document* doc) = 0;  // repaint
  // Whether pages load their images (the host's download control).
  virtual bool DocumentImagesAllowed() = 0;
  // The window `doc` is shown in (the top document's), or null.
  virtual HWND DocumentViewWindow(Document* doc) = 0;
  // The layout box of `node` in screen coordinates; false when it has none or no window.
  virtual bool DocumentBoxOnScreen(Document* doc, Node* node, RECT* rc) = 0;
  // window.moveTo/moveBy (resize false) and resizeTo/resizeBy (true); `by`: relative.
  virtual void DocumentMoveWindow(bool resize, bool by, LONG x, LONG y) = 0;
  // history.go(steps) (back -1, forward 1): false when the travel log has no such entry.
  virtual bool DocumentTravel(Document* doc, int steps) {
    (void)doc;
    (void)steps;
    return false;
  }
  virtual int DocumentTravelLength() { return 0; }  // history.length
  // A script put the frame or iframe `element` into `doc`, or gave it a new src: the
  // frame loads its src.
  virtual void DocumentFrameChanged(Document* doc, Node* element) {
    (void)doc;
    (void)element;
  }
  // A script took frame or iframe elements out of `doc`: their frames go.
  virtual void DocumentFramesRemoved(Document* doc) { (void)doc; }
  // The window of the frame `element` of `doc` shows (a new reference), or null while it
  // shows no document.
  virtual IDispatch* DocumentFrameWindow(Document* doc, Node* element) {
    (void)doc;
    (void)element;
    return nullptr;
  }
};

// The member of the element event interfaces that connection-point sinks get for an
// event `type` ("click"), 0 for a type they have no member for.
DISPID EventDispid(std::string_view type);

// One DOM event being dispatched.
struct DomEvent {
  std::string type;  // "click", "keypress" ...
  DISPID dispid = 0;
  Node* target = nullptr;
  LONG key_code = 0;
  LONG button = 0;
  bool alt = false, ctrl = false, shift = false;
  LONG x = 0, y = 0;
  bool bubbles = true;
  bool cancelable = true;
};

class Document final : public IHTMLDocument2,
                       public IHTMLDocument3,
                       public IConnectionPointContainer,
                       public IPersistStreamInit,
                       public IOleCommandTarget,
                       public IViewObject {
 public:
  Document(DocumentHost* host, std::string url);
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Replaces the content with the parse of `data`.
  void LoadBytes(const uint8_t* data, size_t size, std::string_view content_type);
  Node* Root() const { return root_.get(); }
  Node* Body() const;
  Node* Html() const;
  const std::string& Url() const { return url_; }
  void SetUrl(std::string url) { url_ = std::move(url); }
  // What relative addresses resolve against: the URL, or for an empty frame's document
  // the URL of the page that made it.
  const std::string& BaseUrl() const { return base_url_.empty() ? url_ : base_url_; }
  void SetBaseUrl(std::string url) { base_url_ = std::move(url); }
  const std::string& Charset() const { return charset_; }
  std::string Title() const;
  void SetReadyState(int state);  // 0..4
  int ReadyState() const { return ready_state_; }
  // While the walk runs the document's own scripts, its readyState text is "loading",
  // whatever the browser's state: a script's ready check must not pass before the
  // scripts after it have run.
  void SetParsing(bool parsing) { parsing_ = parsing; }
  // Torn down: the browser no longer shows it; it keeps its sinks but fires nothing and
  // asks nothing of the host.
  void TearDown();
  bool TornDown() const { return host_ == nullptr; }
  DocumentHost* Host() const { return host_; }
  int Zoom() const { return zoom_; }

  // COM object of a node (element, or the document for the root), with a reference.
  IDispatch* ObjectOf(Node* node);
  // What the document answers for `name` as a member of its own (document.formName): the
  // form, image, embed, object or applet element of that name, a list when several share
  // it, or null (a new reference).
  IDispatch* NamedItem(const std::string& name);
  Element* ElementOf(Node* node);  // no reference; null for non-elements
  Node* Focus() const { return focus_; }
  void SetFocus(Node* node);
  IHTMLEventObj* CurrentEvent() const { return current_event_; }
  // Sets window.event (no reference taken); gives the previous one.
  IHTMLEventObj* SwapCurrentEvent(IHTMLEventObj* ev) {
    IHTMLEventObj* old = current_event_;
    current_event_ = ev;
    return old;
  }

  // The script engine of the document's window, made at commit unless scripts are off.
  void StartScript();
  // Scripts may run, but the engine is made only once something needs it: a frame whose
  // content runs no script costs no engine until its window or document is handed out.
  void DeferScript() { script_deferred_ = true; }
  // The engine, made now if it was deferred; null when scripts do not run.
  Script* EnsureScript();
  Script* GetScript() const { return script_.get(); }
  // The control an <object> element shows, once created (no reference; null without).
  // Script gives every name the element does not answer to it.
  IDispatch* ControlObject(Node* node) const;
  // A script put `node` into the tree (appendChild and its kin): the script elements
  // inside that scripts made run, the frames inside load.
  void NodeInserted(Node* node);
  // A script set the src of `node` (a frame or iframe element): its frame loads it.
  void FrameSrcChanged(Node* node);
  // Takes `node` out of its parent (or out of the document's detached nodes).
  std::unique_ptr<Node> Unlink(Node* node);
  // Nodes taken out of the tree stay with the document while a wrapper or the walk may
  // still point at them.
  void Bury(std::vector<std::unique_ptr<Node>> nodes);

  // Dispatches `ev` from its target up to the document; false when a handler cancelled
  // the default action.
  // A handler may change ev.key_code (keypress).
  bool Dispatch(DomEvent& ev);
  // Dispatches the event object `eo` (made by createEvent or fireEvent) from its target:
  // listeners added for capture from the document down, then the target's handlers, then
  // (when it bubbles) its ancestors'. False when a handler cancelled the default action.
  bool Dispatch(class EventObj* eo);
  // Whether one more dispatch may start inside the ones running (handlers that raise events
  // raise them within bounds; beyond, script is told "Out of stack space").
  bool CanDispatch() const { return dispatch_depth_ < kMaxDispatchDepth; }
  // A click on (or inside) a label focuses its control and clicks a check box, radio
  // button or button; a click inside the control itself does nothing more.
  void ActivateLabel(Node* clicked);
  static constexpr int kMaxDispatchDepth = 32;
  // Keeps a node made by script (createDocumentFragment, createComment, cloneNode) with
  // the document until it is inserted.
  Node* Adopt(std::unique_ptr<Node> node);
  // The default actions that DOM input triggers.
  void ActivateElement(Node* node);  // after an uncancelled click
  // Dispatches `click` (its target set) with its default action: a check box or radio
  // button changes before the handlers run, so they see the new state, and a cancelled
  // click puts the old state back; a click on a label acts on its control. A disabled
  // control gets no click.
  void Click(DomEvent& click);
  // The default action of a key on the focused control `focus`: arrows in a radio group,
  // list keys in a select, Space and Enter on buttons, check boxes and links, a typed
  // first letter in a select (`typed` for a character, else `key`). True when it acted.
  bool ControlKey(Node* focus, UINT key, char16_t typed, bool alt, bool ctrl);
  // Makes option `index` the select's choice; `change` reports it (onchange) when it
  // differs from the one before.
  void ChooseOption(Node* select, int index, bool change);
  // A click on row `index` of a list box: a multiple one chooses that row alone, toggles it
  // (`ctrl`) or chooses the rows from the last clicked one to it (`shift`); a single one
  // chooses it. One onchange when the choice changed.
  void ClickListRow(Node* select, int index, bool ctrl, bool shift);
  void SubmitForm(Node* form, Node* submitter);
  // A character typed into a text field or text area; true when its value changed (the
  // caller repaints the field).
  bool TypeCharacter(Node* node, char16_t ch);
  // Moves the focus to the next (previous) element in tab order; past the last (first)
  // the focus leaves the page and this answers false.
  bool MoveFocus(bool backwards);
  // The document's selection: the node it lies in (null: none) and its text.
  void SetSelection(Node* node, std::string text) {
    selection_node_ = node;
    selection_text_ = std::move(text);
  }
  Node* SelectionNode() const { return selection_node_; }
  const std::string& SelectionText() const { return selection_text_; }

  // Takes over one reference of a control of the document's <object> elements; the
  // controls are torn down with the document.
  void AddControl(PageControl* control) { controls_.push_back(control); }

  // The layout for drawing and hit testing in a viewport of `width` x `height` with the
  // default font selected in `dc`; built again, when next asked for, after a change that
  // affects it (content, style, a loaded sheet or image, size, font, zoom). `boxes_only`:
  // the caller reads only where boxes lie, so a change that cannot move boxes does not
  // make it lay out again. `styles_of`: the caller reads only what the style sheets
  // declare on that element for `css_name` (Layout::StyleOf), which changes of inline
  // styles leave as they were (Layout::StylesHoldFor); after other changes the answer is
  // a build of that element's styles alone, not the page's layout.
  Layout& LayoutFor(HDC dc, int width, int height, bool boxes_only = false, const Node* styles_of = nullptr,
                    const std::string& css_name = {});
  // The layout as shown in `window` (its client area and DC), or without one at
  // 1024 x 768 in the default GUI font.
  Layout& LayoutIn(HWND window, bool boxes_only = false, const Node* styles_of = nullptr,
                   const std::string& css_name = {});
  // The layout as painted in `window`: while the page loads, perhaps only as much of a
  // long document as fills the window (drawing and the scroll bar take it; geometry
  // reads take LayoutIn).
  Layout& ShownLayout(HWND window);
  // Whether the next paint lays the page out again (its boxes or styles changed).
  bool PaintLaysOut() const { return !layout_ || !layout_valid_ || !layout_styled_; }
  void Invalidate();
  // A change that cannot move boxes (a paint-only style property): drawn with the new
  // styles, while geometry reads keep the boxes laid out.
  void Restyle();
  // An element's inline style property (`css_name`; empty: several or any), class
  // attribute or id changed: restyled, or laid out again when the change can move boxes.
  // An inline style change is taken into the built layout when next asked for (see
  // Layout::Restyle): boxes are placed again only when it may move them, and a change to
  // an element outside the document touches nothing.
  void StyleChanged(Node* node, const std::string& css_name);
  void ClassChanged(const std::string& before, const std::string& after);
  void IdChanged(const std::string& before, const std::string& after);
  // Draws again without laying out again (a field's value or the focus changed).
  void Repaint();
  // The scroll position: the document point at the viewport's top left.
  POINT Scroll() const { return scroll_; }
  // Scrolls to (x, y), kept within the layout's extent beyond the viewport; true when
  // the position changed.
  bool ScrollTo(int x, int y);
  // Runs `done` once the style sheets and images the page names arrived or failed; false
  // (and `done` not kept) when none is pending.
  bool AwaitResources(std::function<void()> done);
  // While the page loads: whether a style sheet its head links is still on its way (a
  // layout without it would be made again when it comes). Starts the sheets' loads.
  bool HeadSheetsPending();

  // IUnknown
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // IDispatch
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*) override;
  // IHTMLDocument2
  HRESULT get_Script(IDispatch** script) override;
  HRESULT get_all(IHTMLElementCollection** all) override;
  HRESULT get_body(IHTMLElement** body) override;
  HRESULT get_forms(IHTMLElementCollection** forms) override;
  HRESULT get_title(BSTR* title) override;
  HRESULT put_title(BSTR title) override;
  HRESULT get_readyState(BSTR* state) override;
  HRESULT get_parentWindow(IHTMLWindow2** window) override;
  HRESULT get_URL(BSTR* url) override;
  HRESULT get_location(IDispatch** location) override;
  HRESULT get_cookie(BSTR* cookie) override;
  HRESULT put_cookie(BSTR cookie) override;
  HRESULT get_activeElement(IHTMLElement** element) override;
  HRESULT write(SAFEARRAY* texts) override;
  HRESULT writeln(SAFEARRAY* texts) override;
  HRESULT open(BSTR url, VARIANT name, VARIANT features, VARIANT replace, IDispatch** out) override;
  HRESULT close() override;
  HRESULT createElement(BSTR tag, IHTMLElement** element) override;
  // IHTMLDocument3
  HRESULT get_documentElement(IHTMLElement** root) override;
  HRESULT getElementById(BSTR id, IHTMLElement** element) override;
  HRESULT getElementsByName(BSTR name, IHTMLElementCollection** out) override;
  HRESULT getElementsByTagName(BSTR tag, IHTMLElementCollection** out) override;
  HRESULT attachEvent(BSTR event, IDispatch* handler, VARIANT_BOOL* result) override;
  HRESULT detachEvent(BSTR event, IDispatch* handler) override;
  // IConnectionPointContainer
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override;
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** out) override;
  // IPersistStreamInit
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT IsDirty() override;
  HRESULT Load(IStream* stream) override;
  HRESULT Save(IStream* stream, BOOL clear_dirty) override;
  HRESULT GetSizeMax(ULARGE_INTEGER* size) override;
  HRESULT InitNew() override;
  // IOleCommandTarget: zoom
  HRESULT QueryStatus(const GUID* group, ULONG count, OLECMD* cmds, OLECMDTEXT* text) override;
  HRESULT Exec(const GUID* group, DWORD id, DWORD option, VARIANT* in, VARIANT* out) override;
  // IViewObject
  HRESULT Draw(DWORD aspect, LONG index, void* aspect_info, DVTARGETDEVICE* device, HDC target_dc, HDC draw_dc,
               LPCRECTL bounds, LPCRECTL window_bounds, BOOL (*cont)(ULONG_PTR), ULONG_PTR cont_data) override;
  HRESULT GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE**) override;
  HRESULT Freeze(DWORD, LONG, void*, DWORD*) override;
  HRESULT Unfreeze(DWORD) override;
  HRESULT SetAdvise(DWORD, DWORD, IAdviseSink*) override;
  HRESULT GetAdvise(DWORD*, DWORD*, IAdviseSink**) override;

  // Called by the persistence path after Load: the browser posts DocumentComplete.
  std::function<void(Document*)> OnStreamLoaded;

 private:
  friend class Window;
  ~Document();
  HRESULT WriteText(const std::string& text);
  // execCommand's "selectall", "unselect" and "copy"; false when the clipboard refused.
  bool ExecCommand(const std::string& command);
  void FireSinks(std::vector<kv::ConnectionPoint*>& points, DISPID dispid, IHTMLEventObj* ev, bool* cancel);
  void TearDownControls();

  std::atomic<ULONG> refs_{1};
  DocumentHost* host_;
  std::string url_;
  std::string base_url_;
  std::string charset_;
  std::unique_ptr<Node> root_;
  std::vector<std::unique_ptr<Node>> detached_;  // createElement's nodes
  // The elements NamedItem answers for, kept while the tree and names stand.
  std::vector<Node*> named_;
  uint64_t named_stamp_ = 0;
  int ready_state_ = 0;
  bool parsing_ = false;
  Node* focus_ = nullptr;
  IHTMLEventObj* current_event_ = nullptr;
  std::vector<kv::ConnectionPoint*> points_;
  std::vector<std::pair<std::string, IDispatch*>> attached_;
  std::vector<PageControl*> controls_;
  std::unique_ptr<class Window> window_;
  std::unique_ptr<Script> script_;
  std::unique_ptr<Layout> layout_;
  bool layout_valid_ = false;
  bool layout_styled_ = false;  // the layout has the current styles, not only the current boxes
  // Only inline styles changed since the layout was made: its rule matches still hold.
  bool layout_cascade_ = false;
  // Elements whose style attribute changed since the layout took them, while the layout is
  // otherwise current; whether any of those changes may move boxes.
  std::unordered_set<Node*> restyled_;
  bool restyle_moves_ = false;
  // Takes restyled_ into the layout; false when it needs a build instead.
  bool TakeRestyles();
  // The styles of one element and its ancestors (Layout::BuildStyles), while nothing
  // changed since.
  std::unique_ptr<Layout> styles_;
  bool styles_valid_ = false;
  int styles_font_height_ = 0;
  std::u16string styles_face_;
  bool layout_bound_told_ = false;  // the page was told once that its layout was bounded
  UINT_PTR full_layout_timer_ = 0;  // the timer that lays out the whole of a first-screen layout
  bool loaded_whole_ = false;        // the whole page was laid out after it loaded
  Layout& LayoutAt(HDC dc, int width, int height, bool boxes_only, bool first_screen,
                   const Node* styles_of = nullptr, const std::string& css_name = {});
  // Whether a paint may lay out only the first screen: from the start of the page's load
  // until it was laid out whole after it loaded.
  bool FirstScreenWillDo() const;
  void ScheduleFullLayout();
  void CancelFullLayout();
  std::u16string layout_face_;  // the default font the layout was made with
  int layout_font_height_ = 0;
  POINT scroll_{0, 0};
  std::unique_ptr<PageResources> resources_;
  std::function<void()> resources_done_;
  void EnsureResources();
  void ResourcesSettled();
  int zoom_ = 2;
  std::string written_;  // document.write text between open and close
  bool writing_ = false;
  bool script_deferred_ = false;
  std::string focus_value_;  // the focused field's value when it got focus (change on blur)
  int dispatch_depth_ = 0;
  Node* selection_node_ = nullptr;
  std::string selection_text_;
};

}  // namespace kv::browser
