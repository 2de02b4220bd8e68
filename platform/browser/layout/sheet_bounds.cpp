// Dropping the rules of a style sheet whose selectors are too long.
#include "platform/browser/layout/sheet_bounds.h"

namespace kv::browser {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Whether a selector list holds a selector of too many compounds: compounds are counted
// at the combinators (white space, '>', '+', '~') outside brackets, parentheses, strings.
bool TooLong(std::string_view prelude) {
  size_t compounds = 0;
  bool in_compound = false;
  int nesting = 0;
  for (size_t i = 0; i < prelude.size();) {
    size_t past = CssSkipOpaque(prelude, i);
    if (past != i) {
      if (!in_compound && nesting == 0) {
        in_compound = true;
        ++compounds;
      }
      i = past;
      continue;
    }
    char c = prelude[i++];
    if (c == '[' || c == '(') ++nesting;
    if ((c == ']' || c == ')') && nesting > 0) --nesting;
    if (nesting > 0) continue;
    if (c == ',') {
      compounds = 0;
      in_compound = false;
    } else if (IsSpace(c) || c == '>' || c == '+' || c == '~') {
      in_compound = false;
    } else if (!in_compound) {
      in_compound = true;
      if (++compounds > kMaxSelectorCompounds) return true;
    }
  }
  return false;
}

void Filter(std::string_view s, std::string& out) {
  size_t i = 0;
  while (i < s.size()) {
    // One statement: its prelude up to '{' or ';' at this level.
    size_t start = i;
    while (i < s.size() && s[i] != '{' && s[i] != ';' && s[i] != '}') {
      size_t past = CssSkipOpaque(s, i);
      i = past != i ? past : i + 1;
    }
    if (i >= s.size() || s[i] != '{') {
      // An at-rule without a block, a stray ';' or '}', or the end.
      out.append(s.substr(start, i < s.size() ? i + 1 - start : i - start));
      if (i < s.size()) ++i;
      continue;
    }
    std::string_view prelude = s.substr(start, i - start);
    size_t end = CssBlockEnd(s, i);
    size_t lead = 0;
    while (lead < prelude.size() && IsSpace(prelude[lead])) ++lead;
    if (prelude.compare(lead, 6, "@media") == 0) {
      // Its rules filtered as the sheet's are.
      out.append(s.substr(start, i + 1 - start));
      size_t inner_end = end > i + 1 && end <= s.size() && s[end - 1] == '}' ? end - 1 : end;
      Filter(s.substr(i + 1, inner_end - i - 1), out);
      if (inner_end < end) out += '}';
    } else if (prelude.compare(lead, 1, "@") == 0 || !TooLong(prelude)) {
      out.append(s.substr(start, end - start));
    }
    i = end;
  }
}

}  // namespace

std::string BoundedSheet(std::string_view css) {
  std::string out;
  out.reserve(css.size());
  Filter(css, out);
  return out;
}

size_t CssSkipOpaque(std::string_view s, size_t i) {
  if (s.compare(i, 2, "/*") == 0) {
    size_t end = s.find("*/", i + 2);
    return end == std::string_view::npos ? s.size() : end + 2;
  }
  if (s[i] == '"' || s[i] == '\'') {
    char q = s[i];
    for (size_t j = i + 1; j < s.size(); ++j) {
      if (s[j] == '\\') ++j;
      else if (s[j] == q || s[j] == '\n') return j + 1;
    }
    return s.size();
  }
  return i;
}

size_t CssBlockEnd(std::string_view s, size_t open) {
  int depth = 0;
  for (size_t i = open; i < s.size();) {
    size_t past = CssSkipOpaque(s, i);
    if (past != i) {
      i = past;
      continue;
    }
    if (s[i] == '{') ++depth;
    if (s[i] == '}' && --depth == 0) return i + 1;
    ++i;
  }
  return s.size();
}

}  // namespace kv::browser
