// Dropping the rules of a style sheet whose selectors are too long or cannot match the page.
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

bool IdentChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Whether some selector of the list may match the page: one that names a class or id
// the page lacks cannot. Names inside brackets and parentheses (attribute values,
// :not(...)) require nothing; an escaped name is taken as present.
bool MayMatch(std::string_view prelude, const PageNames& names) {
  bool possible = true;  // the current selector's so far
  int nesting = 0;
  for (size_t i = 0; i < prelude.size();) {
    size_t past = CssSkipOpaque(prelude, i);
    if (past != i) {
      i = past;
      continue;
    }
    char c = prelude[i++];
    if (c == '\\') {
      ++i;  // an escaped character is part of a name
      continue;
    }
    if (c == '[' || c == '(') ++nesting;
    if ((c == ']' || c == ')') && nesting > 0) --nesting;
    if (nesting > 0) continue;
    if (c == ',') {
      if (possible) return true;
      possible = true;
    } else if (c == '.' || c == '#') {
      size_t end = i;
      while (end < prelude.size() && IdentChar(prelude[end])) ++end;
      if (end < prelude.size() && prelude[end] == '\\') continue;
      std::string name(prelude.substr(i, end - i));
      for (char& ch : name)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      const auto& present = c == '.' ? names.classes : names.ids;
      if (!name.empty() && !present.count(name)) possible = false;
      i = end;
    }
  }
  return possible;
}

void Filter(std::string_view s, std::string& out, const PageNames* names, int depth) {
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
    if (prelude.compare(lead, 6, "@media") == 0 && depth >= kMaxMediaDepth) {
      // Nested too deep: left out.
    } else if (prelude.compare(lead, 6, "@media") == 0) {
      // Its rules filtered as the sheet's are.
      out.append(s.substr(start, i + 1 - start));
      size_t inner_end = end > i + 1 && end <= s.size() && s[end - 1] == '}' ? end - 1 : end;
      Filter(s.substr(i + 1, inner_end - i - 1), out, names, depth + 1);
      if (inner_end < end) out += '}';
    } else if (prelude.compare(lead, 1, "@") == 0 || (!TooLong(prelude) && (!names || MayMatch(prelude, *names)))) {
      out.append(s.substr(start, end - start));
    }
    i = end;
  }
}

}  // namespace

std::string BoundedSheet(std::string_view css, const PageNames* names) {
  std::string out;
  out.reserve(css.size());
  Filter(css, out, names, 0);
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
