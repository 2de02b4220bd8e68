// Style sheet text made safe for litehtml, whose selector parser recurses once per
// compound: a rule whose selector chains more compounds than the script selector engine
// takes is dropped before litehtml sees it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kv::browser {

constexpr size_t kMaxSelectorCompounds = 64;

// `css` without the rules (and @media blocks' rules) whose selector list holds a selector
// of more than kMaxSelectorCompounds compounds; everything else as it was.
std::string BoundedSheet(std::string_view css);

// The index past a comment, string or bracketed part of `s` starting at `i`, or `i` itself.
size_t CssSkipOpaque(std::string_view s, size_t i);
// The index past the block whose '{' is at `open`, nested blocks, strings and comments
// included.
size_t CssBlockEnd(std::string_view s, size_t open);

}  // namespace kv::browser
