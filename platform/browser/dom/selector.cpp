// Selectors over the document tree: the CSS 2.1 simple selectors and combinators, the
// attribute operators and the structural pseudo-classes a page's script hands to
// querySelector, querySelectorAll and getElementsByClassName. Matching runs right to
// left over the node tree itself, so the DOM stays the one truth.
#include <algorithm>
#include <cctype>
#include <map>

#include "platform/browser/dom/dom.h"
#include "platform/browser/dom/internal.h"

namespace kv::browser {
namespace {

// A complex selector of more compounds than this is refused (matching recurses per compound).
constexpr size_t kMaxCompounds = 64;

struct Compound;

struct Simple {
  enum Kind : uint8_t { kId, kClass, kAttr, kPseudo, kNot };
  Kind kind = kId;
  std::string name;   // id, class, attribute (lower case) or pseudo-class name
  std::string value;  // attribute value
  char op = 0;        // attribute: 0 (present) '=' '~' '|' '^' '$' '*'
  bool fold = false;  // attribute value compared without case ([a=b i])
  int a = 0, b = 0;   // an+b of the nth pseudo-classes
  std::vector<Compound> negated;
};

struct Compound {
  std::string tag;  // lower case; empty: any
  std::vector<Simple> simples;
  char combinator = 0;  // to the compound on the left: ' ', '>', '+', '~'; 0 for the first
};

using Complex = std::vector<Compound>;

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  bool Group(std::vector<Complex>* out) {
    for (;;) {
      Complex c;
      Space();
      if (!ComplexSel(&c)) return false;
      out->push_back(std::move(c));
      Space();
      if (At(',')) {
        ++i_;
        continue;
      }
      return i_ == s_.size();
    }
  }

 private:
  bool At(char c) const { return i_ < s_.size() && s_[i_] == c; }
  bool Space() {
    size_t start = i_;
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
    return i_ > start;
  }
  static bool NameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
  }
  // An identifier with backslash escapes of single characters.
  bool Ident(std::string* out) {
    out->clear();
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == '\\' && i_ + 1 < s_.size()) {
        out->push_back(s_[i_ + 1]);
        i_ += 2;
      } else if (NameChar(c)) {
        out->push_back(c);
        ++i_;
      } else {
        break;
      }
    }
    return !out->empty();
  }
  bool Quoted(std::string* out) {
    char q = s_[i_++];
    out->clear();
    while (i_ < s_.size() && s_[i_] != q) {
      if (s_[i_] == '\\' && i_ + 1 < s_.size()) ++i_;
      out->push_back(s_[i_++]);
    }
    if (i_ >= s_.size()) return false;
    ++i_;
    return true;
  }
  bool ComplexSel(Complex* out) {
    Compound first;
    if (!CompoundSel(&first)) return false;
    out->push_back(std::move(first));
    for (;;) {
      if (out->size() > kMaxCompounds) return false;
      bool space = Space();
      char comb = ' ';
      if (At('>') || At('+') || At('~')) {
        comb = s_[i_++];
        Space();
      } else if (!space || i_ >= s_.size() || At(',') || At(')')) {
        return true;
      }
      Compound next;
      if (!CompoundSel(&next)) return false;
      next.combinator = comb;
      out->push_back(std::move(next));
    }
  }
  bool CompoundSel(Compound* out) {
    bool any = false;
    if (At('*')) {
      ++i_;
      any = true;
    } else if (i_ < s_.size() && NameChar(s_[i_])) {
      if (!Ident(&out->tag)) return false;
      out->tag = Lower(out->tag);
      any = true;
    }
    for (;;) {
      Simple s;
      if (At('#') || At('.')) {
        s.kind = s_[i_++] == '#' ? Simple::kId : Simple::kClass;
        if (!Ident(&s.name)) return false;
      } else if (At('[')) {
        ++i_;
        if (!Attribute(&s)) return false;
      } else if (At(':')) {
        ++i_;
        if (!Pseudo(&s)) return false;
      } else {
        return any;
      }
      out->simples.push_back(std::move(s));
      any = true;
    }
  }
  bool Attribute(Simple* s) {
    s->kind = Simple::kAttr;
    Space();
    if (!Ident(&s->name)) return false;
    s->name = Lower(s->name);
    Space();
    if (At(']')) {
      ++i_;
      return true;
    }
    if (At('=')) {
      s->op = '=';
      ++i_;
    } else if (i_ + 1 < s_.size() && s_[i_ + 1] == '=' && std::string_view("~|^$*").find(s_[i_]) != std::string::npos) {
      s->op = s_[i_];
      i_ += 2;
    } else {
      return false;
    }
    Space();
    if (At('"') || At('\'')) {
      if (!Quoted(&s->value)) return false;
    } else if (!Ident(&s->value)) {
      return false;
    }
    Space();
    if (At('i') || At('I')) {
      s->fold = true;
      ++i_;
      Space();
    }
    if (!At(']')) return false;
    ++i_;
    return true;
  }
  // an+b, odd, even.
  bool Nth(Simple* s) {
    Space();
    std::string t;
    while (i_ < s_.size() && s_[i_] != ')')
      t.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(s_[i_++]))));
    if (!At(')')) return false;
    ++i_;
    t.erase(std::remove_if(t.begin(), t.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
            t.end());
    if (t == "odd") {
      s->a = 2;
      s->b = 1;
      return true;
    }
    if (t == "even") {
      s->a = 2;
      s->b = 0;
      return true;
    }
    size_t n = t.find('n');
    auto number = [](const std::string& x, int* v) {
      if (x.empty() || x.size() > 9) return false;
      size_t k = (x[0] == '+' || x[0] == '-') ? 1 : 0;
      if (k == x.size()) return false;
      for (size_t j = k; j < x.size(); ++j)
        if (!std::isdigit(static_cast<unsigned char>(x[j]))) return false;
      *v = std::stoi(x);
      return true;
    };
    if (n == std::string::npos) {
      s->a = 0;
      return number(t, &s->b);
    }
    std::string a = t.substr(0, n), b = t.substr(n + 1);
    if (a.empty() || a == "+")
      s->a = 1;
    else if (a == "-")
      s->a = -1;
    else if (!number(a, &s->a))
      return false;
    s->b = 0;
    return b.empty() || number(b, &s->b);
  }
  bool Pseudo(Simple* s) {
    s->kind = Simple::kPseudo;
    if (!Ident(&s->name)) return false;
    s->name = Lower(s->name);
    static const char* const kPlain[] = {"first-child",  "last-child", "only-child", "first-of-type", "last-of-type",
                                         "only-of-type", "empty",      "root",       "checked",       "disabled",
                                         "enabled",      "link",       "focus"};
    for (const char* p : kPlain)
      if (s->name == p) return !At('(');
    if (!At('(')) return false;
    ++i_;
    if (s->name == "nth-child" || s->name == "nth-last-child" || s->name == "nth-of-type" ||
        s->name == "nth-last-of-type")
      return Nth(s);
    if (s->name == "not") {
      // Its argument holds simple selectors only: no :not inside, so parsing stays shallow.
      if (in_not_) return false;
      in_not_ = true;
      s->kind = Simple::kNot;
      for (;;) {
        Space();
        Compound c;
        if (!CompoundSel(&c)) return false;
        s->negated.push_back(std::move(c));
        Space();
        if (At(',')) {
          ++i_;
          continue;
        }
        if (!At(')')) return false;
        ++i_;
        in_not_ = false;
        return true;
      }
    }
    return false;  // unknown or unsupported: the caller says the selector is invalid
  }

  std::string_view s_;
  size_t i_ = 0;
  bool in_not_ = false;
};

bool IsFormControl(const Node* n) {
  return n->tag == "input" || n->tag == "button" || n->tag == "select" || n->tag == "textarea" || n->tag == "option" ||
         n->tag == "optgroup" || n->tag == "fieldset";
}

// Whether `option` is the selected option of its select.
bool OptionSelected(const Node* option) {
  const Node* select = option->parent;
  while (select && !select->IsElement("select")) select = select->parent;
  if (!select) return option->Attr("selected") != nullptr;
  if (select->Attr("multiple")) return option->chosen;
  int index = 0;
  bool found = false;
  std::vector<const Node*> stack{select};
  std::vector<const Node*> options;
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    if (n->IsElement("option")) options.push_back(n);
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(it->get());
  }
  for (const Node* o : options) {
    if (o == option) {
      found = true;
      break;
    }
    ++index;
  }
  return found && select->selected == index;
}

// The element siblings of `n` (itself included) and its place among them.
void ElementSiblings(const Node* n, bool same_type, int* index, int* count, bool from_end) {
  *index = 0;
  *count = 0;
  if (!n->parent) {
    *count = 1;
    return;
  }
  int seen = 0, at = 0;
  for (const auto& c : n->parent->children) {
    if (c->kind != Node::kElement || (same_type && c->tag != n->tag)) continue;
    if (c.get() == n) at = seen;
    ++seen;
  }
  *count = seen;
  *index = from_end ? seen - 1 - at : at;
}

bool NthMatches(int a, int b, int index) {
  int pos = index + 1;  // 1-based
  if (a == 0) return pos == b;
  int k = pos - b;
  return k % a == 0 && k / a >= 0;
}

bool ClassListHas(const std::string& classes, std::string_view name) {
  size_t i = 0;
  while (i < classes.size()) {
    while (i < classes.size() && std::isspace(static_cast<unsigned char>(classes[i]))) ++i;
    size_t j = i;
    while (j < classes.size() && !std::isspace(static_cast<unsigned char>(classes[j]))) ++j;
    if (j > i && std::string_view(classes).substr(i, j - i) == name) return true;
    i = j;
  }
  return false;
}

bool AttrMatches(const Simple& s, const Node* n) {
  const std::string* v = n->Attr(s.name);
  if (!v) return false;
  if (!s.op) return true;
  std::string have = s.fold ? Lower(*v) : *v;
  std::string want = s.fold ? Lower(s.value) : s.value;
  switch (s.op) {
    case '=': return have == want;
    case '~': return !want.empty() && want.find_first_of(" \t\r\n\f") == std::string::npos && ClassListHas(have, want);
    case '|': return have == want || have.rfind(want + "-", 0) == 0;
    case '^': return !want.empty() && have.rfind(want, 0) == 0;
    case '$':
      return !want.empty() && have.size() >= want.size() &&
             have.compare(have.size() - want.size(), want.size(), want) == 0;
    case '*': return !want.empty() && have.find(want) != std::string::npos;
  }
  return false;
}

bool CompoundMatches(const Compound& c, const Node* n, const Node* focus);

bool SimpleMatches(const Simple& s, const Node* n, const Node* focus) {
  switch (s.kind) {
    case Simple::kId: {
      const std::string* id = n->Attr("id");
      return id && *id == s.name;
    }
    case Simple::kClass: {
      const std::string* cls = n->Attr("class");
      return cls && ClassListHas(*cls, s.name);
    }
    case Simple::kAttr: return AttrMatches(s, n);
    case Simple::kNot:
      for (const Compound& c : s.negated)
        if (CompoundMatches(c, n, focus)) return false;
      return true;
    case Simple::kPseudo: break;
  }
  const std::string& p = s.name;
  int index = 0, count = 0;
  if (p == "first-child" || p == "last-child" || p == "only-child" || p == "nth-child" || p == "nth-last-child") {
    ElementSiblings(n, false, &index, &count, p == "last-child" || p == "nth-last-child");
    if (p == "only-child") return count == 1;
    if (p == "nth-child" || p == "nth-last-child") return NthMatches(s.a, s.b, index);
    return index == 0;
  }
  if (p == "first-of-type" || p == "last-of-type" || p == "only-of-type" || p == "nth-of-type" ||
      p == "nth-last-of-type") {
    ElementSiblings(n, true, &index, &count, p == "last-of-type" || p == "nth-last-of-type");
    if (p == "only-of-type") return count == 1;
    if (p == "nth-of-type" || p == "nth-last-of-type") return NthMatches(s.a, s.b, index);
    return index == 0;
  }
  if (p == "empty") {
    for (const auto& c : n->children)
      if (c->kind == Node::kElement || (c->kind == Node::kText && !c->text.empty())) return false;
    return true;
  }
  if (p == "root") return n->parent && n->parent->kind == Node::kDocument;
  if (p == "checked") {
    if (n->tag == "input") {
      std::string t = n->InputType();
      return (t == "checkbox" || t == "radio") && n->checked;
    }
    return n->tag == "option" && OptionSelected(n);
  }
  if (p == "disabled") return IsFormControl(n) && n->Attr("disabled");
  if (p == "enabled") return IsFormControl(n) && !n->Attr("disabled");
  if (p == "link") return (n->tag == "a" || n->tag == "area") && n->Attr("href");
  if (p == "focus") return n == focus;
  return false;
}

bool CompoundMatches(const Compound& c, const Node* n, const Node* focus) {
  if (n->kind != Node::kElement) return false;
  if (!c.tag.empty() && c.tag != n->tag) return false;
  for (const Simple& s : c.simples)
    if (!SimpleMatches(s, n, focus)) return false;
  return true;
}

const Node* PreviousElement(const Node* n) {
  if (!n->parent) return nullptr;
  const Node* prev = nullptr;
  for (const auto& c : n->parent->children) {
    if (c.get() == n) return prev;
    if (c->kind == Node::kElement) prev = c.get();
  }
  return nullptr;
}

// Compounds [0, k] of `sel` matched with compound k at `n`. Ancestors are not bounded by
// the subtree being searched: selectors see the whole tree. `memo` keeps each (k, node)
// answer, so descendant and sibling combinators never retry a pair: the work is bounded by
// compounds times nodes.
using Memo = std::map<std::pair<size_t, const Node*>, bool>;
bool ComplexMatches(const Complex& sel, size_t k, const Node* n, const Node* focus, Memo& memo) {
  auto key = std::make_pair(k, n);
  if (auto it = memo.find(key); it != memo.end()) return it->second;
  bool matched = false;
  if (CompoundMatches(sel[k], n, focus)) {
    if (k == 0) {
      matched = true;
    } else {
      switch (sel[k].combinator) {
        case '>': matched = n->parent && ComplexMatches(sel, k - 1, n->parent, focus, memo); break;
        case '+': {
          const Node* p = PreviousElement(n);
          matched = p && ComplexMatches(sel, k - 1, p, focus, memo);
          break;
        }
        case '~':
          for (const Node* p = PreviousElement(n); p && !matched; p = PreviousElement(p))
            matched = ComplexMatches(sel, k - 1, p, focus, memo);
          break;
        default:
          for (const Node* p = n->parent; p && !matched; p = p->parent)
            matched = ComplexMatches(sel, k - 1, p, focus, memo);
          break;
      }
    }
  }
  memo[key] = matched;
  return matched;
}

bool GroupMatches(const std::vector<Complex>& group, const Node* n, const Node* focus) {
  for (const Complex& c : group) {
    Memo memo;
    if (ComplexMatches(c, c.size() - 1, n, focus, memo)) return true;
  }
  return false;
}

}  // namespace

bool SelectElements(Node* root, std::string_view selectors, bool first, const Node* focus, std::vector<Node*>* out) {
  std::vector<Complex> group;
  if (!Parser(selectors).Group(&group)) return false;
  std::vector<Node*> stack;
  for (auto it = root->children.rbegin(); it != root->children.rend(); ++it) stack.push_back(it->get());
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    if (n->kind == Node::kElement && GroupMatches(group, n, focus)) {
      out->push_back(n);
      if (first) return true;
    }
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(it->get());
  }
  return true;
}

bool MatchesSelector(const Node* element, std::string_view selectors, const Node* focus, bool* matched) {
  std::vector<Complex> group;
  if (!Parser(selectors).Group(&group)) return false;
  *matched = GroupMatches(group, element, focus);
  return true;
}

bool HasClass(const Node* element, std::string_view name) {
  const std::string* cls = element->Attr("class");
  return cls && ClassListHas(*cls, name);
}

}  // namespace kv::browser
