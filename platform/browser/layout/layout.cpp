// The page layout through litehtml and its drawing onto platform/gdi.
//
// litehtml builds its own element tree from markup, so the DOM is written out for it with
// one extra attribute per element ("kvid", its index here) that maps litehtml's boxes back
// to our nodes. Form fields and <object> controls are written with the size they take, and
// drawn by us in their content boxes after litehtml drew the page around them.
#include "platform/browser/layout/layout.h"
#include "platform/browser/dom/element.h"
#include "platform/browser/dom/field_edit.h"
#include "platform/browser/dom/focus.h"

#include <litehtml/litehtml.h>
// litehtml's element classes need its main header first.
#include <litehtml/el_anchor.h>
#include <litehtml/el_body.h>
#include <litehtml/el_break.h>
#include <litehtml/el_div.h>
#include <litehtml/el_font.h>
#include <litehtml/el_image.h>
#include <litehtml/el_para.h>
#include <litehtml/el_table.h>
#include <litehtml/el_td.h>
#include <litehtml/el_tr.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "platform/base/codepage.h"
#include "platform/browser/browser.h"
#include "platform/browser/control/object.h"
#include "platform/browser/layout/first_screen.h"
#include "platform/browser/layout/sheet_bounds.h"
#include "platform/browser/layout/style_reach.h"
#include "platform/browser/load/url.h"

namespace kv::browser {
namespace {

// What one page's layout may take. Boxes are counted as litehtml makes them: an element
// weighs four (its box, style and line boxes), a word two (the word and its space); the
// count is taken as the document is written out, and what lies past it is left out.
constexpr unsigned kLayoutDeadlineMs = 5000;  // of the thread's CPU time, as a page script's
constexpr size_t kMaxBoxes = 1200000;
// A first screen's layout writes at least this many boxes.
constexpr size_t kFirstScreenBoxes = 4000;
// Page text's size unless the page sets one: the browser's "medium" (12 pt at 96 dpi).
constexpr int kPageTextPx = 16;
// The least deadline of the second try at a page whose first was cut before it had boxes.
constexpr unsigned kRetryDeadlineMs = 250;
// Floats past these many are laid out in the flow (litehtml's float placement is
// quadratic and worse in the number of floats).
constexpr int kMaxFloats = 500;
// Tables nested deeper than this are laid out as blocks, written as divs (litehtml lays a
// table's cells out three times a pass, so the time grows by that factor a level; its
// table classes stay slow whatever their display).
constexpr int kMaxTableDepth = 8;
// Text longer than this is measured and drawn in pieces of it, so a long word costs
// the text engine no more than its pieces do.
constexpr size_t kTextPiece = 256;
// litehtml matches a descendant or sibling combinator by trying each ancestor or earlier
// sibling in turn, backtracking, so a selector of many such combinators over a deep tree
// takes the depth to the power of the combinators: one match of a selector against an
// element may take at most this many matches of its parts, past which it does not match.
constexpr int kSelectBudget = 20000;

unsigned g_deadline_ms = kLayoutDeadlineMs;
size_t g_max_boxes = kMaxBoxes;
std::atomic<unsigned long long> g_builds{0};   // whole builds (KvBrowserLayoutCounts)
std::atomic<unsigned long long> g_reflows{0};  // boxes placed again in a built document

// The thread's CPU clock in milliseconds.
int64_t CpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Thrown from litehtml's callbacks when the layout passed its deadline: the layout ends
// with what it has.
struct LayoutCut {};

// The end of the first `n` bytes of `s` that cuts no UTF-8 sequence.
size_t Utf8Cut(std::string_view s, size_t n) {
  if (n >= s.size()) return s.size();
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

// The length of the part of `text` that holds at most `budget` words; `words` gets their count.
// A word longer than a text piece counts once for each piece, as it is measured and drawn.
size_t WordsWithin(std::string_view text, size_t budget, size_t* words) {
  size_t count = 0, run = 0;
  bool in_word = false;
  for (size_t i = 0; i < text.size(); ++i) {
    bool space = text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' || text[i] == '\f';
    if (!space) {
      if (!in_word || run == kTextPiece) {
        if (count == budget) {
          *words = count;
          return in_word ? Utf8Cut(text, i) : i;
        }
        ++count;
        run = 0;
      }
      ++run;
    }
    in_word = !space;
  }
  *words = count;
  return text.size();
}

// The defaults of a browser of the era, for the elements and attributes pages use.
const char kDefaultSheet[] = R"CSS(
html, address, blockquote, body, dd, div, dl, dt, fieldset, form, frame, frameset, h1, h2, h3, h4, h5, h6,
noframes, ol, p, ul, center, dir, hr, menu, pre, li, table, tr, thead, tbody, tfoot, td, th, caption { display: block }
head, script, style, title, meta, link, base, noscript, template, param, option, optgroup, datalist { display: none }
html { color: black }
body { margin: 8px }
li { display: list-item }
table { display: table; border-collapse: separate; border-spacing: 2px }
tr { display: table-row; vertical-align: inherit }
thead { display: table-header-group; vertical-align: middle }
tbody { display: table-row-group; vertical-align: middle }
tfoot { display: table-footer-group; vertical-align: middle }
col { display: table-column }
colgroup { display: table-column-group }
td, th { display: table-cell; vertical-align: inherit; padding: 1px }
th { font-weight: bold; text-align: center }
caption { display: table-caption; text-align: center }
h1 { font-size: 2em; margin: .67em 0 }
h2 { font-size: 1.5em; margin: .75em 0 }
h3 { font-size: 1.17em; margin: .83em 0 }
h4 { margin: 1.12em 0 }
h5 { font-size: .83em; margin: 1.5em 0 }
h6 { font-size: .75em; margin: 1.67em 0 }
h1, h2, h3, h4, h5, h6, b, strong { font-weight: bold }
p, blockquote, ul, fieldset, form, ol, dl, dir, menu { margin: 1em 0 }
form { margin-bottom: 1em }
blockquote { margin-left: 40px; margin-right: 40px }
i, cite, em, var, address { font-style: italic }
pre, tt, code, kbd, samp { font-family: monospace }
pre { white-space: pre; margin: 1em 0 }
big { font-size: 1.17em }
small, sub, sup { font-size: .83em }
sub { vertical-align: sub }
sup { vertical-align: super }
s, strike, del { text-decoration: line-through }
hr { border: 1px inset #808080; margin: .5em auto; height: 0 }
ol, ul, dir, menu, dd { margin-left: 40px }
ol { list-style-type: decimal }
ul { list-style-type: disc }
ol ul, ul ol, ul ul, ol ol { margin-top: 0; margin-bottom: 0 }
u, ins { text-decoration: underline }
center { text-align: center }
a:link, a[href] { color: #0000EE; text-decoration: underline; cursor: pointer }
br { display: block }
img { display: inline-block }
input, select, textarea, button, object, iframe { display: inline-block }
input, select, textarea { margin: 1px 0; border: 0; padding: 0 }
input[type=checkbox], input[type=radio] { margin: 3px 3px 3px 4px }
button { background-color: #C0C0C0; border: 2px outset #C0C0C0; padding: 1px 6px; text-align: center }
iframe { border: 2px inset #808080 }
)CSS";

bool Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Whether `v` is a plain count of pixels equal to `x` (digits alone, as AttrInt read them).
bool PixelCount(const std::string* v, int x) {
  if (!v || v->empty() || v->size() > 4) return false;
  int y = 0;
  for (char c : *v) {
    if (c < '0' || c > '9') return false;
    y = y * 10 + (c - '0');
  }
  return y == x;
}

// A leading decimal number of an attribute, clamped, or `fallback`.
int AttrInt(const Node* n, const char* name, int fallback, int lo, int hi) {
  const std::string* v = n->Attr(name);
  if (!v) return fallback;
  size_t i = 0;
  while (i < v->size() && Space((*v)[i])) ++i;
  int x = 0;
  bool any = false;
  for (; i < v->size() && (*v)[i] >= '0' && (*v)[i] <= '9'; ++i) {
    any = true;
    x = std::min(hi, x * 10 + ((*v)[i] - '0'));
  }
  return any ? std::max(lo, x) : fallback;
}

// A length attribute as CSS ("50%", "120px"), or empty when it holds no number.
std::string AttrLength(const Node* n, const char* name) {
  const std::string* v = n->Attr(name);
  if (!v) return {};
  int x = AttrInt(n, name, -1, 0, 100000);
  if (x < 0) return {};
  return std::to_string(x) + (v->find('%') != std::string::npos ? "%" : "px");
}

// A color attribute as CSS: names and #rrggbb pass as they are, bare hex digits get a '#'.
std::string AttrColor(const Node* n, const char* name) {
  const std::string* v = n->Attr(name);
  if (!v || v->empty()) return {};
  std::string c;
  for (char ch : *v)
    if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '#') c += ch;
  if (c.empty()) return {};
  bool hex = c.size() == 6 && std::all_of(c.begin(), c.end(), [](char ch) { return std::isxdigit(ch); });
  return hex ? "#" + c : c;
}

void Escape(std::string& out, std::string_view s, bool attr) {
  for (char c : s) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"' && attr)
      out += "&quot;";
    else
      out += c;
  }
}

std::vector<Node*> OptionsOf(Node* select) {
  std::vector<Node*> out;
  std::vector<Node*> stack{select};
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    if (n != select && n->IsElement("option")) out.push_back(n);
    for (size_t i = n->children.size(); i-- > 0;) stack.push_back(n->children[i].get());
  }
  return out;
}

COLORREF Rgb(const litehtml::web_color& c) { return RGB(c.red, c.green, c.blue); }

litehtml::web_color Shade(const litehtml::web_color& c, bool dark) {
  auto f = [dark](int v) { return static_cast<litehtml::byte>(dark ? v * 2 / 3 : v + (255 - v) / 2); };
  return litehtml::web_color(f(c.red), f(c.green), f(c.blue), c.alpha);
}

void Fill(HDC dc, int x, int y, int w, int h, COLORREF color) {
  if (w <= 0 || h <= 0) return;
  RECT rc{x, y, x + w, y + h};
  HBRUSH b = CreateSolidBrush(color);
  FillRect(dc, &rc, b);
  DeleteObject(b);
}

void Frame(HDC dc, const RECT& rc, COLORREF color) {
  HBRUSH b = CreateSolidBrush(color);
  FrameRect(dc, &rc, b);
  DeleteObject(b);
}

}  // namespace

// What we draw ourselves in an element's content box.
struct Overlay {
  enum Kind { kField, kPassword, kButton, kCheck, kRadio, kSelect, kList, kTextArea, kControl, kAltImage };
  Kind kind;
  int id;               // the element's index
  std::string picture;  // kAltImage: the picture's address
};

class Layout::Container final : public litehtml::document_container {
  struct Font;

 public:
  Container() : measure_(CreateCompatibleDC(nullptr)) {}
  ~Container() {
    doc_.reset();
    for (auto& f : fonts_) DeleteObject(f.second.font);
    if (control_font_) DeleteObject(control_font_);
    DeleteDC(measure_);
  }

  // ---- Building -------------------------------------------------------------------------------------
  // A hidden element's content (a long list of hidden entries) costs litehtml its styles
  // all the same. The elements that were hidden in the last layout are written without
  // their content, then checked: any that is shown now is written whole in a second pass.
  // `cover`: when positive, the document is written only until about enough boxes to
  // fill that many pixels from its top, and written again with more until what was laid
  // out covers them (or nothing was left out).
  void Build(Node* root, const std::string& base_url, HDC dc, int width, int height, int zoom,
             LayoutResources* resources, int cover) {
    std::unordered_set<const Node*> hidden = HiddenParents();
    styled_.clear();
    size_t limit = g_max_boxes;
    if (cover > 0) {
      // A box a word or element: one box per 200 pixels of the area is about what a
      // screen of tables or text takes; a build that falls short writes more.
      limit = std::min(g_max_boxes, std::max<size_t>(kFirstScreenBoxes, static_cast<size_t>(std::max(1, width)) *
                                                                            static_cast<size_t>(cover) / 200));
    }
    for (;;) {
      for (int pass = 0; pass < 3; ++pass) {
        BuildPass(root, base_url, dc, width, height, zoom, resources, pass < 2 ? &hidden : nullptr, limit,
                  g_deadline_ms);
        if (cut_ || !Reshown(&hidden)) break;
      }
      if (cut_ && !doc_) {
        // Cut before a single box was made: the start of the page alone, enough for the
        // window, within a deadline of its own. What it shows is all the page shows.
        size_t screen = std::max<size_t>(kFirstScreenBoxes, static_cast<size_t>(std::max(1, width)) *
                                                                static_cast<size_t>(std::max(1, height)) / 200);
        if (screen < limit) {
          BuildPass(root, base_url, dc, width, height, zoom, resources, &hidden, screen,
                    std::max(g_deadline_ms / 2, kRetryDeadlineMs));
          cut_ = true;
          partial_ = truncated_ = false;
        }
        return;
      }
      if (!partial_ || !doc_ || cut_ || DocHeight() >= cover || limit >= g_max_boxes) return;
      limit = limit > g_max_boxes / 4 ? g_max_boxes : limit * 4;
    }
  }

  // Only the styles of `node` and its ancestors, nothing laid out: the other elements are
  // written without their content (see ContentOnlyShows), which changes no match of a
  // selector on these (an element's content counts only to :empty, and each keeps some).
  void BuildStyles(Node* root, const Node* node, const std::string& base_url, HDC dc, int width, int height,
                   int zoom, LayoutResources* resources) {
    styled_.clear();
    for (const Node* p = node; p; p = p->parent) styled_.insert(p);
    BuildPass(root, base_url, dc, width, height, zoom, resources, nullptr, g_max_boxes, g_deadline_ms);
  }
  // Whether StyleOf answers for `node`: a whole layout, or `node` among those BuildStyles
  // took.
  bool StylesCover(const Node* node) const { return styled_.empty() || styled_.count(node); }

  // Whether `node` lies inside an element written without its content.
  bool Pruned(const Node* node) const {
    if (pruned_.empty()) return false;
    for (const Node* p = node->parent; p; p = p->parent)
      if (pruned_.count(p)) return true;
    return false;
  }

  void BuildPass(Node* root, const std::string& base_url, HDC dc, int width, int height, int zoom,
                 LayoutResources* resources, const std::unordered_set<const Node*>* hidden, size_t limit,
                 unsigned deadline_ms) {
    hidden_ = hidden;
    pruned_.clear();
    ++g_builds;
    doc_.reset();
    nodes_.clear();
    owners_.clear();
    ids_.clear();
    boxes_.clear();
    ids_by_box_.clear();
    html_id_ = body_id_ = -1;
    frame_base_.clear();
    overlays_.clear();
    imported_.clear();
    hints_.clear();
    inline_styles_.clear();
    reach_.Clear();
    box_count_ = 0;
    awaited_sizes_.clear();
    floats_ = 0;
    table_depth_ = 0;
    ticks_ = 0;
    truncated_ = partial_ = cut_ = mapped_ = reflow_ = false;
    cut_width_ = cut_height_ = 0;
    limit_ = limit;
    base_url_ = base_url;
    resources_ = resources;
    view_width_ = width;
    view_height_ = height;
    SetDefaultFont(dc, zoom);
    CollectNames(root);
    std::string html;
    html.reserve(4096);
    Write(html, root, nullptr, false);
    if (!context_ready_) {
      context_.load_master_stylesheet(kDefaultSheet);
      context_ready_ = true;
    }
    boxes_.assign(nodes_.size(), nullptr);
    deadline_ = CpuMs() + deadline_ms;
    size_fixed_ = false;
    building_ = true;
    try {
      doc_ = litehtml::document::createFromUTF8(html.c_str(), this, &context_);
      if (doc_) {
        MapBoxes(doc_->root().get());
        if (styled_.empty()) doc_->render(std::max(1, width));
      }
    } catch (const LayoutCut&) {
      // Past the deadline: a document cut while it was made is not shown; one cut while
      // it was laid out shows the boxes placed so far, as far as they reach.
      cut_ = true;
      if (!mapped_)
        doc_.reset();
      else if (doc_)
        PlacedExtent();
    }
    building_ = false;
    size_fixed_ = false;
    hidden_ = nullptr;
    if (doc_) canvas_ = CanvasColor();
  }

  // The elements with content that this layout does not show (the hidden ones inside them
  // left out).
  std::unordered_set<const Node*> HiddenParents() const {
    std::unordered_set<const Node*> out;
    if (!doc_) return out;
    for (size_t i = 0; i < boxes_.size(); ++i) {
      const litehtml::element* el = boxes_[i];
      // The nodes may be gone by now: only their addresses are compared.
      if (el && el->get_display() == litehtml::display_none && el->get_children_count() > 0 &&
          (!el->parent() || el->parent()->get_display() != litehtml::display_none))
        out.insert(nodes_[i]);
    }
    return out;
  }

  // Takes out of `hidden` the elements written without content that are shown after all;
  // true when there were any (or the layout was cut before it could tell).
  bool Reshown(std::unordered_set<const Node*>* hidden) {
    if (pruned_.empty()) return false;
    if (!mapped_) return true;
    bool any = false;
    for (const Node* n : pruned_) {
      auto it = ids_.find(n);
      const litehtml::element* el = it == ids_.end() ? nullptr : boxes_[static_cast<size_t>(it->second)];
      if (!el || el->get_display() != litehtml::display_none) {
        hidden->erase(n);
        any = true;
      }
    }
    return any;
  }

  // Whether `n`'s content may be left out when it is hidden: nothing in it acts on the
  // page beyond its own box (a style sheet or a base address does).
  static bool ContentOnlyShows(const Node* n) {
    std::vector<const Node*> stack{n};
    while (!stack.empty()) {
      const Node* p = stack.back();
      stack.pop_back();
      if (p->IsElement("style") || p->IsElement("link") || p->IsElement("base")) return false;
      for (const auto& c : p->children) stack.push_back(c.get());
    }
    return true;
  }

  bool Truncated() const { return truncated_; }
  bool Partial() const { return partial_; }
  bool Cut() const { return cut_; }
  const StyleReach& Reach() const { return reach_; }
  bool StylesHoldFor(const Node* node, const std::string& css_name) const {
    if (reach_.MatchesStyleAttribute()) return false;
    auto it = ids_.find(node);
    // A node not written out has no styles here, and gets none from a new layout either.
    if (it == ids_.end()) return true;
    const std::string& then = inline_styles_[static_cast<size_t>(it->second)];
    const std::string* now = node->Attr("style");
    if ((now ? *now : std::string()) == then) return true;
    // Else the answer is the sheets' unless the style attribute laid out declared the
    // property, or a shorthand or part of it (a name of the same first word, "margin"
    // for "margin-left").
    auto word = [](std::string_view name) { return name.substr(0, name.find('-')); };
    for (const auto& decl : ParseDeclarations(then))
      if (word(decl.first) == word(css_name)) return false;
    return true;
  }

  // Takes a change of `node`'s style attribute into the built document: the element's
  // declared style becomes its rules' and presentational attributes' again with the style
  // attribute as it is now over them, and it and its content take their properties anew.
  // `may_move`: the change may move boxes, so Reflow places them again unless the element
  // stays undrawn. False where that cannot stand in for a build: a rule matches on style
  // attributes, the element is or becomes a table part (litehtml takes a table's columns
  // once, as it builds), it shows with another display than it was built with (unless
  // built hidden), it is a frame, or it is shown now with its content left out.
  bool Restyle(const Node* node, bool may_move) {
    if (!doc_ || !styled_.empty() || reach_.MatchesStyleAttribute()) return false;
    auto it = ids_.find(node);
    // Not written out (inside content left out, past the page's bound, no element of the
    // page): it has no box either way.
    if (it == ids_.end()) return true;
    const size_t id = static_cast<size_t>(it->second);
    litehtml::element* el = boxes_[id];
    auto* restylable = dynamic_cast<Restylable*>(el);
    if (!restylable || node->frame_root) return false;
    const litehtml::style_display before = el->get_display();
    const bool undrawn_before = !Shown(el);
    const std::string* style = node->Attr("style");
    building_ = true;
    deadline_ = CpuMs() + g_deadline_ms;
    ++restyle_pass_;
    try {
      restylable->TakeStyle(style ? *style : std::string());
    } catch (const LayoutCut&) {
      building_ = false;
      return false;
    }
    building_ = false;
    // The document's structure follows the displays it was built with: an element shows
    // in place only as it was built, is hidden, or was built hidden (as a script shows it)
    // and shows as other than a list item.
    const litehtml::style_display after = el->get_display(), built = restylable->BuiltDisplay();
    if (TablePart(before) || TablePart(after) ||
        (after != built && after != litehtml::display_none &&
         (built != litehtml::display_none || after == litehtml::display_list_item)))
      return false;
    if (pruned_.count(node) && after != litehtml::display_none) return false;
    inline_styles_[id] = style ? *style : std::string();
    if (may_move && !(undrawn_before && !Shown(el))) reflow_ = true;
    if (static_cast<int>(id) == html_id_ || static_cast<int>(id) == body_id_) canvas_ = CanvasColor();
    return true;
  }
  // Places the boxes again after restyles that may have moved them (litehtml's render
  // alone: the document, its styles and its text stay as built).
  bool Reflow() {
    if (!reflow_ || !doc_) return false;
    reflow_ = false;
    cut_ = false;
    ++g_reflows;
    deadline_ = CpuMs() + g_deadline_ms;
    building_ = true;
    try {
      doc_->render(std::max(1, view_width_));
    } catch (const LayoutCut&) {
      cut_ = true;
      PlacedExtent();
    }
    building_ = false;
    return true;
  }
  static bool TablePart(litehtml::style_display d) {
    switch (d) {
      case litehtml::display_table:
      case litehtml::display_inline_table:
      case litehtml::display_table_caption:
      case litehtml::display_table_cell:
      case litehtml::display_table_column:
      case litehtml::display_table_column_group:
      case litehtml::display_table_footer_group:
      case litehtml::display_table_header_group:
      case litehtml::display_table_row:
      case litehtml::display_table_row_group: return true;
      default: return false;
    }
  }

  // The color the whole viewport takes: the root's background, else the body's (as the
  // body's bgcolor of the era fills the window).
  COLORREF CanvasColor() {
    for (int i : {html_id_, body_id_}) {
      if (i < 0 || !boxes_[static_cast<size_t>(i)]) continue;
      const litehtml::background* bg = boxes_[static_cast<size_t>(i)]->get_background(true);
      if (bg && bg->m_color.alpha > 0) return Rgb(bg->m_color);
    }
    return RGB(0xFF, 0xFF, 0xFF);
  }

  // ---- Queries --------------------------------------------------------------------------------------
  litehtml::element* BoxElement(const Node* node) const {
    auto it = ids_.find(node);
    return it == ids_.end() ? nullptr : boxes_[static_cast<size_t>(it->second)];
  }

  // An element's border box in document coordinates; inline elements, table rows and row
  // groups take the union of their content's boxes (litehtml places only the cells).
  bool BorderBox(const litehtml::element* el, RECT* rc) const {
    if (!Shown(el)) return false;
    const litehtml::style_display d = el->get_display();
    if ((d == litehtml::display_inline || d == litehtml::display_table_row || d == litehtml::display_table_row_group ||
         d == litehtml::display_table_header_group || d == litehtml::display_table_footer_group) &&
        el->get_children_count() > 0) {
      bool any = false;
      RECT all{};
      for (size_t i = 0; i < el->get_children_count(); ++i) {
        RECT part{};
        if (!BorderBox(el->get_child(static_cast<int>(i)).get(), &part)) continue;
        all = any ? RECT{std::min(all.left, part.left), std::min(all.top, part.top), std::max(all.right, part.right),
                         std::max(all.bottom, part.bottom)}
                  : part;
        any = true;
      }
      if (any) *rc = all;
      return any;
    }
    return Around(el, true, rc);
  }
  bool PaddingBox(const litehtml::element* el, RECT* rc) const {
    if (!Shown(el)) return false;
    return Around(el, false, rc);
  }
  // The content box grown by the padding (and the border): summed wide and kept within
  // drawing's reach as the edges are, since a page may give a padding of any size.
  static bool Around(const litehtml::element* el, bool border, RECT* rc) {
    const litehtml::position p = Placement(el);
    auto b = [border](int width) { return border ? static_cast<int64_t>(width) : 0; };
    *rc = {Near(int64_t{p.x} - el->padding_left() - b(el->border_left())),
           Near(int64_t{p.y} - el->padding_top() - b(el->border_top())),
           Near(int64_t{Right(p)} + el->padding_right() + b(el->border_right())),
           Near(int64_t{Bottom(p)} + el->padding_bottom() + b(el->border_bottom()))};
    return true;
  }
  static int Near(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -(1 << 28), 1 << 28)); }
  // A box's far edges, summed wide: a page's huge sizes make litehtml's own sums overflow.
  static int Right(const litehtml::position& p) { return Near(int64_t{p.x} + p.width); }
  static int Bottom(const litehtml::position& p) { return Near(int64_t{p.y} + p.height); }
  static bool BetweenTableAndCells(litehtml::style_display d) {
    return d == litehtml::display_table_row || d == litehtml::display_table_row_group ||
           d == litehtml::display_table_header_group || d == litehtml::display_table_footer_group;
  }
  // An element's content box in document coordinates. litehtml places a table's cells
  // against the table itself and draws them so, but gives the rows and row groups between
  // them the captions' height as their offset: the sum leaves those out.
  // Huge sizes (a font of millions of ems) are kept within drawing's reach, so edges and
  // sums of them do not overflow.
  static litehtml::position Placement(const litehtml::element* el) {
    const litehtml::position& own = const_cast<litehtml::element*>(el)->get_position();
    int64_t x = own.x, y = own.y;
    for (litehtml::element* q = el->parent().get(); q; q = q->parent().get()) {
      if (BetweenTableAndCells(q->get_display())) continue;
      x += q->get_position().x;
      y += q->get_position().y;
    }
    return litehtml::position(Near(x), Near(y), Near(own.width), Near(own.height));
  }
  bool FieldText(const Node* node, RECT* rc) const {
    litehtml::element* el = BoxElement(node);
    if (!el || !Shown(el)) return false;
    litehtml::position p = Placement(el);
    *rc = FieldInner(RECT{p.x, p.y, Right(p), Bottom(p)}, node->IsElement("textarea"));
    return true;
  }
  // The text's place inside a field's box: inside the frame and a margin beside it; a
  // text area's lines from just inside the frame (the font's own leading is their gap),
  // a single line in the middle of the box's height.
  RECT FieldInner(const RECT& rc, bool multiline) const {
    if (multiline) return {rc.left + 3, rc.top + 1, rc.right - 3, rc.bottom - 1};
    const int pad = std::max<int>(1, (rc.bottom - rc.top - control_line_) / 2);
    return {rc.left + 3, rc.top + pad, rc.right - 3, rc.bottom - pad};
  }
  HFONT ControlFont() const { return control_font_; }
  static bool Shown(const litehtml::element* el) {
    for (const litehtml::element* p = el; p; p = p->parent().get())
      if (p->get_display() == litehtml::display_none || p->skip()) return false;
    return true;
  }

  Node* Hit(int x, int y) const {
    if (!doc_) return nullptr;
    litehtml::element::ptr el = doc_->root()->get_element_by_point(x, y, x, y);
    for (litehtml::element* p = el.get(); p; p = p->parent().get()) {
      auto it = ids_by_box_.find(p);
      if (it == ids_by_box_.end()) continue;
      size_t i = static_cast<size_t>(it->second);
      return owners_[i] ? owners_[i] : nodes_[i];
    }
    return nullptr;
  }

  std::string Style(const Node* node, const std::string& property) const {
    litehtml::element* el = BoxElement(node);
    if (!el) return {};
    const char* v = el->get_style_property(property.c_str(), false, nullptr);  // its own, not inherited
    return v ? v : "";
  }

  // The row of a list box's option list at document height `y` (as DrawOverlay lays the
  // rows out), or -1 above them.
  int ListRowAt(const Node* node, int y) {
    litehtml::element* el = BoxElement(node);
    if (!el) return -1;
    int top = Placement(el).y + 2;
    return y < top ? -1 : (y - top) / std::max(1, control_line_);
  }
  // A layout cut while it placed boxes never set the document's size: the extent of the
  // boxes placed by then stands for it.
  int DocWidth() const { return !doc_ ? 0 : cut_ ? cut_width_ : doc_->width(); }
  int DocHeight() const { return !doc_ ? 0 : cut_ ? cut_height_ : doc_->height(); }

  // The right and bottom edges of the margin boxes placed so far, into cut_width_ and
  // cut_height_: one walk down the tree, each element's place summed from its parent's
  // (cells are placed against their table, past the rows and row groups).
  void PlacedExtent() {
    int64_t right = 0, bottom = 0;
    std::vector<std::tuple<litehtml::element*, int64_t, int64_t>> stack{{doc_->root().get(), 0, 0}};
    while (!stack.empty()) {
      auto [el, bx, by] = stack.back();
      stack.pop_back();
      if (!el || el->get_display() == litehtml::display_none) continue;
      const litehtml::position& p = el->get_position();
      int64_t x = bx + p.x, y = by + p.y;
      right = std::max(right, x + p.width + int64_t{el->margin_right()} + el->padding_right() + el->border_right());
      bottom =
          std::max(bottom, y + p.height + int64_t{el->margin_bottom()} + el->padding_bottom() + el->border_bottom());
      const bool through = BetweenTableAndCells(el->get_display());
      for (int i = 0, n = static_cast<int>(el->get_children_count()); i < n; ++i)
        stack.emplace_back(el->get_child(i).get(), through ? bx : x, through ? by : y);
    }
    cut_width_ = Near(right);
    cut_height_ = Near(bottom);
  }

  // ---- Drawing --------------------------------------------------------------------------------------
  void Paint(HDC dc, int dx, int dy, const RECT& clip) {
    if (!doc_) return;
    paint_dc_ = dc;
    int old_mode = SetBkMode(dc, TRANSPARENT);
    Fill(dc, clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top, canvas_);
    litehtml::position c(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
    doc_->draw(reinterpret_cast<litehtml::uint_ptr>(dc), dx, dy, &c);
    for (const Overlay& o : overlays_) {
      litehtml::element* el = boxes_[static_cast<size_t>(o.id)];
      if (!el || !Shown(el)) continue;
      litehtml::position p = Placement(el);
      RECT rc{p.x + dx, p.y + dy, Right(p) + dx, Bottom(p) + dy};
      if (rc.bottom <= clip.top || rc.top >= clip.bottom || rc.right <= clip.left || rc.left >= clip.right) continue;
      DrawOverlay(dc, o, rc);
    }
    SetBkMode(dc, old_mode);
    paint_dc_ = nullptr;
  }

  // Draws only the form field drawn for `node` (its box is wholly its own), with the
  // document's origin at (dx, dy); false when `node` has no such field.
  bool PaintField(HDC dc, const Node* node, int dx, int dy) {
    auto it = ids_.find(node);
    if (it == ids_.end()) return false;
    for (const Overlay& o : overlays_) {
      if (o.id != it->second) continue;
      litehtml::element* el = boxes_[static_cast<size_t>(o.id)];
      if (!el || !Shown(el)) return false;
      litehtml::position p = Placement(el);
      int old_mode = SetBkMode(dc, TRANSPARENT);
      DrawOverlay(dc, o, RECT{p.x + dx, p.y + dy, Right(p) + dx, Bottom(p) + dy});
      SetBkMode(dc, old_mode);
      return true;
    }
    return false;
  }

  // ---- litehtml's callbacks -------------------------------------------------------------------------
  litehtml::uint_ptr create_font(const char* face, int size, int weight, litehtml::font_style italic,
                                 unsigned int decoration, litehtml::font_metrics* fm) override {
    Tick();
    std::string name = FirstFace(face);
    std::string key = name + '\x01' + std::to_string(size) + '\x01' + std::to_string(weight) + '\x01' +
                      std::to_string(italic) + '\x01' + std::to_string(decoration);
    auto it = fonts_.find(key);
    if (it == fonts_.end()) {
      Font f;
      std::u16string wide = Utf8ToWide(name);
      f.font = CreateFontW(-std::max(1, size), 0, 0, 0, weight, italic == litehtml::fontStyleItalic,
                           (decoration & litehtml::font_decoration_underline) != 0,
                           (decoration & litehtml::font_decoration_linethrough) != 0, 0, 0, 0, 0, 0, wide.c_str());
      HGDIOBJ old = SelectObject(measure_, f.font);
      TEXTMETRICW tm{};
      GetTextMetricsW(measure_, &tm);
      SelectObject(measure_, old);
      f.metrics.ascent = tm.tmAscent;
      f.metrics.descent = tm.tmDescent;
      f.metrics.height = tm.tmHeight;
      f.metrics.x_height = std::max<int>(1, tm.tmAscent / 2);
      it = fonts_.emplace(key, std::move(f)).first;
    }
    if (fm) *fm = it->second.metrics;
    return reinterpret_cast<litehtml::uint_ptr>(&it->second);
  }
  // Fonts are kept for the layout's life (a re-layout asks for the same ones again, with
  // their measured words); they go with the container.
  void delete_font(litehtml::uint_ptr) override {}

  int text_width(const char* text, litehtml::uint_ptr font) override {
    Tick();
    Font* f = reinterpret_cast<Font*>(font);
    std::string_view all = text;
    if (all.size() > kTextPiece) {
      int sum = 0;
      for (size_t at = 0; at < all.size();) {
        size_t n = std::max<size_t>(1, Utf8Cut(all.substr(at), kTextPiece));
        sum += PieceWidth(f, all.substr(at, n));
        at += n;
      }
      return sum;
    }
    return PieceWidth(f, all);
  }

  int PieceWidth(Font* f, std::string_view text) {
    auto it = f->widths.find(std::string(text));
    if (it != f->widths.end()) return it->second;
    std::u16string wide = Utf8ToWide(text);
    HGDIOBJ old = SelectObject(measure_, f->font);
    SIZE sz{};
    GetTextExtentPoint32W(measure_, wide.data(), static_cast<int>(wide.size()), &sz);
    SelectObject(measure_, old);
    f->widths.emplace(std::string(text), sz.cx);
    return sz.cx;
  }

  void draw_text(litehtml::uint_ptr hdc, const char* text, litehtml::uint_ptr font, litehtml::web_color color,
                 const litehtml::position& pos) override {
    HDC dc = reinterpret_cast<HDC>(hdc);
    Font* f = reinterpret_cast<Font*>(font);
    HGDIOBJ old = SelectObject(dc, f->font);
    SetTextColor(dc, Rgb(color));
    // Piece by piece, those outside the clip only measured.
    RECT clip{};
    bool clipped = GetClipBox(dc, &clip) != ERROR;
    std::string_view all = text;
    int x = pos.x;
    for (size_t at = 0; at < all.size();) {
      size_t n = all.size() <= kTextPiece ? all.size() : std::max<size_t>(1, Utf8Cut(all.substr(at), kTextPiece));
      std::string_view piece = all.substr(at, n);
      int w = all.size() <= kTextPiece ? 0 : PieceWidth(f, piece);
      if (!clipped || w == 0 || (x + w >= clip.left && x <= clip.right)) {
        std::u16string wide = Utf8ToWide(std::string(piece));
        TextOutW(dc, x, pos.y, wide.data(), static_cast<int>(wide.size()));
      }
      if (clipped && w > 0 && x > clip.right) break;
      x += w;
      at += n;
    }
    SelectObject(dc, old);
  }

  int pt_to_px(int pt) const override { return pt * 96 / 72; }
  int get_default_font_size() const override { return default_size_; }
  const char* get_default_font_name() const override { return default_face_.c_str(); }

  void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& m) override {
    HDC dc = reinterpret_cast<HDC>(hdc);
    COLORREF color = Rgb(m.color);
    // A huge font gives a marker a box whose edges overflow: kept within drawing's reach.
    auto near = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -(1 << 28), 1 << 28)); };
    const litehtml::position p(near(m.pos.x), near(m.pos.y), near(m.pos.width), near(m.pos.height));
    switch (m.marker_type) {
      case litehtml::list_style_type_disc:
      case litehtml::list_style_type_circle: {
        HBRUSH brush = CreateSolidBrush(color);
        HPEN pen = CreatePen(PS_SOLID, 1, color);
        HGDIOBJ ob = SelectObject(dc, m.marker_type == litehtml::list_style_type_disc ? brush : GetStockObject(NULL_BRUSH));
        HGDIOBJ op = SelectObject(dc, pen);
        Ellipse(dc, p.x, p.y, Right(p), Bottom(p));
        SelectObject(dc, ob);
        SelectObject(dc, op);
        DeleteObject(brush);
        DeleteObject(pen);
        break;
      }
      case litehtml::list_style_type_square: Fill(dc, p.x, p.y, p.width, p.height, color); break;
      case litehtml::list_style_type_none: break;
      default: {
        // Numbered kinds: the number and a full stop, ending at the marker's box.
        std::string text = std::to_string(m.index) + ".";
        if (!m.font) break;
        int w = text_width(text.c_str(), m.font);
        litehtml::position at(Right(p) - w, p.y, w, p.height);
        draw_text(hdc, text.c_str(), m.font, m.color, at);
        break;
      }
    }
  }

  void load_image(const char* src, const char* baseurl, bool) override { (void)PictureOf(src, baseurl); }
  void get_image_size(const char* src, const char* baseurl, litehtml::size& sz) override {
    const Picture* pic = PictureOf(src, baseurl);
    sz.width = pic ? pic->width : 0;
    sz.height = pic ? pic->height : 0;
    // A picture not there yet whose size places boxes: its arrival moves them. Backgrounds
    // are sized as they are drawn; an <img> not there has the box Write gave it.
    if (!pic && building_ && !size_fixed_ && src && *src)
      awaited_sizes_.insert(ResolveUrl(baseurl && *baseurl ? baseurl : base_url_, src));
  }
  // A layout cut at its deadline did not reach every image.
  bool SizeAwaited(const std::string& url) const { return cut_ || awaited_sizes_.count(url) > 0; }

  void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override {
    HDC dc = reinterpret_cast<HDC>(hdc);
    const litehtml::position& box = bg.clip_box;
    if (bg.color.alpha > 0) Fill(dc, box.x, box.y, box.width, box.height, Rgb(bg.color));
    if (bg.image.empty()) return;
    const Picture* pic = PictureOf(bg.image.c_str(), bg.baseurl.c_str());
    if (!pic || bg.image_size.width <= 0 || bg.image_size.height <= 0) return;
    int saved = SaveDC(dc);
    IntersectClipRect(dc, box.x, box.y, Right(box), Bottom(box));
    RECT vis{};
    if (GetClipBox(dc, &vis) == ERROR || vis.right <= vis.left || vis.bottom <= vis.top) {
      RestoreDC(dc, saved);
      return;
    }
    const int w = bg.image_size.width, h = bg.image_size.height;
    bool rx = bg.repeat == litehtml::background_repeat_repeat || bg.repeat == litehtml::background_repeat_repeat_x;
    bool ry = bg.repeat == litehtml::background_repeat_repeat || bg.repeat == litehtml::background_repeat_repeat_y;
    // A small repeated image is first repeated into one picture of at least kTile pixels a
    // side, so a tiny image over a large box costs few blits.
    constexpr int kTile = 128;
    int nx = rx && w < kTile ? (kTile + w - 1) / w : 1, ny = ry && h < kTile ? (kTile + h - 1) / h : 1;
    Picture tiled;
    const Picture* src = pic;
    int tw = w, th = h;
    if ((nx > 1 || ny > 1) && static_cast<int64_t>(w) * nx * h * ny <= (4 << 20)) {
      tiled = Tiled(*pic, w, h, nx, ny);
      src = &tiled;
      tw = w * nx;
      th = h * ny;
    }
    // Tiles from the last one at or before the visible area's edge (the image's position
    // may lie far outside it).
    auto first = [](int origin, int edge, int step) {
      int64_t d = static_cast<int64_t>(edge) - origin;
      int64_t k = d >= 0 ? d / step : -((-d + step - 1) / step);
      return static_cast<int>(std::clamp<int64_t>(origin + k * step, INT32_MIN / 2, INT32_MAX / 2));
    };
    const int x0 = rx ? first(bg.position_x, vis.left, w) : bg.position_x;
    const int y0 = ry ? first(bg.position_y, vis.top, h) : bg.position_y;
    for (int y = y0; y < vis.bottom && (ry || y == y0); y += th)
      for (int x = x0; x < vis.right && (rx || x == x0); x += tw)
        if (x + tw > vis.left && y + th > vis.top) {
          if (src == pic)
            DrawPicture(dc, *pic, x, y, w, h);
          else
            DrawPicture(dc, *src, x, y, tw, th);
        }
    RestoreDC(dc, saved);
  }

  // `pic` scaled to w x h (nearest pixel) and repeated nx times across, ny times down.
  static Picture Tiled(const Picture& pic, int w, int h, int nx, int ny) {
    Picture out;
    out.width = w * nx;
    out.height = h * ny;
    out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
    for (int y = 0; y < out.height; ++y) {
      const int sy = static_cast<int>(static_cast<int64_t>(y % h) * pic.height / h);
      for (int x = 0; x < out.width; ++x) {
        const int sx = static_cast<int>(static_cast<int64_t>(x % w) * pic.width / w);
        out.pixels[static_cast<size_t>(y) * static_cast<size_t>(out.width) + static_cast<size_t>(x)] =
            pic.pixels[static_cast<size_t>(sy) * static_cast<size_t>(pic.width) + static_cast<size_t>(sx)];
      }
    }
    return out;
  }

  void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& b, const litehtml::position& p, bool) override {
    HDC dc = reinterpret_cast<HDC>(hdc);
    auto side = [&](const litehtml::border& s, bool top_left) -> COLORREF {
      switch (s.style) {
        case litehtml::border_style_inset:
        case litehtml::border_style_groove: return Rgb(Shade(s.color, top_left));
        case litehtml::border_style_outset:
        case litehtml::border_style_ridge: return Rgb(Shade(s.color, !top_left));
        default: return Rgb(s.color);
      }
    };
    auto drawn = [](const litehtml::border& s) {
      return s.width > 0 && s.style != litehtml::border_style_none && s.style != litehtml::border_style_hidden;
    };
    if (drawn(b.top)) Fill(dc, p.x, p.y, p.width, b.top.width, side(b.top, true));
    if (drawn(b.left)) Fill(dc, p.x, p.y, b.left.width, p.height, side(b.left, true));
    if (drawn(b.bottom)) {
      int64_t inset = drawn(b.left) ? b.left.width : 0;
      Fill(dc, Near(p.x + inset), Near(int64_t{Bottom(p)} - b.bottom.width), Near(p.width - inset), b.bottom.width,
           side(b.bottom, false));
    }
    if (drawn(b.right)) {
      int64_t inset = drawn(b.top) ? b.top.width : 0;
      Fill(dc, Near(int64_t{Right(p)} - b.right.width), Near(p.y + inset), b.right.width, Near(p.height - inset),
           side(b.right, false));
    }
  }

  // The title and the base address come from the DOM; links other than style sheets
  // (icons, alternates) are not shown.
  void set_caption(const char*) override {}
  void set_base_url(const char* base) override {
    if (base && *base) base_url_ = ResolveUrl(base_url_, base);
  }
  void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
  // Clicks and the cursor are the view's, hit-tested against these boxes.
  void on_anchor_click(const char*, const litehtml::element::ptr&) override {}
  void set_cursor(const char*) override {}

  void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override {
    if (tt == litehtml::text_transform_none) return;
    std::u16string w = Utf8ToWide(text);
    for (size_t i = 0; i < w.size(); ++i) {
      bool upper = tt == litehtml::text_transform_uppercase ||
                   (tt == litehtml::text_transform_capitalize && (i == 0 || w[i - 1] == u' '));
      if (upper && w[i] >= u'a' && w[i] <= u'z') w[i] = static_cast<char16_t>(w[i] - 32);
      if (tt == litehtml::text_transform_lowercase && w[i] >= u'A' && w[i] <= u'Z') w[i] = static_cast<char16_t>(w[i] + 32);
    }
    text = WideToUtf8(w);
  }

  // litehtml parses an imported sheet inside this call's caller, so a cycle or a deep
  // chain of imports would recurse without end: each sheet that arrived is taken once per
  // layout, at most kMaxImportDepth imports deep (its importer is the base URL litehtml
  // hands back), kMaxSheets in all.
  void import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseurl) override {
    text.clear();
    // litehtml hands a quoted name over with its quotes.
    std::string_view name = url;
    while (!name.empty() && Space(name.front())) name.remove_prefix(1);
    while (!name.empty() && Space(name.back())) name.remove_suffix(1);
    if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
      name = name.substr(1, name.size() - 2);
    std::string abs = ResolveUrl(baseurl.empty() ? base_url_ : baseurl, std::string(name));
    auto importer = baseurl.empty() ? imported_.end() : imported_.find(baseurl);
    int depth = importer == imported_.end() ? 1 : importer->second + 1;
    baseurl = abs;
    if (depth > kMaxImportDepth || imported_.size() >= kMaxSheets || imported_.count(abs)) return;
    // Only a sheet that is there counts (one still loading imports nothing yet).
    const std::string* sheet = resources_ ? resources_->SheetAt(abs) : nullptr;
    if (!sheet) return;
    imported_.emplace(abs, depth);
    // What moves boxes is read from the whole sheet: a class a script adds later may
    // name rules the trimmed text leaves out for now.
    reach_.AddSheet(*sheet);
    text = BoundedSheet(*sheet, &names_);
  }

  void set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool valid_x, bool valid_y) override {
    if (!paint_dc_) return;
    clips_.push_back(SaveDC(paint_dc_));
    constexpr int kFar = 1 << 28;
    IntersectClipRect(paint_dc_, valid_x ? pos.x : -kFar, valid_y ? pos.y : -kFar, valid_x ? Right(pos) : kFar,
                      valid_y ? Bottom(pos) : kFar);
  }
  void del_clip() override {
    if (!paint_dc_ || clips_.empty()) return;
    RestoreDC(paint_dc_, clips_.back());
    clips_.pop_back();
  }

  void get_client_rect(litehtml::position& client) const override {
    client = litehtml::position(0, 0, view_width_, view_height_);
  }
  // litehtml's own element class for each tag, bounded (below); style, script, link, title
  // and base are litehtml's as they are.
  std::shared_ptr<litehtml::element> create_element(const char* tag, const litehtml::string_map&,
                                                    const std::shared_ptr<litehtml::document>& doc) override {
    std::string_view t = tag;
    if (t == "style" || t == "script" || t == "link" || t == "title" || t == "base") return nullptr;
    if (t == "br") return std::make_shared<Bounded<litehtml::el_break>>(doc, this);
    if (t == "p") return std::make_shared<Bounded<litehtml::el_para>>(doc, this);
    if (t == "img") return std::make_shared<Bounded<litehtml::el_image>>(doc, this);
    if (t == "table") return std::make_shared<Bounded<litehtml::el_table>>(doc, this);
    if (t == "td" || t == "th") return std::make_shared<Bounded<litehtml::el_td>>(doc, this);
    if (t == "tr") return std::make_shared<Bounded<litehtml::el_tr>>(doc, this);
    if (t == "a") return std::make_shared<Bounded<litehtml::el_anchor>>(doc, this);
    if (t == "body") return std::make_shared<Bounded<litehtml::el_body>>(doc, this);
    if (t == "div") return std::make_shared<Bounded<litehtml::el_div>>(doc, this);
    if (t == "font") return std::make_shared<Bounded<litehtml::el_font>>(doc, this);
    return std::make_shared<Bounded<litehtml::html_tag>>(doc, this);
  }
  void get_media_features(litehtml::media_features& media) const override {
    media.type = litehtml::media_type_screen;
    media.width = media.device_width = view_width_;
    media.height = media.device_height = view_height_;
    media.color = 8;
    media.monochrome = 0;
    media.color_index = 256;
    media.resolution = 96;
  }
  void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
    language = "en";
    culture.clear();
  }

 private:
  // An element that takes a new style attribute in place (see Restyle).
  class Restylable {
   public:
    virtual void TakeStyle(const std::string& style) = 0;
    // Whether the element took its properties anew in restyle pass `pass`.
    virtual bool StyledIn(unsigned pass) const = 0;
    // Its display as the document was built.
    virtual litehtml::style_display BuiltDisplay() const = 0;

   protected:
    ~Restylable() = default;
  };
  // An element of litehtml's class `Base` that takes the presentational attributes of its
  // node below every author rule (after the default sheet, before the page's sheets and
  // its own style attribute, as CSS 2.1 puts them), lays a float past the page's bound
  // out in the flow, and checks the layout's deadline as it takes its style and each time
  // it is laid out.
  template <class Base>
  class Bounded final : public Base, public Restylable {
   public:
    Bounded(const std::shared_ptr<litehtml::document>& doc, Container* owner) : Base(doc), owner_(owner) {}
    // The declared style as the rules and presentational attributes gave it, the style
    // attribute `style` over it; the element and its content take their properties again.
    void TakeStyle(const std::string& style) override {
      if (!declared_) declared_ = std::make_unique<litehtml::style>(this->m_style);
      this->set_attr("style", style.c_str());
      this->m_style = *declared_;
      if (!style.empty()) this->m_style.add(style.c_str(), nullptr, this);
      this->parse_styles(true);
      // litehtml's reparse leaves content with what it inherited before (a span's font):
      // the content not taken again takes it anew, parents before children, each once.
      std::vector<litehtml::element*> stack;
      auto push_children = [&stack](litehtml::element* e) {
        for (size_t i = e->get_children_count(); i-- > 0;) stack.push_back(e->get_child(static_cast<int>(i)).get());
      };
      push_children(this);
      while (!stack.empty()) {
        litehtml::element* e = stack.back();
        stack.pop_back();
        auto* restylable = dynamic_cast<Restylable*>(e);
        if (restylable && restylable->StyledIn(owner_->restyle_pass_)) continue;
        e->parse_styles(true);
        push_children(e);
      }
    }
    bool StyledIn(unsigned pass) const override { return styled_pass_ == pass; }
    litehtml::style_display BuiltDisplay() const override { return built_display_; }
    void parse_attributes() override {
      Base::parse_attributes();
      if (const std::string* hints = owner_->HintsOf(this)) this->m_style.add(hints->c_str(), nullptr, this);
    }
    int select(const litehtml::css_selector& selector, bool apply_pseudo = true) override {
      if (!owner_->SelectStep()) return litehtml::select_no_match;
      SelectNesting nesting(owner_);
      return Base::select(selector, apply_pseudo);
    }
    // litehtml places a table's cells against the table itself, not against the rows and
    // row groups between them, and draws them so: a point goes on through those as it
    // came, so hits find the cells where they are drawn.
    litehtml::element::ptr get_child_by_point(int x, int y, int client_x, int client_y, litehtml::draw_flag flag,
                                              int zindex) override {
      if (BetweenTableAndCells(this->get_display())) {
        x += this->m_pos.x;
        y += this->m_pos.y;
      }
      return Base::get_child_by_point(x, y, client_x, client_y, flag, zindex);
    }
    int render(int x, int y, int max_width, bool second_pass = false) override {
      owner_->Tick();
      if constexpr (std::is_same_v<Base, litehtml::el_image>) {
        // Sized without its picture or with it: Write tells when its arrival moves boxes.
        owner_->size_fixed_ = true;
        const int r = Base::render(x, y, max_width, second_pass);
        owner_->size_fixed_ = false;
        return r;
      }
      return Base::render(x, y, max_width, second_pass);
    }
    void parse_styles(bool is_reparse) override {
      // The declared style before the style attribute joins it, kept for TakeStyle (an
      // element built without a style attribute keeps it as it is until then).
      if (!is_reparse && this->get_attr("style")) declared_ = std::make_unique<litehtml::style>(this->m_style);
      Base::parse_styles(is_reparse);
      styled_pass_ = owner_->restyle_pass_;
      if (!is_reparse) built_display_ = this->m_display;
      owner_->Tick();
      if (this->m_float != litehtml::float_none && !floated_) {
        if (owner_->floats_ >= kMaxFloats) {
          this->m_float = litehtml::float_none;
        } else {
          ++owner_->floats_;
          floated_ = true;
        }
      }
    }

   private:
    Container* owner_;
    std::unique_ptr<litehtml::style> declared_;
    unsigned styled_pass_ = 0;  // the restyle pass in which it took its properties last
    litehtml::style_display built_display_ = litehtml::display_inline;
    bool floated_ = false;  // counted among the page's floats
  };

  // One step of matching a selector (see kSelectBudget); false once the match in
  // progress has used its budget.
  bool SelectStep() {
    Tick();
    if (select_nesting_ == 0) select_left_ = kSelectBudget;
    if (select_left_ == 0) return false;
    --select_left_;
    return true;
  }
  struct SelectNesting {
    explicit SelectNesting(Container* c) : c_(c) { ++c_->select_nesting_; }
    ~SelectNesting() { --c_->select_nesting_; }
    Container* c_;
  };

  const std::string* HintsOf(const litehtml::element* el) const {
    const char* id = el->get_attr("kvid");
    if (!id) return nullptr;
    size_t i = static_cast<size_t>(std::strtoul(id, nullptr, 10));
    return i < hints_.size() && !hints_[i].empty() ? &hints_[i] : nullptr;
  }

  // The deadline, read every 64th call (the clock costs more than most callbacks).
  void Tick() {
    if (!building_ || (++ticks_ & 63) != 0) return;
    if (CpuMs() > deadline_) throw LayoutCut{};
  }

  struct Font {
    HFONT font = nullptr;
    litehtml::font_metrics metrics;
    std::unordered_map<std::string, int> widths;  // measured once per font and string
  };

  static std::string FirstFace(const char* faces) {
    std::string s = faces ? faces : "";
    size_t comma = s.find(',');
    if (comma != std::string::npos) s.resize(comma);
    std::string out;
    for (char c : s)
      if (c != '"' && c != '\'') out += c;
    size_t a = out.find_first_not_of(" \t"), b = out.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : out.substr(a, b - a + 1);
  }

  void SetDefaultFont(HDC dc, int zoom) {
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    WCHAR face[64] = {};
    GetTextFaceW(dc, 63, face);
    int em = std::max<int>(1, tm.tmHeight - tm.tmInternalLeading);
    default_face_ = face[0] ? WideToUtf8(face) : "sans-serif";
    // Page text is the browser's medium size, in the window's face; zoom scales it.
    default_size_ = std::max(1, kPageTextPx * (std::clamp(zoom, 0, 4) + 2) / 4);
    // Form fields use the dialog font: the DC's own, unzoomed.
    if (control_font_) DeleteObject(control_font_);
    control_font_ = CreateFontW(-em, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, Utf8ToWide(default_face_).c_str());
    HGDIOBJ old = SelectObject(measure_, control_font_);
    GetTextMetricsW(measure_, &tm);
    control_line_ = std::max<int>(1, tm.tmHeight);
    control_cell_ = std::max<int>(1, tm.tmAveCharWidth);
    control_em_ = em;
    SelectObject(measure_, old);
  }

  int ControlTextWidth(const std::u16string& s) {
    HGDIOBJ old = SelectObject(measure_, control_font_);
    SIZE sz{};
    GetTextExtentPoint32W(measure_, s.data(), static_cast<int>(s.size()), &sz);
    SelectObject(measure_, old);
    return sz.cx;
  }

  const Picture* PictureOf(const char* src, const char* baseurl) {
    if (!resources_ || !src || !*src) return nullptr;
    return resources_->PictureAt(ResolveUrl(baseurl && *baseurl ? baseurl : base_url_, src));
  }

  void DrawPicture(HDC dc, const Picture& pic, int x, int y, int w, int h) {
    // Transparent pixels become a key color left out by TransparentBlt; a pixel of the
    // key color itself is nudged off it.
    constexpr uint32_t kKey = 0x00FF00FF;
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = pic.width;
    bmi.bmiHeader.biHeight = -pic.height;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    HDC mem = CreateCompatibleDC(dc);
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(mem, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bm || !bits) {
      DeleteDC(mem);
      return;
    }
    uint32_t* out = static_cast<uint32_t*>(bits);
    bool keyed = false;
    for (size_t i = 0; i < pic.pixels.size(); ++i) {
      uint32_t px = pic.pixels[i];
      if ((px >> 24) < 128) {
        out[i] = kKey;
        keyed = true;
      } else {
        out[i] = (px & 0xFFFFFF) == kKey ? 0x00FE00FF : px & 0xFFFFFF;
      }
    }
    HGDIOBJ old = SelectObject(mem, bm);
    if (keyed)
      TransparentBlt(dc, x, y, w, h, mem, 0, 0, pic.width, pic.height, RGB(0xFF, 0, 0xFF));
    else
      StretchBlt(dc, x, y, w, h, mem, 0, 0, pic.width, pic.height, SRCCOPY);
    SelectObject(mem, old);
    DeleteObject(bm);
    DeleteDC(mem);
  }

  // ---- Writing the DOM out for litehtml -------------------------------------------------------------
  // An address of a frame's content made absolute against the frame's (the page's own stay
  // as they are).
  std::string InFrame(const std::string& url) const {
    return frame_base_.empty() ? url : ResolveUrl(frame_base_, url);
  }

  int Register(Node* n, Node* owner) {
    int id = static_cast<int>(nodes_.size());
    nodes_.push_back(n);
    owners_.push_back(owner);
    hints_.emplace_back();
    inline_styles_.emplace_back();
    ids_.emplace(n, id);
    if (!owner && html_id_ < 0 && n->tag == "html") html_id_ = id;
    if (!owner && body_id_ < 0 && n->tag == "body") body_id_ = id;
    return id;
  }

  // The presentational attributes of the era as style declarations (below every author
  // rule: see Bounded).
  std::string Presentational(const Node* n) {
    std::string css;
    auto add = [&](const char* prop, const std::string& v) {
      if (!v.empty()) css += std::string(prop) + ":" + v + ";";
    };
    const std::string& t = n->tag;
    add("background-color", AttrColor(n, "bgcolor"));
    if (const std::string* bg = n->Attr("background"); bg && !bg->empty()) {
      std::string url;
      for (char c : *bg)
        if (c != '"' && c != '\'' && c != ')' && c != '(') url += c;
      css += "background-image:url(\"" + InFrame(url) + "\");";
    }
    if (t == "table" || t == "td" || t == "th" || t == "img" || t == "hr" || t == "col" || t == "iframe" ||
        t == "object" || t == "div") {
      add("width", AttrLength(n, "width"));
      add("height", AttrLength(n, "height"));
    }
    if (t == "tr") add("height", AttrLength(n, "height"));
    if (const std::string* a = n->Attr("align")) {
      std::string v;
      for (char c : *a) v += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (t == "table" || t == "img" || t == "object" || t == "iframe") {
        if (v == "center" && t == "table")
          css += "margin-left:auto;margin-right:auto;";
        else if (v == "left" || v == "right")
          css += "float:" + v + ";";
      } else if (v == "left" || v == "right" || v == "center" || v == "justify") {
        css += "text-align:" + v + ";";
      }
    }
    if (const std::string* va = n->Attr("valign")) add("vertical-align", *va);
    if (t == "body") add("color", AttrColor(n, "text"));
    if (t == "font") {
      add("color", AttrColor(n, "color"));
      if (const std::string* face = n->Attr("face")) add("font-family", *face);
      if (const std::string* size = n->Attr("size"); size && !size->empty()) {
        static const char* kSizes[] = {"x-small", "small", "medium", "large", "x-large", "xx-large", "xx-large"};
        int s = AttrInt(n, "size", 3, 0, 7);
        if ((*size)[0] == '+') s = 3 + s;
        if ((*size)[0] == '-') s = 3 - s;
        add("font-size", kSizes[std::clamp(s, 1, 7) - 1]);
      }
    }
    if (t == "table") {
      int border = n->Attr("border") ? AttrInt(n, "border", 1, 0, 100) : 0;
      if (border > 0) css += "border:" + std::to_string(border) + "px outset #808080;";
      if (n->Attr("cellspacing")) css += "border-spacing:" + std::to_string(AttrInt(n, "cellspacing", 2, 0, 100)) + "px;";
    }
    if (t == "td" || t == "th") {
      if (const Node* table = TableOf(n)) {
        if (table->Attr("border") && AttrInt(table, "border", 1, 0, 100) > 0) css += "border:1px inset #808080;";
        if (table->Attr("cellpadding"))
          css += "padding:" + std::to_string(AttrInt(table, "cellpadding", 1, 0, 100)) + "px;";
      }
      if (n->Attr("nowrap")) css += "white-space:nowrap;";
    }
    return css;
  }

  static const Node* TableOf(const Node* cell) {
    for (const Node* p = cell->parent; p; p = p->parent)
      if (p->IsElement("table")) return p;
    return nullptr;
  }

  // The size a form field or control takes unless the page's style sets one, as style
  // declarations; its overlay kind. As the era's browser sized them: a text field holds
  // `size` average characters and room past them, a text area `cols` fixed-pitch cells
  // (0.6 em) and `rows` lines beside room for its scroll bar, a select its widest option
  // beside its drop-down button, a button its caption; fields and buttons are a line and
  // a two-pixel frame high, a select a line and its one-pixel frame.
  bool ControlSize(Node* n, std::string* css, Overlay::Kind* kind) {
    constexpr int kFieldRoom = 39;   // a text field's frame, margins and room past its characters
    constexpr int kSelectRoom = 22;  // a select's frame, margins and drop-down button
    constexpr int kListRoom = 20;    // a list box's frame, margins and scroll bar
    const std::string& t = n->tag;
    int w = 0, h = control_line_ + 4;
    if (t == "input") {
      std::string type = n->InputType();
      if (type == "checkbox" || type == "radio") {
        w = h = 13;
        *kind = type == "checkbox" ? Overlay::kCheck : Overlay::kRadio;
      } else if (type == "submit" || type == "button" || type == "reset" || type == "image") {
        std::u16string c = Utf8ToWide(n->AttrOr("value", type == "submit" ? "Submit" : type == "reset" ? "Reset" : ""));
        w = ControlTextWidth(c) + 16;
        *kind = Overlay::kButton;
      } else {
        w = AttrInt(n, "size", 20, 1, 200) * control_cell_ + kFieldRoom;
        *kind = type == "password" ? Overlay::kPassword : Overlay::kField;
      }
    } else if (t == "select") {
      int rows = AttrInt(n, "size", 1, 1, 100);
      if (n->Attr("multiple") && !n->Attr("size")) rows = 4;
      int widest = 0;
      for (Node* o : OptionsOf(n)) widest = std::max(widest, ControlTextWidth(Utf8ToWide(InnerText(o))));
      if (rows > 1) {
        w = widest + kListRoom;
        h = rows * control_line_ + 4;
        *kind = Overlay::kList;
      } else {
        w = widest + kSelectRoom;
        h = control_line_ + 2;
        *kind = Overlay::kSelect;
      }
    } else if (t == "textarea") {
      const int cell = std::max(1, (control_em_ * 3 + 2) / 5);
      w = AttrInt(n, "cols", 20, 1, 200) * cell + 6 + GetSystemMetrics(SM_CXVSCROLL);
      h = AttrInt(n, "rows", 2, 1, 100) * control_line_ + 2;
      *kind = Overlay::kTextArea;
    } else if (t == "object" && n->control) {
      SIZE size = n->control->BoxSize();
      w = size.cx;
      h = size.cy;
      *kind = Overlay::kControl;
    } else {
      return false;
    }
    *css += "width:" + std::to_string(w) + "px;height:" + std::to_string(h) + "px;";
    return true;
  }

  // Writes `n` (owned by the frame element `owner` when inside a frame); `raw`: text of a
  // style element, written as it is.
  // The class names and ids of the elements written out (frames' documents included),
  // so the sheets handed to litehtml leave out the rules that cannot match.
  void CollectNames(const Node* root) {
    names_.classes.clear();
    names_.ids.clear();
    auto lower = [](std::string_view s) {
      std::string out(s);
      for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      return out;
    };
    std::vector<const Node*> stack{root};
    while (!stack.empty()) {
      const Node* n = stack.back();
      stack.pop_back();
      if (n->kind == Node::kElement) {
        if (const std::string* id = n->Attr("id")) names_.ids.insert(lower(*id));
        if (const std::string* cls = n->Attr("class")) {
          for (size_t i = 0; i < cls->size();) {
            while (i < cls->size() && Space((*cls)[i])) ++i;
            size_t end = i;
            while (end < cls->size() && !Space((*cls)[end])) ++end;
            if (end > i) names_.classes.insert(lower(std::string_view(*cls).substr(i, end - i)));
            i = end;
          }
        }
        if (n->frame_root) stack.push_back(n->frame_root);
      }
      for (const auto& c : n->children) stack.push_back(c.get());
    }
  }

  void Write(std::string& out, Node* n, Node* owner, bool raw) {
    switch (n->kind) {
      case Node::kText:
        if (raw) {
          reach_.AddSheet(n->text);
          out += BoundedSheet(n->text, &names_);
        } else {
          size_t words = 0;
          size_t keep = WordsWithin(n->text, (limit_ - std::min(limit_, box_count_)) / 2, &words);
          box_count_ += 2 * words;
          if (keep < n->text.size()) LeftOut();
          Escape(out, std::string_view(n->text).substr(0, keep), false);
        }
        return;
      case Node::kComment: return;
      case Node::kDocument:
      case Node::kFragment:
        for (const auto& c : n->children) Write(out, c.get(), owner, false);
        return;
      case Node::kElement: break;
    }
    const std::string& t = n->tag;
    if (t == "script" || (t == "input" && n->InputType() == "hidden")) return;
    if (t == "link") {
      // A style sheet goes through import_css; other links are left out.
      std::string rel;
      for (char c : n->AttrOr("rel")) rel += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (rel != "stylesheet" || !n->Attr("href")) return;
      out += "<link rel=\"stylesheet\" href=\"";
      Escape(out, InFrame(n->AttrOr("href")), true);
      out += "\"";
      if (const std::string* media = n->Attr("media")) {
        out += " media=\"";
        Escape(out, *media, true);
        out += "\"";
      }
      out += ">";
      return;
    }
    if (box_count_ + 4 > limit_) {
      LeftOut();
      return;
    }
    box_count_ += 4;
    bool frame = (t == "iframe" || t == "frame") && n->frame_root;
    // A frame's document is laid out in its box; its elements answer hits as the frame.
    int id = Register(n, owner);
    Overlay::Kind kind{};
    std::string& hint = hints_[static_cast<size_t>(id)];
    hint = Presentational(n);
    bool overlay = ControlSize(n, &hint, &kind);
    if (overlay) overlays_.push_back({kind, id, {}});
    // Controls keep the dialog font's size whatever the text around them, unless a rule
    // of the page sizes them.
    if (t == "input" || t == "select" || t == "textarea" || t == "button")
      hint += "font-size:" + std::to_string(control_em_) + "px;";
    std::string style;
    const bool table = t == "table";
    if (table) ++table_depth_;
    const bool flattened = table_depth_ > kMaxTableDepth && (table || t == "tr" || t == "td" || t == "th" ||
                                                             t == "tbody" || t == "thead" || t == "tfoot" ||
                                                             t == "caption");
    if (t == "img") {
      // An image that is not there keeps a box of its given size, else its alt text's.
      const std::string* src = n->Attr("src");
      const Picture* pic = src ? PictureOf(InFrame(*src).c_str(), nullptr) : nullptr;
      if (!pic) {
        std::u16string alt = Utf8ToWide(n->AttrOr("alt"));
        int w = AttrInt(n, "width", alt.empty() ? 24 : ControlTextWidth(alt) + 6, 1, 8000);
        int h = AttrInt(n, "height", alt.empty() ? 24 : control_line_ + 4, 1, 8000);
        // Its picture, when it comes, takes this box only if both are given in pixels:
        // else the layout is made again.
        std::string url = src ? ResolveUrl(base_url_, InFrame(*src)) : std::string();
        if (src && !(PixelCount(n->Attr("width"), w) && PixelCount(n->Attr("height"), h))) awaited_sizes_.insert(url);
        hint += "width:" + std::to_string(w) + "px;height:" + std::to_string(h) + "px;";
        overlays_.push_back({Overlay::kAltImage, id, std::move(url)});
      }
    }
    const char* tag = frame || flattened ? "div" : t.c_str();
    if (frame) {
      style += "display:inline-block;position:relative;overflow:hidden;border:2px inset #808080;width:" +
               std::to_string(AttrInt(n, "width", 300, 0, 8000)) + "px;height:" +
               std::to_string(AttrInt(n, "height", 150, 0, 8000)) + "px;";
    }
    out += "<";
    out += tag;
    out += " kvid=\"" + std::to_string(id) + "\"";
    for (const auto& a : n->attrs) {
      if (a.first == "style" || a.first == "kvid" || a.first.empty()) continue;
      if (frame && a.first != "id" && a.first != "class") continue;
      out += " " + a.first + "=\"";
      Escape(out, a.first == "src" || a.first == "href" ? InFrame(a.second) : a.second, true);
      out += "\"";
    }
    if (const std::string* own = n->Attr("style")) {
      style += *own;
      inline_styles_[static_cast<size_t>(id)] = *own;
    }
    if (!style.empty()) {
      out += " style=\"";
      Escape(out, style, true);
      out += "\"";
    }
    out += ">";
    static const char* kVoid[] = {"area", "base", "br",    "col",   "embed", "hr",
                                  "img",  "input", "meta", "param", "source", "track", "wbr"};
    for (const char* v : kVoid)
      if (t == v) return;
    if (!overlay && !n->children.empty() &&
        ((hidden_ && hidden_->count(n)) || (!styled_.empty() && !styled_.count(n))) && ContentOnlyShows(n)) {
      // An empty placeholder keeps the element from matching :empty.
      if (hidden_) pruned_.insert(n);
      out += "<span></span></";
      out += tag;
      out += ">";
      if (table) --table_depth_;
      return;
    }
    if (frame) {
      // The frame document's style sheets and body content, inside the frame's box, its
      // addresses resolved against the frame's.
      Node* owner_now = owner ? owner : n;
      std::string outer_base = frame_base_;
      frame_base_ = ResolveUrl(frame_base_.empty() ? base_url_ : frame_base_, n->AttrOr("src"));
      std::vector<Node*> stack{n->frame_root};
      while (!stack.empty()) {
        Node* p = stack.back();
        stack.pop_back();
        if (p->IsElement("style") || p->IsElement("link")) {
          Write(out, p, owner_now, false);
          continue;
        }
        if (p->IsElement("body")) {
          for (const auto& c : p->children) Write(out, c.get(), owner_now, false);
          continue;
        }
        for (size_t i = p->children.size(); i-- > 0;) stack.push_back(p->children[i].get());
      }
      frame_base_ = outer_base;
    } else if (t != "select" && t != "textarea" && !overlay) {
      for (size_t i = 0; i < n->children.size(); ++i) {
        const bool whole = !partial_;
        Write(out, n->children[i].get(), owner, t == "style");
        if (whole && partial_ && (table || t == "tbody" || t == "thead" || t == "tfoot")) {
          // The first screen ends in these rows: the widest of the rest keep the columns.
          const size_t limit = limit_;
          limit_ = g_max_boxes;
          for (Node* row : WidestRows(*n, i)) Write(out, row, owner, false);
          limit_ = limit;
          break;
        }
      }
    }
    if (table) --table_depth_;
    out += "</";
    out += tag;
    out += ">";
  }

  // Content past the bound was left out: the page's bound, or the first screen's.
  void LeftOut() {
    if (limit_ < g_max_boxes)
      partial_ = true;
    else
      truncated_ = true;
  }

  void MapBoxes(litehtml::element* el) {
    mapped_ = true;
    if (!el) return;
    std::vector<litehtml::element*> stack{el};
    while (!stack.empty()) {
      litehtml::element* e = stack.back();
      stack.pop_back();
      if (const char* id = e->get_attr("kvid")) {
        size_t i = static_cast<size_t>(std::strtoul(id, nullptr, 10));
        if (i < boxes_.size() && !boxes_[i]) {
          boxes_[i] = e;
          ids_by_box_.emplace(e, static_cast<int>(i));
        }
      }
      for (size_t i = e->get_children_count(); i-- > 0;) stack.push_back(e->get_child(static_cast<int>(i)).get());
    }
  }

  // ---- Our own drawing in a content box -------------------------------------------------------------
  void DrawOverlay(HDC dc, const Overlay& o, RECT rc) {
    Node* n = nodes_[static_cast<size_t>(o.id)];
    const COLORREF black = RGB(0, 0, 0), white = RGB(0xFF, 0xFF, 0xFF), grey = RGB(0xC0, 0xC0, 0xC0),
                   dark = RGB(0x80, 0x80, 0x80);
    HGDIOBJ old_font = SelectObject(dc, control_font_);
    // A disabled control: grey text, and its field on the face colour.
    const bool off = n->Attr("disabled") != nullptr;
    const COLORREF ink = off ? dark : black, ground = off ? grey : white;
    SetTextColor(dc, ink);
    auto text_in = [&](RECT box, const std::u16string& s) {
      ExtTextOutW(dc, box.left, box.top, ETO_CLIPPED, &box, s.data(), static_cast<UINT>(s.size()), nullptr);
    };
    switch (o.kind) {
      case Overlay::kField:
      case Overlay::kPassword:
      case Overlay::kTextArea:
      case Overlay::kSelect:
      case Overlay::kList: {
        Fill(dc, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, ground);
        Frame(dc, rc, black);
        RECT inner = FieldInner(rc, false);
        if (o.kind == Overlay::kSelect || o.kind == Overlay::kList) {
          std::vector<Node*> opts = OptionsOf(n);
          if (o.kind == Overlay::kSelect) {
            // The drop-down button: a scroll bar's width, the box's height.
            const int side = rc.bottom - rc.top;
            const int across = std::min<int>(side, GetSystemMetrics(SM_CXVSCROLL));
            RECT arrow{rc.right - across, rc.top, rc.right, rc.bottom};
            Fill(dc, arrow.left, arrow.top, across, side, grey);
            Frame(dc, arrow, black);
            const int half = std::max(2, across / 4), mid = (arrow.top + arrow.bottom) / 2;
            POINT tri[3] = {{arrow.left + across / 2 - half, mid - half / 2},
                            {arrow.left + across / 2 + half, mid - half / 2},
                            {arrow.left + across / 2, mid + half / 2 + 1}};
            HBRUSH b = CreateSolidBrush(black);
            HGDIOBJ ob = SelectObject(dc, b);
            Polygon(dc, tri, 3);
            SelectObject(dc, ob);
            DeleteObject(b);
            inner.right = arrow.left - 1;
            if (n->selected >= 0 && static_cast<size_t>(n->selected) < opts.size())
              text_in(inner, Utf8ToWide(InnerText(opts[static_cast<size_t>(n->selected)])));
          } else {
            RECT row{rc.left + 2, rc.top + 2, rc.right - 2, rc.top + 2 + control_line_};
            for (size_t i = 0; i < opts.size() && row.top < rc.bottom - 2; ++i) {
              bool sel = OptionChosen(n, opts, i);
              if (sel) Fill(dc, row.left, row.top, row.right - row.left, row.bottom - row.top, RGB(0, 0, 0x80));
              SetTextColor(dc, sel ? white : ink);
              RECT clip{row.left, row.top, row.right, std::min(row.bottom, rc.bottom - 2)};
              text_in(clip, Utf8ToWide(InnerText(opts[i])));
              OffsetRect(&row, 0, control_line_);
            }
          }
          break;
        }
        if (o.kind == Overlay::kTextArea) {
          // A text area's lines and scroll bar reach to its frame, not past it.
          const int saved = SaveDC(dc);
          IntersectClipRect(dc, rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1);
          DrawFieldText(dc, n, FieldInner(rc, true));
          RestoreDC(dc, saved);
        } else {
          DrawFieldText(dc, n, inner);
        }
        break;
      }
      case Overlay::kButton: {
        Fill(dc, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, grey);
        DrawEdge(dc, &rc, EDGE_RAISED, BF_RECT);
        std::string type = n->InputType();
        std::u16string c = Utf8ToWide(n->AttrOr("value", type == "submit" ? "Submit" : type == "reset" ? "Reset" : ""));
        int tw = ControlTextWidth(c);
        RECT inner{rc.left + 2, rc.top + 2, rc.right - 2, rc.bottom - 2};
        ExtTextOutW(dc, rc.left + std::max(2, static_cast<int>(rc.right - rc.left - tw) / 2),
                    rc.top + std::max(2, static_cast<int>(rc.bottom - rc.top - control_line_) / 2), ETO_CLIPPED, &inner,
                    c.data(), static_cast<UINT>(c.size()), nullptr);
        break;
      }
      case Overlay::kCheck: {
        Fill(dc, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, ground);
        Frame(dc, rc, black);
        if (n->checked) Fill(dc, rc.left + 3, rc.top + 3, rc.right - rc.left - 6, rc.bottom - rc.top - 6, ink);
        break;
      }
      case Overlay::kRadio: {
        HBRUSH w = CreateSolidBrush(ground);
        HPEN pen = CreatePen(PS_SOLID, 1, dark);
        HGDIOBJ ob = SelectObject(dc, w);
        HGDIOBJ op = SelectObject(dc, pen);
        Ellipse(dc, rc.left, rc.top, rc.right, rc.bottom);
        if (n->checked) {
          HBRUSH dot = CreateSolidBrush(black);
          SelectObject(dc, dot);
          SelectObject(dc, GetStockObject(NULL_PEN));
          Ellipse(dc, rc.left + 4, rc.top + 4, rc.right - 3, rc.bottom - 3);
          SelectObject(dc, w);
          DeleteObject(dot);
        }
        SelectObject(dc, ob);
        SelectObject(dc, op);
        DeleteObject(w);
        DeleteObject(pen);
        break;
      }
      case Overlay::kControl:
        if (n->control) n->control->Draw(dc, rc);
        break;
      case Overlay::kAltImage: {
        // The picture arrived into the box kept for it (its layout stays): it is drawn.
        if (!o.picture.empty() && resources_ && resources_->PictureAt(o.picture)) break;
        Frame(dc, rc, dark);
        RECT inner{rc.left + 2, rc.top + 2, rc.right - 2, rc.bottom - 2};
        text_in(inner, Utf8ToWide(n->AttrOr("alt")));
        break;
      }
    }
    SelectObject(dc, old_font);
  }

  HDC measure_;
  litehtml::context context_;
  bool context_ready_ = false;
  std::shared_ptr<litehtml::document> doc_;
  std::unordered_map<std::string, Font> fonts_;
  std::string default_face_;
  int default_size_ = 16;
  HFONT control_font_ = nullptr;
  int control_line_ = 16;
  int control_cell_ = 8;
  int control_em_ = 13;
  std::string base_url_;
  LayoutResources* resources_ = nullptr;
  int view_width_ = 0;
  int view_height_ = 0;
  HDC paint_dc_ = nullptr;
  std::vector<int> clips_;
  // Index: the nodes written out, the frame element each belongs to (or null), their
  // litehtml elements.
  std::vector<Node*> nodes_;
  std::vector<Node*> owners_;
  std::unordered_map<const Node*, int> ids_;
  std::vector<litehtml::element*> boxes_;
  std::unordered_map<const litehtml::element*, int> ids_by_box_;
  std::vector<Overlay> overlays_;
  COLORREF canvas_ = RGB(0xFF, 0xFF, 0xFF);
  int html_id_ = -1;
  int body_id_ = -1;
  std::string frame_base_;  // while writing a frame's content: its address
  std::unordered_map<std::string, int> imported_;  // sheets taken by this layout: their import depth
  StyleReach reach_;  // what the sheets taken by this layout name in rules that move boxes
  // The bounds of this layout: presentational declarations by node index, boxes written,
  // floats taken, the depth of tables being written, the deadline.
  std::vector<std::string> hints_;
  std::vector<std::string> inline_styles_;  // each node's style attribute as written out
  // Elements hidden in the last layout, written without their content while they stay so.
  const std::unordered_set<const Node*>* hidden_ = nullptr;
  std::unordered_set<const Node*> pruned_;
  std::unordered_set<const Node*> styled_;  // BuildStyles' element and its ancestors
  PageNames names_;
  size_t box_count_ = 0;
  size_t limit_ = 0;  // boxes this build writes at most
  int floats_ = 0;
  int table_depth_ = 0;
  int64_t deadline_ = 0;
  int cut_width_ = 0;   // the extent of a layout cut while it placed boxes
  int cut_height_ = 0;
  unsigned ticks_ = 0;
  int select_nesting_ = 0;  // selector matches in progress, one inside another
  int select_left_ = 0;     // steps left to the outermost
  bool building_ = false;
  bool size_fixed_ = false;                          // an image of fixed size is laid out
  std::unordered_set<std::string> awaited_sizes_;  // pictures this layout sized while missing
  bool mapped_ = false;
  bool truncated_ = false;  // boxes past the bound left out
  bool partial_ = false;    // laid out only as far as the first screen
  bool cut_ = false;        // ended at the deadline
  bool reflow_ = false;     // restyled since the boxes were placed, in ways that may move them
  unsigned restyle_pass_ = 0;  // counts Restyle calls (see Bounded::StyledIn)
};

Layout::Layout() : container_(std::make_unique<Container>()) {}
Layout::~Layout() = default;

void Layout::Build(Node* root, const std::string& base_url, HDC dc, int width, int height, int zoom,
                   LayoutResources* resources, int cover) {
  view_width_ = width;
  view_height_ = height;
  zoom_ = zoom;
  container_->Build(root, base_url, dc, width, height, zoom, resources, cover);
}

void Layout::BuildStyles(Node* root, const Node* node, const std::string& base_url, HDC dc, int width, int height,
                         int zoom, LayoutResources* resources) {
  view_width_ = width;
  view_height_ = height;
  zoom_ = zoom;
  container_->BuildStyles(root, node, base_url, dc, width, height, zoom, resources);
}

bool Layout::Restyle(const Node* node, bool may_move) { return container_->Restyle(node, may_move); }

bool Layout::Reflow() { return container_->Reflow(); }

bool Layout::StylesCover(const Node* node) const { return container_->StylesCover(node); }

bool Layout::Pruned(const Node* node) const { return container_->Pruned(node); }

void Layout::Paint(HDC dc, int dx, int dy, const RECT& clip) const { container_->Paint(dc, dx, dy, clip); }

Node* Layout::HitTest(int x, int y) const { return container_->Hit(x, y); }

bool Layout::BoxOf(const Node* node, RECT* rc) const {
  litehtml::element* el = container_->BoxElement(node);
  return el && container_->BorderBox(el, rc);
}

bool Layout::FieldTextBox(const Node* node, RECT* rc) const { return container_->FieldText(node, rc); }

bool Layout::PaintField(HDC dc, const Node* node, int dx, int dy) const {
  return container_->PaintField(dc, node, dx, dy);
}

HFONT Layout::ControlFont() const { return container_->ControlFont(); }

bool Layout::ClientBoxOf(const Node* node, RECT* rc) const {
  litehtml::element* el = container_->BoxElement(node);
  return el && container_->PaddingBox(el, rc);
}

std::string Layout::StyleOf(const Node* node, const std::string& property) const {
  return container_->Style(node, property);
}

int Layout::ListRowAt(const Node* node, int y) const { return container_->ListRowAt(node, y); }
bool Layout::StylesHoldFor(const Node* node, const std::string& css_name) const {
  return container_->StylesHoldFor(node, css_name);
}
bool Layout::ClassChangeMovesBoxes(std::string_view before, std::string_view after) const {
  return container_->Reach().ClassChangeMovesBoxes(before, after);
}
bool Layout::IdChangeMovesBoxes(std::string_view before, std::string_view after) const {
  return container_->Reach().IdChangeMovesBoxes(before, after);
}

bool Layout::Truncated() const { return container_->Truncated(); }
bool Layout::Cut() const { return container_->Cut(); }
bool Layout::Partial() const { return container_->Partial(); }

bool Layout::SizeAwaited(const std::string& url) const { return container_->SizeAwaited(url); }

int Layout::Width() const { return std::max(view_width_, container_->DocWidth()); }
int Layout::Height() const { return std::max(view_height_, container_->DocHeight()); }

}  // namespace kv::browser

void KvBrowserSetLayoutBounds(unsigned deadline_ms, unsigned long long max_boxes) {
  kv::browser::g_deadline_ms = deadline_ms ? deadline_ms : kv::browser::kLayoutDeadlineMs;
  kv::browser::g_max_boxes = max_boxes ? static_cast<size_t>(max_boxes) : kv::browser::kMaxBoxes;
}

void KvBrowserLayoutCounts(unsigned long long* builds, unsigned long long* reflows) {
  if (builds) *builds = kv::browser::g_builds;
  if (reflows) *reflows = kv::browser::g_reflows;
}
