// The invoice list the browser benchmarks load: a heading with a logo, a search form and a
// table of invoices (alternating row classes, Chinese text, two links a row), styled by one
// sheet with a repeated background band.
#pragma once

#include <cstdio>
#include <string>

namespace bench {

inline const char kInvoiceSheet[] =
    "body { font-family: sans-serif; font-size: 13px; margin: 10px }\n"
    "h1 { font-size: 20px; color: #203060; background: url(/band.png) repeat-x }\n"
    "table.list { border-collapse: collapse; border: 1px solid #808080; width: 100% }\n"
    "table.list th { background: #D0D8E8 url(/band.png) repeat-x; border: 1px solid #808080 }\n"
    "table.list td { border: 1px solid #C0C0C0; padding: 2px 4px }\n"
    "tr.r1 td { background-color: #F4F4FF }\n"
    "a { color: #0030A0 }\n";

// `count` rows; row `changed_row` (if any) has `changed_text` as its buyer.
inline std::string InvoiceRows(int count, int changed_row = -1, const char* changed_text = "") {
  std::string rows;
  char row[640];
  for (int i = 0; i < count; ++i) {
    std::snprintf(row, sizeof row,
                  "<tr class=r%d><td>%08d</td><td id=c%d>%s</td><td>2026-12-%02d</td>"
                  "<td align=right>%d.%02d</td><td>已开具</td><td><a href=\"invoice.html?id=%d&amp;view=full\">查看</a>"
                  " <a href=\"print.html?id=%d\">打印</a></td></tr>\n",
                  i % 2, 12345678 + i, i,
                  i == changed_row ? changed_text : ("北京某某科技有限公司 第" + std::to_string(i) + "号").c_str(),
                  1 + i % 28, 100 + i * 7, i % 100, i, i);
    rows += row;
  }
  return rows;
}

// The page with `rows`: `head_extra` goes at the end of <head>; `sheet_inline` puts the
// sheet in a <style> block (for a side without network), else it is linked as /list.css.
inline std::string InvoiceList(int rows, bool sheet_inline, const std::string& head_extra = "",
                               int changed_row = -1, const char* changed_text = "") {
  std::string head = sheet_inline ? std::string("<style>") + kInvoiceSheet + "</style>"
                                  : "<link rel=stylesheet href=/list.css>";
  return "<html><head><meta charset=utf-8><title>发票列表</title>" + head + head_extra +
         "</head><body><h1><img src=/logo.png> 发票列表</h1>"
         "<form action=search method=post>号码 <input id=no name=no> <input type=submit value=查询></form>"
         "<table class=list><tr><th>号码</th><th>购方</th><th>日期</th><th>金额</th><th>状态</th><th></th></tr>" +
         InvoiceRows(rows, changed_row, changed_text) + "</table></body></html>";
}

}  // namespace bench
