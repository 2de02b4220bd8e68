// Helpers shared by the IDispatch sides of the document's objects: names to DISPIDs,
// text, arguments, results and connection points.
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/base/codepage.h"
#include "platform/browser/dom/element.h"

namespace kv::browser {
namespace {

// ASCII letters in lower case, as the names compare.
void Fold(std::u16string_view name, std::u16string* out) {
  out->assign(name);
  for (char16_t& c : *out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
}

// A table's names folded, to their ids (the first of a name kept), made at its first use:
// every name script reads is one probe instead of a comparison with each member.
using TableIndex = std::unordered_map<std::u16string, DISPID>;

const TableIndex& IndexOf(const DispName* table, size_t n) {
  thread_local std::map<std::pair<const DispName*, size_t>, TableIndex> indexes;
  auto [it, fresh] = indexes.try_emplace({table, n});
  if (fresh) {
    std::u16string folded;
    for (size_t k = 0; k < n; ++k) {
      Fold(table[k].name, &folded);
      it->second.emplace(folded, table[k].id);
    }
  }
  return it->second;
}

}  // namespace

// The tables are static arrays, so each is indexed once per thread.
HRESULT NamesToIds(const DispName* table, size_t n, LPOLESTR* names, UINT count, DISPID* ids) {
  if (!names || !ids) return E_POINTER;
  const TableIndex& index = IndexOf(table, n);
  thread_local std::u16string folded;
  HRESULT hr = S_OK;
  for (UINT i = 0; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    if (i > 0) {
      hr = DISP_E_UNKNOWNNAME;  // named arguments are not supported
      continue;
    }
    Fold(names[i] ? std::u16string_view(names[i]) : std::u16string_view(), &folded);
    auto it = index.find(folded);
    if (it != index.end())
      ids[i] = it->second;
    else
      hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

BSTR Bstr(std::string_view utf8) { return AllocBstr(Utf8ToWide(utf8)); }
std::string Utf8(BSTR b) { return WideToUtf8(BstrText(b)); }

bool ArgAs(DISPPARAMS* params, UINT i, VARTYPE vt, VARIANT* out) {
  VariantInit(out);
  if (!params || i >= params->cArgs) return false;
  const VARIANT& src = params->rgvarg[params->cArgs - 1 - i];
  return SUCCEEDED(VariantChangeType(out, &src, 0, vt));
}

HRESULT ResultBstr(VARIANT* result, BSTR b) {
  if (!result) {
    SysFreeString(b);
    return S_OK;
  }
  result->vt = VT_BSTR;
  result->bstrVal = b;
  return S_OK;
}
HRESULT ResultLong(VARIANT* result, LONG v) {
  if (result) {
    result->vt = VT_I4;
    result->lVal = v;
  }
  return S_OK;
}
HRESULT ResultBool(VARIANT* result, bool v) {
  if (result) {
    result->vt = VT_BOOL;
    result->boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
  }
  return S_OK;
}
HRESULT ResultDispatch(VARIANT* result, IDispatch* d) {
  if (!result) {
    if (d) d->Release();
    return S_OK;
  }
  if (!d) {
    result->vt = VT_NULL;
    return S_OK;
  }
  result->vt = VT_DISPATCH;
  result->pdispVal = d;
  return S_OK;
}

HRESULT FindPoint(IConnectionPointContainer* self, std::vector<kv::ConnectionPoint*>& points,
                  const std::vector<IID>& offered, REFIID riid, IConnectionPoint** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  for (auto* p : points)
    if (IsEqualIID(p->Iid(), riid)) {
      p->AddRef();
      *out = p;
      return S_OK;
    }
  for (const IID& iid : offered)
    if (IsEqualIID(iid, riid)) {
      auto* p = new kv::ConnectionPoint(self, iid);
      points.push_back(p);
      p->AddRef();
      *out = p;
      return S_OK;
    }
  return CONNECT_E_NOCONNECTION;
}

HRESULT EnumPoints(IConnectionPointContainer* self, std::vector<kv::ConnectionPoint*>& points,
                   const std::vector<IID>& offered, IEnumConnectionPoints** out) {
  if (!out) return E_POINTER;
  std::vector<IConnectionPoint*> list;
  for (const IID& iid : offered) {
    IConnectionPoint* p = nullptr;
    if (SUCCEEDED(FindPoint(self, points, offered, iid, &p))) list.push_back(p);
  }
  *out = new kv::EnumConnectionPoints(list);
  for (auto* p : list) p->Release();
  return S_OK;
}

void DetachPoints(std::vector<kv::ConnectionPoint*>& points) {
  for (auto* p : points) {
    p->Detach();
    p->Release();
  }
  points.clear();
}

}  // namespace kv::browser
