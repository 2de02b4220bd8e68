// Script elements that scripts add: made by createElement and put into the document by
// appendChild, insertBefore, replaceChild or insertAdjacentElement (markup given to
// innerHTML never runs its scripts; document.write's go through the walk). An inline one
// runs when it is inserted; an external one is loaded as the page's own scripts are and
// runs once when it arrives, then fires readystatechange ("loaded", "complete") and load,
// or error when it cannot be had. Scripts run as they arrive, except that those whose
// `async` was set to false run in the order they were added.
#include "platform/browser/dom/element.h"
#include "platform/browser/load/url.h"
#include "platform/browser/script/heap.h"

namespace kv::browser {

namespace {

void Fire(Heap* h, Node* node, const char* type) {
  if (!h->doc || h->doc->TornDown() || h->closing || h->stopped) return;
  DomEvent ev;
  ev.type = type;
  ev.dispid = EventDispid(type);
  ev.target = node;
  ev.bubbles = false;
  ev.cancelable = false;
  h->doc->Dispatch(ev);
}

void SetState(Heap* h, Node* node, const char* state, bool fire) {
  h->script_states[node] = state;
  if (fire) Fire(h, node, "readystatechange");
}

// Runs an arrived script (or reports its failure) and fires its events.
void Finish(Heap* h, std::unique_ptr<Heap::AddedLoad> a) {
  Document* doc = h->doc;
  if (!doc) return;
  doc->AddRef();
  Node* node = a->node;
  if (a->ok && InDocument(h, node)) {
    RunCode(h, DecodeText(a->body, a->content_type, node->AttrOr("charset"), doc->Charset()), a->url, 1);
    a.reset();
    if (h->ctx && !h->closing) SetState(h, node, "loaded", true);
    if (h->ctx && !h->closing) SetState(h, node, "complete", true);
    if (h->ctx && !h->closing) Fire(h, node, "load");
  } else {
    bool failed = !a->ok;
    a.reset();
    SetState(h, node, "loaded", false);
    if (failed && h->ctx && !h->closing) Fire(h, node, "error");
  }
  doc->Release();
}

// Takes the loads that may run now out of the list, in order: any unordered one that
// ended, and the ordered ones that ended before the first ordered one still loading.
std::vector<std::unique_ptr<Heap::AddedLoad>> TakeRunnable(Heap* h) {
  std::vector<std::unique_ptr<Heap::AddedLoad>> out;
  bool ordered_blocked = false;
  for (auto it = h->added.begin(); it != h->added.end();) {
    Heap::AddedLoad* a = it->get();
    bool runnable = a->ended && (!a->ordered || !ordered_blocked);
    if (a->ordered && !a->ended) ordered_blocked = true;
    if (runnable) {
      out.push_back(std::move(*it));
      it = h->added.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

void Start(Heap* h, Node* s) {
  s->script_armed = false;
  const std::string* src = s->Attr("src");
  if (src && !src->empty()) {
    auto a = std::make_unique<Heap::AddedLoad>();
    a->heap = h;
    a->node = s;
    a->url = ResolveUrl(h->doc->Url(), *src);
    a->ordered = h->ordered_scripts.count(s) != 0;
    LoadRequest request;
    request.url = a->url;
    request.referer = h->doc->Url();
    Heap::AddedLoad* events = a.get();
    h->added.push_back(std::move(a));
    SetState(h, s, "loading", false);
    events->load = StartLoad(request, events);
    return;
  }
  RunCode(h, ScriptText(s), h->doc->Url(), 1);
}

}  // namespace

void Heap::AddedLoad::End(bool success) {
  ended = true;
  ok = success;
  Heap* h = heap;
  h->AddRef();
  for (auto& a : TakeRunnable(h)) {
    if (!h->ctx || h->closing) break;
    Finish(h, std::move(a));
  }
  h->Release();
}

void RunInsertedScripts(Heap* h, Node* node) {
  if (!InDocument(h, node)) return;
  // The armed scripts of the subtree in document order, gathered before any runs.
  std::vector<Node*> scripts;
  std::vector<Node*> stack{node};
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    if (n->script_armed && n->IsElement("script")) scripts.push_back(n);
    for (size_t i = n->children.size(); i-- > 0;) stack.push_back(n->children[i].get());
  }
  h->AddRef();
  for (Node* s : scripts) {
    if (!h->ctx || h->closing || h->stopped) break;
    // A script still of another type (a library keeps scripts from running so) or empty
    // stays armed; it runs when inserted again once it is one to run.
    if (!s->script_armed || !InDocument(h, s) || !IsScriptLanguage(s)) continue;
    if ((s->Attr("src") == nullptr || s->Attr("src")->empty()) && ScriptText(s).empty()) continue;
    Start(h, s);
  }
  h->Release();
}

void DropAddedLoads(Heap* h) {
  std::vector<std::unique_ptr<Heap::AddedLoad>> loads = std::move(h->added);
  h->added.clear();
  loads.clear();  // each Load cancels as it goes
}

const char* AddedScriptState(Heap* h, const Node* n) {
  auto it = h->script_states.find(n);
  return it == h->script_states.end() ? "uninitialized" : it->second;
}

}  // namespace kv::browser
