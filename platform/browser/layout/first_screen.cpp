#include "platform/browser/layout/first_screen.h"

#include <algorithm>

namespace kv::browser {
namespace {

// The characters of the text below `n` (UTF-8 lead bytes), spaces included. `stack` is
// the caller's, kept across calls: a long table has tens of thousands of cells.
size_t TextLength(const Node& n, std::vector<const Node*>& stack) {
  size_t count = 0;
  stack.assign(1, &n);
  while (!stack.empty()) {
    const Node* p = stack.back();
    stack.pop_back();
    if (p->kind == Node::kText)
      for (char c : p->text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    for (const auto& c : p->children) stack.push_back(c.get());
  }
  return count;
}

}  // namespace

std::vector<Node*> WidestRows(const Node& group, size_t from) {
  struct Best {
    size_t length = 0;
    size_t row = 0;
  };
  std::vector<Best> columns;
  std::vector<const Node*> stack;
  for (size_t i = from; i < group.children.size(); ++i) {
    const Node& row = *group.children[i];
    if (!row.IsElement("tr")) continue;
    size_t column = 0;
    for (const auto& cell : row.children) {
      if (!cell->IsElement("td") && !cell->IsElement("th")) continue;
      size_t length = TextLength(*cell, stack);
      if (column == columns.size()) columns.push_back({});
      if (length > columns[column].length) columns[column] = {length, i};
      ++column;
    }
  }
  std::vector<size_t> rows;
  for (const Best& b : columns)
    if (b.length > 0) rows.push_back(b.row);
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  std::vector<Node*> out;
  for (size_t i : rows) out.push_back(group.children[i].get());
  return out;
}

}  // namespace kv::browser
