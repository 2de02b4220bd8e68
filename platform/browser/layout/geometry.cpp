// Layout geometry for scripts.
#include "platform/browser/layout/geometry.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/browser/dom/element.h"
#include "platform/browser/layout/layout.h"

namespace kv::browser {
namespace {

enum GeometryId : DISPID {
  kOffsetLeft = 7000,
  kOffsetTop,
  kOffsetWidth,
  kOffsetHeight,
  kOffsetParent,
  kClientWidth,
  kClientHeight,
  kScrollWidth,
  kScrollHeight,
  kScrollTop,
  kScrollLeft,
  kBoundingRect,
  kScrollIntoView,
  kElementFromPoint,  // the document's
  kLast
};
const DispName kGeometryNames[] = {{u"offsetLeft", kOffsetLeft},
                                   {u"offsetTop", kOffsetTop},
                                   {u"offsetWidth", kOffsetWidth},
                                   {u"offsetHeight", kOffsetHeight},
                                   {u"offsetParent", kOffsetParent},
                                   {u"clientWidth", kClientWidth},
                                   {u"clientHeight", kClientHeight},
                                   {u"scrollWidth", kScrollWidth},
                                   {u"scrollHeight", kScrollHeight},
                                   {u"scrollTop", kScrollTop},
                                   {u"scrollLeft", kScrollLeft},
                                   {u"getBoundingClientRect", kBoundingRect},
                                   {u"scrollIntoView", kScrollIntoView},
                                   {u"elementFromPoint", kElementFromPoint}};

// The document's own scrolling answers for the root and the body.
bool IsViewport(const Node* n) { return n->IsElement("html") || n->IsElement("body"); }

bool OffsetParentKind(const Node* n, Layout& layout) {
  if (n->IsElement("body") || n->IsElement("td") || n->IsElement("th") || n->IsElement("table")) return true;
  std::string pos = layout.StyleOf(n, "position");
  return pos == "absolute" || pos == "relative" || pos == "fixed";
}

// A read-only script object: a name exists while `answer` gives it a value (with a null
// VARIANT it is only asked whether the name exists).
class ValueObject final : public IDispatch {
 public:
  using Answer = std::function<bool(const std::string& name, VARIANT* value)>;
  explicit ValueObject(Answer answer) : answer_(std::move(answer)) {}
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch)) return E_NOINTERFACE;
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!names || !ids || count != 1 || !names[0]) return DISP_E_UNKNOWNNAME;
    std::string name = WideToUtf8(names[0]);
    ids[0] = DISPID_UNKNOWN;
    if (!answer_(name, nullptr)) return DISP_E_UNKNOWNNAME;
    auto it = std::find(names_.begin(), names_.end(), name);
    if (it == names_.end()) it = names_.insert(names_.end(), name);
    ids[0] = static_cast<DISPID>(it - names_.begin() + 1);
    return S_OK;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
    if (id < 1 || static_cast<size_t>(id) > names_.size() || !(flags & DISPATCH_PROPERTYGET))
      return DISP_E_MEMBERNOTFOUND;
    VARIANT ignored;
    VariantInit(&ignored);
    answer_(names_[static_cast<size_t>(id - 1)], result ? result : &ignored);
    VariantClear(&ignored);
    return S_OK;
  }

 private:
  ~ValueObject() = default;
  std::atomic<ULONG> refs_{1};
  Answer answer_;
  std::vector<std::string> names_;
};

}  // namespace

Layout& ShownLayout(Document* doc, bool boxes_only) {
  return doc->LayoutIn(doc->Host() ? doc->Host()->DocumentViewWindow(doc) : nullptr, boxes_only);
}

namespace {
// Whether `node` is in `doc`'s tree: a node outside it has no box, so no layout is needed
// to answer for it.
bool InDocument(Document* doc, const Node* node) {
  while (node->parent) node = node->parent;
  return node == doc->Root();
}
}  // namespace

ElementGeometry GeometryOf(Document* doc, Node* node) {
  ElementGeometry g;
  if (!InDocument(doc, node)) return g;  // not rendered: zeros and no offsetParent
  // Boxes and the position property, which no restyle without a new layout changes.
  Layout& layout = ShownLayout(doc, true);
  POINT scroll = doc->Scroll();
  if (IsViewport(node)) {
    g.offset_width = g.client_width = layout.ViewWidth();
    g.offset_height = g.client_height = layout.ViewHeight();
    g.scroll_width = layout.Width();
    g.scroll_height = layout.Height();
    RECT box{};
    if (node->IsElement("body") && layout.BoxOf(node, &box)) {
      g.offset_left = box.left;
      g.offset_top = box.top;
      g.viewport = {box.left - scroll.x, box.top - scroll.y, box.right - scroll.x, box.bottom - scroll.y};
    } else {
      g.viewport = {-scroll.x, -scroll.y, layout.Width() - scroll.x, layout.Height() - scroll.y};
    }
    return g;
  }
  RECT box{};
  if (!layout.BoxOf(node, &box)) return g;  // not rendered: zeros and no offsetParent
  g.offset_width = box.right - box.left;
  g.offset_height = box.bottom - box.top;
  RECT client{};
  if (layout.ClientBoxOf(node, &client)) {
    g.client_width = client.right - client.left;
    g.client_height = client.bottom - client.top;
  }
  g.scroll_width = g.client_width;
  g.scroll_height = g.client_height;
  g.viewport = {box.left - scroll.x, box.top - scroll.y, box.right - scroll.x, box.bottom - scroll.y};
  g.offset_left = box.left;
  g.offset_top = box.top;
  for (Node* p = node->parent; p && p->kind == Node::kElement; p = p->parent)
    if (OffsetParentKind(p, layout)) {
      g.offset_parent = p;
      RECT origin{};
      if (!p->IsElement("body") && layout.ClientBoxOf(p, &origin)) {
        // Against the parent's padding edge, inside its border.
        RECT outer{};
        layout.BoxOf(p, &outer);
        g.offset_left -= outer.left + (origin.left - outer.left);
        g.offset_top -= outer.top + (origin.top - outer.top);
      }
      break;
    }
  return g;
}

std::string LaidOutStyle(Document* doc, const Node* node, const std::string& css_name) {
  // Laid out only when the element's own declaration does not answer, and then only when
  // more than inline styles changed since the last layout (a page that sets and reads back
  // inline styles in a loop would otherwise lay out the page on every read).
  const bool in_document = InDocument(doc, node);
  return ComputedValue(node, css_name, [&](const Node* n, const std::string& css) {
    if (!in_document) return std::string();
    return doc->LayoutIn(doc->Host() ? doc->Host()->DocumentViewWindow(doc) : nullptr, false, n, css).StyleOf(n, css);
  });
}

void ScrollDocumentTo(Document* doc, int x, int y) {
  ShownLayout(doc, true);  // the extent to keep the position in
  if (doc->ScrollTo(x, y) && doc->Host()) doc->Host()->DocumentChanged(doc);
}

HRESULT GeometryIds(LPOLESTR* names, UINT count, DISPID* ids) { return NamesToIds(kGeometryNames, names, count, ids); }

bool IsGeometryId(DISPID id) { return id >= kOffsetLeft && id < kLast; }

HRESULT GeometryInvoke(Document* doc, Node* node, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
  bool put = (flags & DISPATCH_PROPERTYPUT) != 0;
  // Methods answer only as methods: a get of a method is not a call.
  if ((id == kBoundingRect || id == kScrollIntoView || id == kElementFromPoint) && !(flags & DISPATCH_METHOD))
    return DISP_E_MEMBERNOTFOUND;
  // The document answers elementFromPoint only, elements everything else.
  if ((node->kind == Node::kDocument) != (id == kElementFromPoint)) return DISP_E_MEMBERNOTFOUND;
  if (id == kElementFromPoint) {
    VARIANT x, y;
    VariantInit(&x);
    VariantInit(&y);
    if (!ArgAs(params, 0, VT_I4, &x) || !ArgAs(params, 1, VT_I4, &y)) return DISP_E_BADPARAMCOUNT;
    Layout& layout = ShownLayout(doc);
    POINT scroll = doc->Scroll();
    Node* hit = x.lVal < 0 || y.lVal < 0 || x.lVal >= layout.ViewWidth() || y.lVal >= layout.ViewHeight()
                    ? nullptr
                    : layout.HitTest(x.lVal + scroll.x, y.lVal + scroll.y);
    return ResultDispatch(result, hit ? doc->ObjectOf(hit) : nullptr);
  }
  if (put) {
    if (id != kScrollTop && id != kScrollLeft) return DISP_E_MEMBERNOTFOUND;
    VARIANT v;
    VariantInit(&v);
    if (!ArgAs(params, 0, VT_I4, &v)) return DISP_E_TYPEMISMATCH;
    // Only the document scrolls; other elements keep 0, as boxes without overflow do.
    if (IsViewport(node)) {
      POINT at = doc->Scroll();
      ScrollDocumentTo(doc, id == kScrollLeft ? v.lVal : at.x, id == kScrollTop ? v.lVal : at.y);
    }
    return S_OK;
  }
  switch (id) {
    case kScrollTop:
    case kScrollLeft: {
      LONG v = 0;
      if (IsViewport(node)) {
        ShownLayout(doc, true);
        v = id == kScrollTop ? doc->Scroll().y : doc->Scroll().x;
      }
      return ResultLong(result, v);
    }
    case kScrollIntoView: {
      VARIANT top;
      VariantInit(&top);
      bool align_top = !ArgAs(params, 0, VT_BOOL, &top) || top.boolVal != VARIANT_FALSE;
      Layout& layout = ShownLayout(doc, true);
      RECT box{};
      if (layout.BoxOf(node, &box))
        ScrollDocumentTo(doc, doc->Scroll().x, align_top ? box.top : box.bottom - layout.ViewHeight());
      if (result) VariantInit(result);
      return S_OK;
    }
    default: break;
  }
  ElementGeometry g = GeometryOf(doc, node);
  switch (id) {
    case kOffsetLeft: return ResultLong(result, g.offset_left);
    case kOffsetTop: return ResultLong(result, g.offset_top);
    case kOffsetWidth: return ResultLong(result, g.offset_width);
    case kOffsetHeight: return ResultLong(result, g.offset_height);
    case kClientWidth: return ResultLong(result, g.client_width);
    case kClientHeight: return ResultLong(result, g.client_height);
    case kScrollWidth: return ResultLong(result, g.scroll_width);
    case kScrollHeight: return ResultLong(result, g.scroll_height);
    case kOffsetParent:
      if (!g.offset_parent) {
        if (result) {
          VariantInit(result);
          result->vt = VT_NULL;
        }
        return S_OK;
      }
      return ResultDispatch(result, doc->ObjectOf(g.offset_parent));
    case kBoundingRect:
      return ResultDispatch(result, new ValueObject([box = g.viewport](const std::string& name, VARIANT* v) {
                              const LONG* n = name == "left"    ? &box.left
                                              : name == "top"    ? &box.top
                                              : name == "right"  ? &box.right
                                              : name == "bottom" ? &box.bottom
                                                                 : nullptr;
                              if (n && v) ResultLong(v, *n);
                              return n != nullptr;
                            }));
    default: return DISP_E_MEMBERNOTFOUND;
  }
}

}  // namespace kv::browser
