// What a layout of a long page's first screen keeps of a table it cuts: a table's column
// widths follow its widest cells, so the rows left out are stood in for by the row with
// the longest text in each column, written after the rows kept. The columns of the first
// screen then come out as in the whole table's layout.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/browser/dom/dom.h"

namespace kv::browser {

// Of the rows of `group` (a table, or a row group of one) from child `from` on: for each
// column the row whose cell there holds the longest text; each row once, in document
// order.
std::vector<Node*> WidestRows(const Node& group, size_t from);

}  // namespace kv::browser
