// An element's inline style as script sees it: the CSS 2.1 properties by their
// script names (camel-cased, float as styleFloat/cssFloat, filter kept as text), read
// from and written to the element's style attribute, which stays the one truth the
// layout reads.
#include <algorithm>
#include <cctype>

#include "platform/browser/dom/element.h"
#include "platform/browser/dom/internal.h"

namespace kv::browser {
namespace {

// The CSS 2.1 properties, and filter (kept as text for the pages that set it).
const char* const kProperties[] = {"azimuth",
                                   "background",
                                   "background-attachment",
                                   "background-color",
                                   "background-image",
                                   "background-position",
                                   "background-repeat",
                                   "border",
                                   "border-bottom",
                                   "border-bottom-color",
                                   "border-bottom-style",
                                   "border-bottom-width",
                                   "border-collapse",
                                   "border-color",
                                   "border-left",
                                   "border-left-color",
                                   "border-left-style",
                                   "border-left-width",
                                   "border-right",
                                   "border-right-color",
                                   "border-right-style",
                                   "border-right-width",
                                   "border-spacing",
                                   "border-style",
                                   "border-top",
                                   "border-top-color",
                                   "border-top-style",
                                   "border-top-width",
                                   "border-width",
                                   "bottom",
                                   "caption-side",
                                   "clear",
                                   "clip",
                                   "color",
                                   "content",
                                   "counter-increment",
                                   "counter-reset",
                                   "cue",
                                   "cue-after",
                                   "cue-before",
                                   "cursor",
                                   "direction",
                                   "display",
                                   "elevation",
                                   "empty-cells",
                                   "float",
                                   "font",
                                   "font-family",
                                   "font-size",
                                   "font-style",
                                   "font-variant",
                                   "font-weight",
                                   "height",
                                   "left",
                                   "letter-spacing",
                                   "line-height",
                                   "list-style",
                                   "list-style-image",
                                   "list-style-position",
                                   "list-style-type",
                                   "margin",
                                   "margin-bottom",
                                   "margin-left",
                                   "margin-right",
                                   "margin-top",
                                   "max-height",
                                   "max-width",
                                   "min-height",
                                   "min-width",
                                   "orphans",
                                   "outline",
                                   "outline-color",
                                   "outline-style",
                                   "outline-width",
                                   "overflow",
                                   "padding",
                                   "padding-bottom",
                                   "padding-left",
                                   "padding-right",
                                   "padding-top",
                                   "page-break-after",
                                   "page-break-before",
                                   "page-break-inside",
                                   "pause",
                                   "pause-after",
                                   "pause-before",
                                   "pitch",
                                   "pitch-range",
                                   "play-during",
                                   "position",
                                   "quotes",
                                   "richness",
                                   "right",
                                   "speak",
                                   "speak-header",
                                   "speak-numeral",
                                   "speak-punctuation",
                                   "speech-rate",
                                   "stress",
                                   "table-layout",
                                   "text-align",
                                   "text-decoration",
                                   "text-indent",
                                   "text-transform",
                                   "top",
                                   "unicode-bidi",
                                   "vertical-align",
                                   "visibility",
                                   "voice-family",
                                   "volume",
                                   "white-space",
                                   "widows",
                                   "width",
                                   "word-spacing",
                                   "z-index",
                                   "filter"};

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

int CssPropertyIndex(std::string_view css_name) {
  for (size_t i = 0; i < std::size(kProperties); ++i)
    if (css_name == kProperties[i]) return static_cast<int>(i);
  return -1;
}
const char* CssPropertyAt(int index) {
  return index >= 0 && static_cast<size_t>(index) < std::size(kProperties) ? kProperties[index] : nullptr;
}

std::string CssName(std::string_view script_name) {
  if (script_name == "styleFloat" || script_name == "cssFloat") return "float";
  std::string name;
  for (char c : script_name) {
    if (std::isupper(static_cast<unsigned char>(c))) {
      name += '-';
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      name += c;
    }
  }
  if (name == "float") return {};  // only through its two script names
  for (const char* p : kProperties)
    if (name == p) return name;
  // Hyphenated names as getPropertyValue takes them.
  std::string lower = Lower(script_name);
  for (const char* p : kProperties)
    if (lower == p) return lower;
  return {};
}

std::vector<std::pair<std::string, std::string>> ParseDeclarations(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t start = 0;
  while (start < text.size()) {
    // A semicolon inside parentheses or quotes (url(a;b), "a;b") does not end a declaration.
    size_t i = start;
    int depth = 0;
    char quote = 0;
    for (; i < text.size(); ++i) {
      char c = text[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        depth = std::max(0, depth - 1);
      } else if (c == ';' && depth == 0) {
        break;
      }
    }
    std::string_view decl = text.substr(start, i - start);
    size_t colon = decl.find(':');
    if (colon != std::string_view::npos) {
      std::string name = Lower(Trim(decl.substr(0, colon)));
      std::string value = Trim(decl.substr(colon + 1));
      if (!name.empty()) {
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& d) { return d.first == name; });
        if (it != out.end())
          it->second = value;
        else if (!value.empty())
          out.emplace_back(name, value);
      }
    }
    start = i + 1;
  }
  return out;
}

std::string SerializeDeclarations(const std::vector<std::pair<std::string, std::string>>& decls) {
  std::string out;
  for (const auto& [name, value] : decls) {
    if (!out.empty()) out += " ";
    out += name + ": " + value + ";";
  }
  return out;
}

std::string InlineStyleValue(const Node* node, const std::string& css_name) {
  const std::string* style = node->Attr("style");
  if (!style) return {};
  for (const auto& [name, value] : ParseDeclarations(*style))
    if (name == css_name) return value;
  return {};
}

void SetInlineStyleValue(Node* node, const std::string& css_name, const std::string& value) {
  auto decls = ParseDeclarations(node->AttrOr("style"));
  std::string v = Trim(value);
  auto it = std::find_if(decls.begin(), decls.end(), [&](const auto& d) { return d.first == css_name; });
  if (v.empty()) {
    if (it != decls.end()) decls.erase(it);
  } else if (it != decls.end()) {
    it->second = v;
  } else {
    decls.emplace_back(css_name, v);
  }
  if (decls.empty())
    node->RemoveAttr("style");
  else
    node->SetAttr("style", SerializeDeclarations(decls));
}

}  // namespace kv::browser
