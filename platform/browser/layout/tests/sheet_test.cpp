// Which rules of a sheet litehtml is handed: those too long to parse safely go, and so do
// those that name a class or id the page lacks; everything else stays as it was written.
#include <gtest/gtest.h>

#include <string>

#include "platform/browser/layout/sheet_bounds.h"

namespace {

using kv::browser::BoundedSheet;
using kv::browser::PageNames;

TEST(SheetBounds, RulesNamingWhatThePageLacksAreLeftOut) {
  PageNames names;
  names.classes = {"row", "c1", "a.b", "wide"};
  names.ids = {"list", "x1"};
  const struct {
    const char* css;
    const char* kept;  // what is left of it
  } cases[] = {
      {".row td { color: red }", ".row td { color: red }"},
      {".c2 td { color: red }", ""},
      {"#list .row{a:b}", "#list .row{a:b}"},
      {"#other .row{a:b}", ""},
      {"table#list.gone{a:b}", ""},
      // one selector of the list that may match keeps the rule
      {".c2, .c3, tr.row{a:b}", ".c2, .c3, tr.row{a:b}"},
      {".c2, .c3{a:b} .c1{c:d}", " .c1{c:d}"},
      // names compared without case, as a page of the era writes them
      {".ROW{a:b}#X1{c:d}", ".ROW{a:b}#X1{c:d}"},
      // inside brackets and parentheses nothing is required
      {"td:not(.gone){a:b}", "td:not(.gone){a:b}"},
      {"a[href='#gone'], [class~=gone]{a:b}", "a[href='#gone'], [class~=gone]{a:b}"},
      // an escaped name is taken as there; the escaped dot is part of the name
      {".a\\.b{a:b}", ".a\\.b{a:b}"},
      {".\\31 23{a:b}", ".\\31 23{a:b}"},
      // selectors without names, at-rules and comments
      {"td { padding: 1px } @font-face { font-family: x }", "td { padding: 1px } @font-face { font-family: x }"},
      {"/* .gone */ td{a:b}", "/* .gone */ td{a:b}"},
      // @media blocks keep their braces and lose their rules that cannot match
      {"@media screen { .gone{a:b} .wide{c:d} }", "@media screen { .wide{c:d} }"},
      {"@media print { .gone{a:b} }", "@media print { }"},
      // a declaration block's contents never count as a selector
      {".row{background:url(a.png#gone)}", ".row{background:url(a.png#gone)}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.kept, BoundedSheet(c.css, &names)) << c.css;
  // Without the page's names only the length bound applies.
  EXPECT_EQ(".c2 td { color: red }", BoundedSheet(".c2 td { color: red }"));
}

TEST(SheetBounds, BrokenSheetsEndWithoutLosingTheirText) {
  PageNames names;
  names.classes = {"row"};
  // Unclosed blocks, strings and comments: the scan ends, what may match stays.
  for (const char* css : {".row{a:b", ".row{content:'x", ".row /* x", "@media screen{.row{a:b}", "}}.row{a:b}"})
    EXPECT_NE(std::string::npos, BoundedSheet(css, &names).find(".row")) << css;
  EXPECT_EQ("", BoundedSheet(".gone{a:b", &names));
}

TEST(SheetBounds, MediaBlocksNestedWithoutEndAreLeftOutPastTheBound) {
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += "@media all{";
  deep += ".row{a:b}";
  EXPECT_EQ(std::string::npos, BoundedSheet(deep).find(".row"));
  std::string shallow = "@media all{@media all{.row{a:b}}}";
  EXPECT_EQ(shallow, BoundedSheet(shallow));
}

}  // namespace
