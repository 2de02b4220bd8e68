// Frames of the top document: their slots' loads, documents and walks, and the browser
// objects the frames answer with.
#include "platform/browser/control/control.h"
#include "platform/browser/dom/element.h"
#include "platform/browser/dom/internal.h"
#include "platform/browser/control/object.h"
#include "platform/browser/script/script.h"
#include "platform/browser/load/task.h"
#include "platform/browser/load/url.h"

namespace kv::browser {
namespace {

// A page's frames: nested at most this deep, at most this many in all; further ones are
// left empty, so a page that frames itself without end still completes.
constexpr int kMaxFrameDepth = 16;
constexpr size_t kMaxFrames = 1000;

// A frame window's own ids: above the ids a window gives, at most this many names.
constexpr DISPID kFirstId = 0x40000000;
constexpr size_t kMaxNames = 1 << 20;

std::string WithoutFragment(const std::string& url) { return url.substr(0, url.find('#')); }

// Whether a document's tree holds something that runs script: a script element, an
// event handler attribute, a javascript: address.
bool RunsScript(const Node* root) {
  std::vector<const Node*> stack{root};
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    if (!n) continue;
    if (n->IsElement("script")) return true;
    for (const auto& a : n->attrs) {
      if (a.first.size() > 2 && (a.first[0] == 'o' || a.first[0] == 'O') && (a.first[1] == 'n' || a.first[1] == 'N'))
        return true;
      size_t i = a.second.find_first_not_of(" \t\r\n");
      if (i != std::string::npos && a.second.size() - i >= 11 &&
          Lower(a.second.substr(i, 11)) == "javascript:")
        return true;
    }
    for (const auto& c : n->children) stack.push_back(c.get());
  }
  return false;
}

int DepthOf(const FrameSlot* slot) {
  int depth = 0;
  for (; slot; slot = slot->parent) ++depth;
  return depth;
}

}  // namespace

bool WebBrowser::RepeatsAncestor(const FrameSlot* parent, const std::string& url) const {
  const std::string u = WithoutFragment(url);
  for (const FrameSlot* p = parent; p; p = p->parent)
    if (WithoutFragment(p->url) == u) return true;
  return document_ && WithoutFragment(document_->Url()) == u;
}

// ---- Loads of frames ------------------------------------------------------------------------------------------
void FrameSlot::OnResponse(int s, const std::string& type, const std::string& final_url, uint64_t) {
  status = s;
  content_type = type;
  if (!final_url.empty()) url = final_url;
}
void FrameSlot::OnData(const uint8_t* data, size_t size) { body.append(reinterpret_cast<const char*>(data), size); }
void FrameSlot::OnComplete() { browser->FrameDone(this, generation, S_OK); }
void FrameSlot::OnFailure(HRESULT code) { browser->FrameDone(this, generation, code); }

void WebBrowser::LoadFrames(uint64_t gen, size_t next) {
  for (; next < frames_.size(); ++next) {
    FrameSlot* slot = frames_[next].get();
    if (!slot->initial || slot->document || slot->settled || slot->load) continue;
    slot->generation = ++frame_generation_;
    uint64_t frame_gen = slot->generation;
    bool cancel = FireBeforeNavigate(slot->url, 0, {}, "", slot->object, slot->name);
    if (!Current(gen) || !HasFrame(slot)) return;
    if (slot->generation != frame_gen) continue;
    if (cancel) {
      FrameSettled(slot);
      if (!Current(gen)) return;
      continue;
    }
    StartFrameLoad(slot);
    return;  // FrameDone goes on with the next frame
  }
  FinishTop(gen);
}

size_t WebBrowser::AddFrames(Node* root, const std::string& base, FrameSlot* parent, size_t at) {
  std::vector<Node*> found;
  std::vector<Node*> stack{root};
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    // A frame a script added has its slot already.
    if ((n->IsElement("iframe") || n->IsElement("frame")) && n->Attr("src") && !n->Attr("src")->empty() && !SlotOf(n))
      found.push_back(n);
    for (size_t i = n->children.size(); i-- > 0;) stack.push_back(n->children[i].get());
  }
  // A frame repeating the URL of a document it is inside would nest without end.
  const bool too_deep = DepthOf(parent) + 1 > kMaxFrameDepth;
  size_t added = 0;
  for (Node* n : found) {
    std::string url = ResolveUrl(base, *n->Attr("src"));
    if (too_deep || frames_.size() >= kMaxFrames || RepeatsAncestor(parent, url)) continue;
    ++added;
    auto slot = std::make_unique<FrameSlot>();
    slot->browser = this;
    slot->parent = parent;
    slot->element = n;
    slot->name = n->AttrOr("name");
    slot->url = std::move(url);
    slot->object = new FrameBrowser(this, slot.get());
    frames_.insert(frames_.begin() + static_cast<std::ptrdiff_t>(at++), std::move(slot));
  }
  return added;
}

void WebBrowser::FrameSettled(FrameSlot* slot) {
  slot->settled = true;
  for (FrameSlot* p = slot->parent; p && !p->settled; p = p->parent) {
    for (const auto& f : frames_)
      if (f->parent == p && !f->settled) return;
    p->settled = true;
    uint64_t gen = p->generation;
    FireUrlEvent(DISPID_DOCUMENTCOMPLETE, p->url, p->object);
    if (!HasFrame(p) || p->generation != gen) return;
  }
}

void WebBrowser::DiscardFrame(std::unique_ptr<FrameSlot> f) {
  f->load.reset();
  f->element->frame_root = nullptr;
  f->object->Detach();
  f->object->Release();
  if (f->window) {
    f->window->Detach();
    f->window->Release();
  }
  if (f->document) {
    if (!f->document->TornDown()) f->document->TearDown();
    f->document->Release();
  }
  // Freed after the running task: a loader callback may be on the stack.
  FrameSlot* slot = f.release();
  PostTask([slot]() { delete slot; });
}

void WebBrowser::DropFrameChildren(FrameSlot* slot) {
  auto inside = [slot](const FrameSlot* f) {
    for (const FrameSlot* p = f->parent; p; p = p->parent)
      if (p == slot) return true;
    return false;
  };
  // Innermost first: a frame's element lives in its parent's document.
  bool chain = false;  // one of them was the frame the top's load waits on
  for (size_t i = frames_.size(); i-- > 0;) {
    if (!inside(frames_[i].get())) continue;
    std::unique_ptr<FrameSlot> f = std::move(frames_[i]);
    frames_.erase(frames_.begin() + static_cast<std::ptrdiff_t>(i));
    chain = chain || (f->initial && f->load);
    DiscardFrame(std::move(f));
  }
  if (chain && nav_) {
    uint64_t gen = generation_;
    Post([this, gen]() { LoadFrames(gen, 0); });
  }
}

void WebBrowser::StartFrameLoad(FrameSlot* slot) {
  LoadRequest request;
  request.url = slot->url;
  if (!slot->post_data.empty()) {
    request.method = "POST";
    request.body = slot->post_data;
  }
  request.headers = slot->headers;
  request.user_agent = user_agent_;
  request.host = site_;
  if (document_) request.referer = document_->Url();
  slot->body.clear();
  slot->status = 0;
  slot->load = StartLoad(request, slot);
}

bool WebBrowser::HasFrame(const FrameSlot* slot) const {
  for (const auto& f : frames_)
    if (f.get() == slot) return true;
  return false;
}

int WebBrowser::FrameReadyState(const FrameSlot* slot) const {
  if (!HasFrame(slot)) return READYSTATE_UNINITIALIZED;
  if (slot->load) return READYSTATE_LOADING;
  // Interactive while its walk waits for external scripts; complete once walked.
  return slot->document ? slot->document->ReadyState() : READYSTATE_UNINITIALIZED;
}

FrameSlot* WebBrowser::SlotOf(const Node* element) const {
  for (const auto& f : frames_)
    if (f->element == element) return f.get();
  return nullptr;
}

void WebBrowser::DropRemovedFrames() {
  for (size_t i = frames_.size(); i-- > 0;) {
    if (i >= frames_.size()) continue;  // a drop took inner frames with it
    FrameSlot* f = frames_[i].get();
    Document* holder = f->parent ? f->parent->document : document_;
    Node* top = f->element;
    while (top->parent) top = top->parent;
    if (f->initial || (holder && top == holder->Root())) continue;
    DropFrameChildren(f);
    // Its unload runs while it is still a frame of its page (its parent reachable).
    if (f->document && !f->document->TornDown()) f->document->TearDown();
    for (size_t k = 0; k < frames_.size(); ++k)
      if (frames_[k].get() == f) {
        std::unique_ptr<FrameSlot> gone = std::move(frames_[k]);
        frames_.erase(frames_.begin() + static_cast<std::ptrdiff_t>(k));
        DiscardFrame(std::move(gone));
        break;
      }
  }
}

void WebBrowser::DocumentFrameChanged(Document* doc, Node* element) {
  if (closed_ || (download_flags_ & DLCTL_NO_FRAMEDOWNLOAD)) return;
  // Frames a script added and then took out of their page go (their documents, scripts
  // and timers with them) before another comes.
  DropRemovedFrames();
  FrameSlot* parent = doc == document_ ? nullptr : FrameOf(doc);
  if (doc != document_ && !parent) return;
  const std::string src = element->AttrOr("src");
  if (src.empty()) {
    if (!SlotOf(element)) ShowBlankFrame(doc, parent, element);
    return;
  }
  std::string url = ResolveUrl(doc->Url(), NormalizeUrl(src));
  if (FrameSlot* slot = SlotOf(element)) {
    NavigateFrame(slot, url);
    return;
  }
  if (DepthOf(parent) + 1 > kMaxFrameDepth || frames_.size() >= kMaxFrames || RepeatsAncestor(parent, url)) return;
  // Its own navigation from the start: the top's load neither waits for it nor counts it.
  auto slot = std::make_unique<FrameSlot>();
  slot->browser = this;
  slot->parent = parent;
  slot->element = element;
  slot->name = element->AttrOr("name");
  slot->url = url;
  slot->initial = false;
  slot->settled = true;
  slot->object = new FrameBrowser(this, slot.get());
  FrameSlot* placed = slot.get();
  frames_.push_back(std::move(slot));
  NavigateFrame(placed, url);
}

void WebBrowser::ShowBlankFrame(Document* doc, FrameSlot* parent, Node* element) {
  if (DepthOf(parent) + 1 > kMaxFrameDepth || frames_.size() >= kMaxFrames) return;
  // A frame without an address shows an empty document at once: a script that adds it
  // reaches its window right away (and often navigates it from there).
  auto slot = std::make_unique<FrameSlot>();
  slot->browser = this;
  slot->parent = parent;
  slot->element = element;
  slot->name = element->AttrOr("name");
  slot->url = "about:blank";
  slot->initial = false;
  slot->settled = true;
  slot->object = new FrameBrowser(this, slot.get());
  slot->document = new Document(this, slot->url);
  // Addresses its scripts give resolve against the page that made it.
  slot->document->SetBaseUrl(doc->BaseUrl());
  slot->document->LoadBytes(reinterpret_cast<const uint8_t*>(""), 0, "text/html");
  slot->document->SetReadyState(READYSTATE_COMPLETE);
  if (!(download_flags_ & DLCTL_NO_SCRIPTS)) slot->document->DeferScript();
  frames_.push_back(std::move(slot));
}

IDispatch* WebBrowser::FrameWindowOf(FrameSlot* slot) {
  if (!slot->window) slot->window = new FrameWindow(slot);
  slot->window->AddRef();
  return slot->window;
}

IDispatch* WebBrowser::DocumentFrameWindow(Document* doc, Node* element) {
  FrameSlot* slot = SlotOf(element);
  if (closed_ || !slot || !slot->document) return nullptr;
  Document* holder = slot->parent ? slot->parent->document : document_;
  if (holder != doc) return nullptr;
  return FrameWindowOf(slot);
}

FrameSlot* WebBrowser::FrameOf(const Document* doc) const {
  for (const auto& f : frames_)
    if (f->document == doc) return f.get();
  return nullptr;
}

void WebBrowser::FrameDone(FrameSlot* slot, uint64_t gen, HRESULT code) {
  if (!HasFrame(slot) || slot->generation != gen || closed_) return;
  AddRef();
  uint64_t top_gen = generation_;
  bool initial = slot->initial;
  slot->load.reset();
  // Redirected to a document it is inside: left empty, as one that says so at once.
  bool cancel = SUCCEEDED(code) && RepeatsAncestor(slot->parent, slot->url);
  if (!cancel && (FAILED(code) || slot->status >= 400)) {
    cancel =
        FireNavigateError(slot->url, FAILED(code) ? static_cast<LONG>(code) : slot->status, slot->object, slot->name);
    if (!HasFrame(slot) || slot->generation != gen) {
      Release();
      return;
    }
    if (FAILED(code) || slot->body.empty()) {
      slot->body = ErrorPage(slot->url, FAILED(code) ? static_cast<LONG>(code) : slot->status);
      slot->content_type = "text/html; charset=utf-8";
    }
  }
  if (!cancel) {
    InitHostBehaviors();
    if (!HasFrame(slot) || slot->generation != gen) {
      Release();
      return;
    }
    DropFrameChildren(slot);
    if (slot->document) {
      slot->document->TearDown();
      slot->document->Release();
    }
    slot->document = new Document(this, slot->url);
    slot->document->LoadBytes(reinterpret_cast<const uint8_t*>(slot->body.data()), slot->body.size(),
                              slot->content_type);
    // A frame's window has a heap of its own; its walk waits for its external scripts
    // and makes its controls (not activated in place: the frame has no window of its own).
    slot->document->SetReadyState(READYSTATE_INTERACTIVE);
    const bool controls = !(download_flags_ & DLCTL_NO_RUNACTIVEXCTLS);
    // A frame's engine is most of what a frame costs: one whose content runs no script
    // gets it only once a script reaches its window or the host its document.
    if (!(download_flags_ & DLCTL_NO_SCRIPTS)) {
      if (RunsScript(slot->document->Root()))
        slot->document->StartScript();
      else
        slot->document->DeferScript();
    }
    if (Script* script = slot->document->GetScript()) {
      std::function<void(Document*, Node*)> make_control;
      if (controls) make_control = [](Document* doc, Node* n) { PageControl::Create(doc, n, nullptr); };
      script->Walk([this, slot, gen, top_gen]() { FrameWalked(slot, gen, top_gen); }, std::move(make_control));
    } else {
      Document* doc = slot->document;
      auto still = [&]() { return HasFrame(slot) && slot->generation == gen && slot->document == doc; };
      if (controls) MakeControls(doc, nullptr, still);
      if (still()) FrameWalked(slot, gen, top_gen);
    }
    Release();
    return;
  }
  if (initial) {
    FrameSettled(slot);
    LoadFramesAfter(slot, top_gen);
  }
  Release();
}

void WebBrowser::LoadFramesAfter(FrameSlot* slot, uint64_t top_gen) {
  if (!Current(top_gen)) return;
  size_t next = 0;
  while (next < frames_.size() && frames_[next].get() != slot) ++next;
  LoadFrames(top_gen, next + 1);
}

void WebBrowser::FrameWalked(FrameSlot* slot, uint64_t gen, uint64_t top_gen) {
  if (!HasFrame(slot) || slot->generation != gen || closed_) return;
  AddRef();
  const bool initial = slot->initial;
  slot->document->SetReadyState(READYSTATE_COMPLETE);
  if (Script* script = slot->document->GetScript()) script->FireWindowEvent("load");
  if (!HasFrame(slot) || slot->generation != gen) {
    Release();
    return;
  }
  // Then the frame element's own load, in the document holding it.
  if (Document* holder = slot->parent ? slot->parent->document : document_) {
    DomEvent ev;
    ev.type = "load";
    ev.dispid = EventDispid("load");
    ev.target = slot->element;
    ev.bubbles = false;
    ev.cancelable = false;
    holder->AddRef();
    holder->Dispatch(ev);
    holder->Release();
    if (!HasFrame(slot) || slot->generation != gen) {
      Release();
      return;
    }
  }
  slot->element->frame_root = slot->document->Root();
  if (document_) document_->Invalidate();
  FireUrlEvent(DISPID_NAVIGATECOMPLETE2, slot->url, slot->object);
  if (!HasFrame(slot) || slot->generation != gen) {
    Release();
    return;
  }
  // Frames inside a frame load next, depth first; its DocumentComplete waits for them.
  size_t inner = 0;
  if (initial && !(download_flags_ & DLCTL_NO_FRAMEDOWNLOAD)) {
    size_t at = 0;
    while (at < frames_.size() && frames_[at].get() != slot) ++at;
    inner = AddFrames(slot->document->Root(), slot->url, slot, at + 1);
  }
  if (!inner) {
    FireUrlEvent(DISPID_DOCUMENTCOMPLETE, slot->url, slot->object);
    if (initial && HasFrame(slot) && slot->generation == gen) FrameSettled(slot);
  }
  if (initial) {
    LoadFramesAfter(slot, top_gen);
  } else if (!(download_flags_ & DLCTL_NO_FRAMEDOWNLOAD) && HasFrame(slot) && slot->generation == gen) {
    // A frame loaded outside the page's own load (added or navigated by a script): the
    // frames in its document each load as their own navigation.
    std::vector<Node*> found;
    std::vector<Node*> stack{slot->document->Root()};
    while (!stack.empty()) {
      Node* n = stack.back();
      stack.pop_back();
      if ((n->IsElement("iframe") || n->IsElement("frame")) && !n->AttrOr("src").empty() && !SlotOf(n))
        found.push_back(n);
      for (size_t i = n->children.size(); i-- > 0;) stack.push_back(n->children[i].get());
    }
    Document* doc = slot->document;
    for (Node* n : found) {
      if (!HasFrame(slot) || slot->generation != gen || slot->document != doc) break;
      DocumentFrameChanged(doc, n);
    }
  }
  Release();
}

HRESULT WebBrowser::NavigateFrame(FrameSlot* slot, const std::string& url, std::vector<uint8_t> post_data,
                                  const std::string& headers) {
  if (!HasFrame(slot) || closed_) return E_UNEXPECTED;
  AddRef();
  // A later navigation inside a frame fires only the frame's events.
  slot->initial = false;
  uint64_t frame_gen = ++frame_generation_;
  slot->generation = frame_gen;
  slot->load.reset();
  bool cancel = FireBeforeNavigate(url, 0, post_data, headers, slot->object, slot->name);
  if (!cancel && HasFrame(slot) && slot->generation == frame_gen) {
    slot->url = url;
    slot->post_data = std::move(post_data);
    slot->headers = headers;
    StartFrameLoad(slot);
  }
  Release();
  return S_OK;
}

void WebBrowser::DropFrames() {
  auto frames = std::move(frames_);
  frames_.clear();
  // Innermost first: a frame's element lives in its parent's document.
  for (size_t i = frames.size(); i-- > 0;) DiscardFrame(std::move(frames[i]));
  if (document_) document_->Invalidate();
}

// ---- Browser objects of frames -------------------------------------------------------------------------------
HRESULT FrameBrowser::GetTypeInfoCount(UINT* count) {
  if (count) *count = 0;
  return S_OK;
}
HRESULT FrameBrowser::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return DISP_E_BADINDEX;
}
HRESULT FrameBrowser::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  static const DispName kNames[] = {{u"Navigate", DISPID_WB_NAVIGATE},       {u"Navigate2", DISPID_WB_NAVIGATE2},
                                    {u"Refresh", DISPID_WB_REFRESH},         {u"Stop", DISPID_WB_STOP},
                                    {u"Document", DISPID_WB_DOCUMENT},       {u"LocationName", DISPID_WB_LOCATIONNAME},
                                    {u"LocationURL", DISPID_WB_LOCATIONURL}, {u"Busy", DISPID_WB_BUSY},
                                    {u"ReadyState", DISPID_READYSTATE}};
  return NamesToIds(kNames, names, count, ids);
}
HRESULT FrameBrowser::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*) {
  if (result) VariantInit(result);
  UINT argc = params ? params->cArgs : 0;
  switch (id) {
    case DISPID_WB_NAVIGATE:
    case DISPID_WB_NAVIGATE2:
      if (argc < 1) return DISP_E_BADPARAMCOUNT;
      return Navigate2(&params->rgvarg[argc - 1], nullptr, nullptr, nullptr, nullptr);
    case DISPID_WB_REFRESH: return Refresh();
    case DISPID_WB_STOP: return Stop();
    case DISPID_WB_DOCUMENT:
    case DISPID_WB_LOCATIONNAME:
    case DISPID_WB_LOCATIONURL:
    case DISPID_WB_BUSY:
    case DISPID_READYSTATE: return BrowserProperty(this, id, result);
    default: return DISP_E_MEMBERNOTFOUND;
  }
}
HRESULT FrameBrowser::Navigate(BSTR url, VARIANT*, VARIANT*, VARIANT*, VARIANT*) {
  if (!top_) return E_UNEXPECTED;
  std::string u = Utf8(url);
  if (u.empty()) return E_INVALIDARG;
  return top_->NavigateFrame(slot_, ResolveUrl(slot_->url, NormalizeUrl(u)));
}
HRESULT FrameBrowser::Navigate2(VARIANT* url, VARIANT* flags, VARIANT* target, VARIANT* post_data, VARIANT* headers) {
  if (!url) return E_INVALIDARG;
  const VARIANT* v = url->vt == (VT_BYREF | VT_VARIANT) ? url->pvarVal : url;
  if (!v || v->vt != VT_BSTR) return E_INVALIDARG;
  return Navigate(v->bstrVal, flags, target, post_data, headers);
}
HRESULT FrameBrowser::Refresh() {
  if (!top_) return E_UNEXPECTED;
  return top_->NavigateFrame(slot_, slot_->url);
}
HRESULT FrameBrowser::Stop() {
  if (!top_) return E_UNEXPECTED;
  slot_->load.reset();
  return S_OK;
}
HRESULT FrameBrowser::get_Document(IDispatch** document) {
  if (!document) return E_POINTER;
  *document = nullptr;
  if (top_ && slot_->document) {
    slot_->document->EnsureScript();  // the host may write script into it
    slot_->document->AddRef();
    *document = static_cast<IHTMLDocument2*>(slot_->document);
  }
  return S_OK;
}
HRESULT FrameBrowser::get_LocationName(BSTR* name) {
  if (!name) return E_POINTER;
  std::string title = top_ && slot_->document ? slot_->document->Title() : "";
  *name = Bstr(title.empty() && top_ ? slot_->url : title);
  return S_OK;
}
HRESULT FrameBrowser::get_LocationURL(BSTR* url) {
  if (!url) return E_POINTER;
  *url = Bstr(top_ ? slot_->url : "");
  return S_OK;
}
HRESULT FrameBrowser::get_Busy(VARIANT_BOOL* busy) {
  if (!busy) return E_POINTER;
  // Busy from the start of its load until its walk is over (ReadyState 1 to 3).
  const int state = top_ ? top_->FrameReadyState(slot_) : READYSTATE_UNINITIALIZED;
  *busy = state >= READYSTATE_LOADING && state <= READYSTATE_INTERACTIVE ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
HRESULT FrameBrowser::get_ReadyState(LONG* state) {
  if (!state) return E_POINTER;
  *state = top_ ? top_->FrameReadyState(slot_) : READYSTATE_UNINITIALIZED;
  return S_OK;
}

}  // namespace kv::browser

namespace kv::browser {

// ---- Windows of frames ---------------------------------------------------------------------------------------
IDispatch* FrameWindow::Shown() const {
  if (!slot_ || !slot_->document || slot_->document->TornDown()) return nullptr;
  IHTMLWindow2* w = nullptr;
  slot_->document->get_parentWindow(&w);
  if (w) w->Release();  // held by its document, which the slot holds
  return w;
}
HRESULT FrameWindow::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  IDispatch* w = Shown();
  return w ? w->QueryInterface(riid, object) : E_NOINTERFACE;
}
ULONG FrameWindow::Release() {
  ULONG n = --refs_;
  if (n == 0) delete this;
  return n;
}
HRESULT FrameWindow::GetTypeInfoCount(UINT* count) {
  if (count) *count = 0;
  return S_OK;
}
HRESULT FrameWindow::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return DISP_E_BADINDEX;
}
HRESULT FrameWindow::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) {
  IDispatch* w = Shown();
  if (!w) return DISP_E_UNKNOWNNAME;
  if (!names || !ids || count != 1 || !names[0]) return w->GetIDsOfNames(riid, names, count, lcid, ids);
  DISPID shown_id = 0;
  HRESULT hr = w->GetIDsOfNames(riid, names, 1, lcid, &shown_id);
  if (FAILED(hr)) return hr;
  std::u16string name(names[0]);
  size_t i = 0;
  while (i < names_.size() && names_[i] != name) ++i;
  if (i == names_.size()) {
    if (names_.size() >= kMaxNames) return w->GetIDsOfNames(riid, names, 1, lcid, ids);
    names_.push_back(std::move(name));
  }
  *ids = kFirstId + static_cast<DISPID>(i);
  return S_OK;
}
HRESULT FrameWindow::Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                            EXCEPINFO* excep, UINT* arg) {
  IDispatch* w = Shown();
  if (result) VariantInit(result);
  if (!w) return DISP_E_MEMBERNOTFOUND;
  // One of the proxy's ids: the shown window's id of the same name.
  if (id >= kFirstId && id < kFirstId + static_cast<DISPID>(names_.size())) {
    LPOLESTR name = names_[static_cast<size_t>(id - kFirstId)].data();
    if (FAILED(w->GetIDsOfNames(IID_NULL, &name, 1, lcid, &id))) {
      // A name the document shown before had: as any name the window lacks, undefined.
      if (flags & DISPATCH_PROPERTYGET) return S_OK;
      return DISP_E_MEMBERNOTFOUND;
    }
  }
  // The shown window may go during the call (a script navigating its frame).
  w->AddRef();
  HRESULT hr = w->Invoke(id, riid, lcid, flags, params, result, excep, arg);
  w->Release();
  return hr;
}

}  // namespace kv::browser
