// The COM objects of elements (with their form control sides), their styles and
// collections, and the form controls' initial state.
#include "platform/base/codepage.h"
#include "platform/browser/dom/element.h"
#include "platform/browser/layout/geometry.h"

#include <cctype>

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/browser/dom/focus.h"
#include "platform/browser/dom/internal.h"

namespace kv::browser {

// ---- Helpers -----------------------------------------------------------------------------------------
namespace {

bool IsFormControl(const Node* n) {
  return n->kind == Node::kElement &&
         (n->tag == "input" || n->tag == "select" || n->tag == "textarea" || n->tag == "button" || n->tag == "object");
}

bool IsCheckable(const Node* n) {
  if (n->tag != "input") return false;
  std::string t = n->InputType();
  return t == "checkbox" || t == "radio";
}

std::vector<Node*> Options(Node* select) {
  std::vector<Node*> out;
  WalkElements(select, [&](Node* n) {
    if (n->tag == "option") out.push_back(n);
  });
  return out;
}

std::string OptionValue(const Node* option) {
  if (const std::string* v = option->Attr("value")) return *v;
  return InnerText(option);
}

Node* FormOf(Node* n) {
  for (Node* p = n->parent; p; p = p->parent)
    if (p->IsElement("form")) return p;
  return nullptr;
}

std::vector<Node*> FormElements(Node* form) {
  std::vector<Node*> out;
  WalkElements(form, [&](Node* n) {
    if (IsFormControl(n)) out.push_back(n);
  });
  return out;
}

}  // namespace

void InitControlState(Node* root) {
  WalkElements(root, [](Node* n) {
    if (n->tag == "input") {
      n->value = n->AttrOr("value");
      n->checked = n->Attr("checked") != nullptr;
    } else if (n->tag == "textarea") {
      n->value = InnerText(n);
    } else if (n->tag == "select") {
      auto opts = Options(n);
      if (IsMultiple(n)) {
        // Every option marked selected starts chosen; none marked, none is.
        std::vector<bool> want(opts.size());
        for (size_t i = 0; i < opts.size(); ++i) want[i] = opts[i]->Attr("selected") != nullptr;
        SetChosen(n, opts, want);
        n->anchor = -1;
        return;
      }
      // The last option marked selected, as each one marked takes the choice when the
      // page is read; none marked, the first.
      n->selected = opts.empty() ? -1 : 0;
      for (size_t i = 0; i < opts.size(); ++i)
        if (opts[i]->Attr("selected")) n->selected = static_cast<int>(i);
    }
  });
}

// ---- Style ---------------------------------------------------------------------------------------------
HRESULT Style::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_IHTMLStyle)) {
    *object = static_cast<IHTMLStyle*>(this);
    AddRef();
    return S_OK;
  }
  if (IsEqualIID(riid, IID_KvBrowserDocument)) {
    // A DOM object of the document's: one script wrapper, unknown names read undefined.
    *object = owner_->Doc();
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}
ULONG Style::AddRef() { return owner_->AddRef(); }
ULONG Style::Release() { return owner_->Release(); }
HRESULT Style::GetTypeInfoCount(UINT* count) {
  if (count) *count = 0;
  return S_OK;
}
HRESULT Style::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return DISP_E_BADINDEX;
}

namespace {
// Style members besides the properties, whose ids are kStyleProperty + their index.
enum StyleId : DISPID {
  kStyleCssText = 1,
  kStyleGetPropertyValue,
  kStyleSetProperty,
  kStyleRemoveProperty,
  kStyleGetAttribute,
  kStyleSetAttribute,
  kStyleRemoveAttribute,
  kStyleProperty = 100
};
const DispName kStyleNames[] = {{u"cssText", kStyleCssText},
                                {u"getPropertyValue", kStyleGetPropertyValue},
                                {u"setProperty", kStyleSetProperty},
                                {u"removeProperty", kStyleRemoveProperty},
                                {u"getAttribute", kStyleGetAttribute},
                                {u"setAttribute", kStyleSetAttribute},
                                {u"removeAttribute", kStyleRemoveAttribute}};
}  // namespace

HRESULT CssPropertyIds(const DispName* members, size_t n, LPOLESTR* names, UINT count, DISPID* ids) {
  HRESULT hr = NamesToIds(members, n, names, count, ids);
  if (hr != DISP_E_UNKNOWNNAME || !names || !names[0]) return hr;
  int index = CssPropertyIndex(CssName(WideToUtf8(names[0])));
  if (index < 0) return DISP_E_UNKNOWNNAME;
  ids[0] = kStyleProperty + index;
  for (UINT i = 1; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  return count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
}

HRESULT Style::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return CssPropertyIds(kStyleNames, std::size(kStyleNames), names, count, ids);
}
HRESULT Style::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*) {
  if (result) VariantInit(result);
  Node* n = owner_->GetNode();
  bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  VARIANT a;
  VariantInit(&a);
  // A value as text: numbers as their digits, null and undefined as empty.
  auto text_arg = [&](UINT i, std::string* out) {
    if (!params || i >= params->cArgs) return false;
    if (Absent(&params->rgvarg[params->cArgs - 1 - i])) {
      out->clear();
      return true;
    }
    if (!ArgAs(params, i, VT_BSTR, &a)) return false;
    *out = Utf8(a.bstrVal);
    VariantClear(&a);
    return true;
  };
  std::string name, value;
  if (id >= kStyleProperty) {
    const char* css = CssPropertyAt(id - kStyleProperty);
    if (!css) return DISP_E_MEMBERNOTFOUND;
    if (put) {
      if (!text_arg(0, &value)) return DISP_E_TYPEMISMATCH;
      SetInlineStyleValue(n, css, value);
      owner_->Doc()->StyleChanged(n, css);
      return S_OK;
    }
    return ResultBstr(result, Bstr(InlineStyleValue(n, css)));
  }
  if (id == kStyleCssText) {
    if (put) {
      if (!text_arg(0, &value)) return DISP_E_TYPEMISMATCH;
      auto decls = ParseDeclarations(value);
      if (decls.empty())
        n->RemoveAttr("style");
      else
        n->SetAttr("style", SerializeDeclarations(decls));
      owner_->Doc()->StyleChanged(n, "");
      return S_OK;
    }
    return ResultBstr(result, Bstr(SerializeDeclarations(ParseDeclarations(n->AttrOr("style")))));
  }
  if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
  if (!text_arg(0, &name)) return DISP_E_BADPARAMCOUNT;
  // getPropertyValue and its kin take CSS names; the attribute forms take script names.
  std::string css =
      id == kStyleGetAttribute || id == kStyleSetAttribute || id == kStyleRemoveAttribute ? CssName(name) : Lower(name);
  if (CssPropertyIndex(css) < 0) css.clear();
  switch (id) {
    case kStyleGetPropertyValue:
    case kStyleGetAttribute: return ResultBstr(result, Bstr(css.empty() ? "" : InlineStyleValue(n, css)));
    case kStyleSetProperty:
    case kStyleSetAttribute:
      if (!text_arg(1, &value)) return DISP_E_BADPARAMCOUNT;
      if (css.empty()) return S_OK;  // an unknown property is ignored, as in a style sheet
      SetInlineStyleValue(n, css, value);
      owner_->Doc()->StyleChanged(n, css);
      return S_OK;
    case kStyleRemoveProperty:
    case kStyleRemoveAttribute: {
      std::string old = css.empty() ? "" : InlineStyleValue(n, css);
      if (!css.empty()) SetInlineStyleValue(n, css, "");
      owner_->Doc()->StyleChanged(n, css);
      return id == kStyleRemoveAttribute ? ResultBool(result, !old.empty()) : ResultBstr(result, Bstr(old));
    }
  }
  return DISP_E_MEMBERNOTFOUND;
}
HRESULT Style::get_display(BSTR* value) {
  if (!value) return E_POINTER;
  *value = Bstr(InlineStyleValue(owner_->GetNode(), "display"));
  return S_OK;
}
HRESULT Style::put_display(BSTR value) {
  SetInlineStyleValue(owner_->GetNode(), "display", Utf8(value));
  owner_->Doc()->StyleChanged(owner_->GetNode(), "display");
  return S_OK;
}

// ---- Element -------------------------------------------------------------------------------------------
Element::~Element() { DetachPoints(points_); }

std::vector<IID> Element::EventInterfaces() const {
  std::vector<IID> out{DIID_HTMLElementEvents2};
  const std::string& t = node_->tag;
  if (t == "form")
    out.push_back(DIID_HTMLFormElementEvents2);
  else if (t == "a")
    out.push_back(DIID_HTMLAnchorEvents2);
  else if (t == "select")
    out.push_back(DIID_HTMLSelectElementEvents2);
  else if (t == "textarea")
    out.push_back(DIID_HTMLTextContainerEvents2);
  else if (t == "img")
    out.push_back(DIID_HTMLImgEvents2);
  else if (t == "object")
    out.push_back(DIID_HTMLObjectElementEvents2);
  else if (t == "button")
    out.push_back(DIID_HTMLButtonElementEvents2);
  else if (t == "input") {
    std::string type = node_->InputType();
    if (type == "checkbox" || type == "radio")
      out.push_back(DIID_HTMLOptionButtonElementEvents2);
    else if (type == "button" || type == "submit" || type == "reset")
      out.push_back(DIID_HTMLButtonElementEvents2);
    else if (type == "text" || type == "password")
      out.push_back(DIID_HTMLInputTextElementEvents2);
  }
  return out;
}

HRESULT Element::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  const std::string& t = node_->tag;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_IHTMLElement))
    *object = static_cast<IHTMLElement*>(this);
  else if (IsEqualIID(riid, IID_KvBrowserElement))
    *object = this;
  else if (IsEqualIID(riid, IID_IConnectionPointContainer))
    *object = static_cast<IConnectionPointContainer*>(this);
  else if (IsEqualIID(riid, IID_IHTMLFormElement) && t == "form")
    *object = static_cast<IHTMLFormElement*>(this);
  else if (IsEqualIID(riid, IID_IHTMLInputElement) && t == "input")
    *object = static_cast<IHTMLInputElement*>(this);
  else if (IsEqualIID(riid, IID_IHTMLSelectElement) && t == "select")
    *object = static_cast<IHTMLSelectElement*>(this);
  else if (IsEqualIID(riid, IID_IHTMLTextAreaElement) && t == "textarea")
    *object = static_cast<IHTMLTextAreaElement*>(this);
  if (!*object) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}
ULONG Element::AddRef() { return doc_->AddRef(); }
ULONG Element::Release() { return doc_->Release(); }

HRESULT Element::GetTypeInfoCount(UINT* count) {
  if (count) *count = 0;
  return S_OK;
}
HRESULT Element::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return DISP_E_BADINDEX;
}

namespace {
enum ElementId : DISPID {
  kTagName = 1,
  kId,
  kClassName,
  kGetAttribute,
  kSetAttribute,
  kRemoveAttribute,
  kParentElement,
  kChildren,
  kAll,
  kInnerHTML,
  kInnerText,
  kOuterHTML,
  kStyle,
  kClick,
  kName,
  kAction,
  kMethod,
  kTarget,
  kLength,
  kElements,
  kItem,
  kSubmit,
  kReset,
  kType,
  kValue,
  kChecked,
  kDisabled,
  kForm,
  kSelectedIndex,
  kOptions,
  kHasAttribute,
  kInsertAdjacentHTML,
  kInsertAdjacentElement,
  kFocus,
  kBlur,
  kSelect,
  kCurrentStyle,
  kRuntimeStyle,
  kGetElementsByTagName,
  kSelectAdd,
  kSelectRemove
};
const DispName kElementNames[] = {{u"tagName", kTagName},
                                  {u"id", kId},
                                  {u"className", kClassName},
                                  {u"getAttribute", kGetAttribute},
                                  {u"setAttribute", kSetAttribute},
                                  {u"removeAttribute", kRemoveAttribute},
                                  {u"parentElement", kParentElement},
                                  {u"children", kChildren},
                                  {u"all", kAll},
                                  {u"innerHTML", kInnerHTML},
                                  {u"innerText", kInnerText},
                                  {u"outerHTML", kOuterHTML},
                                  {u"style", kStyle},
                                  {u"click", kClick},
                                  {u"name", kName},
                                  {u"action", kAction},
                                  {u"method", kMethod},
                                  {u"target", kTarget},
                                  {u"length", kLength},
                                  {u"elements", kElements},
                                  {u"item", kItem},
                                  {u"submit", kSubmit},
                                  {u"reset", kReset},
                                  {u"type", kType},
                                  {u"value", kValue},
                                  {u"checked", kChecked},
                                  {u"disabled", kDisabled},
                                  {u"form", kForm},
                                  {u"selectedIndex", kSelectedIndex},
                                  {u"options", kOptions},
                                  {u"hasAttribute", kHasAttribute},
                                  {u"insertAdjacentHTML", kInsertAdjacentHTML},
                                  {u"insertAdjacentElement", kInsertAdjacentElement},
                                  {u"focus", kFocus},
                                  {u"blur", kBlur},
                                  {u"select", kSelect},
                                  {u"currentStyle", kCurrentStyle},
                                  {u"runtimeStyle", kRuntimeStyle},
                                  {u"getElementsByTagName", kGetElementsByTagName},
                                  {u"add", kSelectAdd},
                                  {u"remove", kSelectRemove}};
}  // namespace

namespace {
// Whether the element has member `id`: a form's, a select's and an input's own members
// are absent from other elements, as in the browser pages are written for (libraries tell
// a form by its `elements` and an array-like object by its `length`).
bool HasMember(const Node* n, DISPID id) {
  switch (id) {
    case kElements:
    case kSubmit:
    case kReset:
    case kMethod: return n->tag == "form";
    case kLength:
    case kItem: return n->tag == "form" || n->tag == "select";
    case kOptions:
    case kSelectedIndex:
    case kSelectAdd:
    case kSelectRemove: return n->tag == "select";
    case kChecked: return n->tag == "input";
    default: return true;
  }
}
}  // namespace

HRESULT Element::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  HRESULT hr = NamesToIds(kElementNames, names, count, ids);
  if (SUCCEEDED(hr) && !HasMember(node_, ids[0])) {
    ids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  if (hr == DISP_E_UNKNOWNNAME) hr = GeometryIds(names, count, ids);
  return hr == DISP_E_UNKNOWNNAME ? NodeIds(names, count, ids) : hr;
}

HRESULT Element::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*) {
  if (result) VariantInit(result);
  bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  VARIANT a, b;
  VariantInit(&a);
  VariantInit(&b);
  HRESULT hr = S_OK;
  auto get_bstr = [&](HRESULT (Element::*getter)(BSTR*)) {
    BSTR s = nullptr;
    hr = (this->*getter)(&s);
    if (SUCCEEDED(hr)) ResultBstr(result, s);
  };
  auto put_bstr = [&](HRESULT (Element::*setter)(BSTR)) {
    if (!ArgAs(params, 0, VT_BSTR, &a)) {
      hr = DISP_E_TYPEMISMATCH;
      return;
    }
    hr = (this->*setter)(a.bstrVal);
  };
  auto get_disp = [&](auto getter) {
    IDispatch* d = nullptr;
    hr = getter(&d);
    if (SUCCEEDED(hr)) ResultDispatch(result, d);
  };
  switch (id) {
    // Methods answer only as methods: a get of a method is not a call.
    case kGetAttribute:
    case kSetAttribute:
    case kRemoveAttribute:
    case kClick:
    case kItem:
    case kSubmit:
    case kReset:
    case kHasAttribute:
    case kInsertAdjacentHTML:
    case kInsertAdjacentElement:
    case kFocus:
    case kBlur:
    case kSelect:
    case kGetElementsByTagName:
    case kSelectAdd:
    case kSelectRemove:
      if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
      break;
    default: break;
  }
  switch (id) {
    case kTagName: get_bstr(&Element::get_tagName); break;
    case kId: put ? put_bstr(&Element::put_id) : get_bstr(&Element::get_id); break;
    case kClassName: put ? put_bstr(&Element::put_className) : get_bstr(&Element::get_className); break;
    case kInnerHTML: put ? put_bstr(&Element::put_innerHTML) : get_bstr(&Element::get_innerHTML); break;
    case kInnerText: put ? put_bstr(&Element::put_innerText) : get_bstr(&Element::get_innerText); break;
    case kOuterHTML: put ? put_bstr(&Element::put_outerHTML) : get_bstr(&Element::get_outerHTML); break;
    case kHasAttribute:
      if (!ArgAs(params, 0, VT_BSTR, &a))
        hr = DISP_E_BADPARAMCOUNT;
      else
        ResultBool(result, node_->Attr(Lower(Utf8(a.bstrVal))) != nullptr);
      break;
    case kInsertAdjacentHTML:
    case kInsertAdjacentElement: {
      if (!ArgAs(params, 0, VT_BSTR, &a) || params->cArgs < 2) {
        hr = DISP_E_BADPARAMCOUNT;
        break;
      }
      std::string where = Lower(Utf8(a.bstrVal));
      if (id == kInsertAdjacentHTML) {
        if (!ArgAs(params, 1, VT_BSTR, &b)) {
          hr = DISP_E_TYPEMISMATCH;
          break;
        }
        hr = InsertAdjacent(where, Utf8(b.bstrVal), nullptr);
      } else {
        const VARIANT& v = params->rgvarg[params->cArgs - 2];
        Node* n = (v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) ? NodeOf(doc_, v.punkVal) : nullptr;
        hr = n ? InsertAdjacent(where, {}, n) : DISP_E_TYPEMISMATCH;
        if (SUCCEEDED(hr)) ResultDispatch(result, doc_->ObjectOf(n));
      }
      break;
    }
    case kFocus:
      if (!doc_->CanDispatch()) return kOutOfStackSpace;
      doc_->SetFocus(node_);
      break;
    case kBlur:
      if (!doc_->CanDispatch()) return kOutOfStackSpace;
      if (doc_->Focus() == node_) doc_->SetFocus(nullptr);
      break;
    case kSelect: {
      if (!doc_->CanDispatch()) return kOutOfStackSpace;
      // The field's whole text becomes the document's selection.
      DomEvent ev{"select", EventDispid("select"), node_};
      AddRef();
      doc_->SetFocus(node_);
      doc_->SetSelection(node_, node_->value);
      doc_->Dispatch(ev);
      Release();
      break;
    }
    case kCurrentStyle: ResultDispatch(result, GetCurrentStyle()); break;
    case kSelectAdd:
    case kSelectRemove: {
      VARIANT none;
      VariantInit(&none);
      const VARIANT& first = params && params->cArgs > 0 ? params->rgvarg[params->cArgs - 1] : none;
      const VARIANT& second = params && params->cArgs > 1 ? params->rgvarg[params->cArgs - 2] : none;
      if (id == kSelectRemove) {
        hr = SelectRemove(doc_, node_, Long(&first));
      } else {
        Node* option = (first.vt == VT_DISPATCH || first.vt == VT_UNKNOWN) ? NodeOf(doc_, first.punkVal) : nullptr;
        hr = SelectAdd(doc_, node_, option, second);
      }
      break;
    }
    case kRuntimeStyle: get_disp([&](IDispatch** d) { return get_style(reinterpret_cast<IHTMLStyle**>(d)); }); break;
    case kGetElementsByTagName: {
      if (!ArgAs(params, 0, VT_BSTR, &a)) {
        hr = DISP_E_BADPARAMCOUNT;
        break;
      }
      // An XML element's names are matched as written.
      std::string exact = Utf8(a.bstrVal), t = Lower(exact);
      ResultDispatch(result, new Collection(doc_, node_, [t, exact](const Node* n) {
                       return t == "*" || (n->xml ? n->tag == exact : n->tag == t);
                     }));
      break;
    }
    case kName:
    case kAction:
    case kMethod:
    case kTarget:
      if (put) {
        // These reflect their attribute: a page names the fields and points the forms it makes.
        if (!ArgAs(params, 0, VT_BSTR, &a)) return DISP_E_TYPEMISMATCH;
        node_->SetAttr(id == kName ? "name" : id == kAction ? "action" : id == kMethod ? "method" : "target",
                       Utf8(a.bstrVal));
        VariantClear(&a);
        return S_OK;
      }
      get_bstr(id == kName     ? &Element::get_name
               : id == kAction ? &Element::get_action
               : id == kMethod ? &Element::get_method
                               : &Element::get_target);
      break;
    case kType:
      // A script's, style sheet's or link's type is its attribute, which scripts may change
      // (libraries turn a script's type aside to keep it from running, then back).
      if (node_->tag == "script" || node_->tag == "style" || node_->tag == "link") {
        if (!put)
          ResultBstr(result, Bstr(node_->AttrOr("type")));
        else if (!ArgAs(params, 0, VT_BSTR, &a))
          hr = DISP_E_TYPEMISMATCH;
        else
          node_->SetAttr("type", Utf8(a.bstrVal));
        break;
      }
      get_bstr(&Element::get_type);
      break;
    case kValue: put ? put_bstr(&Element::put_value) : get_bstr(&Element::get_value); break;
    case kGetAttribute:
      if (!ArgAs(params, 0, VT_BSTR, &a))
        hr = DISP_E_BADPARAMCOUNT;
      else
        hr = getAttribute(a.bstrVal, 0, result ? result : &b);
      break;
    case kSetAttribute:
      if (!ArgAs(params, 0, VT_BSTR, &a) || params->cArgs < 2)
        hr = DISP_E_BADPARAMCOUNT;
      else
        hr = setAttribute(a.bstrVal, params->rgvarg[params->cArgs - 2], 0);
      break;
    case kRemoveAttribute: {
      VARIANT_BOOL removed = VARIANT_FALSE;
      if (!ArgAs(params, 0, VT_BSTR, &a))
        hr = DISP_E_BADPARAMCOUNT;
      else
        hr = removeAttribute(a.bstrVal, 0, &removed);
      if (SUCCEEDED(hr)) ResultBool(result, removed != VARIANT_FALSE);
      break;
    }
    case kParentElement:
      get_disp([&](IDispatch** d) { return get_parentElement(reinterpret_cast<IHTMLElement**>(d)); });
      break;
    case kChildren: get_disp([&](IDispatch** d) { return get_children(d); }); break;
    case kAll: get_disp([&](IDispatch** d) { return get_all(d); }); break;
    case kElements: get_disp([&](IDispatch** d) { return get_elements(d); }); break;
    case kOptions: get_disp([&](IDispatch** d) { return get_options(d); }); break;
    case kForm: get_disp([&](IDispatch** d) { return get_form(reinterpret_cast<IHTMLFormElement**>(d)); }); break;
    case kStyle: get_disp([&](IDispatch** d) { return get_style(reinterpret_cast<IHTMLStyle**>(d)); }); break;
    case kClick: hr = click(); break;
    case kSubmit: hr = submit(); break;
    case kReset: hr = reset(); break;
    case kItem: {
      VARIANT none;
      VariantInit(&none);
      const VARIANT& n = params && params->cArgs > 0 ? params->rgvarg[params->cArgs - 1] : none;
      const VARIANT& i = params && params->cArgs > 1 ? params->rgvarg[params->cArgs - 2] : none;
      get_disp([&](IDispatch** d) { return item(n, i, d); });
      break;
    }
    case kLength: {
      LONG n = 0;
      hr = get_length(&n);
      if (SUCCEEDED(hr)) ResultLong(result, n);
      break;
    }
    case kSelectedIndex: {
      if (put) {
        if (!ArgAs(params, 0, VT_I4, &a))
          hr = DISP_E_TYPEMISMATCH;
        else
          hr = put_selectedIndex(a.lVal);
      } else {
        LONG n = 0;
        hr = get_selectedIndex(&n);
        if (SUCCEEDED(hr)) ResultLong(result, n);
      }
      break;
    }
    case kChecked:
    case kDisabled: {
      if (put) {
        if (!ArgAs(params, 0, VT_BOOL, &a))
          hr = DISP_E_TYPEMISMATCH;
        else
          hr = id == kChecked ? put_checked(a.boolVal) : put_disabled(a.boolVal);
      } else {
        VARIANT_BOOL v = VARIANT_FALSE;
        hr = id == kChecked ? get_checked(&v) : get_disabled(&v);
        if (SUCCEEDED(hr)) ResultBool(result, v != VARIANT_FALSE);
      }
      break;
    }
    default:
      hr = IsGeometryId(id) ? GeometryInvoke(doc_, node_, id, flags, params, result)
                            : NodeInvoke(doc_, node_, id, flags, params, result);
  }
  VariantClear(&a);
  VariantClear(&b);
  return hr;
}

HRESULT Element::get_tagName(BSTR* tag) {
  if (!tag) return E_POINTER;
  std::string t = node_->tag;
  if (!node_->xml)
    for (auto& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  *tag = Bstr(t);
  return S_OK;
}
HRESULT Element::get_id(BSTR* id) {
  if (!id) return E_POINTER;
  *id = Bstr(node_->AttrOr("id"));
  return S_OK;
}
HRESULT Element::put_id(BSTR id) {
  std::string before = node_->AttrOr("id");
  node_->SetAttr("id", Utf8(id));
  doc_->IdChanged(before, node_->AttrOr("id"));
  return S_OK;
}
HRESULT Element::get_className(BSTR* name) {
  if (!name) return E_POINTER;
  *name = Bstr(node_->AttrOr("class"));
  return S_OK;
}
HRESULT Element::put_className(BSTR name) {
  std::string before = node_->AttrOr("class");
  node_->SetAttr("class", Utf8(name));
  doc_->ClassChanged(before, node_->AttrOr("class"));
  return S_OK;
}
HRESULT Element::getAttribute(BSTR name, LONG, VARIANT* value) {
  if (!value) return E_POINTER;
  VariantInit(value);
  std::string n = node_->xml ? Utf8(name) : Lower(Utf8(name));
  if (n == "value" && (node_->tag == "input" || node_->tag == "textarea" || node_->tag == "select"))
    return get_value(&value->bstrVal), value->vt = VT_BSTR, S_OK;
  const std::string* v = node_->Attr(n);
  if (!v) {
    value->vt = VT_NULL;
    return S_OK;
  }
  value->vt = VT_BSTR;
  value->bstrVal = Bstr(*v);
  return S_OK;
}
HRESULT Element::setAttribute(BSTR name, VARIANT value, LONG) {
  VARIANT s;
  VariantInit(&s);
  if (FAILED(VariantChangeType(&s, &value, 0, VT_BSTR))) return DISP_E_TYPEMISMATCH;
  std::string n = node_->xml ? Utf8(name) : Lower(Utf8(name));
  std::string v = Utf8(s.bstrVal);
  VariantClear(&s);
  if (n.empty()) return E_INVALIDARG;
  std::string before = node_->AttrOr(n);
  node_->SetAttr(n, v);
  if (n == "value" && node_->tag == "input") node_->value = v;
  if (n == "checked" && node_->tag == "input") node_->checked = true;
  if (n == "class")
    doc_->ClassChanged(before, v);
  else if (n == "id")
    doc_->IdChanged(before, v);
  else if (n == "style")
    doc_->StyleChanged(node_, "");
  else
    doc_->Invalidate();
  if (n == "src" && (node_->tag == "iframe" || node_->tag == "frame")) doc_->FrameSrcChanged(node_);
  return S_OK;
}
HRESULT Element::removeAttribute(BSTR name, LONG, VARIANT_BOOL* removed) {
  const std::string n = Lower(Utf8(name));
  bool r = node_->RemoveAttr(n);
  if (removed) *removed = r ? VARIANT_TRUE : VARIANT_FALSE;
  if (n == "style")
    doc_->StyleChanged(node_, "");
  else
    doc_->Invalidate();
  return S_OK;
}
HRESULT Element::get_parentElement(IHTMLElement** parent) {
  if (!parent) return E_POINTER;
  *parent = nullptr;
  Node* p = node_->parent;
  if (!p || p->kind != Node::kElement) return S_OK;
  Element* e = doc_->ElementOf(p);
  e->AddRef();
  *parent = static_cast<IHTMLElement*>(e);
  return S_OK;
}
HRESULT Element::get_children(IDispatch** children) {
  if (!children) return E_POINTER;
  Node* node = node_;
  *children = new Collection(doc_, Collection::Source([node]() {
                               std::vector<Node*> list;
                               for (auto& c : node->children)
                                 if (c->kind == Node::kElement) list.push_back(c.get());
                               return list;
                             }));
  return S_OK;
}
HRESULT Element::get_all(IDispatch** all) {
  if (!all) return E_POINTER;
  *all = (new Collection(doc_, node_, [](const Node*) { return true; }))->Callable();
  return S_OK;
}
void Element::DropFocusWithin() {
  // A focused descendant goes with the children; focus elsewhere stays where it is.
  if (!doc_->Focus() || doc_->Focus() == node_) return;
  for (Node* p = doc_->Focus(); p; p = p->parent)
    if (p == node_) {
      doc_->SetFocus(nullptr);
      return;
    }
}
HRESULT Element::get_innerHTML(BSTR* html) {
  if (!html) return E_POINTER;
  *html = Bstr(InnerHtml(node_));
  return S_OK;
}
HRESULT Element::put_innerHTML(BSTR html) {
  // The markup parsed as this element's content (gumbo's fragment mode); its nodes replace
  // the children.
  auto nodes = ParseFragment(Utf8(html), node_->tag, Depth(node_));
  DropFocusWithin();
  Node* select = SelectOf(node_);
  Node* chosen = ChosenOption(select);
  doc_->Bury(std::move(node_->children));
  node_->children.clear();
  for (auto& c : nodes) NodesAttached(node_->AppendChild(std::move(c)));
  if (select) OptionsChanged(select, chosen, node_);
  doc_->Invalidate();
  return S_OK;
}
HRESULT Element::get_innerText(BSTR* text) {
  if (!text) return E_POINTER;
  *text = Bstr(InnerText(node_));
  return S_OK;
}
HRESULT Element::put_innerText(BSTR text) {
  DropFocusWithin();
  doc_->Bury(std::move(node_->children));
  node_->children.clear();
  auto t = std::make_unique<Node>();
  t->kind = Node::kText;
  t->text = Utf8(text);
  NodesAttached(node_->AppendChild(std::move(t)));
  if (node_->tag == "textarea") node_->value = Utf8(text);
  doc_->Invalidate();
  return S_OK;
}
HRESULT Element::get_outerHTML(BSTR* html) {
  if (!html) return E_POINTER;
  *html = Bstr(OuterHtml(node_));
  return S_OK;
}
HRESULT Element::get_style(IHTMLStyle** style) {
  if (!style) return E_POINTER;
  style_.AddRef();
  *style = &style_;
  return S_OK;
}
HRESULT Element::put_outerHTML(BSTR html) {
  if (!node_->parent) return E_INVALIDARG;
  HRESULT hr = InsertAdjacent("beforebegin", Utf8(html), nullptr);
  if (FAILED(hr)) return hr;
  std::vector<std::unique_ptr<Node>> gone;
  gone.push_back(doc_->Unlink(node_));
  doc_->Bury(std::move(gone));
  doc_->Invalidate();
  return S_OK;
}

HRESULT Element::InsertAdjacent(const std::string& where, const std::string& html, Node* node) {
  Node* parent;
  size_t at;  // index in parent's children
  auto index_of = [](Node* p, Node* c) {
    for (size_t i = 0; i < p->children.size(); ++i)
      if (p->children[i].get() == c) return i;
    return p->children.size();
  };
  if (where == "beforebegin" || where == "afterend") {
    parent = node_->parent;
    if (!parent) return E_INVALIDARG;
    at = index_of(parent, node_) + (where == "afterend" ? 1 : 0);
  } else if (where == "afterbegin" || where == "beforeend") {
    parent = node_;
    at = where == "afterbegin" ? 0 : node_->children.size();
  } else {
    return E_INVALIDARG;
  }
  if (node) {
    for (Node* p = parent; p; p = p->parent)
      if (p == node) return E_INVALIDARG;
    if (Depth(parent) + 1 > kMaxTreeDepth) return E_INVALIDARG;
    if (node->parent == parent && index_of(parent, node) < at) --at;
    std::unique_ptr<Node> owned = doc_->Unlink(node);
    if (!owned) return E_INVALIDARG;
    owned->parent = parent;
    parent->children.insert(parent->children.begin() + static_cast<std::ptrdiff_t>(at), std::move(owned));
    NodesAttached(node);
    doc_->Invalidate();
    doc_->NodeInserted(node);
    return S_OK;
  } else {
    auto nodes = ParseFragment(html, parent->kind == Node::kElement ? parent->tag : "body", Depth(parent));
    for (auto& n : nodes) {
      Node* placed = n.get();
      n->parent = parent;
      parent->children.insert(parent->children.begin() + static_cast<std::ptrdiff_t>(at++), std::move(n));
      NodesAttached(placed);
    }
    InitControlState(parent);
  }
  doc_->Invalidate();
  return S_OK;
}

HRESULT Element::click() {
  if (!doc_->CanDispatch()) return kOutOfStackSpace;
  DomEvent ev;
  ev.type = "click";
  ev.dispid = DISPID_EVMETH_ONCLICK;
  ev.target = node_;
  AddRef();
  doc_->Click(ev);
  Release();
  return S_OK;
}

HRESULT Element::get_name(BSTR* name) {
  if (!name) return E_POINTER;
  *name = Bstr(node_->AttrOr("name"));
  return S_OK;
}
HRESULT Element::get_action(BSTR* action) {
  if (!action) return E_POINTER;
  const std::string* a = node_->Attr("action");
  *action = Bstr(a ? *a : "");
  return S_OK;
}
HRESULT Element::get_method(BSTR* method) {
  if (!method) return E_POINTER;
  std::string m = Lower(node_->AttrOr("method", "get"));
  *method = Bstr(m == "post" ? "post" : "get");
  return S_OK;
}
HRESULT Element::get_target(BSTR* target) {
  if (!target) return E_POINTER;
  *target = Bstr(node_->AttrOr("target"));
  return S_OK;
}
HRESULT Element::get_length(LONG* length) {
  if (!length) return E_POINTER;
  if (node_->tag == "form")
    *length = static_cast<LONG>(FormElements(node_).size());
  else if (node_->tag == "select")
    *length = static_cast<LONG>(Options(node_).size());
  else
    return E_NOTIMPL;
  return S_OK;
}
HRESULT Element::get_elements(IDispatch** elements) {
  if (!elements) return E_POINTER;
  *elements = new Collection(doc_, FormElements(node_));
  return S_OK;
}
HRESULT Element::item(VARIANT name, VARIANT index, IDispatch** out) {
  return CollectionItem(doc_, FormElements(node_), name, index, out);
}
HRESULT Element::submit() {
  if (node_->tag != "form") return E_NOTIMPL;
  doc_->SubmitForm(node_, nullptr);
  return S_OK;
}
HRESULT Element::reset() {
  if (node_->tag != "form") return E_NOTIMPL;
  InitControlState(node_);
  doc_->Invalidate();
  return S_OK;
}
HRESULT Element::get_type(BSTR* type) {
  if (!type) return E_POINTER;
  *type = Bstr(node_->tag == "input" ? node_->InputType() : node_->tag);
  return S_OK;
}
HRESULT Element::get_value(BSTR* value) {
  if (!value) return E_POINTER;
  if (node_->tag == "select") {
    auto opts = Options(node_);
    int i = node_->selected;
    *value = Bstr(i >= 0 && i < static_cast<int>(opts.size()) ? OptionValue(opts[static_cast<size_t>(i)]) : "");
    return S_OK;
  }
  if (node_->tag == "option") {
    *value = Bstr(OptionValue(node_));
    return S_OK;
  }
  // A check box's or radio button's value is its value attribute, "on" without one (what
  // a form sends for it checked).
  if (IsCheckable(node_)) {
    *value = Bstr(node_->AttrOr("value", "on"));
    return S_OK;
  }
  // Only fields keep a value apart from their attribute; a button's (what its form sends)
  // and any other element's value is the attribute.
  if (node_->tag != "input" && node_->tag != "textarea") {
    *value = Bstr(node_->AttrOr("value"));
    return S_OK;
  }
  *value = Bstr(node_->value);
  return S_OK;
}
HRESULT Element::put_value(BSTR value) {
  std::string v = Utf8(value);
  if (node_->tag == "select") {
    auto opts = Options(node_);
    int found = -1;
    for (size_t i = 0; i < opts.size(); ++i)
      if (OptionValue(opts[i]) == v) found = static_cast<int>(i);
    if (found >= 0) {
      if (IsMultiple(node_)) {
        std::vector<bool> want(opts.size());
        want[static_cast<size_t>(found)] = true;
        SetChosen(node_, opts, want);
      } else {
        node_->selected = found;
      }
    }
  } else if (IsCheckable(node_)) {
    node_->SetAttr("value", v);
    node_->value = v;
  } else if (node_->tag != "input" && node_->tag != "textarea") {
    node_->SetAttr("value", v);  // an option's, a button's: the attribute is the value
  } else {
    node_->value = v;
  }
  doc_->Invalidate();
  return S_OK;
}
HRESULT Element::get_checked(VARIANT_BOOL* checked) {
  if (!checked) return E_POINTER;
  *checked = node_->checked ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
HRESULT Element::put_checked(VARIANT_BOOL checked) {
  node_->checked = checked != VARIANT_FALSE;
  // Checking a radio button unchecks the others of its group.
  if (node_->checked && node_->InputType() == "radio") {
    std::string name = node_->AttrOr("name");
    Node* scope = FormOf(node_);
    if (!scope) scope = doc_->Root();
    if (!name.empty())
      WalkElements(scope, [&](Node* n) {
        if (n != node_ && n->tag == "input" && n->InputType() == "radio" && n->AttrOr("name") == name)
          n->checked = false;
      });
  }
  doc_->Invalidate();
  return S_OK;
}
HRESULT Element::get_disabled(VARIANT_BOOL* disabled) {
  if (!disabled) return E_POINTER;
  *disabled = node_->Attr("disabled") ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
HRESULT Element::put_disabled(VARIANT_BOOL disabled) {
  if (disabled)
    node_->SetAttr("disabled", "");
  else
    node_->RemoveAttr("disabled");
  doc_->Invalidate();
  return S_OK;
}
HRESULT Element::get_form(IHTMLFormElement** form) {
  if (!form) return E_POINTER;
  *form = nullptr;
  Node* f = FormOf(node_);
  if (!f) return S_OK;
  Element* e = doc_->ElementOf(f);
  e->AddRef();
  *form = static_cast<IHTMLFormElement*>(e);
  return S_OK;
}
HRESULT Element::get_selectedIndex(LONG* index) {
  if (!index) return E_POINTER;
  *index = node_->selected;
  return S_OK;
}
HRESULT Element::put_selectedIndex(LONG index) {
  auto opts = Options(node_);
  LONG n = static_cast<LONG>(opts.size());
  int at = index >= 0 && index < n ? static_cast<int>(index) : -1;
  if (IsMultiple(node_)) {
    // That option alone is chosen (-1: none).
    std::vector<bool> want(opts.size());
    if (at >= 0) want[static_cast<size_t>(at)] = true;
    SetChosen(node_, opts, want);
  } else {
    node_->selected = at;
  }
  doc_->Invalidate();
  return S_OK;
}
HRESULT Element::get_options(IDispatch** options) {
  if (!options) return E_POINTER;
  Node* select = node_;
  *options = (new Collection(doc_, Collection::Source([select]() { return Options(select); })))->OfSelect(select);
  return S_OK;
}

// ---- A select's options changed by script --------------------------------------------------------------
namespace {
// Runs `change` on the select's options, then keeps its choice (OptionsChanged): an
// option `added` with its selected attribute becomes chosen; else the chosen option stays
// while it is there, or the first is (a single-choice list always shows one).
template <typename F>
HRESULT KeepSelection(Document* doc, Node* select, Node* added, F change) {
  Node* chosen = ChosenOption(select);
  HRESULT hr = change(Options(select));
  OptionsChanged(select, chosen, added);
  doc->Invalidate();
  return hr;
}
}  // namespace

HRESULT SelectAdd(Document* doc, Node* select, Node* option, const VARIANT& before) {
  if (!option || (option->tag != "option" && option->tag != "optgroup")) return DISP_E_TYPEMISMATCH;
  for (Node* p = select; p; p = p->parent)
    if (p == option) return E_INVALIDARG;
  return KeepSelection(doc, select, option, [&](const std::vector<Node*>& options) {
    // Before: an option (DOM), an index (the platform's own), or nothing: at the end.
    Node* next = nullptr;
    const VARIANT* b = before.vt == (VT_BYREF | VT_VARIANT) ? before.pvarVal : &before;
    if (b->vt == VT_DISPATCH || b->vt == VT_UNKNOWN) {
      next = NodeOf(doc, b->punkVal);
    } else if (!Absent(b)) {
      LONG i = Long(b);
      if (i >= 0 && static_cast<size_t>(i) < options.size()) next = options[static_cast<size_t>(i)];
    }
    if (next == option) return S_OK;
    Node* parent = next ? next->parent : select;
    Node* from = option->parent ? SelectOf(option->parent) : nullptr;
    Node* from_chosen = from != select ? ChosenOption(from) : nullptr;
    std::unique_ptr<Node> owned = doc->Unlink(option);
    if (!owned) return E_INVALIDARG;
    if (from && from != select) OptionsChanged(from, from_chosen, nullptr);
    owned->parent = parent;
    auto it = parent->children.end();
    if (next)
      it = std::find_if(parent->children.begin(), parent->children.end(),
                        [&](const std::unique_ptr<Node>& c) { return c.get() == next; });
    parent->children.insert(it, std::move(owned));
    NodesAttached(option);
    return S_OK;
  });
}

HRESULT SelectRemove(Document* doc, Node* select, LONG index) {
  return KeepSelection(doc, select, nullptr, [&](const std::vector<Node*>& options) {
    if (index < 0 || static_cast<size_t>(index) >= options.size()) return S_OK;  // nothing there: no change
    std::vector<std::unique_ptr<Node>> gone;
    gone.push_back(doc->Unlink(options[static_cast<size_t>(index)]));
    doc->Bury(std::move(gone));
    return S_OK;
  });
}

HRESULT SelectSetLength(Document* doc, Node* select, LONG length) {
  if (length < 0 || length > 10000) return E_INVALIDARG;
  return KeepSelection(doc, select, nullptr, [&](const std::vector<Node*>& options) {
    std::vector<std::unique_ptr<Node>> gone;
    for (size_t i = options.size(); i-- > static_cast<size_t>(length);) gone.push_back(doc->Unlink(options[i]));
    doc->Bury(std::move(gone));
    for (size_t i = options.size(); i < static_cast<size_t>(length); ++i) {
      auto o = std::make_unique<Node>();
      o->tag = "option";
      NodesAttached(select->AppendChild(std::move(o)));
    }
    return S_OK;
  });
}
HRESULT Element::EnumConnectionPoints(IEnumConnectionPoints** out) {
  return EnumPoints(this, points_, EventInterfaces(), out);
}
HRESULT Element::FindConnectionPoint(REFIID riid, IConnectionPoint** out) {
  return FindPoint(this, points_, EventInterfaces(), riid, out);
}

// ---- Collection ----------------------------------------------------------------------------------------
Collection::Collection(Document* doc, std::vector<Node*> nodes) : doc_(doc), nodes_(std::move(nodes)) {
  doc_->AddRef();
}
Collection::Collection(Document* doc, Source source, std::initializer_list<std::string_view> reads)
    : doc_(doc), source_(std::move(source)), reads_(reads) {
  doc_->AddRef();
}
Collection::Collection(Document* doc, Node* root, std::function<bool(const Node*)> filter,
                       std::initializer_list<std::string_view> reads)
    : doc_(doc), reads_(reads) {
  doc_->AddRef();
  Node* fixed = root == doc->Root() ? nullptr : root;
  source_ = [doc, fixed, filter = std::move(filter)]() {
    std::vector<Node*> out;
    Node* from = fixed ? fixed : doc->Root();
    if (!from) return out;
    std::vector<Node*> stack;
    for (auto it = from->children.rbegin(); it != from->children.rend(); ++it) stack.push_back(it->get());
    while (!stack.empty()) {
      Node* n = stack.back();
      stack.pop_back();
      if (n->kind == Node::kElement && filter(n)) out.push_back(n);
      for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(it->get());
    }
    return out;
  };
}
// The counters only grow, so their sum moves whenever one of them does.
uint64_t Collection::Stamp() const {
  uint64_t stamp = TreeGeneration();
  for (std::string_view name : reads_) stamp += AttrGeneration(name);
  return stamp;
}
const std::vector<Node*>& Collection::Nodes() {
  if (!source_) return nodes_;
  uint64_t stamp = Stamp();
  if (stamp != stamp_) {
    nodes_ = source_();
    stamp_ = stamp;
  }
  return nodes_;
}
namespace {
// The shared collections alive, by document and key. A collection holds its document, so
// an entry's document outlives it; each collection takes its entry out as it goes.
std::mutex g_shared_lock;
std::map<std::pair<const Document*, std::string>, Collection*>& SharedCollections() {
  static auto* shared = new std::map<std::pair<const Document*, std::string>, Collection*>;
  return *shared;
}
}  // namespace

Collection* Collection::Shared(Document* doc, const std::string& key, const std::function<Collection*()>& make) {
  {
    std::lock_guard<std::mutex> g(g_shared_lock);
    auto it = SharedCollections().find({doc, key});
    if (it != SharedCollections().end()) {
      it->second->AddRef();
      return it->second;
    }
  }
  Collection* c = make();
  c->shared_key_ = key;
  std::lock_guard<std::mutex> g(g_shared_lock);
  SharedCollections()[{doc, key}] = c;
  return c;
}
Collection::~Collection() {
  if (!shared_key_.empty()) {
    std::lock_guard<std::mutex> g(g_shared_lock);
    auto it = SharedCollections().find({doc_, shared_key_});
    if (it != SharedCollections().end() && it->second == this) SharedCollections().erase(it);
  }
  doc_->Release();
}
HRESULT Collection::GetTypeInfoCount(UINT* count) {
  if (count) *count = 0;
  return S_OK;
}
HRESULT Collection::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return DISP_E_BADINDEX;
}
HRESULT Collection::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  static const DispName kNames[] = {{u"length", 1}, {u"item", 2}, {u"tags", 3}, {u"add", 4}, {u"remove", 5}};
  HRESULT hr = NamesToIds(kNames, names, count, ids);
  if (SUCCEEDED(hr) && ids[0] >= 4 && !select_) return DISP_E_UNKNOWNNAME;  // a select's options only
  return hr;
}
HRESULT Collection::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                           UINT*) {
  if (result) VariantInit(result);
  if ((id == 2 || id == 3) && !(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
  VARIANT none;
  VariantInit(&none);
  const VARIANT& a = params && params->cArgs > 0 ? params->rgvarg[params->cArgs - 1] : none;
  const VARIANT& b = params && params->cArgs > 1 ? params->rgvarg[params->cArgs - 2] : none;
  IDispatch* d = nullptr;
  HRESULT hr;
  if (select_ && (id == 4 || id == 5)) {
    if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    if (id == 5) return SelectRemove(doc_, select_, Long(&a));
    Node* option = (a.vt == VT_DISPATCH || a.vt == VT_UNKNOWN) ? NodeOf(doc_, a.punkVal) : nullptr;
    return SelectAdd(doc_, select_, option, b);
  }
  switch (id) {
    case 1:
      if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        if (!select_) return DISP_E_MEMBERNOTFOUND;
        return SelectSetLength(doc_, select_, Long(&a));
      }
      return ResultLong(result, static_cast<LONG>(Nodes().size()));
    case DISPID_VALUE:
    case 2: hr = item(a, b, &d); break;
    case 3: hr = tags(a, &d); break;
    default: return DISP_E_MEMBERNOTFOUND;
  }
  if (SUCCEEDED(hr)) ResultDispatch(result, d);
  return hr;
}
HRESULT Collection::get_length(LONG* length) {
  if (!length) return E_POINTER;
  *length = static_cast<LONG>(Nodes().size());
  return S_OK;
}
HRESULT Collection::item(VARIANT name, VARIANT index, IDispatch** out) {
  return CollectionItem(doc_, Nodes(), name, index, out);
}
HRESULT Collection::tags(VARIANT tag, IDispatch** out) {
  if (!out) return E_POINTER;
  VARIANT s;
  VariantInit(&s);
  if (FAILED(VariantChangeType(&s, &tag, 0, VT_BSTR))) return E_INVALIDARG;
  std::string t = Lower(Utf8(s.bstrVal));
  VariantClear(&s);
  std::vector<Node*> list;
  for (Node* n : Nodes())
    if (n->tag == t) list.push_back(n);
  *out = new Collection(doc_, std::move(list));
  return S_OK;
}

HRESULT CollectionItem(Document* doc, const std::vector<Node*>& nodes, const VARIANT& name, const VARIANT& index,
                       IDispatch** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  const VARIANT* n = &name;
  if (n->vt == (VT_BYREF | VT_VARIANT) && n->pvarVal) n = n->pvarVal;
  auto number = [](const VARIANT& v, LONG* value) {
    VARIANT x;
    VariantInit(&x);
    if (v.vt == VT_EMPTY || v.vt == VT_ERROR || v.vt == VT_NULL || v.vt == VT_BSTR) return false;
    if (FAILED(VariantChangeType(&x, &v, 0, VT_I4))) return false;
    *value = x.lVal;
    return true;
  };
  LONG i = 0;
  if (n->vt != VT_BSTR) {
    if (!number(*n, &i)) return E_INVALIDARG;
    if (i < 0 || static_cast<size_t>(i) >= nodes.size()) return S_OK;  // null
    *out = doc->ObjectOf(nodes[static_cast<size_t>(i)]);
    return S_OK;
  }
  std::string key = Utf8(n->bstrVal);
  std::vector<Node*> matches;
  for (Node* node : nodes) {
    const std::string* id = node->Attr("id");
    const std::string* nm = node->Attr("name");
    if ((id && *id == key) || (nm && *nm == key)) matches.push_back(node);
  }
  if (matches.empty()) return S_OK;
  if (number(index, &i)) {
    if (i >= 0 && static_cast<size_t>(i) < matches.size()) *out = doc->ObjectOf(matches[static_cast<size_t>(i)]);
    return S_OK;
  }
  if (matches.size() == 1) {
    *out = doc->ObjectOf(matches[0]);
    return S_OK;
  }
  *out = new Collection(doc, std::move(matches));
  return S_OK;
}

}  // namespace kv::browser
