// Style sheet text made safe for litehtml, whose selector parser recurses once per
// compound: a rule whose selector chains more compounds than the script selector engine
// takes is dropped before litehtml sees it. Rules that name a class or id no element of
// the page has can be dropped too: litehtml tries every rule on every element, so a large
// site-wide sheet would cost each layout far more than the rules that apply.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

namespace kv::browser {

constexpr size_t kMaxSelectorCompounds = 64;
// @media blocks nested deeper than this are left out (a hostile sheet nests them without
// end, and every reader of a sheet descends into them).
constexpr int kMaxMediaDepth = 16;

// The class names and ids of a page's elements, lower case.
struct PageNames {
  std::unordered_set<std::string> classes, ids;
};

// `css` without the rules (and @media blocks' rules) whose selector list holds a selector
// of more than kMaxSelectorCompounds compounds, and without @media blocks nested more than
// kMaxMediaDepth deep; with `names`, also without the rules none
// of whose selectors can match the page, as each names a class or id (outside brackets and
// parentheses) that is not among them; everything else as it was.
std::string BoundedSheet(std::string_view css, const PageNames* names = nullptr);

// The index past a comment, string or bracketed part of `s` starting at `i`, or `i` itself.
size_t CssSkipOpaque(std::string_view s, size_t i);
// The index past the block whose '{' is at `open`, nested blocks, strings and comments
// included.
size_t CssBlockEnd(std::string_view s, size_t open);

}  // namespace kv::browser
