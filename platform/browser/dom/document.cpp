// The document object: its interfaces, DOM event dispatch and the default actions of
// DOM input.
#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "platform/base/codepage.h"
#include "platform/base/global_memory.h"
#include "platform/user/clipboard.h"
#include "platform/browser/dom/element.h"
#include "platform/browser/dom/field_edit.h"
#include "platform/browser/dom/focus.h"
#include "platform/browser/dom/internal.h"
#include "platform/browser/layout/geometry.h"
#include "platform/browser/layout/layout.h"
#include "platform/browser/layout/page_resources.h"
#include "platform/browser/layout/style_reach.h"
#include "platform/browser/load/loader.h"
#include "platform/browser/control/object.h"
#include "platform/browser/load/task.h"
#include "platform/browser/script/script.h"
#include "platform/browser/load/url.h"
#include "platform/user/user.h"

namespace kv::browser {
namespace {

Node* FindFirst(Node* root, std::string_view tag) {
  Node* found = nullptr;
  WalkElements(root, [&](Node* n) {
    if (!found && n->tag == tag) found = n;
  });
  return found;
}

bool IsSubmitButton(const Node* n) {
  if (n->IsElement("input")) {
    std::string t = n->InputType();
    return t == "submit" || t == "image";
  }
  if (n->IsElement("button")) {
    std::string t = n->AttrOr("type", "submit");
    for (auto& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t == "submit";
  }
  return false;
}

const char* const kReadyStates[] = {"uninitialized", "loading", "loaded", "interactive", "complete"};

}  // namespace

Document::Document(DocumentHost* host, std::string url)
    : host_(host), url_(std::move(url)), root_(std::make_unique<Node>()), window_(std::make_unique<Window>(this)) {
  root_->kind = Node::kDocument;
}

Document::~Document() {
  // The heap's finalizers release wrappers of this document: the count no longer matters.
  refs_ = 1u << 30;
  if (script_) script_->Close();
  script_.reset();
  TearDownControls();
  focus_ = nullptr;
  DetachPoints(points_);
  for (auto& a : attached_) a.second->Release();
  attached_.clear();
  window_.reset();
  root_.reset();
  detached_.clear();
}

void Document::LoadBytes(const uint8_t* data, size_t size, std::string_view content_type) {
  focus_ = nullptr;
  std::unique_ptr<Node> old = std::move(root_);
  root_ = ParseHtml(data, size, content_type, &charset_);
  // Content written over a page: what scripts or the walk still point at stays.
  if (old) {
    std::vector<std::unique_ptr<Node>> gone;
    gone.push_back(std::move(old));
    Bury(std::move(gone));
  }
  Invalidate();
}

Node* Document::Html() const {
  for (auto& c : root_->children)
    if (c->IsElement("html")) return c.get();
  return nullptr;
}
Node* Document::Body() const {
  Node* html = Html();
  if (!html) return nullptr;
  for (auto& c : html->children)
    if (c->IsElement("body") || c->IsElement("frameset")) return c.get();
  return nullptr;
}

std::string Document::Title() const {
  Node* t = FindFirst(root_.get(), "title");
  if (!t) return {};
  std::string s = InnerText(t);
  // Whitespace collapsed, as a title bar shows it.
  std::string out;
  bool space = false;
  for (char c : s) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

void Document::SetReadyState(int state) {
  ready_state_ = std::clamp(state, 0, 4);
  if (ready_state_ == READYSTATE_COMPLETE && layout_ && layout_->Partial()) ScheduleFullLayout();
}

void Document::TearDown() {
  AddRef();
  if (script_ && host_) {
    script_->FireWindowEvent("beforeunload");  // no prompt: its result is ignored
    script_->FireWindowEvent("unload");
  }
  host_ = nullptr;
  focus_ = nullptr;
  if (script_) script_->Close();
  TearDownControls();
  if (resources_) resources_->CancelAll();
  CancelFullLayout();
  ForgetEarly(this);
  resources_done_ = nullptr;
  Release();
}

void Document::TearDownControls() {
  if (controls_.empty()) return;
  std::vector<PageControl*> controls = std::move(controls_);
  controls_.clear();
  for (PageControl* c : controls) {
    c->TearDown();
    c->Release();
  }
  // Once the running task is over nothing of the controls is on the stack.
  PostTask([] { CoFreeUnusedLibraries(); });
}

void Document::StartScript() {
  if (!script_ && host_) script_ = std::make_unique<Script>(this);
}

Script* Document::EnsureScript() {
  if (script_deferred_) {
    script_deferred_ = false;
    StartScript();
  }
  return script_.get();
}

IDispatch* Document::ControlObject(Node* node) const {
  return node && node->control ? node->control->Dispatch() : nullptr;
}

void Document::NodeInserted(Node* node) {
  std::vector<Node*> frames;
  std::vector<Node*> stack{node};
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    if (n->IsElement("iframe") || n->IsElement("frame")) frames.push_back(n);
    for (const auto& c : n->children) stack.push_back(c.get());
  }
  AddRef();
  for (Node* f : frames) FrameSrcChanged(f);
  if (script_ && !TornDown()) script_->Inserted(node);
  Release();
}

void Document::FrameSrcChanged(Node* node) {
  Node* top = node;
  while (top->parent) top = top->parent;
  if (TornDown() || top != root_.get()) return;
  host_->DocumentFrameChanged(this, node);
}

void Document::Bury(std::vector<std::unique_ptr<Node>> nodes) {
  bool frames = false;
  for (auto& n : nodes) {
    NodesDetached(n.get());
    // Kept when anything may still point into it: an object, a script the walk lists, a
    // frame's element (its frame holds it).
    bool referenced = false;
    std::vector<Node*> stack{n.get()};
    while (!stack.empty()) {
      Node* m = stack.back();
      stack.pop_back();
      const bool frame = m->IsElement("iframe") || m->IsElement("frame");
      frames = frames || frame;
      referenced = referenced || frame || m->object != nullptr || m->text_object != nullptr ||
                   m->IsElement("script") || m == focus_;
      for (auto& c : m->children) stack.push_back(c.get());
    }
    n->parent = nullptr;
    if (referenced) detached_.push_back(std::move(n));
  }
  // Frames taken out of the page go now, with their documents, scripts, timers and
  // requests (a frame's pending requests would otherwise hold the connections).
  if (frames && host_) {
    AddRef();
    host_->DocumentFramesRemoved(this);
    Release();
  }
}

Node* Document::Adopt(std::unique_ptr<Node> node) {
  Node* placed = node.get();
  detached_.push_back(std::move(node));
  return placed;
}

IDispatch* Document::ObjectOf(Node* node) {
  if (!node) return nullptr;
  if (node->kind == Node::kDocument) {
    AddRef();
    return static_cast<IHTMLDocument2*>(this);
  }
  if (node->kind == Node::kText || node->kind == Node::kComment || node->kind == Node::kFragment) {
    if (!node->text_object) node->text_object = std::make_unique<TextNode>(this, node);
    node->text_object->AddRef();
    return node->text_object.get();
  }
  Element* e = ElementOf(node);
  if (!e) return nullptr;
  e->AddRef();
  return static_cast<IHTMLElement*>(e);
}

std::unique_ptr<Node> Document::Unlink(Node* node) {
  std::vector<std::unique_ptr<Node>>& from = node->parent ? node->parent->children : detached_;
  for (auto it = from.begin(); it != from.end(); ++it)
    if (it->get() == node) {
      std::unique_ptr<Node> owned = std::move(*it);
      from.erase(it);
      owned->parent = nullptr;
      NodesDetached(owned.get());
      for (Node* p = focus_; p; p = p->parent)
        if (p == node) {
          focus_ = nullptr;
          break;
        }
      return owned;
    }
  return nullptr;
}

Element* Document::ElementOf(Node* node) {
  if (!node || node->kind != Node::kElement) return nullptr;
  if (!node->object) node->object = std::make_unique<Element>(this, node);
  return node->object.get();
}

void Document::SetFocus(Node* node) {
  if (node == focus_) return;
  Node* old = focus_;
  if (old) {
    // A field whose text changed since it got focus reports change before it loses focus.
    if (IsTextField(old) && old->value != focus_value_) {
      DomEvent change{"change", DISPID_EVMETH_ONCHANGE, old};
      Dispatch(change);
    }
    if (TornDown()) return;
    DomEvent blur{"blur", DISPID_EVMETH_ONBLUR, old};
    Dispatch(blur);
    DomEvent focusout{"focusout", 0, old};
    if (!TornDown()) Dispatch(focusout);
  }
  if (TornDown()) return;
  FieldFocused(old, false);
  focus_ = node;
  focus_value_ = node ? node->value : std::string();
  FieldFocused(node, true);
  if (node) {
    DomEvent focus{"focus", DISPID_EVMETH_ONFOCUS, node};
    Dispatch(focus);
    DomEvent focusin{"focusin", 0, node};
    if (!TornDown() && focus_ == node) Dispatch(focusin);
  }
  Repaint();  // field sizes do not depend on focus or value: the layout stands
}

void Document::FireSinks(std::vector<kv::ConnectionPoint*>& points, DISPID dispid, IHTMLEventObj* ev, bool* cancel) {
  // A copy: a sink may ask for new points or unadvise while it runs.
  std::vector<kv::ConnectionPoint*> copy = points;
  for (auto* p : copy) p->AddRef();
  for (auto* p : copy) {
    for (IUnknown* sink : p->Sinks()) {
      if (!TornDown()) {
        VARIANT arg;
        arg.vt = VT_DISPATCH;
        arg.pdispVal = ev;
        DISPPARAMS dp{&arg, nullptr, 1, 0};
        VARIANT result;
        VariantInit(&result);
        static_cast<IDispatch*>(sink)->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, &dp, &result, nullptr, nullptr);
        if (result.vt == VT_BOOL && result.boolVal == VARIANT_FALSE) *cancel = true;
        VariantClear(&result);
      }
      sink->Release();
    }
  }
  for (auto* p : copy) p->Release();
}

bool Document::ExecCommand(const std::string& command) {
  if (command == "selectall") {
    Node* body = Body();
    SetSelection(body, body ? InnerText(body) : std::string());
    return true;
  }
  if (command == "unselect") {
    SetSelection(nullptr, {});
    return true;
  }
  // copy: the selection's text onto the clipboard as Unicode text.
  std::u16string text = Utf8ToWide(selection_text_);
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
  if (!mem) return false;
  auto* p = static_cast<char16_t*>(GlobalLock(mem));
  std::copy(text.begin(), text.end(), p);
  p[text.size()] = 0;
  GlobalUnlock(mem);
  if (!OpenClipboard(nullptr)) {
    GlobalFree(mem);
    return false;
  }
  EmptyClipboard();
  bool placed = SetClipboardData(CF_UNICODETEXT, mem) != nullptr;
  if (!placed) GlobalFree(mem);
  CloseClipboard();
  return placed;
}

bool Document::Dispatch(DomEvent& ev) {
  if (TornDown() || !ev.target) return false;
  auto* eo = new EventObj(this, ev);
  bool go_on = Dispatch(eo);
  ev.key_code = eo->KeyCode();
  eo->Release();
  return go_on;
}

bool Document::Dispatch(EventObj* eo) {
  DomEvent& ev = eo->Event();
  if (TornDown() || !ev.target || !CanDispatch()) return false;
  ++dispatch_depth_;
  AddRef();
  eo->AddRef();
  IHTMLEventObj* previous = current_event_;
  current_event_ = eo;
  bool cancel = false;
  // Handlers are found by the event's name in lower case (onclick, the listener lists);
  // capturing listeners under "capture:" and that name.
  DomEvent named = ev;
  named.type = Lower(ev.type);
  DomEvent capture = ev;
  capture.type = "capture:" + named.type;
  std::vector<Node*> path;
  for (Node* n = ev.target->parent; n; n = n->parent) path.push_back(n);
  if (script_)
    for (auto it = path.rbegin(); it != path.rend() && !TornDown() && !eo->CancelBubble(); ++it) {
      eo->At(*it, 1);
      script_->FireHandlers(*it, capture, eo);
    }
  for (Node* n = ev.target; n && !TornDown() && !eo->CancelBubble(); n = n->parent) {
    bool at_target = n == ev.target;
    if (!at_target && !ev.bubbles) break;
    eo->At(n, at_target ? 2 : 3);
    bool handlers = n->kind == Node::kElement || n->kind == Node::kDocument;
    if (script_ && handlers && at_target) script_->FireHandlers(n, capture, eo);
    if (script_ && handlers && !TornDown()) script_->FireHandlers(n, named, eo);
    if (TornDown()) break;
    if (n->kind == Node::kElement && n->object && ev.dispid) FireSinks(n->object->Points(), ev.dispid, eo, &cancel);
    if (n->kind == Node::kDocument) {
      if (ev.dispid) FireSinks(points_, ev.dispid, eo, &cancel);
      std::string on = "on" + named.type;
      auto handlers_copy = attached_;
      for (auto& h : handlers_copy) h.second->AddRef();
      for (auto& h : handlers_copy) {
        if (h.first == on && !TornDown()) {
          VARIANT arg;
          arg.vt = VT_DISPATCH;
          arg.pdispVal = eo;
          DISPPARAMS dp{&arg, nullptr, 1, 0};
          VARIANT result;
          VariantInit(&result);
          h.second->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_METHOD, &dp, &result, nullptr, nullptr);
          if (result.vt == VT_BOOL && result.boolVal == VARIANT_FALSE) cancel = true;
          VariantClear(&result);
        }
        h.second->Release();
      }
    }
  }
  eo->At(nullptr, 0);
  cancel = cancel || eo->ReturnFalse();
  current_event_ = previous;
  eo->Release();
  --dispatch_depth_;
  bool torn = TornDown();
  Release();
  return !cancel && !torn;
}

void Document::ActivateElement(Node* node) {
  if (TornDown()) return;
  if (node->IsElement("input")) {
    std::string t = node->InputType();
    if (t == "checkbox" || t == "radio") return;  // Click changed it
    if (t == "reset") {
      // The form's reset event first; a handler may cancel the reset.
      for (Node* p = node->parent; p; p = p->parent)
        if (p->IsElement("form")) {
          DomEvent ev{"reset", DISPID_EVMETH_ONRESET, p};
          AddRef();
          if (Dispatch(ev)) ElementOf(p)->reset();
          Release();
          break;
        }
      return;
    }
  }
  if (IsSubmitButton(node)) {
    for (Node* p = node->parent; p; p = p->parent)
      if (p->IsElement("form")) {
        DomEvent ev{"submit", DISPID_EVMETH_ONSUBMIT, p};
        AddRef();
        if (Dispatch(ev)) SubmitForm(p, node);
        Release();
        return;
      }
    return;
  }
  for (Node* p = node; p; p = p->parent)
    if (p->IsElement("a") && p->Attr("href")) {
      std::string href = *p->Attr("href");
      if (host_) host_->NavigateFromDocument(this, ResolveUrl(url_, href), p->AttrOr("target"), {}, "");
      return;
    }
  ActivateLabel(node);
}

void Document::SubmitForm(Node* form, Node* submitter) {
  if (TornDown()) return;
  std::string data;
  auto add = [&](const std::string& name, const std::string& value) {
    if (!data.empty()) data += '&';
    data += FormEncode(FromUtf8(name, charset_)) + "=" + FormEncode(FromUtf8(value, charset_));
  };
  WalkElements(form, [&](Node* n) {
    if (n->Attr("disabled")) return;
    const std::string* name = n->Attr("name");
    if (!name || name->empty()) return;
    if (n->tag == "input") {
      std::string t = n->InputType();
      if (t == "checkbox" || t == "radio") {
        if (n->checked) add(*name, n->AttrOr("value", "on"));
      } else if (t == "submit" || t == "button" || t == "reset" || t == "image") {
        if (n == submitter && t == "submit") add(*name, n->AttrOr("value", "Submit"));
        if (n == submitter && t == "image") {
          add(*name + ".x", "0");
          add(*name + ".y", "0");
        }
      } else if (t == "file") {
        add(*name, "");
      } else {
        add(*name, n->value);
      }
    } else if (n->tag == "button") {
      if (n == submitter) add(*name, n->AttrOr("value"));
    } else if (n->tag == "textarea") {
      add(*name, n->value);
    } else if (n->tag == "select" && IsMultiple(n)) {
      // One pair for each chosen option, in document order.
      std::vector<Node*> opts = SelectOptions(n);
      for (size_t i = 0; i < opts.size(); ++i)
        if (opts[i]->chosen) {
          BSTR v = nullptr;
          ElementOf(opts[i])->get_value(&v);
          add(*name, Utf8(v));
          SysFreeString(v);
        }
    } else if (n->tag == "select") {
      Element* e = ElementOf(n);
      BSTR v = nullptr;
      e->get_value(&v);
      if (n->selected >= 0) add(*name, Utf8(v));
      SysFreeString(v);
    }
  });
  std::string method = form->AttrOr("method", "get");
  for (auto& c : method) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string* action_attr = form->Attr("action");
  std::string action = ResolveUrl(url_, action_attr ? *action_attr : "");
  if (!action_attr || action_attr->empty()) action = url_;
  std::string target = form->AttrOr("target");
  if (method == "post") {
    std::vector<uint8_t> body(data.begin(), data.end());
    host_->NavigateFromDocument(this, action, target, std::move(body),
                                "Content-Type: application/x-www-form-urlencoded\r\n");
  } else {
    size_t cut = action.find_first_of("?#");
    if (cut != std::string::npos) action.erase(cut);
    host_->NavigateFromDocument(this, action + "?" + data, target, {}, "");
  }
}

bool Document::TypeCharacter(Node* node, char16_t ch) {
  kv::user::TextEdit* model = FieldModel(node);
  if (!model) return false;
  if (ch == u'\r' && !node->IsElement("textarea")) return false;
  model->Char(ch);
  return StoreFieldValue(node);
}

Layout& Document::LayoutFor(HDC dc, int width, int height, bool boxes_only, const Node* styles_of,
                            const std::string& css_name) {
  return LayoutAt(dc, width, height, boxes_only, false, styles_of, css_name);
}

bool Document::FirstScreenWillDo() const { return ready_state_ >= READYSTATE_LOADING && !loaded_whole_; }

Layout& Document::LayoutAt(HDC dc, int width, int height, bool boxes_only, bool first_screen, const Node* styles_of,
                           const std::string& css_name) {
  if (!layout_) layout_ = std::make_unique<Layout>();
  first_screen = first_screen && FirstScreenWillDo();
  EnsureResources();
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  WCHAR face[64] = {};
  GetTextFaceW(dc, 63, face);
  const bool same_view = layout_->ViewWidth() == width && layout_->ViewHeight() == height &&
                         layout_->Zoom() == zoom_ && layout_font_height_ == tm.tmHeight && layout_face_ == face;
  // Inline style changes go into the layout in place while it is otherwise current: for
  // a paint or a style read, and for a geometry read when one may have moved boxes.
  const bool whole = !layout_->Partial() || first_screen;
  if (!restyled_.empty() && layout_valid_ && same_view && whole && (styles_of || !boxes_only || restyle_moves_) &&
      !TakeRestyles())
    layout_valid_ = false;
  if (styles_of) {
    // Styles alone: from the layout while its rule matches hold for the element, else
    // from a build of that element's styles alone (far less than a layout of the page).
    // A first-screen layout left elements out: it does not answer.
    if (same_view && !layout_->Partial() && !layout_->Pruned(styles_of) &&
        ((layout_valid_ && layout_styled_) || (layout_cascade_ && layout_->StylesHoldFor(styles_of, css_name))))
      return *layout_;
    if (!styles_) styles_ = std::make_unique<Layout>();
    if (!styles_valid_ || !styles_->StylesCover(styles_of) || styles_->ViewWidth() != width ||
        styles_->ViewHeight() != height || styles_->Zoom() != zoom_ || styles_font_height_ != tm.tmHeight ||
        styles_face_ != face) {
      styles_->BuildStyles(root_.get(), styles_of, url_, dc, width, height, zoom_, resources_.get());
      styles_valid_ = true;
      styles_font_height_ = tm.tmHeight;
      styles_face_ = face;
    }
    return *styles_;
  }
  const bool current = layout_valid_ && (layout_styled_ || boxes_only);
  if (!current || !same_view || !whole) {
    restyled_.clear();
    restyle_moves_ = false;
    // Until the page loaded and was laid out whole, a paint lays out only what fills the
    // window (a long page takes seconds whole); the whole layout follows on a timer once
    // the page loaded, and anything that reads geometry lays it out whole at once.
    layout_->Build(root_.get(), url_, dc, width, height, zoom_, resources_.get(),
                   first_screen ? std::max(1, static_cast<int>(scroll_.y) + height) : 0);
    layout_valid_ = layout_styled_ = layout_cascade_ = true;
    if (layout_->Partial())
      ScheduleFullLayout();
    else if (ready_state_ == READYSTATE_COMPLETE)
      loaded_whole_ = true;
    if ((layout_->Truncated() || layout_->Cut()) && !layout_bound_told_) {
      // Once a document, after the layout (the host's answer may run a dialog).
      layout_bound_told_ = true;
      const char* what = layout_->Truncated() ? "The page is too large to show whole: its end is left out"
                                              : "The page took too long to lay out: it shows what was laid out";
      AddRef();
      PostTask([this, what] {
        if (script_) script_->ReportPageError(what);
        Release();
      });
    }
    layout_font_height_ = tm.tmHeight;
    layout_face_ = face;
    ScrollTo(scroll_.x, scroll_.y);  // the extent may have shrunk
  } else if (layout_->Reflow()) {  // after restyles that may have moved boxes
    ScrollTo(scroll_.x, scroll_.y);
  }
  return *layout_;
}

bool Document::TakeRestyles() {
  bool taken = true;
  for (Node* n : restyled_)
    if (!(taken = layout_->Restyle(n, restyle_moves_))) break;
  restyled_.clear();
  restyle_moves_ = false;
  return taken;
}

Layout& Document::ShownLayout(HWND window) {
  if (!window || !IsWindow(window)) return LayoutIn(window);
  RECT rc{};
  GetClientRect(window, &rc);
  HDC dc = GetDC(window);
  Layout& layout = LayoutAt(dc, rc.right - rc.left, rc.bottom - rc.top, false, true);
  ReleaseDC(window, dc);
  return layout;
}

namespace {
// The documents whose whole layout a thread timer waits to make, by timer.
std::unordered_map<UINT_PTR, Document*>& FullLayoutTimers() {
  static thread_local std::unordered_map<UINT_PTR, Document*> timers;
  return timers;
}
// After the page loaded, the whole layout waits this long: a timer comes after the
// window's paint, so the first screen is shown before the thread spends seconds on the rest.
constexpr UINT kFullLayoutDelayMs = 50;
}  // namespace

void Document::ScheduleFullLayout() {
  if (ready_state_ != READYSTATE_COMPLETE || full_layout_timer_ || TornDown()) return;
  UINT_PTR timer = SetTimer(nullptr, 0, kFullLayoutDelayMs, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    auto it = FullLayoutTimers().find(id);
    if (it == FullLayoutTimers().end()) return;
    Document* doc = it->second;
    FullLayoutTimers().erase(it);
    doc->full_layout_timer_ = 0;
    if (!doc->TornDown() && doc->layout_ && doc->layout_->Partial()) {
      doc->LayoutIn(doc->host_->DocumentViewWindow(doc));
      doc->Repaint();
    }
    doc->Release();
  });
  if (!timer) return;
  full_layout_timer_ = timer;
  AddRef();
  FullLayoutTimers()[timer] = this;
}

// A document torn down before its timer came (its thread may never run the timer): the
// timer goes, and with it the reference it held.
void Document::CancelFullLayout() {
  if (!full_layout_timer_) return;
  KillTimer(nullptr, full_layout_timer_);
  FullLayoutTimers().erase(full_layout_timer_);
  full_layout_timer_ = 0;
  Release();
}

void Document::EnsureResources() {
  if (resources_) return;
  resources_ = std::make_unique<PageResources>(
      [this](const std::string* picture) {
        // A picture the layout did not size by (a background, an image of fixed size) is
        // painted into the boxes as they are.
        if (picture && layout_ && layout_valid_ && !layout_->SizeAwaited(*picture))
          Repaint();
        else
          Invalidate();
      },
      [this] { ResourcesSettled(); });
  resources_->Configure(url_, host_ ? host_->DocumentUserAgent() : std::string(),
                        !host_ || host_->DocumentImagesAllowed());
}

Layout& Document::LayoutIn(HWND window, bool boxes_only, const Node* styles_of, const std::string& css_name) {
  RECT rc{0, 0, 1024, 768};
  HDC dc = nullptr;
  if (window && IsWindow(window)) {
    GetClientRect(window, &rc);
    dc = GetDC(window);
    Layout& layout = LayoutFor(dc, rc.right - rc.left, rc.bottom - rc.top, boxes_only, styles_of, css_name);
    ReleaseDC(window, dc);
    return layout;
  }
  dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  Layout& layout = LayoutFor(dc, rc.right, rc.bottom, boxes_only, styles_of, css_name);
  SelectObject(dc, old);
  DeleteDC(dc);
  return layout;
}

void Document::Invalidate() {
  layout_valid_ = layout_cascade_ = styles_valid_ = false;
  restyled_.clear();
  restyle_moves_ = false;
  if (host_) host_->DocumentChanged(this);
}

void Document::Restyle() {
  layout_styled_ = layout_cascade_ = styles_valid_ = false;
  if (host_) host_->DocumentChanged(this);
}

void Document::StyleChanged(Node* node, const std::string& css_name) {
  Node* top = node;
  while (top->parent) top = top->parent;
  if (top != root_.get()) return;  // outside the document: no box, no style read from a layout
  if (layout_valid_ && layout_) {
    restyled_.insert(node);
    if (!PaintOnlyProperty(css_name)) restyle_moves_ = true;
    styles_valid_ = false;
    if (host_) host_->DocumentChanged(this);
    return;
  }
  // An inline declaration changes no rule's match (Layout::StylesHoldFor).
  const bool cascade = layout_cascade_;
  if (PaintOnlyProperty(css_name))
    Restyle();
  else
    Invalidate();
  layout_cascade_ = cascade;
}

void Document::ClassChanged(const std::string& before, const std::string& after) {
  if (layout_valid_ && !layout_->ClassChangeMovesBoxes(before, after))
    Restyle();
  else
    Invalidate();
}

void Document::IdChanged(const std::string& before, const std::string& after) {
  if (layout_valid_ && !layout_->IdChangeMovesBoxes(before, after))
    Restyle();
  else
    Invalidate();
}

void Document::Repaint() {
  if (host_) host_->DocumentChanged(this);
}

bool Document::ScrollTo(int x, int y) {
  POINT to{0, 0};
  if (layout_) {
    to.x = std::clamp(x, 0, std::max(0, layout_->Width() - layout_->ViewWidth()));
    to.y = std::clamp(y, 0, std::max(0, layout_->Height() - layout_->ViewHeight()));
  }
  if (to.x == scroll_.x && to.y == scroll_.y) return false;
  scroll_ = to;
  return true;
}

bool Document::AwaitResources(std::function<void()> done) {
  EnsureResources();
  resources_->Discover(root_.get(), url_);
  if (!resources_->Pending()) return false;
  resources_done_ = std::move(done);
  return true;
}

bool Document::HeadSheetsPending() {
  if (ready_state_ >= READYSTATE_COMPLETE || TornDown()) return false;
  const Node* head = nullptr;
  for (const auto& top : root_->children)
    if (top->IsElement("html"))
      for (const auto& c : top->children)
        if (c->IsElement("head")) head = c.get();
  if (!head) return false;
  EnsureResources();
  bool pending = false;
  for (const auto& c : head->children) {
    if (!c->IsElement("link")) continue;
    const std::string* href = c->Attr("href");
    std::string rel = c->AttrOr("rel");
    for (char& ch : rel) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // Each one asked for, so all of them load side by side.
    if (href && rel == "stylesheet" && resources_->SheetLoading(ResolveUrl(url_, *href))) pending = true;
  }
  return pending;
}

void Document::ResourcesSettled() {
  if (!resources_done_) return;
  // A sheet that arrived may name more.
  AddRef();
  PostTask([this] {
    if (resources_done_ && resources_) {
      resources_->Discover(root_.get(), url_);
      if (!resources_->Pending()) {
        std::function<void()> done = std::move(resources_done_);
        resources_done_ = nullptr;
        done();
      }
    }
    Release();
  });
}

// ---- IUnknown, IDispatch ---------------------------------------------------------------------------------
HRESULT Document::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_IHTMLDocument2) ||
      IsEqualIID(riid, IID_IHTMLDocument))
    *object = static_cast<IHTMLDocument2*>(this);
  else if (IsEqualIID(riid, IID_IHTMLDocument3))
    *object = static_cast<IHTMLDocument3*>(this);
  else if (IsEqualIID(riid, IID_IConnectionPointContainer))
    *object = static_cast<IConnectionPointContainer*>(this);
  else if (IsEqualIID(riid, IID_IPersistStreamInit) || IsEqualIID(riid, IID_IPersist))
    *object = static_cast<IPersistStreamInit*>(this);
  else if (IsEqualIID(riid, IID_IOleCommandTarget))
    *object = static_cast<IOleCommandTarget*>(this);
  else if (IsEqualIID(riid, IID_IViewObject))
    *object = static_cast<IViewObject*>(this);
  else if (IsEqualIID(riid, IID_KvBrowserDocument))
    *object = this;
  if (!*object) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}
ULONG Document::AddRef() { return ++refs_; }
ULONG Document::Release() {
  ULONG n = --refs_;
  if (n == 0) delete this;
  return n;
}
HRESULT Document::GetTypeInfoCount(UINT* count) {
  if (count) *count = 0;
  return S_OK;
}
HRESULT Document::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return DISP_E_BADINDEX;
}

namespace {
enum DocumentId : DISPID {
  kDocAll = 1,
  kDocBody,
  kDocForms,
  kDocTitle,
  kDocReadyStateText,
  kDocParentWindow,
  kDocUrl,
  kDocCookie,
  kDocActiveElement,
  kDocCreateElement,
  kDocDocumentElement,
  kDocGetElementById,
  kDocGetElementsByName,
  kDocGetElementsByTagName,
  kDocLocation,
  kDocScript,
  kDocWrite,
  kDocWriteln,
  kDocOpen,
  kDocClose,
  kDocCreateTextNode,
  kDocCreateComment,
  kDocCreateFragment,
  kDocImages,
  kDocLinks,
  kDocAnchors,
  kDocScripts,
  kDocDefaultView,
  kDocCreateEvent,
  kDocCreateEventObject,
  kDocExecCommand,
  kDocQueryCommandSupported
};
const DispName kDocumentNames[] = {{u"all", kDocAll},
                                   {u"body", kDocBody},
                                   {u"forms", kDocForms},
                                   {u"title", kDocTitle},
                                   {u"readyState", kDocReadyStateText},
                                   {u"parentWindow", kDocParentWindow},
                                   {u"URL", kDocUrl},
                                   {u"cookie", kDocCookie},
                                   {u"activeElement", kDocActiveElement},
                                   {u"createElement", kDocCreateElement},
                                   {u"documentElement", kDocDocumentElement},
                                   {u"getElementById", kDocGetElementById},
                                   {u"getElementsByName", kDocGetElementsByName},
                                   {u"getElementsByTagName", kDocGetElementsByTagName},
                                   {u"location", kDocLocation},
                                   {u"Script", kDocScript},
                                   {u"write", kDocWrite},
                                   {u"writeln", kDocWriteln},
                                   {u"open", kDocOpen},
                                   {u"close", kDocClose},
                                   {u"createTextNode", kDocCreateTextNode},
                                   {u"createComment", kDocCreateComment},
                                   {u"createDocumentFragment", kDocCreateFragment},
                                   {u"images", kDocImages},
                                   {u"links", kDocLinks},
                                   {u"anchors", kDocAnchors},
                                   {u"scripts", kDocScripts},
                                   {u"defaultView", kDocDefaultView},
                                   {u"createEvent", kDocCreateEvent},
                                   {u"createEventObject", kDocCreateEventObject},
                                   {u"execCommand", kDocExecCommand},
                                   {u"queryCommandSupported", kDocQueryCommandSupported}};
}  // namespace

HRESULT Document::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  HRESULT hr = NamesToIds(kDocumentNames, names, count, ids);
  if (hr == DISP_E_UNKNOWNNAME) hr = GeometryIds(names, count, ids);
  return hr == DISP_E_UNKNOWNNAME ? NodeIds(names, count, ids) : hr;
}

HRESULT Document::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*) {
  if (result) VariantInit(result);
  bool put = (flags & DISPATCH_PROPERTYPUT) != 0;
  VARIANT a;
  VariantInit(&a);
  HRESULT hr = S_OK;
  IDispatch* d = nullptr;
  BSTR s = nullptr;
  switch (id) {
    case DISPID_READYSTATE: return ResultLong(result, ready_state_);
    case kDocAll: hr = get_all(reinterpret_cast<IHTMLElementCollection**>(&d)); break;
    case kDocBody: hr = get_body(reinterpret_cast<IHTMLElement**>(&d)); break;
    case kDocForms: hr = get_forms(reinterpret_cast<IHTMLElementCollection**>(&d)); break;
    case kDocParentWindow: hr = get_parentWindow(reinterpret_cast<IHTMLWindow2**>(&d)); break;
    case kDocActiveElement: hr = get_activeElement(reinterpret_cast<IHTMLElement**>(&d)); break;
    case kDocDocumentElement: hr = get_documentElement(reinterpret_cast<IHTMLElement**>(&d)); break;
    case kDocLocation:
      if (put) {
        // document.location = url navigates, as the window's location does.
        if (!ArgAs(params, 0, VT_BSTR, &a)) return DISP_E_TYPEMISMATCH;
        if (host_) host_->NavigateFromDocument(this, ResolveUrl(BaseUrl(), Utf8(a.bstrVal)), "", {}, "");
        VariantClear(&a);
        return S_OK;
      }
      hr = get_location(&d);
      break;
    case kDocScript: hr = get_Script(&d); break;
    case kDocTitle:
      if (put) {
        if (!ArgAs(params, 0, VT_BSTR, &a)) return DISP_E_TYPEMISMATCH;
        hr = put_title(a.bstrVal);
        VariantClear(&a);
        return hr;
      }
      hr = get_title(&s);
      return SUCCEEDED(hr) ? ResultBstr(result, s) : hr;
    case kDocReadyStateText: get_readyState(&s); return ResultBstr(result, s);
    case kDocUrl: get_URL(&s); return ResultBstr(result, s);
    case kDocCookie:
      if (put) {
        if (!ArgAs(params, 0, VT_BSTR, &a)) return DISP_E_TYPEMISMATCH;
        hr = put_cookie(a.bstrVal);
        VariantClear(&a);
        return hr;
      }
      hr = get_cookie(&s);
      return SUCCEEDED(hr) ? ResultBstr(result, s) : hr;
    case kDocWrite:
    case kDocWriteln: {
      // Methods answer only as methods (a get of a method is not a call).
      if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
      UINT n = params ? params->cArgs : 0;
      SAFEARRAY* texts = SafeArrayCreateVector(VT_VARIANT, 0, n);
      if (!texts) return E_OUTOFMEMORY;
      for (UINT i = 0; i < n; ++i) {
        LONG at = static_cast<LONG>(i);
        SafeArrayPutElement(texts, &at, &params->rgvarg[n - 1 - i]);
      }
      hr = id == kDocWrite ? write(texts) : writeln(texts);
      SafeArrayDestroy(texts);
      return hr;
    }
    case kDocOpen: {
      if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
      VARIANT none;
      VariantInit(&none);
      hr = open(nullptr, none, none, none, &d);
      break;
    }
    case kDocClose:
      if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
      return close();
    case kDocCreateTextNode:
    case kDocCreateComment:
    case kDocCreateFragment: {
      if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
      // A new node stays outside the tree, owned by the document.
      auto n = std::make_unique<Node>();
      n->kind = id == kDocCreateTextNode ? Node::kText : id == kDocCreateComment ? Node::kComment : Node::kFragment;
      if (id != kDocCreateFragment) {
        if (!ArgAs(params, 0, VT_BSTR, &a)) return DISP_E_BADPARAMCOUNT;
        n->text = Utf8(a.bstrVal);
        VariantClear(&a);
      }
      return ResultDispatch(result, ObjectOf(Adopt(std::move(n))));
    }
    case kDocImages:
    case kDocLinks:
    case kDocAnchors:
    case kDocScripts: {
      std::function<bool(const Node*)> filter;
      if (id == kDocImages)
        filter = [](const Node* n) { return n->tag == "img"; };
      else if (id == kDocLinks)
        filter = [](const Node* n) { return (n->tag == "a" || n->tag == "area") && n->Attr("href"); };
      else if (id == kDocAnchors)
        filter = [](const Node* n) { return n->tag == "a" && n->Attr("name"); };
      else
        filter = [](const Node* n) { return n->tag == "script"; };
      return ResultDispatch(result, new Collection(this, root_.get(), std::move(filter), {"href", "name"}));
    }
    case kDocDefaultView: hr = get_parentWindow(reinterpret_cast<IHTMLWindow2**>(&d)); break;
    case kDocCreateEvent:
    case kDocCreateEventObject: {
      if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
      // An event with no type yet: initEvent gives it one (createEventObject's is used by
      // fireEvent, which names the type itself).
      DomEvent ev;
      ev.bubbles = ev.cancelable = id == kDocCreateEventObject;
      return ResultDispatch(result, new EventObj(this, ev));
    }
    case kDocExecCommand:
    case kDocQueryCommandSupported: {
      if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
      if (!ArgAs(params, 0, VT_BSTR, &a)) return DISP_E_BADPARAMCOUNT;
      std::string command = Lower(Utf8(a.bstrVal));
      VariantClear(&a);
      bool known = command == "selectall" || command == "unselect" || command == "copy";
      if (id == kDocQueryCommandSupported) return ResultBool(result, known);
      if (!known) return E_NOTIMPL;
      return ResultBool(result, ExecCommand(command));
    }
    case kDocCreateElement:
    case kDocGetElementById:
    case kDocGetElementsByName:
    case kDocGetElementsByTagName:
      if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
      if (!ArgAs(params, 0, VT_BSTR, &a)) return DISP_E_BADPARAMCOUNT;
      if (id == kDocCreateElement)
        hr = createElement(a.bstrVal, reinterpret_cast<IHTMLElement**>(&d));
      else if (id == kDocGetElementById)
        hr = getElementById(a.bstrVal, reinterpret_cast<IHTMLElement**>(&d));
      else if (id == kDocGetElementsByName)
        hr = getElementsByName(a.bstrVal, reinterpret_cast<IHTMLElementCollection**>(&d));
      else
        hr = getElementsByTagName(a.bstrVal, reinterpret_cast<IHTMLElementCollection**>(&d));
      VariantClear(&a);
      break;
    default:
      return IsGeometryId(id) ? GeometryInvoke(this, root_.get(), id, flags, params, result)
                              : NodeInvoke(this, root_.get(), id, flags, params, result);
  }
  if (SUCCEEDED(hr)) ResultDispatch(result, d);
  return hr;
}

// ---- IHTMLDocument2 ------------------------------------------------------------------------------------
HRESULT Document::get_Script(IDispatch** script) {
  if (!script) return E_POINTER;
  // The window: its IDispatch answers the page's globals by name.
  AddRef();
  *script = window_.get();
  return S_OK;
}
HRESULT Document::get_all(IHTMLElementCollection** all) {
  if (!all) return E_POINTER;
  *all = (new Collection(this, root_.get(), [](const Node*) { return true; }))->Callable();
  return S_OK;
}
HRESULT Document::get_body(IHTMLElement** body) {
  if (!body) return E_POINTER;
  *body = nullptr;
  if (Element* e = ElementOf(Body())) {
    e->AddRef();
    *body = static_cast<IHTMLElement*>(e);
  }
  return S_OK;
}
IDispatch* Document::NamedItem(const std::string& name) {
  uint64_t stamp = TreeGeneration() + AttrGeneration("name");
  if (stamp != named_stamp_ || named_.empty()) {
    named_.clear();
    WalkElements(root_.get(), [&](Node* n) {
      const std::string& t = n->tag;
      if ((t == "form" || t == "img" || t == "embed" || t == "object" || t == "applet") && n->Attr("name"))
        named_.push_back(n);
    });
    named_stamp_ = stamp;
  }
  std::vector<Node*> found;
  for (Node* n : named_)
    if (*n->Attr("name") == name) found.push_back(n);
  if (found.empty()) return nullptr;
  if (found.size() == 1) return ObjectOf(found[0]);
  return new Collection(this, std::move(found));
}

HRESULT Document::get_forms(IHTMLElementCollection** forms) {
  if (!forms) return E_POINTER;
  *forms = (new Collection(this, root_.get(), [](const Node* n) { return n->tag == "form"; }))->Callable();
  return S_OK;
}
HRESULT Document::get_title(BSTR* title) {
  if (!title) return E_POINTER;
  *title = Bstr(Title());
  return S_OK;
}
HRESULT Document::put_title(BSTR title) {
  Node* t = FindFirst(root_.get(), "title");
  if (!t) {
    Node* head = FindFirst(root_.get(), "head");
    if (!head) return E_FAIL;
    auto n = std::make_unique<Node>();
    n->tag = "title";
    t = head->AppendChild(std::move(n));
    NodesAttached(t);
  }
  t->children.clear();
  auto text = std::make_unique<Node>();
  text->kind = Node::kText;
  text->text = Utf8(title);
  NodesAttached(t->AppendChild(std::move(text)));
  if (host_) host_->DocumentTitleChanged(this);
  return S_OK;
}
HRESULT Document::get_readyState(BSTR* state) {
  if (!state) return E_POINTER;
  *state = Bstr(parsing_ && ready_state_ < READYSTATE_COMPLETE ? "loading" : kReadyStates[ready_state_]);
  return S_OK;
}
HRESULT Document::get_parentWindow(IHTMLWindow2** window) {
  if (!window) return E_POINTER;
  AddRef();
  *window = window_.get();
  return S_OK;
}
HRESULT Document::get_URL(BSTR* url) {
  if (!url) return E_POINTER;
  *url = Bstr(url_);
  return S_OK;
}
HRESULT Document::get_location(IDispatch** location) {
  if (!location) return E_POINTER;
  *location = nullptr;
  // The window's location object, which the script engine makes.
  if (!script_) return E_NOTIMPL;
  DISPID id = 0;
  VARIANT v;
  VariantInit(&v);
  HRESULT hr = script_->GlobalId(u"location", &id);
  if (SUCCEEDED(hr)) hr = script_->InvokeGlobal(id, DISPATCH_PROPERTYGET, nullptr, &v, nullptr);
  if (SUCCEEDED(hr) && v.vt == VT_DISPATCH) {
    *location = v.pdispVal;
    return S_OK;
  }
  VariantClear(&v);
  return FAILED(hr) ? hr : E_FAIL;
}
HRESULT Document::get_cookie(BSTR* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = Bstr(DocumentCookies(url_));
  return S_OK;
}
HRESULT Document::put_cookie(BSTR cookie) {
  // A cookie the jar refuses (another domain, a public suffix) is dropped, as by the platform.
  if (cookie) SetDocumentCookie(url_, Utf8(cookie));
  return S_OK;
}
HRESULT Document::get_activeElement(IHTMLElement** element) {
  if (!element) return E_POINTER;
  *element = nullptr;
  Node* n = focus_ ? focus_ : Body();
  if (Element* e = ElementOf(n)) {
    e->AddRef();
    *element = static_cast<IHTMLElement*>(e);
  }
  return S_OK;
}
namespace {
// The texts of write's array, each converted to text.
std::string JoinTexts(SAFEARRAY* texts) {
  std::string out;
  LONG lo = 0, hi = -1;
  SafeArrayGetLBound(texts, 1, &lo);
  SafeArrayGetUBound(texts, 1, &hi);
  for (LONG i = lo; i <= hi; ++i) {
    VARIANT v, s;
    VariantInit(&v);
    VariantInit(&s);
    if (SUCCEEDED(SafeArrayGetElement(texts, &i, &v)) && SUCCEEDED(VariantChangeType(&s, &v, 0, VT_BSTR)))
      out += Utf8(s.bstrVal);
    VariantClear(&v);
    VariantClear(&s);
  }
  return out;
}
}  // namespace

HRESULT Document::write(SAFEARRAY* texts) {
  if (!texts) return E_INVALIDARG;
  return WriteText(JoinTexts(texts));
}
HRESULT Document::writeln(SAFEARRAY* texts) {
  if (!texts) return E_INVALIDARG;
  return WriteText(JoinTexts(texts) + "\n");
}
HRESULT Document::WriteText(const std::string& text) {
  // While a script of the walk runs, its writes go in after it.
  if (script_ && !writing_ && script_->CollectWrite(text)) return S_OK;
  if (!writing_) {
    written_.clear();
    writing_ = true;
  }
  written_ += text;
  return S_OK;
}
HRESULT Document::open(BSTR, VARIANT, VARIANT, VARIANT, IDispatch** out) {
  written_.clear();
  writing_ = true;
  if (out) {
    AddRef();
    *out = static_cast<IHTMLDocument2*>(this);
  }
  return S_OK;
}
HRESULT Document::close() {
  if (!writing_) return S_OK;
  writing_ = false;
  std::string text = std::move(written_);
  written_.clear();
  LoadBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), "text/html; charset=utf-8");
  // A document that runs scripts loads what was written as a page: its scripts run in
  // order, then its load event fires (a frame written by its parent's script fires the
  // `onload` of its body), after the writer's script has returned. Written while the
  // page's own scripts run, the written ones run next and the page's load ends the walk.
  if (TornDown() || !(script_ || script_deferred_)) return S_OK;
  if (script_ && script_->Walking()) {
    script_->WalkWritten(nullptr);
    return S_OK;
  }
  SetReadyState(READYSTATE_LOADING);
  AddRef();
  PostTask([this] {
    Script* script = TornDown() || writing_ ? nullptr : EnsureScript();
    if (script)
      script->WalkWritten([this] {
        SetReadyState(READYSTATE_COMPLETE);
        if (Script* s = GetScript()) s->FireWindowEvent("load");
      });
    Release();
  });
  return S_OK;
}
HRESULT Document::createElement(BSTR tag, IHTMLElement** element) {
  if (!element) return E_POINTER;
  *element = nullptr;
  std::string t = Utf8(tag);
  for (auto& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (t.empty() || t.find_first_of("<> /") != std::string::npos) return E_INVALIDARG;
  // A new element stays outside the tree, owned by the document.
  auto n = std::make_unique<Node>();
  n->tag = t;
  n->script_armed = t == "script";
  Node* placed = n.get();
  detached_.push_back(std::move(n));
  Element* e = ElementOf(placed);
  e->AddRef();
  *element = static_cast<IHTMLElement*>(e);
  return S_OK;
}

// ---- IHTMLDocument3 ------------------------------------------------------------------------------------
HRESULT Document::get_documentElement(IHTMLElement** root) {
  if (!root) return E_POINTER;
  *root = nullptr;
  if (Element* e = ElementOf(Html())) {
    e->AddRef();
    *root = static_cast<IHTMLElement*>(e);
  }
  return S_OK;
}
HRESULT Document::getElementById(BSTR id, IHTMLElement** element) {
  if (!element) return E_POINTER;
  *element = nullptr;
  Node* found = ElementById(root_.get(), Utf8(id));
  if (!found) return S_OK;
  Element* e = ElementOf(found);
  e->AddRef();
  *element = static_cast<IHTMLElement*>(e);
  return S_OK;
}
HRESULT Document::getElementsByName(BSTR name, IHTMLElementCollection** out) {
  if (!out) return E_POINTER;
  std::string key = Utf8(name);
  *out = new Collection(
      this, root_.get(),
      [key](const Node* n) {
        const std::string* v = n->Attr("name");
        return v && *v == key;
      },
      {"name"});
  return S_OK;
}
HRESULT Document::getElementsByTagName(BSTR tag, IHTMLElementCollection** out) {
  if (!out) return E_POINTER;
  std::string t = Utf8(tag);
  for (auto& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  *out = new Collection(this, root_.get(), [t](const Node* n) { return t == "*" || n->tag == t; });
  return S_OK;
}
HRESULT Document::attachEvent(BSTR event, IDispatch* handler, VARIANT_BOOL* result) {
  if (!handler) return E_INVALIDARG;
  std::string name = Utf8(event);
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  handler->AddRef();
  attached_.emplace_back(name, handler);
  if (result) *result = VARIANT_TRUE;
  return S_OK;
}
HRESULT Document::detachEvent(BSTR event, IDispatch* handler) {
  std::string name = Utf8(event);
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (auto it = attached_.begin(); it != attached_.end(); ++it)
    if (it->first == name && it->second == handler) {
      it->second->Release();
      attached_.erase(it);
      break;
    }
  return S_OK;
}

// ---- IConnectionPointContainer ------------------------------------------------------------------------
HRESULT Document::EnumConnectionPoints(IEnumConnectionPoints** out) {
  return EnumPoints(this, points_, {DIID_HTMLDocumentEvents2, IID_IPropertyNotifySink}, out);
}
HRESULT Document::FindConnectionPoint(REFIID riid, IConnectionPoint** out) {
  return FindPoint(this, points_, {DIID_HTMLDocumentEvents2, IID_IPropertyNotifySink}, riid, out);
}

// ---- IPersistStreamInit -----------------------------------------------------------------------------------
HRESULT Document::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = {0x25336920, 0x03F9, 0x11CF, {0x8F, 0xD0, 0x00, 0xAA, 0x00, 0x68, 0x6F, 0x13}};  // HTML document
  return S_OK;
}
HRESULT Document::IsDirty() { return S_FALSE; }
HRESULT Document::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  std::string bytes;
  char buf[16384];
  for (;;) {
    ULONG n = 0;
    HRESULT hr = stream->Read(buf, sizeof buf, &n);
    if (FAILED(hr)) return hr;
    bytes.append(buf, n);
    if (n == 0 || hr == S_FALSE) break;
  }
  LoadBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "");
  SetReadyState(4);
  if (OnStreamLoaded) OnStreamLoaded(this);
  return S_OK;
}
HRESULT Document::Save(IStream*, BOOL) { return E_NOTIMPL; }
HRESULT Document::GetSizeMax(ULARGE_INTEGER*) { return E_NOTIMPL; }
HRESULT Document::InitNew() {
  LoadBytes(nullptr, 0, "text/html; charset=utf-8");
  return S_OK;
}

// ---- IOleCommandTarget: zoom --------------------------------------------------------------------------------
HRESULT Document::QueryStatus(const GUID* group, ULONG count, OLECMD* cmds, OLECMDTEXT*) {
  if (group) return OLECMDERR_E_UNKNOWNGROUP;
  for (ULONG i = 0; i < count; ++i)
    cmds[i].cmdf = (cmds[i].cmdID == OLECMDID_ZOOM || cmds[i].cmdID == OLECMDID_GETZOOMRANGE)
                       ? OLECMDF_SUPPORTED | OLECMDF_ENABLED
                       : 0;
  return S_OK;
}
HRESULT Document::Exec(const GUID* group, DWORD id, DWORD, VARIANT* in, VARIANT* out) {
  if (group) return OLECMDERR_E_UNKNOWNGROUP;
  if (id == OLECMDID_GETZOOMRANGE) {
    if (!out) return E_INVALIDARG;
    VariantInit(out);
    out->vt = VT_I4;
    out->lVal = 0x00040000;  // low word 0, high word 4
    return S_OK;
  }
  if (id == OLECMDID_ZOOM) {
    if (in && in->vt != VT_EMPTY) {
      VARIANT v;
      VariantInit(&v);
      if (FAILED(VariantChangeType(&v, in, 0, VT_I4)) || v.lVal < 0 || v.lVal > 4) return E_INVALIDARG;
      zoom_ = v.lVal;
      Invalidate();
    }
    if (out) {
      VariantInit(out);
      out->vt = VT_I4;
      out->lVal = zoom_;
    }
    return S_OK;
  }
  return OLECMDERR_E_NOTSUPPORTED;
}

// ---- IViewObject --------------------------------------------------------------------------------------------
HRESULT Document::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC draw_dc, LPCRECTL bounds, LPCRECTL,
                       BOOL (*)(ULONG_PTR), ULONG_PTR) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!draw_dc || !bounds) return E_INVALIDARG;
  RECT rc{bounds->left, bounds->top, bounds->right, bounds->bottom};
  FillRect(draw_dc, &rc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  int saved = SaveDC(draw_dc);
  IntersectClipRect(draw_dc, rc.left, rc.top, rc.right, rc.bottom);
  RECT clip{};
  if (GetClipBox(draw_dc, &clip) == ERROR) clip = rc;
  Layout& layout = LayoutAt(draw_dc, rc.right - rc.left, rc.bottom - rc.top, false, true);
  layout.Paint(draw_dc, rc.left - scroll_.x, rc.top - scroll_.y, clip);
  DrawFocusMark(draw_dc, layout, focus_, rc.left - scroll_.x, rc.top - scroll_.y);
  RestoreDC(draw_dc, saved);
  return S_OK;
}
HRESULT Document::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** colors) {
  if (colors) *colors = nullptr;
  return S_FALSE;
}
HRESULT Document::Freeze(DWORD, LONG, void*, DWORD*) { return E_NOTIMPL; }
HRESULT Document::Unfreeze(DWORD) { return E_NOTIMPL; }
HRESULT Document::SetAdvise(DWORD, DWORD, IAdviseSink*) { return OLE_E_ADVISENOTSUPPORTED; }
HRESULT Document::GetAdvise(DWORD*, DWORD*, IAdviseSink**) { return OLE_E_ADVISENOTSUPPORTED; }

}  // namespace kv::browser

HRESULT KvBrowserNewDocument(IHTMLDocument2** out) {
  if (!out) return E_POINTER;
  *out = new kv::browser::Document(nullptr, "about:blank");
  return S_OK;
}

BOOL KvBrowserElementRect(IUnknown* element, RECT* rc) {
  if (!element || !rc) return FALSE;
  kv::browser::Element* self = nullptr;
  if (FAILED(element->QueryInterface(kv::browser::IID_KvBrowserElement, reinterpret_cast<void**>(&self))) || !self)
    return FALSE;
  kv::browser::Document* doc = self->Doc();
  BOOL ok = doc->Host() && doc->Host()->DocumentBoxOnScreen(doc, self->GetNode(), rc) ? TRUE : FALSE;
  self->Release();
  return ok;
}
