// The fixture of the page-script tests: a hosted browser whose external object records
// what the page reports and whose host records its script errors, pages of expression
// cases, and the jQuery 1.12.4 that scripts/setup fetches.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/browser_site.h"
#include "testsupport/dispatch_stub.h"
#include "testsupport/temp_home.h"

namespace pagetest {

using kvtest::HostedBrowser;

inline std::string Narrow(const std::u16string& s) { return kv::WideToUtf8(s); }

// window.external: Report(text) records its argument.
class Reporter final : public kvtest::DispatchStub {
 public:
  std::vector<std::string> reports;
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    *info = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
    if (Narrow(names[0]) != "Report") return DISP_E_UNKNOWNNAME;
    *ids = 1;
    return S_OK;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
    if (id != 1 || !params || params->cArgs != 1) return DISP_E_MEMBERNOTFOUND;
    VARIANT s;
    VariantInit(&s);
    if (FAILED(VariantChangeType(&s, &params->rgvarg[0], 0, VT_BSTR))) return DISP_E_TYPEMISMATCH;
    reports.push_back(Narrow(kv::BstrText(s.bstrVal)));
    VariantClear(&s);
    return S_OK;
  }
};

struct Page {
  Reporter ext;
  kvtest::TempHome home;
  HostedBrowser b;
  std::vector<std::string> errors;  // script errors: "line: message"

  Page() {
    b.site->OnGetExternal = [this](IDispatch** out) {
      *out = &ext;
      return S_OK;
    };
    b.site->OnExec = [this](const GUID* group, DWORD id, VARIANT* in, VARIANT* out) -> HRESULT {
      if (!group || !IsEqualGUID(*group, CGID_DocHostCommandHandler) || id != 40) return OLECMDERR_E_NOTSUPPORTED;
      errors.push_back(ErrorText(in));
      out->vt = VT_BOOL;
      out->boolVal = VARIANT_TRUE;
      return S_OK;
    };
  }
  static std::string ErrorText(VARIANT* in) {
    IHTMLDocument2* doc = nullptr;
    in->punkVal->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(&doc));
    IHTMLWindow2* win = nullptr;
    doc->get_parentWindow(&win);
    IHTMLEventObj* ev = nullptr;
    win->get_event(&ev);
    std::string out;
    for (const char16_t* name : {u"errorLine", u"errorMessage"}) {
      DISPID id = 0;
      LPOLESTR n = const_cast<LPOLESTR>(name);
      VARIANT v, s;
      VariantInit(&v);
      VariantInit(&s);
      if (ev && SUCCEEDED(ev->GetIDsOfNames(IID_NULL, &n, 1, 0, &id))) {
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        ev->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr);
      }
      VariantChangeType(&s, &v, 0, VT_BSTR);
      out += (out.empty() ? "" : ": ") + (s.vt == VT_BSTR ? Narrow(kv::BstrText(s.bstrVal)) : "?");
      VariantClear(&v);
      VariantClear(&s);
    }
    if (ev) ev->Release();
    win->Release();
    doc->Release();
    return out;
  }
  void Load(const std::string& html, const std::string& name = "p.html") {
    std::string path = home.path() + "/" + name;
    kvtest::WriteFile(path, html);
    b.Navigate(path);
    b.Run();
  }
};

struct Case {
  const char* expr;  // a script expression
  const char* want;  // its value as text, or "throws" when it must throw
};

// A script string literal of `s`.
inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\\' || c == '\'')
      out += '\\', out += c;
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '<')
      out += "\\x3c";  // no "</script>" inside the page's script
    else
      out += c;
  }
  return out + "'";
}

// Loads a page of `body` whose last script evaluates each case's expression in order
// (`prelude` first), and checks each value.
inline void RunCases(Page& p, const std::string& body, const std::string& prelude, const std::vector<Case>& cases,
              const std::string& name = "p.html") {
  std::string list;
  for (const Case& c : cases) list += (list.empty() ? "" : ",\n") + Quote(c.expr);
  p.Load("<html><head><title>cases</title></head><body>" + body + "<script>\n" + prelude + "\nvar kvCases = [" + list +
             "];\n"
             "for (var i = 0; i < kvCases.length; i++) {\n"
             "  var v; try { v = String(eval(kvCases[i])); } catch (e) { v = 'throws'; }\n"
             "  external.Report(v);\n"
             "}\n</script></body></html>",
         name);
  EXPECT_TRUE(p.errors.empty()) << p.errors.front();
  ASSERT_EQ(cases.size(), p.ext.reports.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].want, p.ext.reports[i]) << cases[i].expr;
}

// The jQuery 1.12.4 that scripts/setup fetches into the cache folder.
// (KORVANE_NPM_CACHE, else $XDG_CACHE_HOME/korvane/npm, else ~/.cache/korvane/npm).
inline std::string JqueryPath() {
  std::string root;
  if (const char* cache = std::getenv("KORVANE_NPM_CACHE"); cache && *cache)
    root = cache;
  else if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg)
    root = std::string(xdg) + "/korvane/npm";
  else
    root = std::string(std::getenv("HOME") ? std::getenv("HOME") : "") + "/.cache/korvane/npm";
  return root + "/jquery-1.12.4/package/dist/jquery.js";
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace pagetest
