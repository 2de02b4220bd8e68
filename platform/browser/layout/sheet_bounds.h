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

}  // namespace kv::browser
