// The computed style an element answers to currentStyle and getComputedStyle: the value
// the layout holds (LaidOutStyle), else ComputedValue: its inline declaration, else the
// parent's value for an inherited property, else the property's initial value (display by
// the element's kind).
#include "platform/browser/dom/element.h"
#include "platform/browser/layout/geometry.h"
#include "platform/browser/dom/internal.h"

namespace kv::browser {
namespace {

bool Inherited(const std::string& p) {
  static const char* const kInherited[] = {
      "azimuth",         "border-collapse", "border-spacing", "caption-side",     "color",
      "cursor",          "direction",       "elevation",      "empty-cells",      "font",
      "font-family",     "font-size",       "font-style",     "font-variant",     "font-weight",
      "letter-spacing",  "line-height",     "list-style",     "list-style-image", "list-style-position",
      "list-style-type", "orphans",         "pitch",          "pitch-range",      "quotes",
      "richness",        "speak",           "speak-header",   "speak-numeral",    "speak-punctuation",
      "speech-rate",     "stress",          "text-align",     "text-indent",      "text-transform",
      "visibility",      "voice-family",    "volume",         "white-space",      "widows",
      "word-spacing"};
  for (const char* i : kInherited)
    if (p == i) return true;
  return false;
}

std::string DefaultDisplay(const Node* n) {
  static const std::pair<const char*, const char*> kDisplay[] = {{"html", "block"},
                                                                 {"body", "block"},
                                                                 {"div", "block"},
                                                                 {"p", "block"},
                                                                 {"form", "block"},
                                                                 {"h1", "block"},
                                                                 {"h2", "block"},
                                                                 {"h3", "block"},
                                                                 {"h4", "block"},
                                                                 {"h5", "block"},
                                                                 {"h6", "block"},
                                                                 {"ul", "block"},
                                                                 {"ol", "block"},
                                                                 {"dl", "block"},
                                                                 {"dd", "block"},
                                                                 {"dt", "block"},
                                                                 {"pre", "block"},
                                                                 {"blockquote", "block"},
                                                                 {"address", "block"},
                                                                 {"center", "block"},
                                                                 {"fieldset", "block"},
                                                                 {"hr", "block"},
                                                                 {"menu", "block"},
                                                                 {"dir", "block"},
                                                                 {"frameset", "block"},
                                                                 {"li", "list-item"},
                                                                 {"table", "table"},
                                                                 {"tr", "table-row"},
                                                                 {"td", "table-cell"},
                                                                 {"th", "table-cell"},
                                                                 {"tbody", "table-row-group"},
                                                                 {"thead", "table-header-group"},
                                                                 {"tfoot", "table-footer-group"},
                                                                 {"col", "table-column"},
                                                                 {"colgroup", "table-column-group"},
                                                                 {"caption", "table-caption"},
                                                                 {"head", "none"},
                                                                 {"script", "none"},
                                                                 {"style", "none"},
                                                                 {"title", "none"},
                                                                 {"meta", "none"},
                                                                 {"link", "none"},
                                                                 {"base", "none"},
                                                                 {"input", "inline-block"},
                                                                 {"select", "inline-block"},
                                                                 {"textarea", "inline-block"},
                                                                 {"button", "inline-block"}};
  if (n->tag == "input" && n->InputType() == "hidden") return "none";
  for (const auto& [tag, display] : kDisplay)
    if (n->tag == tag) return display;
  return "inline";
}

std::string Initial(const Node* n, const std::string& p) {
  if (p == "display") return DefaultDisplay(n);
  static const std::pair<const char*, const char*> kInitial[] = {{"color", "#000000"},
                                                                 {"background-color", "transparent"},
                                                                 {"background-image", "none"},
                                                                 {"visibility", "visible"},
                                                                 {"position", "static"},
                                                                 {"float", "none"},
                                                                 {"clear", "none"},
                                                                 {"width", "auto"},
                                                                 {"height", "auto"},
                                                                 {"top", "auto"},
                                                                 {"left", "auto"},
                                                                 {"right", "auto"},
                                                                 {"bottom", "auto"},
                                                                 {"z-index", "auto"},
                                                                 {"overflow", "visible"},
                                                                 {"font-style", "normal"},
                                                                 {"font-weight", "400"},
                                                                 {"font-size", "16px"},
                                                                 {"line-height", "normal"},
                                                                 {"text-align", "left"},
                                                                 {"text-decoration", "none"},
                                                                 {"vertical-align", "baseline"},
                                                                 {"white-space", "normal"},
                                                                 {"margin-top", "0px"},
                                                                 {"margin-right", "0px"},
                                                                 {"margin-bottom", "0px"},
                                                                 {"margin-left", "0px"},
                                                                 {"padding-top", "0px"},
                                                                 {"padding-right", "0px"},
                                                                 {"padding-bottom", "0px"},
                                                                 {"padding-left", "0px"},
                                                                 {"border-top-width", "0px"},
                                                                 {"border-right-width", "0px"},
                                                                 {"border-bottom-width", "0px"},
                                                                 {"border-left-width", "0px"},
                                                                 {"border-top-style", "none"},
                                                                 {"border-right-style", "none"},
                                                                 {"border-bottom-style", "none"},
                                                                 {"border-left-style", "none"},
                                                                 {"cursor", "auto"},
                                                                 {"direction", "ltr"},
                                                                 {"list-style-type", "disc"},
                                                                 {"table-layout", "auto"}};
  for (const auto& [name, value] : kInitial)
    if (p == name) return value;
  return {};
}

}  // namespace

std::string ComputedValue(const Node* node, const std::string& css_name, const DeclaredStyle& declared) {
  // Up the tree while the property inherits (or is declared "inherit"); depth is bounded.
  std::string v = InlineStyleValue(node, css_name);
  if (v.empty() && declared) v = declared(node, css_name);
  if (!v.empty() && Lower(v) != "inherit") return v;
  if ((Inherited(css_name) || !v.empty()) && node->parent && node->parent->kind == Node::kElement)
    return ComputedValue(node->parent, css_name, declared);
  return Initial(node, css_name);
}

HRESULT CurrentStyle::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch))
    *object = static_cast<IDispatch*>(this);
  else if (IsEqualIID(riid, IID_KvBrowserDocument))
    *object = owner_->Doc();  // a DOM object of the document's: unknown names read undefined
  if (!*object) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}
ULONG CurrentStyle::AddRef() { return owner_->AddRef(); }
ULONG CurrentStyle::Release() { return owner_->Release(); }
HRESULT CurrentStyle::GetTypeInfoCount(UINT* count) {
  if (count) *count = 0;
  return S_OK;
}
HRESULT CurrentStyle::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return DISP_E_BADINDEX;
}

namespace {
constexpr DISPID kGetPropertyValue = 1, kGetAttribute = 2, kProperty = 100;
const DispName kCurrentNames[] = {{u"getPropertyValue", kGetPropertyValue}, {u"getAttribute", kGetAttribute}};
}  // namespace

HRESULT CurrentStyle::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return CssPropertyIds(kCurrentNames, std::size(kCurrentNames), names, count, ids);
}
HRESULT CurrentStyle::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                             UINT*) {
  if (result) VariantInit(result);
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) return DISP_E_MEMBERNOTFOUND;  // read-only
  Node* n = owner_->GetNode();
  if (id >= kProperty) {
    const char* css = CssPropertyAt(id - kProperty);
    if (!css) return DISP_E_MEMBERNOTFOUND;
    return ResultBstr(result, Bstr(LaidOutStyle(owner_->Doc(), n, css)));
  }
  if (id != kGetPropertyValue && id != kGetAttribute) return DISP_E_MEMBERNOTFOUND;
  if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
  VARIANT a;
  VariantInit(&a);
  if (!ArgAs(params, 0, VT_BSTR, &a)) return DISP_E_BADPARAMCOUNT;
  std::string name = Utf8(a.bstrVal);
  VariantClear(&a);
  std::string css = id == kGetAttribute ? CssName(name) : Lower(name);
  if (CssPropertyIndex(css) < 0) return ResultBstr(result, Bstr(""));
  return ResultBstr(result, Bstr(LaidOutStyle(owner_->Doc(), n, css)));
}

}  // namespace kv::browser
