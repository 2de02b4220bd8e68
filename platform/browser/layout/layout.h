// The page layout: the document tree handed to litehtml (CSS 2.1 with tables, floats,
// inline blocks, positioning), laid out at the view's width and drawn through a
// document container of ours onto a platform/gdi DC. Form fields, <object> controls and
// images that did not arrive are drawn by us at the boxes litehtml gives them. The same
// boxes serve drawing, hit testing and the geometry scripts read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/browser/dom/dom.h"
#include "platform/gdi/gdi.h"

namespace kv::browser {

// A decoded picture: top-down rows of 32-bit pixels (0xAARRGGBB, straight alpha).
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

// Bounds on a page's style sheets: a sheet linked or named by a style block is one
// import deep, each @import one deeper; a page takes each sheet once.
constexpr int kMaxImportDepth = 16;
constexpr size_t kMaxSheets = 256;

// What the layout needs from the page's loads, by absolute URL.
class LayoutResources {
 public:
  virtual ~LayoutResources() = default;
  // A style sheet's text once it arrived; null while it loads or after it failed.
  virtual const std::string* SheetAt(const std::string& url) = 0;
  // An image once it arrived and decoded; null while it loads, after it failed or when
  // images are not downloaded.
  virtual const Picture* PictureAt(const std::string& url) = 0;
};

class Layout {
 public:
  Layout();
  ~Layout();
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;

  // Lays out the tree below `root` (URLs relative to `base_url`) at `width` x `height`
  // (the viewport) with the font selected in `dc` as the default; `zoom` 0..4 scales
  // the text (2 is 100 %). `resources` may be null. The content of elements that stay
  // hidden since the last build is left out (see Pruned). `cover` > 0 lays out only the
  // start of a long document, enough to fill that many pixels from its top (Partial()
  // tells whether anything was left out); 0 lays out all of it.
  void Build(Node* root, const std::string& base_url, HDC dc, int width, int height, int zoom,
             LayoutResources* resources, int cover = 0);
  // Takes the styles of `node` and its ancestors alone and lays nothing out: StyleOf
  // answers for those (StylesCover), nothing else does.
  void BuildStyles(Node* root, const Node* node, const std::string& base_url, HDC dc, int width, int height,
                   int zoom, LayoutResources* resources);
  bool StylesCover(const Node* node) const;
  // Takes a change of `node`'s style attribute without building again: the element takes
  // the rules that matched it, its presentational attributes and its style attribute as it
  // is now, and its content what it inherits. `may_move`: the change may move boxes (see
  // Reflow). False when that cannot stand in for a Build, which must follow (a rule matches
  // on style attributes, the element is or becomes a table part, is a frame, shows with
  // another display than it was built with, unless built hidden, or shows content this
  // layout left out).
  bool Restyle(const Node* node, bool may_move);
  // Places the boxes again after restyles that may have moved them (the built document,
  // its rule matches and its text stay); false, and nothing done, when none did.
  bool Reflow();
  // Whether `node` lies inside a hidden element whose content this layout left out: it
  // has no box, as it would have none laid out whole, but StyleOf does not answer for it.
  bool Pruned(const Node* node) const;
  // Draws the document with its origin at (dx, dy) of `dc`, within `clip`.
  void Paint(HDC dc, int dx, int dy, const RECT& clip) const;
  // The element under (x, y) in document coordinates (an element inside a frame answers
  // as its frame element), or null.
  Node* HitTest(int x, int y) const;
  // The border box of `node` in document coordinates; false when it has none.
  bool BoxOf(const Node* node, RECT* rc) const;
  // The padding box of `node` (its client area); false when it has none.
  bool ClientBoxOf(const Node* node, RECT* rc) const;
  // The option row of a list box (a select with size > 1 or multiple) at document height
  // `y`: 0 for the first option; -1 above the first.
  int ListRowAt(const Node* node, int y) const;
  // Where a text field's text goes: its content box less the frame, in document
  // coordinates; false when it has none.
  bool FieldTextBox(const Node* node, RECT* rc) const;
  // Draws only the form field drawn for `node`, the document's origin at (dx, dy) of
  // `dc`: a field's box is wholly its own, so a change of its value or caret needs no
  // more. False when `node` draws no field.
  bool PaintField(HDC dc, const Node* node, int dx, int dy) const;
  // The font form fields are drawn in.
  HFONT ControlFont() const;
  // The value ("color", "display" ...) the style sheets declare on `node` itself, not
  // inherited; empty when none does.
  std::string StyleOf(const Node* node, const std::string& property) const;
  // Whether StyleOf(node, css_name) still answers after changes of inline styles alone
  // (which change no rule's match): no rule of the page matches on style attributes, and
  // the node's style attribute as laid out is as it is now or did not declare the property.
  bool StylesHoldFor(const Node* node, const std::string& css_name) const;
  // Whether changing an element's class attribute from `before` to `after`, or its id,
  // can move boxes: some rule of the page's sheets that sets more than paint-only
  // properties names a changed class or id.
  bool ClassChangeMovesBoxes(std::string_view before, std::string_view after) const;
  bool IdChangeMovesBoxes(std::string_view before, std::string_view after) const;
  // The page was too large: boxes past the bound were left out.
  bool Truncated() const;
  // The layout ran past its deadline and shows what it laid out by then.
  bool Cut() const;
  // Only the document's start was laid out (a `cover` build that left content out).
  bool Partial() const;
  // Whether this layout placed boxes by the size of the picture at `url` (absolute) while
  // it had not arrived; when not, its arrival needs a paint, not a layout.
  bool SizeAwaited(const std::string& url) const;
  int ViewWidth() const { return view_width_; }
  int ViewHeight() const { return view_height_; }
  int Zoom() const { return zoom_; }
  // The laid-out document's extent (at least the viewport).
  int Width() const;
  int Height() const;

 private:
  class Container;
  std::unique_ptr<Container> container_;
  int view_width_ = 0;
  int view_height_ = 0;
  int zoom_ = 2;
};

}  // namespace kv::browser
