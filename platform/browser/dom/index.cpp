// Look-ups kept in step with the edits of a tree: a document's map from id to its
// elements, and the counters that tell a live collection its list is still good.
#include <atomic>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/browser/dom/dom.h"

namespace kv::browser {

namespace {

std::atomic<uint64_t> g_tree_generation{1};
// The attributes live collections read get a counter each; every other name shares one.
constexpr std::string_view kTracked[] = {"id", "name", "class", "href"};
std::atomic<uint64_t> g_attr_generation[std::size(kTracked) + 1];

size_t AttrSlot(std::string_view name) {
  size_t i = 0;
  while (i < std::size(kTracked) && kTracked[i] != name) ++i;
  return i;
}

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The path from the root to `n` as child positions; compared, they give document order.
std::vector<size_t> Path(const Node* n) {
  std::vector<size_t> path;
  for (; n->parent; n = n->parent) {
    const auto& siblings = n->parent->children;
    size_t i = 0;
    while (i < siblings.size() && siblings[i].get() != n) ++i;
    path.push_back(i);
  }
  return {path.rbegin(), path.rend()};
}

}  // namespace

// The elements with an id below one document root. An element is in the map while it
// is in that tree and has an id; its `id_index` then points here (the root's points at
// the map it owns). Several elements may share an id: the first in document order wins.
class IdIndex {
 public:
  explicit IdIndex(Node* root) : root_(root) {
    root->id_index = this;
    std::vector<Node*> stack{root};
    while (!stack.empty()) {
      Node* n = stack.back();
      stack.pop_back();
      if (n != root) Add(n);
      for (auto& c : n->children) stack.push_back(c.get());
    }
  }
  ~IdIndex() {
    // Elements still listed outlive the map (a subtree kept by script): they forget it.
    for (auto& [id, nodes] : ids_)
      for (Node* n : nodes) n->id_index = nullptr;
  }
  Node* Root() const { return root_; }

  void Add(Node* n) {
    if (n->kind != Node::kElement || n->id_index == this) return;
    const std::string* id = n->Attr("id");
    if (!id || id->empty()) return;
    if (n->id_index) n->id_index->Forget(n);  // still listed by a tree it left unseen
    ids_[*id].push_back(n);
    n->id_index = this;
  }
  void Forget(Node* n) {
    n->id_index = nullptr;
    const std::string* id = n->Attr("id");
    if (id) {
      auto it = ids_.find(std::string_view(*id));
      if (it != ids_.end() && Drop(it, n)) return;
    }
    // Listed under an id it no longer has: an edit that bypassed SetAttr.
    for (auto it = ids_.begin(); it != ids_.end(); ++it)
      if (Drop(it, n)) return;
  }
  Node* Find(std::string_view id) {
    auto it = ids_.find(id);
    if (it == ids_.end()) return nullptr;
    // A listed element found outside the tree (moved by an edit that bypassed
    // NodesDetached) is dropped here rather than answered.
    std::vector<Node*> nodes = it->second;
    Node* best = nullptr;
    for (Node* n : nodes) {
      const Node* top = n;
      while (top->parent) top = top->parent;
      if (top != root_)
        Forget(n);
      else if (!best || Path(n) < Path(best))
        best = n;
    }
    return best;
  }

 private:
  using Map = std::unordered_map<std::string, std::vector<Node*>, TextHash, std::equal_to<>>;
  bool Drop(Map::iterator it, Node* n) {
    auto& nodes = it->second;
    for (auto at = nodes.begin(); at != nodes.end(); ++at)
      if (*at == n) {
        nodes.erase(at);
        if (nodes.empty()) ids_.erase(it);
        return true;
      }
    return false;
  }
  Node* root_;
  Map ids_;
};

namespace {
// The map of the tree `n` is in, or null when that tree has none (yet).
IdIndex* IndexOf(const Node* n) {
  while (n->parent) n = n->parent;
  return n->kind == Node::kDocument && n->id_index && n->id_index->Root() == n ? n->id_index : nullptr;
}
}  // namespace

void NodesAttached(Node* top) {
  g_tree_generation.fetch_add(1, std::memory_order_relaxed);
  IdIndex* index = top ? IndexOf(top) : nullptr;
  if (!index) return;
  std::vector<Node*> stack{top};
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    index->Add(n);
    for (auto& c : n->children) stack.push_back(c.get());
  }
}

void NodesDetached(Node* top) {
  g_tree_generation.fetch_add(1, std::memory_order_relaxed);
  if (!top) return;
  std::vector<Node*> stack{top};
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    if (n->id_index && n->id_index->Root() != n) n->id_index->Forget(n);
    for (auto& c : n->children) stack.push_back(c.get());
  }
}

void AttrChanging(Node* n, std::string_view name) {
  if (name == "id" && n->id_index && n->id_index->Root() != n) n->id_index->Forget(n);
}

void AttrChanged(Node* n, std::string_view name) {
  g_attr_generation[AttrSlot(name)].fetch_add(1, std::memory_order_relaxed);
  if (name == "id" && n->kind == Node::kElement)
    if (IdIndex* index = IndexOf(n)) index->Add(n);
}

void NodeGone(Node* n) {
  g_tree_generation.fetch_add(1, std::memory_order_relaxed);
  if (!n->id_index) return;
  if (n->id_index->Root() == n)
    delete n->id_index;
  else
    n->id_index->Forget(n);
}

Node* ElementById(Node* root, std::string_view id) {
  if (!root || id.empty()) return nullptr;
  IdIndex* index = root->kind == Node::kDocument && root->id_index ? root->id_index : nullptr;
  if (!index) {
    if (root->kind != Node::kDocument || root->parent) return nullptr;
    index = new IdIndex(root);
  }
  return index->Find(id);
}

uint64_t TreeGeneration() { return g_tree_generation.load(std::memory_order_relaxed); }

uint64_t AttrGeneration(std::string_view name) {
  return g_attr_generation[AttrSlot(name)].load(std::memory_order_relaxed);
}

}  // namespace kv::browser
