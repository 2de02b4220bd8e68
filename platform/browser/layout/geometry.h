// What scripts read of the layout: element boxes (offset..., client..., scroll...,
// getBoundingClientRect), the document's scrolling (scrollTop/Left of the body,
// scrollIntoView), currentStyle, elementFromPoint. Elements and the document answer
// these names through the functions here.
#pragma once

#include <string>

#include "platform/browser/dom/dom.h"

namespace kv::browser {

// The layout of `doc` as its browser shows it (a frame's document: on its own).
// `boxes_only`: only where boxes lie is read, which a change that cannot move boxes
// leaves as it was (no new layout for it).
Layout& ShownLayout(Document* doc, bool boxes_only = false);

// An element's box as scripts see it: offsetLeft/Top against offsetParent, the border
// box's size, the client (padding) box's size, the scrollable extent.
struct ElementGeometry {
  LONG offset_left = 0, offset_top = 0, offset_width = 0, offset_height = 0;
  Node* offset_parent = nullptr;
  LONG client_width = 0, client_height = 0;
  LONG scroll_width = 0, scroll_height = 0;
  RECT viewport{};  // the border box against the viewport (getBoundingClientRect)
};
ElementGeometry GeometryOf(Document* doc, Node* node);

// The computed style value of `node` by its CSS name ("background-color"): ComputedValue
// over what the style attributes and the layout's style sheets declare.
std::string LaidOutStyle(Document* doc, const Node* node, const std::string& css_name);

// Scrolls the document to (x, y) (kept within its extent) and repaints it.
void ScrollDocumentTo(Document* doc, int x, int y);

// The element members of this file: their ids for `names` (DISP_E_UNKNOWNNAME when one
// is not theirs), whether `id` is one, and its call.
HRESULT GeometryIds(LPOLESTR* names, UINT count, DISPID* ids);
bool IsGeometryId(DISPID id);
HRESULT GeometryInvoke(Document* doc, Node* node, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result);

}  // namespace kv::browser
