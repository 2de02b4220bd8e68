// The classes and ids whose change can move boxes, from a page's rules.
#include "platform/browser/layout/style_reach.h"

#include <algorithm>
#include <vector>

#include "platform/browser/layout/sheet_bounds.h"

namespace kv::browser {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool NameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The white-space separated tokens of a class attribute, lower case (class names are
// compared without case here, so a change is never taken as paint-only by mistake).
std::vector<std::string> Tokens(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && IsSpace(s[i])) ++i;
    size_t start = i;
    while (i < s.size() && !IsSpace(s[i])) ++i;
    if (i > start) out.push_back(Lower(s.substr(start, i - start)));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Whether every declaration of a block only paints.
bool OnlyPaints(std::string_view block) {
  size_t i = 0;
  while (i < block.size()) {
    size_t start = i;
    while (i < block.size() && block[i] != ';') {
      size_t past = CssSkipOpaque(block, i);
      i = past != i ? past : i + 1;
    }
    std::string_view decl = Trim(block.substr(start, i - start));
    if (i < block.size()) ++i;
    if (decl.empty()) continue;
    size_t colon = decl.find(':');
    if (colon == std::string_view::npos) continue;  // not a declaration: ignored by the parser too
    if (!PaintOnlyProperty(Lower(Trim(decl.substr(0, colon))))) return false;
  }
  return true;
}

// Whether `selectors` has an attribute selector on "style" (without case, an escape in
// the name taken as one).
bool StyleAttributeSelector(std::string_view selectors) {
  for (size_t i = selectors.find('['); i != std::string_view::npos; i = selectors.find('[', i + 1)) {
    size_t start = i + 1;
    while (start < selectors.size() && IsSpace(selectors[start])) ++start;
    size_t end = start;
    while (end < selectors.size() && (NameChar(selectors[end]) || selectors[end] == '\\')) ++end;
    std::string name = Lower(selectors.substr(start, end - start));
    if (name == "style" || name.find('\\') != std::string::npos) return true;
  }
  return false;
}

}  // namespace

bool PaintOnlyProperty(std::string_view css_name) {
  static const char* const kPaintOnly[] = {
      "color",          "background",        "background-color",   "background-image",   "background-position",
      "background-repeat", "background-attachment", "border-color", "border-top-color", "border-right-color",
      "border-bottom-color", "border-left-color", "outline",        "outline-color",      "outline-style",
      "outline-width",  "text-decoration",   "cursor",          "visibility",         "opacity",
      "filter"};
  for (const char* p : kPaintOnly)
    if (css_name == p) return true;
  return false;
}

void StyleReach::Clear() {
  classes_.clear();
  ids_.clear();
  class_attribute_ = id_attribute_ = style_attribute_ = false;
}

void StyleReach::AddSheet(std::string_view s) { AddBlock(s, 0); }

void StyleReach::AddBlock(std::string_view s, int depth) {
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    while (i < s.size() && s[i] != '{' && s[i] != ';' && s[i] != '}') {
      size_t past = CssSkipOpaque(s, i);
      i = past != i ? past : i + 1;
    }
    if (i >= s.size() || s[i] != '{') {
      if (i < s.size()) ++i;
      continue;
    }
    std::string_view prelude = Trim(s.substr(start, i - start));
    size_t end = CssBlockEnd(s, i);
    size_t inner_end = end > i + 1 && s[end - 1] == '}' ? end - 1 : end;
    std::string_view inner = s.substr(i + 1, inner_end - i - 1);
    if (prelude.compare(0, 6, "@media") == 0 && depth >= kMaxMediaDepth)
      ;  // left out of the page's sheets too
    else if (prelude.compare(0, 6, "@media") == 0)
      AddBlock(inner, depth + 1);
    else if (prelude.empty() || prelude[0] != '@')
      AddRule(prelude, inner);
    i = end;
  }
}

void StyleReach::AddRule(std::string_view selectors, std::string_view declarations) {
  if (!style_attribute_ && StyleAttributeSelector(selectors)) style_attribute_ = true;
  if (OnlyPaints(declarations)) return;
  // An escaped name may not read as written: any class or id change counts.
  if (selectors.find('\\') != std::string_view::npos) {
    class_attribute_ = id_attribute_ = true;
    return;
  }
  for (size_t i = 0; i < selectors.size();) {
    size_t past = CssSkipOpaque(selectors, i);
    if (past != i) {
      i = past;
      continue;
    }
    char c = selectors[i];
    if (c == '.' || c == '#') {
      size_t start = ++i;
      while (i < selectors.size() && NameChar(selectors[i])) ++i;
      if (i > start) (c == '.' ? classes_ : ids_).insert(Lower(selectors.substr(start, i - start)));
      continue;
    }
    if (c == '[') {
      // The attribute's name, up to its operator or the bracket's end.
      size_t start = ++i;
      while (i < selectors.size() && NameChar(selectors[i])) ++i;
      std::string name = Lower(Trim(selectors.substr(start, i - start)));
      if (name == "class") class_attribute_ = true;
      if (name == "id") id_attribute_ = true;
      continue;
    }
    ++i;
  }
}

bool StyleReach::ClassChangeMovesBoxes(std::string_view before, std::string_view after) const {
  std::vector<std::string> a = Tokens(before), b = Tokens(after);
  if (a == b) return false;
  if (class_attribute_) return true;
  std::vector<std::string> changed;
  std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(changed));
  for (const std::string& c : changed)
    if (classes_.count(c)) return true;
  return false;
}

bool StyleReach::IdChangeMovesBoxes(std::string_view before, std::string_view after) const {
  if (before == after) return false;
  if (id_attribute_) return true;
  return ids_.count(Lower(before)) > 0 || ids_.count(Lower(after)) > 0;
}

}  // namespace kv::browser
