// What the layout tests ask of a hosted page as its scripts would: an element's numeric
// property and the result of one of the page's functions.
#pragma once

#include <string>

#include "platform/base/codepage.h"
#include "testsupport/browser_site.h"

namespace kvtest {

// A numeric property of an element read through its IDispatch, as scripts read it.
inline LONG ElementNumber(HostedBrowser& b, const char16_t* id, const char16_t* name) {
  IHTMLElement* e = b.ById(id);
  if (!e) return -1;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  DISPID dispid = 0;
  VARIANT v;
  VariantInit(&v);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  LONG out = -1;
  if (SUCCEEDED(e->GetIDsOfNames(IID_NULL, names, 1, 0, &dispid)) &&
      SUCCEEDED(e->Invoke(dispid, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr)) && v.vt == VT_I4)
    out = v.lVal;
  e->Release();
  return out;
}

// Calls a function of the page; its result as text.
inline std::string CallPage(HostedBrowser& b, const char16_t* function) {
  IHTMLDocument2* doc = b.Document();
  IDispatch* script = nullptr;
  doc->get_Script(&script);
  doc->Release();
  if (!script) return "(no script)";
  LPOLESTR names[] = {const_cast<LPOLESTR>(function)};
  DISPID id = 0;
  std::string out = "(no function)";
  if (script->GetIDsOfNames(IID_NULL, names, 1, 0, &id) == S_OK) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT r;
    VariantInit(&r);
    out = "(failed)";
    if (script->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &none, &r, nullptr, nullptr) == S_OK) {
      VARIANT text;
      VariantInit(&text);
      out = SUCCEEDED(VariantChangeType(&text, &r, 0, VT_BSTR)) ? kv::WideToUtf8(kv::BstrText(text.bstrVal)) : "";
      VariantClear(&text);
    }
    VariantClear(&r);
  }
  script->Release();
  b.Run();
  return out;
}

}  // namespace kvtest
