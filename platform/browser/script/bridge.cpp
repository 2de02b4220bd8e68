// The bridge between script values and COM: conversions both ways, wrappers of IDispatch
// objects (Duktape proxies), script objects as IDispatch, and exceptions both ways.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/base/codepage.h"
#include "platform/browser/dom/element.h"
#include "platform/browser/script/heap.h"
#include "platform/com/unknown.h"

namespace kv::browser {
namespace {

// Answered by script objects with the object itself.
constexpr IID IID_KvScriptObject = {0x7A0C31E2, 0x5D44, 0x4B8E, {0x8F, 0x2A, 0x61, 0x3B, 0x90, 0x4D, 0x17, 0xC5}};

#define KV_PTR DUK_HIDDEN_SYMBOL("kvp")
#define KV_DOM DUK_HIDDEN_SYMBOL("kvdom")
#define KV_ID DUK_HIDDEN_SYMBOL("kvid")
#define KV_SO DUK_HIDDEN_SYMBOL("kvso")
#define KV_TARGET DUK_HIDDEN_SYMBOL("kvtarget")
#define KV_CACHE DUK_HIDDEN_SYMBOL("kvcache")

constexpr double kMsPerDay = 86400000.0;
constexpr double kOleEpochDays = 25569.0;  // 1899-12-30 to 1970-01-01

const char16_t kNoMember[] = u"Object doesn't support this property or method";

bool IsDateAt(Heap* h, duk_idx_t idx) {
  duk_context* ctx = h->ctx;
  if (!duk_is_object(ctx, idx) || duk_is_function(ctx, idx)) return false;
  idx = duk_normalize_index(ctx, idx);
  duk_push_global_stash(ctx);
  duk_get_prop_literal(ctx, -1, "isDate");
  duk_dup(ctx, idx);
  bool date = duk_pcall(ctx, 1) == DUK_EXEC_SUCCESS && duk_get_boolean(ctx, -1);
  duk_pop_2(ctx);
  return date;
}

// Calls stash helper `name` with the number `v`; leaves the result (may throw).
void CallHelperNumber(duk_context* ctx, const char* name, double v) {
  duk_push_global_stash(ctx);
  duk_get_prop_string(ctx, -1, name);
  duk_remove(ctx, -2);
  duk_push_number(ctx, v);
  duk_call(ctx, 1);
}

// The key of a wrapped object of the document's own in the wrapper cache.
// The pointer's hex digits, written without the formatting machinery: every node that
// crosses into script is looked up by it.
size_t IdentityKey(IUnknown* identity, char (&out)[2 * sizeof(uintptr_t)]) {
  auto v = reinterpret_cast<uintptr_t>(identity);
  size_t n = 0;
  do {
    out[n++] = "0123456789abcdef"[v & 15];
    v >>= 4;
  } while (v);
  return n;
}

// ---- Script objects as IDispatch ----------------------------------------------------------
}  // namespace

IDispatch* WrappedAt(duk_context* ctx, duk_idx_t idx) {
  if (!duk_is_object(ctx, idx)) return nullptr;
  duk_get_prop_literal(ctx, idx, KV_PTR);
  auto* d = static_cast<IDispatch*>(duk_get_pointer(ctx, -1));
  duk_pop(ctx);
  return d;
}

class ScriptObject final : public UntypedDispatch {
 public:
  ScriptObject(Heap* h, uint32_t key, bool function, bool array)
      : h_(h), key_(key), function_(function), array_(array) {
    h_->AddRef();
  }
  Heap* GetHeap() const { return h_; }
  bool IsFunction() const { return function_; }
  bool IsArray() const { return array_; }
  uint32_t Key() const { return key_; }
  bool Live() const { return h_->ctx && !h_->closing; }

  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    if (!Live()) return DISP_E_UNKNOWNNAME;
    std::u16string name = names[0] ? std::u16string(names[0]) : std::u16string();
    for (UINT i = 1; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    for (size_t i = 0; i < names_.size(); ++i)
      if (names_[i] == name) {
        ids[0] = static_cast<DISPID>(i + 1);
        return count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
      }
    names_.push_back(name);
    ids[0] = static_cast<DISPID>(names_.size());
    return count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                 UINT*) override;
  // Whether the object has the property, own or inherited (`in` in its window): every
  // name has an id, so a property can be set on it from another window.
  bool Has(const std::u16string& name);
  // Its property names as for-in gives them in its window (enumerable, inherited ones too).
  std::vector<std::u16string> Keys();

 private:
  bool Accepts(REFIID riid) const override {
    return IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_KvScriptObject);
  }
  ~ScriptObject() override {
    if (h_->ctx && !h_->destroying) {
      // The value is no longer held for COM.
      duk_context* ctx = h_->ctx;
      if (duk_check_stack(ctx, 4)) {
        duk_push_global_stash(ctx);
        duk_get_prop_literal(ctx, -1, "objs");
        duk_get_prop_index(ctx, -1, key_);
        if (duk_is_object(ctx, -1)) {
          duk_del_prop_literal(ctx, -1, KV_SO);
        }
        duk_pop(ctx);
        duk_del_prop_index(ctx, -1, key_);
        duk_pop_2(ctx);
      }
    }
    h_->Release();
  }
  Heap* h_;
  uint32_t key_;
  bool function_;
  bool array_;
  std::vector<std::u16string> names_;
};

namespace {

// One call into a script object, run inside duk_safe_call.
struct ScriptCallData {
  ScriptObject* object;
  const std::u16string* name;  // null: the value itself
  WORD flags;
  DISPPARAMS* params;
};

duk_ret_t ScriptObjectStep(duk_context* ctx, void* udata) {
  auto* c = static_cast<ScriptCallData*>(udata);
  Heap* h = c->object->GetHeap();
  duk_push_global_stash(ctx);
  duk_get_prop_literal(ctx, -1, "objs");
  duk_get_prop_index(ctx, -1, c->object->Key());  // [stash objs value]
  UINT argc = c->params ? c->params->cArgs : 0;
  UINT named = c->params ? c->params->cNamedArgs : 0;
  if (!c->name) {
    if (!duk_is_function(ctx, -1)) {
      if (c->flags & DISPATCH_PROPERTYGET) return 1;  // its value
      return DUK_RET_TYPE_ERROR;
    }
    // Called as a value: `this` is the named argument DISPID_THIS (a caller in another
    // window passes its receiver so), else this window.
    const VARIANT* self = nullptr;
    for (UINT i = 0; i < named; ++i)
      if (c->params->rgdispidNamedArgs && c->params->rgdispidNamedArgs[i] == DISPID_THIS) self = &c->params->rgvarg[i];
    if (self)
      PushVariant(h, self);
    else
      duk_push_global_object(ctx);
  } else {
    h->scratch.clear();
    ToInternal(*c->name, &h->scratch);
    if ((c->flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) && argc >= 1) {
      duk_push_lstring(ctx, h->scratch.data(), h->scratch.size());
      PushVariant(h, &c->params->rgvarg[0]);
      duk_put_prop(ctx, -3);
      duk_push_undefined(ctx);
      return 1;
    }
    duk_get_prop_lstring(ctx, -1, h->scratch.data(), h->scratch.size());  // [.. value member]
    if (!(c->flags & DISPATCH_METHOD) || !duk_is_function(ctx, -1)) {
      if (c->flags & DISPATCH_PROPERTYGET) return 1;
      return DUK_RET_TYPE_ERROR;
    }
    duk_swap_top(ctx, -2);  // [.. member value(this)]
  }
  // Arguments: rgvarg holds them last first; named ones (a put's value) are not arguments.
  for (UINT i = argc; i-- > named;) PushVariant(h, &c->params->rgvarg[i]);
  duk_call_method(ctx, static_cast<duk_idx_t>(argc - named));
  return 1;
}

}  // namespace

HRESULT ScriptObject::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                             UINT*) {
  if (result) VariantInit(result);
  if (!Live()) return E_UNEXPECTED;
  if (id != DISPID_VALUE && (id < 1 || static_cast<size_t>(id) > names_.size())) return DISP_E_MEMBERNOTFOUND;
  if (h_->stopped) return S_OK;
  AddRef();
  HRESULT hr = S_OK;
  {
    Entry entry(h_);
    std::u16string name = id == DISPID_VALUE ? std::u16string() : names_[static_cast<size_t>(id - 1)];
    ScriptCallData data{this, id == DISPID_VALUE ? nullptr : &name, flags, params};
    duk_context* ctx = h_->ctx;
    if (!duk_check_stack(ctx, 8)) {
      hr = E_OUTOFMEMORY;
    } else {
      duk_idx_t top = duk_get_top(ctx);
      duk_int_t rc = duk_safe_call(ctx, ScriptObjectStep, &data, 0, 1);
      if (rc == DUK_EXEC_SUCCESS) {
        if (result) ToVariant(h_, -1, result);
      } else {
        ErrorToExcepInfo(h_, -1, excep);
        ReportError(h_, -1);
        hr = DISP_E_EXCEPTION;
      }
      duk_set_top(ctx, top);
    }
  }
  Release();
  return hr;
}

bool ScriptObject::Has(const std::u16string& name) {
  if (!Live() || h_->stopped) return false;
  AddRef();
  bool found = false;
  {
    Entry entry(h_);
    duk_context* ctx = h_->ctx;
    if (duk_check_stack(ctx, 8)) {
      duk_idx_t top = duk_get_top(ctx);
      h_->scratch.clear();
      ToInternal(name, &h_->scratch);
      duk_push_global_stash(ctx);
      duk_get_prop_literal(ctx, -1, "objs");
      duk_get_prop_index(ctx, -1, key_);
      duk_push_lstring(ctx, h_->scratch.data(), h_->scratch.size());
      // A proxy's trap may throw: protected.
      if (duk_is_object(ctx, -2) &&
          duk_safe_call(
              ctx, [](duk_context* c, void*) -> duk_ret_t {
                duk_push_boolean(c, duk_has_prop(c, -2));
                return 1;
              },
              nullptr, 2, 1) == DUK_EXEC_SUCCESS)
        found = duk_get_boolean(ctx, -1) != 0;
      duk_set_top(ctx, top);
    }
  }
  Release();
  return found;
}

std::vector<std::u16string> ScriptObject::Keys() {
  std::vector<std::u16string> keys;
  if (!Live() || h_->stopped) return keys;
  AddRef();
  {
    Entry entry(h_);
    duk_context* ctx = h_->ctx;
    if (duk_check_stack(ctx, 8)) {
      duk_idx_t top = duk_get_top(ctx);
      duk_push_global_stash(ctx);
      duk_get_prop_literal(ctx, -1, "objs");
      duk_get_prop_index(ctx, -1, key_);
      // As an array in its own window (a proxy's trap may throw: protected).
      if (duk_is_object(ctx, -1) &&
          duk_safe_call(
              ctx, [](duk_context* c, void*) -> duk_ret_t {
                duk_push_array(c);
                duk_enum(c, -2, 0);
                duk_uarridx_t i = 0;
                while (duk_next(c, -1, 0)) duk_put_prop_index(c, -3, i++);
                duk_pop(c);
                return 1;
              },
              nullptr, 1, 1) == DUK_EXEC_SUCCESS) {
        duk_size_t n = duk_get_length(ctx, -1);
        for (duk_size_t i = 0; i < n; ++i) {
          duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(i));
          duk_size_t len = 0;
          const char* k = duk_get_lstring(ctx, -1, &len);
          if (k) keys.push_back(FromInternal(k, len));
          duk_pop(ctx);
        }
      }
      duk_set_top(ctx, top);
    }
  }
  Release();
  return keys;
}

IDispatch* ScriptObjectFor(Heap* h, duk_idx_t idx) {
  duk_context* ctx = h->ctx;
  idx = duk_normalize_index(ctx, idx);
  duk_get_prop_literal(ctx, idx, KV_SO);
  auto* existing = static_cast<ScriptObject*>(duk_get_pointer(ctx, -1));
  duk_pop(ctx);
  if (existing) {
    existing->AddRef();
    return existing;
  }
  uint32_t key = h->next_key++;
  duk_push_global_stash(ctx);
  duk_get_prop_literal(ctx, -1, "objs");
  duk_dup(ctx, idx);
  duk_put_prop_index(ctx, -2, key);
  duk_pop_2(ctx);
  auto* so = new ScriptObject(h, key, duk_is_function(ctx, idx) != 0, duk_is_array(ctx, idx) != 0);
  duk_push_pointer(ctx, so);
  duk_put_prop_literal(ctx, idx, KV_SO);
  return so;
}

// ---- Text ----------------------------------------------------------------------------------
void ToInternal(std::u16string_view text, std::string* out) {
  out->reserve(out->size() + text.size() * 3);
  for (char16_t c : text) {
    if (c < 0x80) {
      out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (c >> 6)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xE0 | (c >> 12)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
}

std::u16string FromInternal(const char* s, size_t n) {
  std::u16string out;
  out.reserve(n);
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  size_t i = 0;
  while (i < n) {
    unsigned c = p[i];
    uint32_t cp;
    size_t len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < n) {
      cp = ((c & 0x1Fu) << 6) | (p[i + 1] & 0x3Fu);
      len = 2;
    } else if ((c & 0xF0) == 0xE0 && i + 2 < n) {
      cp = ((c & 0x0Fu) << 12) | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu);
      len = 3;
    } else if ((c & 0xF8) == 0xF0 && i + 3 < n) {
      cp = ((c & 0x07u) << 18) | ((p[i + 1] & 0x3Fu) << 12) | ((p[i + 2] & 0x3Fu) << 6) | (p[i + 3] & 0x3Fu);
      len = 4;
    } else {
      cp = 0xFFFD;
      len = 1;
    }
    i += len;
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp > 0xFFFF ? 0xFFFD : cp));
    }
  }
  return out;
}

std::u16string StringAt(duk_context* ctx, duk_idx_t idx) {
  duk_size_t n = 0;
  const char* s = nullptr;
  if (duk_is_string(ctx, idx)) {
    s = duk_get_lstring(ctx, idx, &n);
    return FromInternal(s, n);
  }
  duk_dup(ctx, idx);
  s = duk_safe_to_lstring(ctx, -1, &n);
  std::u16string out = FromInternal(s, n);
  duk_pop(ctx);
  return out;
}

// ---- Script value -> VARIANT --------------------------------------------------------------------
void ToVariant(Heap* h, duk_idx_t idx, VARIANT* out) {
  duk_context* ctx = h->ctx;
  VariantInit(out);
  idx = duk_normalize_index(ctx, idx);
  switch (duk_get_type(ctx, idx)) {
    case DUK_TYPE_UNDEFINED:
    case DUK_TYPE_NONE: return;
    case DUK_TYPE_NULL: out->vt = VT_NULL; return;
    case DUK_TYPE_BOOLEAN:
      out->vt = VT_BOOL;
      out->boolVal = duk_get_boolean(ctx, idx) ? VARIANT_TRUE : VARIANT_FALSE;
      return;
    case DUK_TYPE_NUMBER: {
      double d = duk_get_number(ctx, idx);
      bool negative_zero = d == 0 && std::signbit(d);
      if (d >= -2147483648.0 && d <= 2147483647.0 && std::floor(d) == d && !negative_zero) {
        out->vt = VT_I4;
        out->lVal = static_cast<LONG>(d);
      } else {
        out->vt = VT_R8;
        out->dblVal = d;
      }
      return;
    }
    case DUK_TYPE_STRING: {
      duk_size_t n = 0;
      const char* s = duk_get_lstring(ctx, idx, &n);
      out->vt = VT_BSTR;
      out->bstrVal = AllocBstr(FromInternal(s, n));
      return;
    }
    case DUK_TYPE_OBJECT: {
      if (IDispatch* d = WrappedAt(ctx, idx)) {
        d->AddRef();
        out->vt = VT_DISPATCH;
        out->pdispVal = d;
        return;
      }
      duk_push_global_object(ctx);
      bool global = duk_strict_equals(ctx, idx, -1) != 0;
      duk_pop(ctx);
      if (global && h->doc) {
        // The global object is the window.
        IHTMLWindow2* w = nullptr;
        h->doc->get_parentWindow(&w);
        out->vt = VT_DISPATCH;
        out->pdispVal = w;
        return;
      }
      if (IsDateAt(h, idx)) {
        // DATE is local time in days since 1899-12-30.
        duk_push_global_stash(ctx);
        duk_get_prop_literal(ctx, -1, "dateToLocalMs");
        duk_dup(ctx, idx);
        double ms = duk_pcall(ctx, 1) == DUK_EXEC_SUCCESS ? duk_get_number(ctx, -1) : NAN;
        duk_pop_2(ctx);
        if (std::isnan(ms)) return;  // an invalid date: empty
        out->vt = VT_DATE;
        out->date = ms / kMsPerDay + kOleEpochDays;
        return;
      }
      out->vt = VT_DISPATCH;
      out->pdispVal = ScriptObjectFor(h, idx);
      return;
    }
    default: return;  // buffers, pointers, symbols: empty
  }
}

// ---- VARIANT -> script value ---------------------------------------------------------------------
namespace {

void PushSafeArray(Heap* h, SAFEARRAY* sa) {
  duk_context* ctx = h->ctx;
  // A VBArray object: its items (first dimension fastest) and bounds.
  duk_push_global_stash(ctx);
  duk_get_prop_literal(ctx, -1, "makeVBArray");
  duk_remove(ctx, -2);
  duk_push_array(ctx);
  duk_push_array(ctx);
  if (sa) {
    VARTYPE vt = VT_EMPTY;
    SafeArrayGetVartype(sa, &vt);
    UINT dims = SafeArrayGetDim(sa);
    size_t total = 1;
    for (UINT d = 1; d <= dims; ++d) {
      LONG lo = 0, hi = -1;
      SafeArrayGetLBound(sa, d, &lo);
      SafeArrayGetUBound(sa, d, &hi);
      duk_push_int(ctx, lo);
      duk_put_prop_index(ctx, -2, 2 * (d - 1));
      duk_push_int(ctx, hi);
      duk_put_prop_index(ctx, -2, 2 * (d - 1) + 1);
      total *= static_cast<size_t>(hi >= lo ? hi - lo + 1 : 0);
    }
    void* data = nullptr;
    size_t elem = SafeArrayGetElemsize(sa);
    if (total > 0 && SUCCEEDED(SafeArrayAccessData(sa, &data))) {
      for (size_t i = 0; i < total; ++i) {
        VARIANT v;
        VariantInit(&v);
        auto* p = static_cast<BYTE*>(data) + i * elem;
        if (vt == VT_VARIANT) {
          PushVariant(h, reinterpret_cast<VARIANT*>(p));
        } else {
          v.vt = static_cast<VARTYPE>(vt | VT_BYREF);
          v.byref = p;
          PushVariant(h, &v);
        }
        duk_put_prop_index(ctx, -3, static_cast<duk_uarridx_t>(i));
      }
      SafeArrayUnaccessData(sa);
    }
  }
  duk_call(ctx, 2);
}

}  // namespace

void PushVariant(Heap* h, const VARIANT* v) {
  duk_context* ctx = h->ctx;
  duk_require_stack(ctx, 8);
  if (!v) {
    duk_push_undefined(ctx);
    return;
  }
  VARTYPE vt = v->vt;
  if (vt & VT_ARRAY) {
    PushSafeArray(h, (vt & VT_BYREF) ? (v->pparray ? *v->pparray : nullptr) : v->parray);
    return;
  }
  bool ref = (vt & VT_BYREF) != 0;
  vt = static_cast<VARTYPE>(vt & VT_TYPEMASK);
  if (ref && !v->byref) {
    duk_push_undefined(ctx);
    return;
  }
  switch (vt) {
    case VT_EMPTY: duk_push_undefined(ctx); return;
    case VT_NULL: duk_push_null(ctx); return;
    case VT_BOOL: duk_push_boolean(ctx, (ref ? *v->pboolVal : v->boolVal) != VARIANT_FALSE); return;
    case VT_I1: duk_push_int(ctx, ref ? *v->pcVal : v->cVal); return;
    case VT_UI1: duk_push_uint(ctx, ref ? *v->pbVal : v->bVal); return;
    case VT_I2: duk_push_int(ctx, ref ? *v->piVal : v->iVal); return;
    case VT_UI2: duk_push_uint(ctx, ref ? *v->puiVal : v->uiVal); return;
    case VT_I4:
    case VT_INT: duk_push_int(ctx, ref ? *v->plVal : v->lVal); return;
    case VT_UI4:
    case VT_UINT: duk_push_uint(ctx, ref ? *v->pulVal : v->ulVal); return;
    case VT_I8: duk_push_number(ctx, static_cast<double>(ref ? *v->pllVal : v->llVal)); return;
    case VT_UI8: duk_push_number(ctx, static_cast<double>(ref ? *v->pullVal : v->ullVal)); return;
    case VT_R4: duk_push_number(ctx, ref ? *v->pfltVal : v->fltVal); return;
    case VT_R8: duk_push_number(ctx, ref ? *v->pdblVal : v->dblVal); return;
    case VT_CY: duk_push_number(ctx, static_cast<double>((ref ? *v->pcyVal : v->cyVal).int64) / 10000.0); return;
    case VT_ERROR: duk_push_undefined(ctx); return;
    case VT_DATE: {
      double days = ref ? *v->pdate : v->date;
      CallHelperNumber(ctx, "dateFromLocalMs", (days - kOleEpochDays) * kMsPerDay);
      return;
    }
    case VT_BSTR: {
      BSTR b = ref ? *v->pbstrVal : v->bstrVal;
      h->scratch.clear();
      ToInternal(std::u16string_view(b ? b : u"", b ? SysStringLen(b) : 0), &h->scratch);
      duk_push_lstring(ctx, h->scratch.data(), h->scratch.size());
      return;
    }
    case VT_DISPATCH: PushDispatch(h, ref ? *v->ppdispVal : v->pdispVal); return;
    case VT_UNKNOWN: {
      IUnknown* u = ref ? *v->ppunkVal : v->punkVal;
      IDispatch* d = nullptr;
      if (u) u->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d));
      if (!d) {
        duk_push_null(ctx);
        return;
      }
      // The reference moves to the wrapper's own; the frame's result keeps `u`.
      PushDispatch(h, d);
      d->Release();
      return;
    }
    case VT_VARIANT:
      if (ref) {
        PushVariant(h, v->pvarVal);
        return;
      }
      duk_push_undefined(ctx);
      return;
    default: duk_push_undefined(ctx); return;
  }
}

Document* OwnDocumentOf(IUnknown* d) {
  if (!d) return nullptr;
  Element* e = nullptr;
  if (SUCCEEDED(d->QueryInterface(IID_KvBrowserElement, reinterpret_cast<void**>(&e))) && e) {
    Document* doc = e->Doc();
    e->Release();
    return doc;
  }
  Document* doc = nullptr;
  if (SUCCEEDED(d->QueryInterface(IID_KvBrowserDocument, reinterpret_cast<void**>(&doc))) && doc) {
    doc->Release();
    return doc;
  }
  return nullptr;
}

void PushDispatch(Heap* h, IDispatch* d) {
  duk_context* ctx = h->ctx;
  if (!d) {
    duk_push_null(ctx);
    return;
  }
  // Our own script object: its value.
  ScriptObject* so = nullptr;
  bool callable = false;  // another window's function: callable here too
  bool array = false;     // another window's array: an array here too (Array.isArray, instanceof)
  bool script = false;    // another window's object: for-in lists its properties
  if (SUCCEEDED(d->QueryInterface(IID_KvScriptObject, reinterpret_cast<void**>(&so))) && so) {
    script = true;
    bool mine = so->GetHeap() == h;
    uint32_t key = so->Key();
    callable = so->IsFunction();
    array = so->IsArray();
    so->Release();
    if (mine) {
      duk_push_global_stash(ctx);
      duk_get_prop_literal(ctx, -1, "objs");
      duk_get_prop_index(ctx, -1, key);
      duk_remove(ctx, -2);
      duk_remove(ctx, -2);
      return;
    }
  }
  // This heap's own window is the global object.
  Document* owner = OwnDocumentOf(d);
  IHTMLWindow2* window = nullptr;
  if (owner && owner == h->doc && SUCCEEDED(d->QueryInterface(IID_IHTMLWindow2, reinterpret_cast<void**>(&window))) &&
      window) {
    window->Release();
    duk_push_global_object(ctx);
    return;
  }
  // A DOM object: one wrapper per node (collections are snapshots, each read its own).
  IUnknown* identity = nullptr;
  d->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
  bool dom = owner != nullptr;
  char key[2 * sizeof(uintptr_t)];
  const size_t key_size = IdentityKey(identity, key);
  if (identity) identity->Release();
  // The bridge's own objects are reached by their heap pointers (the stash keeps them).
  const Heap::BridgeObjects& b = h->bridge;
  if (dom) {
    duk_push_heapptr(ctx, b.dom);
    if (duk_get_prop_lstring(ctx, -1, key, key_size)) {
      duk_remove(ctx, -2);
      return;
    }
    duk_pop_2(ctx);
  }
  // A collection the document shares between look-ups keeps its wrapper too, in a memo
  // emptied whenever it reaches its bound (what script still holds stays alive).
  IUnknown* shared = nullptr;
  if (!dom && SUCCEEDED(d->QueryInterface(IID_KvSharedCollection, reinterpret_cast<void**>(&shared))) && shared) {
    shared->Release();
    duk_push_global_stash(ctx);
    duk_get_prop_literal(ctx, -1, "lists");
    if (duk_get_prop_lstring(ctx, -1, key, key_size)) {
      duk_remove(ctx, -2);
      duk_remove(ctx, -2);
      return;
    }
    duk_pop_2(ctx);
    if (h->shared_wrappers >= kSharedWrappers) {
      h->shared_wrappers = 0;
      duk_push_bare_object(ctx);
      duk_put_prop_literal(ctx, -2, "lists");
    }
    duk_pop(ctx);
  }
  // The all collections are callable (document.all("x")); other collections are plain
  // objects, so libraries take them for lists, not functions.
  IUnknown* coll = nullptr;
  bool collection = SUCCEEDED(d->QueryInterface(IID_KvCallableCollection, reinterpret_cast<void**>(&coll))) && coll;
  if (coll) coll->Release();
  // The target holds the reference; its finalizer releases it. A plain one is made here
  // rather than by a script helper (every node new to script takes one); a callable one by
  // the helpers, a callable collection with a list's class name.
  if (collection || callable) {
    duk_push_global_stash(ctx);
    if (collection)
      duk_get_prop_literal(ctx, -1, "makeCollectionTarget");
    else
      duk_get_prop_literal(ctx, -1, "makeCallable");
    duk_call(ctx, 0);  // [.. stash target]
    duk_remove(ctx, -2);
  } else {
    if (array)
      duk_push_array(ctx);
    else
      duk_push_object(ctx);
    if (dom && !array) {
      duk_push_heapptr(ctx, b.dom_proto);  // attachEvent, detachEvent
      duk_set_prototype(ctx, -2);
    }
    duk_push_heapptr(ctx, b.fin);
    duk_set_finalizer(ctx, -2);
  }
  d->AddRef();
  duk_push_pointer(ctx, d);
  duk_put_prop_literal(ctx, -2, KV_PTR);
  if (dom) {
    duk_push_true(ctx);
    duk_put_prop_literal(ctx, -2, KV_DOM);
  }
  duk_push_heapptr(ctx, script && !callable && !array ? b.object_handler : b.handler);
  duk_push_proxy(ctx, 0);  // [.. proxy]
  if (shared) {
    duk_push_global_stash(ctx);
    duk_get_prop_literal(ctx, -1, "lists");
    duk_dup(ctx, -3);
    duk_put_prop_lstring(ctx, -2, key, key_size);
    duk_pop_2(ctx);
    ++h->shared_wrappers;
  }
  if (dom) {
    duk_push_heapptr(ctx, b.dom);
    duk_dup(ctx, -2);
    duk_put_prop_lstring(ctx, -2, key, key_size);
    duk_pop(ctx);
  }
}

// ---- Errors --------------------------------------------------------------------------------------
void NativeFrame::Clear() {
  VariantClear(&result);
  for (auto& a : args) VariantClear(&a);
  args.clear();
  hr = S_OK;
  message.clear();
  source.clear();
  name.clear();
  type_error = false;
}

void SetComError(NativeFrame& f, HRESULT hr, EXCEPINFO* excep) {
  f.hr = hr;
  if (hr == DISP_E_EXCEPTION && excep) {
    if (excep->pfnDeferredFillIn) excep->pfnDeferredFillIn(excep);
    f.message = BstrText(excep->bstrDescription);
    f.source = BstrText(excep->bstrSource);
    if (excep->scode)
      f.hr = excep->scode;
    else if (excep->wCode)
      f.hr = static_cast<HRESULT>(0x80040200u + excep->wCode);
  }
  if (excep) {
    SysFreeString(excep->bstrDescription);
    SysFreeString(excep->bstrSource);
    SysFreeString(excep->bstrHelpFile);
    *excep = EXCEPINFO{};
  }
  if (hr != DISP_E_EXCEPTION) {
    if (hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_UNKNOWNNAME) {
      f.message = kNoMember;
      f.type_error = true;
    } else if (hr == DISP_E_BADPARAMCOUNT) {
      f.message = u"Wrong number of arguments or invalid property assignment";
    } else if (hr == DISP_E_TYPEMISMATCH) {
      f.message = u"Type mismatch";
    } else if (hr == kOutOfStackSpace) {
      f.message = u"Out of stack space";
    } else {
      char text[40];
      std::snprintf(text, sizeof text, "Automation error 0x%08X", static_cast<unsigned>(hr));
      f.message = Utf8ToWide(text);
    }
  }
}

void PushComError(Heap* h, HRESULT hr, const std::u16string& description, const std::u16string& source) {
  duk_context* ctx = h->ctx;
  h->scratch.clear();
  ToInternal(description, &h->scratch);
  duk_push_error_object(ctx, DUK_ERR_ERROR, "%s", h->scratch.c_str());
  duk_push_number(ctx, static_cast<double>(hr));
  duk_put_prop_literal(ctx, -2, "number");
  h->scratch.clear();
  ToInternal(description, &h->scratch);
  duk_push_lstring(ctx, h->scratch.data(), h->scratch.size());
  duk_put_prop_literal(ctx, -2, "description");
  h->scratch.clear();
  ToInternal(source, &h->scratch);
  duk_push_lstring(ctx, h->scratch.data(), h->scratch.size());
  duk_put_prop_literal(ctx, -2, "source");
}

void EvalPrelude(duk_context* ctx, const char* source) {
  duk_push_string(ctx, kPreludeName);
  duk_compile_lstring_filename(ctx, DUK_COMPILE_EVAL, source, std::strlen(source));
  duk_call(ctx, 0);
}

namespace {
// Gives the error at the stack top the line of the page code that made the failing call
// (the nearest caller that is neither native nor the engine's own script).
void ErrorAtCaller(duk_context* ctx) {
  for (duk_int_t level = -2; level >= -16; --level) {
    duk_inspect_callstack_entry(ctx, level);
    if (!duk_is_object(ctx, -1)) {
      duk_pop(ctx);
      return;
    }
    duk_get_prop_literal(ctx, -1, "function");
    duk_get_prop_literal(ctx, -1, "fileName");
    duk_size_t n = 0;
    const char* file = duk_get_lstring(ctx, -1, &n);
    bool page = file && !duk_is_c_function(ctx, -2) && std::strcmp(file, kPreludeName) != 0;
    duk_pop_2(ctx);
    if (page) {
      duk_get_prop_literal(ctx, -1, "lineNumber");  // [err entry line]
      duk_push_string(ctx, "lineNumber");
      duk_swap_top(ctx, -2);  // [err entry "lineNumber" line]
      duk_def_prop(
          ctx, -4,
          DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_SET_WRITABLE | DUK_DEFPROP_SET_CONFIGURABLE | DUK_DEFPROP_FORCE);
      duk_pop(ctx);
      return;
    }
    duk_pop(ctx);
  }
}
}  // namespace

duk_ret_t RunNative(duk_context* ctx, Body body) {
  Heap* h = HeapOf(ctx);
  // The engine reads the deadline by its own instructions only, and a call out of it may
  // take long (a forced layout): every 8th call reads it too, and past it every call
  // throws as the engine does.
  if (h->timed_out || ((++h->native_calls & 7) == 0 && KvScriptTimedOut(h))) {
    duk_push_error_object(ctx, DUK_ERR_RANGE_ERROR, "execution timeout");
    return duk_throw(ctx);
  }
  int level = h->native_level++;
  NativeFrame& f = h->Frame(level);
  f.Clear();
  Ret r;
  if (h->closing || !h->doc) {
    f.message = u"Permission denied";
    f.hr = static_cast<HRESULT>(0x800A0046);
    r = Ret::kError;
  } else {
    try {
      r = body(h, ctx, f);
    } catch (...) {
      f.message = u"Out of memory";
      f.hr = E_OUTOFMEMORY;
      r = Ret::kError;
    }
  }
  --h->native_level;
  // Only Duktape calls from here on: no C++ object of the body is alive.
  switch (r) {
    case Ret::kUndefined: return 0;
    case Ret::kTop: return 1;
    case Ret::kResult: PushVariant(h, &f.result); return 1;
    case Ret::kThrowTop: return duk_throw(ctx);
    case Ret::kError:
      if (f.type_error && f.hr == S_OK) {
        h->scratch.clear();
        ToInternal(f.message, &h->scratch);
        duk_push_error_object(ctx, DUK_ERR_TYPE_ERROR, "%s", h->scratch.c_str());
      } else {
        PushComError(h, f.hr, f.message, f.source);
      }
      ErrorAtCaller(ctx);
      return duk_throw(ctx);
  }
  return 0;
}

// ---- The proxy handler ------------------------------------------------------------------------------
namespace {

// Whether member `id` of `d` is a method, from its type information; -1 without it.
int MemberKind(Heap* h, IDispatch* d, DISPID id) {
  UINT count = 0;
  if (FAILED(d->GetTypeInfoCount(&count)) || count == 0) return -1;
  ITypeInfo* info = nullptr;
  if (FAILED(d->GetTypeInfo(0, 0, &info)) || !info) return -1;
  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr)) || !attr) {
    info->Release();
    return -1;
  }
  char key[48];
  const GUID& g = attr->guid;
  std::snprintf(key, sizeof key, "%08X-%04X-%04X-%02X%02X%02X%02X%02X%02X%02X%02X", static_cast<unsigned>(g.Data1),
                g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                g.Data4[7]);
  auto it = h->kinds.find(key);
  if (it == h->kinds.end()) {
    // Cached per interface: each member id, method or property.
    std::map<DISPID, bool> members;
    for (UINT i = 0; i < attr->cFuncs; ++i) {
      FUNCDESC* fd = nullptr;
      if (FAILED(info->GetFuncDesc(i, &fd)) || !fd) continue;
      bool method = fd->invkind == INVOKE_FUNC;
      auto m = members.find(fd->memid);
      if (m == members.end())
        members[fd->memid] = method;
      else if (!method)
        m->second = false;  // a property's get and put share the id
      info->ReleaseFuncDesc(fd);
    }
    it = h->kinds.emplace(key, std::move(members)).first;
  }
  info->ReleaseTypeAttr(attr);
  info->Release();
  auto m = it->second.find(id);
  return m == it->second.end() ? -1 : (m->second ? 1 : 0);
}

bool NameId(IDispatch* d, const std::u16string& name, DISPID* id) {
  std::u16string n = name;
  LPOLESTR names[1] = {n.data()};
  return SUCCEEDED(d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, id));
}

bool IsIndex(const std::u16string& s, LONG* index) {
  if (s.empty() || s.size() > 9) return false;
  LONG v = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return false;
    v = v * 10 + (c - u'0');
  }
  if (s.size() > 1 && s[0] == u'0') return false;
  *index = v;
  return true;
}

bool IsEventObject(IDispatch* d) {
  IUnknown* ev = nullptr;
  if (FAILED(d->QueryInterface(IID_KvBrowserEvent, reinterpret_cast<void**>(&ev))) || !ev) return false;
  ev->Release();
  return true;
}

// Reads the wrapper's state; fails (as a pending error) when its object has gone.
bool WrapperState(Heap* h, duk_context* ctx, NativeFrame& f, IDispatch** d, bool* dom) {
  *d = static_cast<IDispatch*>(nullptr);
  duk_get_prop_literal(ctx, 0, KV_PTR);
  *d = static_cast<IDispatch*>(duk_get_pointer(ctx, -1));
  duk_pop(ctx);
  duk_get_prop_literal(ctx, 0, KV_DOM);
  *dom = duk_get_boolean(ctx, -1) != 0;
  duk_pop(ctx);
  (void)h;
  if (!*d) {
    f.hr = static_cast<HRESULT>(0x800A0046);
    f.message = u"Permission denied";
    return false;
  }
  if (*dom) {
    Document* owner = OwnDocumentOf(*d);
    if (!owner || owner->TornDown()) {
      // A node of a torn-down document: an error, never the freed page.
      f.hr = static_cast<HRESULT>(0x800A0046);
      f.message = u"Permission denied";
      return false;
    }
  }
  return true;
}

Ret BoundCall(Heap* h, duk_context* ctx, NativeFrame& f);

// The control of the element behind `d` (no reference), or null.
IDispatch* ControlOf(IDispatch* d) {
  Element* e = nullptr;
  if (FAILED(d->QueryInterface(IID_KvBrowserElement, reinterpret_cast<void**>(&e))) || !e) return nullptr;
  IDispatch* control = e->Doc()->ControlObject(e->GetNode());
  e->Release();
  return control;
}

// The members an <object> element answers itself; the rest belong to its control.
bool IsObjectElementMember(const std::u16string& name) {
  static const char16_t* const kMembers[] = {u"id",     u"classid",     u"width",       u"height", u"style",
                                             u"object", u"attachEvent", u"detachEvent", u"tagName"};
  for (const char16_t* m : kMembers)
    if (name == m) return true;
  return false;
}

// Pushes a function calling Invoke(METHOD) of member `id`: of the wrapper at index 0, or
// of `control` when the name belongs to the element's control.
void PushBoundMethod(duk_context* ctx, DISPID id, IDispatch* control) {
  duk_push_c_function(ctx, Native<BoundCall>, DUK_VARARGS);
  duk_push_int(ctx, id);
  duk_put_prop_literal(ctx, -2, KV_ID);
  duk_dup(ctx, 0);
  duk_put_prop_literal(ctx, -2, KV_TARGET);
  if (control) {
    duk_push_pointer(ctx, control);
    duk_put_prop_literal(ctx, -2, KV_PTR);
  }
}

// Remembers what the key at index 1 resolved to on the wrapper at index 0 (the value at
// the stack top, left there): a method's function or a property's member id.
void CacheMember(duk_context* ctx) {
  if (!duk_get_prop_literal(ctx, 0, KV_CACHE)) {
    duk_pop(ctx);
    duk_push_bare_object(ctx);
    duk_dup_top(ctx);
    duk_put_prop_literal(ctx, 0, KV_CACHE);
  }
  duk_dup(ctx, 1);
  duk_dup(ctx, -3);
  duk_put_prop(ctx, -3);
  duk_pop(ctx);
}

// Whether every member of `d` follows from what it is: an element of our own whose tag
// takes neither a control (object, applet, embed) nor named items (form). A name none of
// its members has stays so, and is remembered as an expando's (CacheMember with false).
bool FixedMembers(IDispatch* d) {
  Element* e = nullptr;
  if (FAILED(d->QueryInterface(IID_KvBrowserElement, reinterpret_cast<void**>(&e))) || !e) return false;
  const std::string& tag = e->GetNode()->tag;
  const bool fixed = tag != "object" && tag != "applet" && tag != "embed" && tag != "form";
  e->Release();
  return fixed;
}

// The target's own or inherited property of the key at index 1 (protected: a page may
// have given it a throwing getter).
Ret TargetGet(duk_context* ctx) {
  duk_dup(ctx, 0);
  duk_dup(ctx, 1);
  if (duk_safe_call(
          ctx,
          [](duk_context* c, void*) -> duk_ret_t {
            duk_get_prop(c, -2);
            return 1;
          },
          nullptr, 2, 1) != DUK_EXEC_SUCCESS)
    return Ret::kThrowTop;
  return Ret::kTop;
}

// Whether the target at index 0 has a value of its own for the key at index 1: a page may
// put its own function where a method was (`el.click = f`).
bool HasOwnValue(duk_context* ctx) {
  duk_dup(ctx, 1);
  duk_get_prop_desc(ctx, 0, 0);
  bool own = !duk_is_undefined(ctx, -1);
  duk_pop(ctx);
  return own;
}

// Whether member `id` of a DOM object is a method: it answers no property get.
bool IsMethod(IDispatch* d, DISPID id) {
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT v;
  VariantInit(&v);
  HRESULT hr = d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr);
  VariantClear(&v);
  return hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_BADPARAMCOUNT;
}

// Forgets what the key at index 1 resolved to on the wrapper at index 0.
void ForgetMember(duk_context* ctx) {
  if (duk_get_prop_string(ctx, 0, KV_CACHE)) {
    duk_dup(ctx, 1);
    duk_del_prop(ctx, -2);
  }
  duk_pop(ctx);
}

// get(target, key, receiver)
Ret ProxyGet(Heap* h, duk_context* ctx, NativeFrame& f) {
  if (duk_is_number(ctx, 1)) duk_to_string(ctx, 1);  // an index arrives as a number
  if (!duk_is_string(ctx, 1) || duk_is_symbol(ctx, 1)) {
    duk_dup(ctx, 1);
    duk_get_prop(ctx, 0);
    return Ret::kTop;
  }
  IDispatch* d;
  bool dom;
  if (!WrapperState(h, ctx, f, &d, &dom)) return Ret::kError;
  // A member resolved before: its method, or its property read again.
  DISPID id = 0;
  bool cached_property = false;
  if (duk_get_prop_literal(ctx, 0, KV_CACHE)) {
    duk_dup(ctx, 1);
    duk_get_prop(ctx, -2);
    if (duk_is_function(ctx, -1)) return Ret::kTop;
    if (duk_is_boolean(ctx, -1)) return TargetGet(ctx);  // not a member: an expando
    if (duk_is_number(ctx, -1)) {
      id = duk_get_int(ctx, -1);
      cached_property = true;
    }
    duk_pop(ctx);
  }
  duk_pop(ctx);
  int kind = 0;
  IDispatch* control = nullptr;
  if (!cached_property) {
    f.name = StringAt(ctx, 1);
    // A collection's item by index: no member has a number for a name.
    LONG at = 0;
    IHTMLElementCollection* list = nullptr;
    if (!dom && IsIndex(f.name, &at) &&
        SUCCEEDED(d->QueryInterface(IID_IHTMLElementCollection, reinterpret_cast<void**>(&list))) && list) {
      VARIANT n, none;
      VariantInit(&none);
      n.vt = VT_I4;
      n.lVal = at;
      IDispatch* item = nullptr;
      HRESULT hr = list->item(n, none, &item);
      list->Release();
      if (FAILED(hr)) {
        SetComError(f, hr, nullptr);
        return Ret::kError;
      }
      if (!item) return Ret::kUndefined;
      f.result.vt = VT_DISPATCH;
      f.result.pdispVal = item;
      return Ret::kResult;
    }
    // An <object> element with its control: the element's own members, every other
    // name the control's.
    control = dom ? ControlOf(d) : nullptr;
    if (control && f.name == u"object") {
      control->AddRef();
      f.result.vt = VT_DISPATCH;
      f.result.pdispVal = control;
      return Ret::kResult;
    }
    bool element_member = !control || IsObjectElementMember(f.name);
    bool known = element_member && NameId(d, f.name, &id);
    if (!known && control) {
      // The page's own expandos stay its own; names the DOM objects share (listeners,
      // reflected attributes) give way to the control's.
      duk_dup(ctx, 1);
      duk_get_prop_desc(ctx, 0, 0);
      bool expando = !duk_is_undefined(ctx, -1);
      duk_pop(ctx);
      if (!expando && NameId(control, f.name, &id)) {
        d = control;
        known = true;
      }
    }
    if (!known || d != control) control = nullptr;
    if (!known && dom) {
      // The document's forms and images by name, unless the page gave it that name itself.
      IHTMLDocument2* is_doc = nullptr;
      Document* doc = nullptr;
      if (SUCCEEDED(d->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(&is_doc))) && is_doc) {
        is_doc->Release();
        if (SUCCEEDED(d->QueryInterface(IID_KvBrowserDocument, reinterpret_cast<void**>(&doc))) && doc)
          doc->Release();
      }
      duk_dup(ctx, 1);
      if (doc && !doc->TornDown() && !duk_has_prop(ctx, 0)) {
        if (IDispatch* item = doc->NamedItem(WideToUtf8(f.name))) {
          f.result.vt = VT_DISPATCH;
          f.result.pdispVal = item;
          return Ret::kResult;
        }
      }
      // A form's controls by name.
      IHTMLFormElement* form = nullptr;
      if (SUCCEEDED(d->QueryInterface(IID_IHTMLFormElement, reinterpret_cast<void**>(&form))) && form) {
        VARIANT n, none;
        VariantInit(&none);
        n.vt = VT_BSTR;
        n.bstrVal = AllocBstr(f.name);
        IDispatch* item = nullptr;
        form->item(n, none, &item);
        VariantClear(&n);
        form->Release();
        if (item) {
          f.result.vt = VT_DISPATCH;
          f.result.pdispVal = item;
          return Ret::kResult;
        }
      }
    }
    if (!known) {
      // A collection's items by index and by id or name (document.all.x, all['x']); a
      // select's options and a form's controls by index.
      LONG index = 0;
      bool by_index = IsIndex(f.name, &index);
      IHTMLElementCollection* coll = nullptr;
      d->QueryInterface(IID_IHTMLElementCollection, reinterpret_cast<void**>(&coll));
      IDispatch* owner_of_items = coll;
      if (!coll && by_index && dom) {
        IHTMLSelectElement* select = nullptr;
        IHTMLFormElement* form = nullptr;
        if (SUCCEEDED(d->QueryInterface(IID_IHTMLSelectElement, reinterpret_cast<void**>(&select))) && select)
          owner_of_items = select;
        else if (SUCCEEDED(d->QueryInterface(IID_IHTMLFormElement, reinterpret_cast<void**>(&form))) && form)
          owner_of_items = form;
      }
      duk_dup(ctx, 1);
      bool own_property = duk_has_prop(ctx, 0) != 0;
      if (owner_of_items && (by_index || (coll && !own_property))) {
        VARIANT n, none;
        VariantInit(&none);
        if (by_index) {
          n.vt = VT_I4;
          n.lVal = index;
        } else {
          n.vt = VT_BSTR;
          n.bstrVal = AllocBstr(f.name);
        }
        DISPID item_id = 0;
        IDispatch* item = nullptr;
        HRESULT hr = S_OK;
        if (coll) {
          hr = coll->item(n, none, &item);
        } else if (NameId(owner_of_items, u"item", &item_id)) {
          VARIANT args[2] = {none, n};  // last first
          DISPPARAMS dp{args, nullptr, 2, 0};
          VARIANT out;
          VariantInit(&out);
          hr = owner_of_items->Invoke(item_id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &dp, &out, nullptr,
                                      nullptr);
          if (SUCCEEDED(hr) && out.vt == VT_DISPATCH)
            item = out.pdispVal;
          else
            VariantClear(&out);
        }
        VariantClear(&n);
        owner_of_items->Release();
        if (FAILED(hr)) {
          SetComError(f, hr, nullptr);
          return Ret::kError;
        }
        if (!item) return Ret::kUndefined;
        f.result.vt = VT_DISPATCH;
        f.result.pdispVal = item;
        return Ret::kResult;
      }
      if (owner_of_items) owner_of_items->Release();
      // Expandos and the target's own properties (toString for ToPrimitive); an unknown
      // name of a DOM object or an event object reads as undefined (libraries copy a
      // fixed list of event fields, some of which an event of one kind lacks).
      if (dom && FixedMembers(d)) {
        duk_push_false(ctx);
        CacheMember(ctx);
        duk_pop(ctx);
      }
      duk_dup(ctx, 1);
      if (duk_has_prop(ctx, 0) || dom || IsEventObject(d)) return TargetGet(ctx);
      f.message = kNoMember;
      f.type_error = true;
      return Ret::kError;
    }
    kind = MemberKind(h, d, id);
    if (kind == 1) {
      if (HasOwnValue(ctx)) return TargetGet(ctx);
      PushBoundMethod(ctx, id, control);
      CacheMember(ctx);
      return Ret::kTop;
    }
  }
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXCEPINFO excep{};
  d->AddRef();
  HRESULT hr = d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &f.result, &excep, nullptr);
  d->Release();
  if (!cached_property && kind == -1 && (hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_BADPARAMCOUNT)) {
    // No type information and refused as a get: a method.
    SetComError(f, S_OK, &excep);
    f.Clear();
    if (HasOwnValue(ctx)) return TargetGet(ctx);
    PushBoundMethod(ctx, id, control);
    CacheMember(ctx);
    return Ret::kTop;
  }
  if (FAILED(hr)) {
    SetComError(f, hr, &excep);
    return Ret::kError;
  }
  if (!cached_property && !control) {
    duk_push_int(ctx, id);
    CacheMember(ctx);
    duk_pop(ctx);
  }
  return Ret::kResult;
}

// set(target, key, value, receiver)
Ret ProxySet(Heap* h, duk_context* ctx, NativeFrame& f) {
  if (duk_is_number(ctx, 1)) duk_to_string(ctx, 1);
  auto own = [&]() {
    // Onto the target (a page may have given it a throwing setter: protected).
    duk_dup(ctx, 0);
    duk_dup(ctx, 1);
    duk_dup(ctx, 2);
    if (duk_safe_call(
            ctx,
            [](duk_context* c, void*) -> duk_ret_t {
              duk_put_prop(c, -3);
              return 0;
            },
            nullptr, 3, 1) != DUK_EXEC_SUCCESS)
      return Ret::kThrowTop;
    duk_push_true(ctx);
    return Ret::kTop;
  };
  if (!duk_is_string(ctx, 1) || duk_is_symbol(ctx, 1)) return own();
  IDispatch* d;
  bool dom;
  if (!WrapperState(h, ctx, f, &d, &dom)) return Ret::kError;
  if (duk_get_prop_literal(ctx, 0, KV_CACHE)) {
    duk_dup(ctx, 1);
    duk_get_prop(ctx, -2);
    const bool expando = duk_is_boolean(ctx, -1);
    duk_pop_2(ctx);
    if (expando) return own();
  } else {
    duk_pop(ctx);
  }
  f.name = StringAt(ctx, 1);
  DISPID id = 0;
  IDispatch* control = dom ? ControlOf(d) : nullptr;
  bool element_member = !control || IsObjectElementMember(f.name);
  if (!element_member || !NameId(d, f.name, &id)) {
    if (!control || !NameId(control, f.name, &id)) return own();  // an expando
    d = control;
  }
  f.args.resize(1);
  ToVariant(h, 2, &f.args[0]);
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS dp{&f.args[0], &put, 1, 1};
  EXCEPINFO excep{};
  d->AddRef();
  HRESULT hr = d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &dp, nullptr, &excep, nullptr);
  if (FAILED(hr) && f.args[0].vt == VT_DISPATCH) {
    // An object value the object refused: by reference.
    SetComError(f, S_OK, &excep);
    f.hr = S_OK;
    f.message.clear();
    hr = d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUTREF, &dp, nullptr, &excep, nullptr);
  }
  d->Release();
  if (hr == DISP_E_MEMBERNOTFOUND && dom && !control && IsMethod(d, id)) {
    // A method takes no value: the page's own value hides it on this object, as a
    // page's expando would (a stand-in for `el.click`), until the page deletes it.
    SetComError(f, S_OK, &excep);
    f.hr = S_OK;
    f.message.clear();
    ForgetMember(ctx);
    return own();
  }
  if (FAILED(hr)) {
    SetComError(f, hr, &excep);
    return Ret::kError;
  }
  duk_push_true(ctx);
  return Ret::kTop;
}

// has(target, key)
Ret ProxyHas(Heap* h, duk_context* ctx, NativeFrame& f) {
  (void)h;
  (void)f;
  bool found = false;
  if (duk_is_number(ctx, 1)) duk_to_string(ctx, 1);
  if (duk_is_string(ctx, 1) && !duk_is_symbol(ctx, 1)) {
    IDispatch* d = WrappedAt(ctx, 0);
    DISPID id;
    std::u16string name = StringAt(ctx, 1);
    ScriptObject* so = nullptr;
    if (d && SUCCEEDED(d->QueryInterface(IID_KvScriptObject, reinterpret_cast<void**>(&so))) && so) {
      found = so->Has(name);
      so->Release();
    } else {
      found = d && NameId(d, name, &id);
    }
    // A collection holds its indexes below its length.
    LONG index = 0, length = 0;
    IHTMLElementCollection* coll = nullptr;
    if (!found && d && IsIndex(name, &index) &&
        SUCCEEDED(d->QueryInterface(IID_IHTMLElementCollection, reinterpret_cast<void**>(&coll))) && coll) {
      found = SUCCEEDED(coll->get_length(&length)) && index < length;
      coll->Release();
    }
  }
  if (!found) {
    duk_dup(ctx, 1);
    found = duk_has_prop(ctx, 0) != 0;
  }
  duk_push_boolean(ctx, found);
  return Ret::kTop;
}

// ownKeys(target) of another window's object: its names as for-in gives them there.
Ret ProxyKeys(Heap* h, duk_context* ctx, NativeFrame&) {
  (void)h;
  std::vector<std::u16string> keys;
  IDispatch* d = WrappedAt(ctx, 0);
  ScriptObject* so = nullptr;
  if (d && SUCCEEDED(d->QueryInterface(IID_KvScriptObject, reinterpret_cast<void**>(&so))) && so) {
    keys = so->Keys();
    so->Release();
  }
  duk_push_array(ctx);
  std::string k;
  for (size_t i = 0; i < keys.size(); ++i) {
    k.clear();
    ToInternal(keys[i], &k);
    duk_push_lstring(ctx, k.data(), k.size());
    duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(i));
    // The engine keeps only names the target has as enumerable: each is marked there
    // (its value is never read; reads go to the object itself).
    duk_push_lstring(ctx, k.data(), k.size());
    duk_push_true(ctx);
    duk_def_prop(ctx, 0, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_SET_WEC | DUK_DEFPROP_FORCE);
  }
  return Ret::kTop;
}

// Calls Invoke(METHOD) of `d` with the `argc` script values from index `first`, and with
// the value at `self` (unless DUK_INVALID_INDEX) as the named argument DISPID_THIS.
Ret InvokeMethod(Heap* h, NativeFrame& f, IDispatch* d, DISPID id, duk_idx_t first, duk_idx_t argc,
                 duk_idx_t self = DUK_INVALID_INDEX) {
  const size_t named = self == DUK_INVALID_INDEX ? 0 : 1;
  f.args.resize(static_cast<size_t>(argc) + named);
  // rgvarg holds the named argument first, then the arguments last first.
  if (named) ToVariant(h, self, &f.args[0]);
  for (duk_idx_t i = 0; i < argc; ++i) ToVariant(h, first + i, &f.args[named + static_cast<size_t>(argc - 1 - i)]);
  DISPID this_id = DISPID_THIS;
  DISPPARAMS dp{f.args.empty() ? nullptr : f.args.data(), named ? &this_id : nullptr,
                static_cast<UINT>(f.args.size()), static_cast<UINT>(named)};
  EXCEPINFO excep{};
  d->AddRef();
  HRESULT hr = d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &dp, &f.result, &excep, nullptr);
  d->Release();
  if (FAILED(hr)) {
    SetComError(f, hr, &excep);
    return Ret::kError;
  }
  return Ret::kResult;
}

// A bound method: its object and member id are on the function.
Ret BoundCall(Heap* h, duk_context* ctx, NativeFrame& f) {
  duk_idx_t argc = duk_get_top(ctx);
  duk_push_current_function(ctx);
  duk_get_prop_literal(ctx, -1, KV_PTR);
  auto* d = static_cast<IDispatch*>(duk_get_pointer(ctx, -1));
  duk_pop(ctx);
  duk_get_prop_literal(ctx, -1, KV_ID);
  DISPID id = duk_get_int(ctx, -1);
  duk_pop(ctx);
  duk_get_prop_literal(ctx, -1, KV_TARGET);
  duk_replace(ctx, -2);  // [args.. target]
  // A control's method carries the control; the element's document still decides.
  IDispatch* wrapped = WrappedAt(ctx, -1);
  if (!d) d = wrapped;
  if (!d) {
    f.hr = static_cast<HRESULT>(0x800A0046);
    f.message = u"Permission denied";
    return Ret::kError;
  }
  Document* owner = OwnDocumentOf(wrapped);
  if (duk_get_prop_literal(ctx, -1, KV_DOM) && (!owner || owner->TornDown())) {
    f.hr = static_cast<HRESULT>(0x800A0046);
    f.message = u"Permission denied";
    return Ret::kError;
  }
  duk_pop_2(ctx);
  return InvokeMethod(h, f, d, id, 0, argc);
}

// apply(target, this, args) of a callable collection: item(args...).
Ret ProxyApply(Heap* h, duk_context* ctx, NativeFrame& f) {
  IDispatch* d = WrappedAt(ctx, 0);
  if (!d) {
    f.message = kNoMember;
    f.type_error = true;
    return Ret::kError;
  }
  // A collection is called as item(index, sub-index); another window's function gets every
  // argument (a frame hands its parent's callback several values).
  duk_size_t length = duk_get_length(ctx, 2);
  IUnknown* coll = nullptr;
  const bool collection =
      SUCCEEDED(d->QueryInterface(IID_KvCallableCollection, reinterpret_cast<void**>(&coll))) && coll;
  if (coll) coll->Release();
  if (collection && length > 2) length = 2;
  if (length > 0xFFFF || !duk_check_stack(ctx, static_cast<duk_idx_t>(length) + 8)) {
    SetComError(f, kOutOfStackSpace, nullptr);
    return Ret::kError;
  }
  const auto argc = static_cast<duk_idx_t>(length);
  for (duk_idx_t i = 0; i < argc; ++i) duk_get_prop_index(ctx, 2, static_cast<duk_uarridx_t>(i));
  // Another window's function keeps its receiver (w.obj.method(), f.call(x)); a plain call
  // leaves `this` to the callee's window.
  const bool receiver = !collection && duk_is_object(ctx, 1);
  return InvokeMethod(h, f, d, DISPID_VALUE, 3, argc, receiver ? 1 : DUK_INVALID_INDEX);
}

// The finalizer of a wrapper's target: releases its object.
duk_ret_t TargetFinalizer(duk_context* ctx) {
  duk_get_prop_literal(ctx, 0, KV_PTR);
  auto* d = static_cast<IDispatch*>(duk_get_pointer(ctx, -1));
  duk_pop(ctx);
  if (d) {
    duk_push_pointer(ctx, nullptr);
    duk_put_prop_literal(ctx, 0, KV_PTR);
    d->Release();
  }
  return 0;
}

// The bridge's helpers written in script; the natives come in through `n`.
const char kBridgeSource[] =
    "(function(n){"
    "var s={};"
    "s.isDate=function(x){return Object.prototype.toString.call(x)==='[object Date]';};"
    "s.dateToLocalMs=function(d){var t=d.getTime();return t-d.getTimezoneOffset()*60000;};"
    "s.dateFromLocalMs=function(ms){var d=new Date(ms);return new Date(ms+d.getTimezoneOffset()*60000);};"
    "s.fin=n.fin;"
    "s.makeCallable=function(){var t=function(){};Duktape.fin(t,n.fin);return t;};"
    // A callable collection is a list to libraries that tell kinds by their class name
    // (Object.prototype.toString): they take its items, not call it.
    "s.makeCollectionTarget=function(){var t=s.makeCallable();t[Symbol.toStringTag]='HTMLCollection';return t;};"
    "var dom={attachEvent:function(name,f){if(n.controlEvent(this,String(name),f,true))return true;"
    "var l=this.__kvEvents||(this.__kvEvents=[]);l.push([String(name),f]);"
    "return true;},detachEvent:function(name,f){if(n.controlEvent(this,String(name),f,false))return;"
    "var l=this.__kvEvents||[];for(var i=0;i<l.length;i++)"
    "if(l[i][0]===String(name)&&l[i][1]===f){l.splice(i,1);break;}}};"
    "s.domProto=dom;"
    "s.handler={get:n.get,set:n.set,has:n.has,apply:n.apply};"
    "s.objectHandler={get:n.get,set:n.set,has:n.has,apply:n.apply,ownKeys:n.keys};"
    "function VBArray(a){if(a instanceof VBArray)return a;throw new TypeError('VBArray expected');}"
    "VBArray.prototype.toArray=function(){return this.items.slice();};"
    "VBArray.prototype.dimensions=function(){return this.bounds.length/2;};"
    "VBArray.prototype.lbound=function(d){return this.bounds[2*((d||1)-1)];};"
    "VBArray.prototype.ubound=function(d){return this.bounds[2*((d||1)-1)+1];};"
    "VBArray.prototype.getItem=function(){var k=0,m=1;for(var i=0;i<arguments.length;i++){"
    "var lo=this.bounds[2*i],hi=this.bounds[2*i+1];var x=arguments[i];"
    "if(x<lo||x>hi)throw new RangeError('Subscript out of range');k+=(x-lo)*m;m*=hi-lo+1;}return this.items[k];};"
    "s.makeVBArray=function(items,bounds){var v=Object.create(VBArray.prototype);v.items=items;v.bounds=bounds;"
    "return v;};"
    "s.VBArray=VBArray;"
    "return s;})";

}  // namespace

void InstallBridge(Heap* h) {
  duk_context* ctx = h->ctx;
  duk_push_global_stash(ctx);
  duk_push_object(ctx);
  duk_put_prop_literal(ctx, -2, "objs");
  duk_push_object(ctx);
  duk_put_prop_literal(ctx, -2, "dom");
  duk_push_bare_object(ctx);
  duk_put_prop_literal(ctx, -2, "lists");
  EvalPrelude(ctx, kBridgeSource);
  duk_push_object(ctx);
  const duk_function_list_entry natives[] = {{"fin", TargetFinalizer, 1},      {"get", Native<ProxyGet>, 3},
                                             {"set", Native<ProxySet>, 4},     {"has", Native<ProxyHas>, 2},
                                             {"apply", Native<ProxyApply>, 3}, {"keys", Native<ProxyKeys>, 1},
                                             {"controlEvent", Native<ControlEvent>, 4},
                                             {nullptr, nullptr, 0}};
  duk_put_function_list(ctx, -1, natives);
  duk_call(ctx, 1);  // [stash helpers]
  duk_enum(ctx, -1, DUK_ENUM_OWN_PROPERTIES_ONLY);
  while (duk_next(ctx, -1, 1)) duk_put_prop(ctx, -5);
  duk_pop_2(ctx);
  auto keep = [&](const char* name, void** at) {
    duk_get_prop_string(ctx, -1, name);
    *at = duk_get_heapptr(ctx, -1);
    duk_pop(ctx);
  };
  keep("dom", &h->bridge.dom);
  keep("domProto", &h->bridge.dom_proto);
  keep("fin", &h->bridge.fin);
  keep("handler", &h->bridge.handler);
  keep("objectHandler", &h->bridge.object_handler);
  duk_pop(ctx);
}

}  // namespace kv::browser
