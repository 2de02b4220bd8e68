#include "print_control/dravik_control.h"

#include <deque>
#include <memory>
#include <string>

#include "platform/base/codepage.h"
#include "print_control/dravik_about.h"
#include "print_control/dravik_font.h"

namespace zorbel {
namespace {

// A member's value between its C++ form, its interface form and its dispatch form.
template <class T>
struct TConv {
  static T FromCom(TDravikCom<T> v) { return v; }
  static TDravikCom<T> ToCom(T v) { return static_cast<TDravikCom<T>>(v); }
  static T FromVariant(const OleVariant& v) { return static_cast<T>(v.AsInteger()); }
  static OleVariant ToVariant(T v) { return OleVariant(static_cast<int>(v)); }
  static T FromPut(TDispCall& c, WideString&) { return FromVariant(c.PutValue()); }
  static T FromArg(TDispCall& c, unsigned i, WideString&) { return FromVariant(c.Value(i)); }
};

// Any non-zero value put counts as true; true goes out as VARIANT_TRUE.
template <>
struct TConv<bool> {
  static bool FromCom(VARIANT_BOOL v) { return v != 0; }
  static VARIANT_BOOL ToCom(bool v) { return v ? VARIANT_TRUE : VARIANT_FALSE; }
  static OleVariant ToVariant(bool v) { return OleVariant(v); }
  static bool FromPut(TDispCall& c, WideString&) { return c.PutValue().AsBoolean(); }
  static bool FromArg(TDispCall& c, unsigned i, WideString&) { return c.Value(i).AsBoolean(); }
};

// Text is read in place where it can be and handed out as a new BSTR.
template <>
struct TConv<BSTR> {
  static std::u16string_view FromCom(BSTR v) { return std::u16string_view(v, SysStringLen(v)); }
  static BSTR ToCom(const WideString& v) { return kv::AllocBstr(v); }
  static OleVariant ToVariant(const WideString& v) { return OleVariant(v); }
  static std::u16string_view FromPut(TDispCall& c, WideString& converted) { return c.PutText(converted); }
  static std::u16string_view FromArg(TDispCall& c, unsigned i, WideString& converted) { return c.Text(i, converted); }
};

// Signatures are read when the table is made; they are kept for the process anyway.
const char* Sig(std::string text) {
  static std::deque<std::string> kept;
  return kept.emplace_back(std::move(text)).c_str();
}

}  // namespace

const TTypeLibRecord& ZorbelTypeLib() {
  static const TTypeLibRecord lib = {
      LIBID_Zorbel,
      "Zorbel",
      "Zorbel Library",
      1,
      0,
      0,
      {{IID_IDravik, "IDravik", "Dispatch interface for Dravik Control", TInterfaceKind::Dual,
        []() -> const TDispatchTableBase& { return TDravikControl::DispatchTable(); }},
       {DIID_IDravikEvents,
        "IDravikEvents",
        "Events interface for Dravik Control",
        TInterfaceKind::DispInterface,
        nullptr,
        {{"OnClick", kDispidOnClick, TDispKind::Method, ""},
         {"OnKeyPress", kDispidOnKeyPress, TDispKind::Method, "in out short Key"}}}},
      {{CLSID_Dravik, "Dravik", "Dravik Control", {{IID_IDravik, true, false}, {DIID_IDravikEvents, true, true}}}},
      {{GUID_TxDragMode, "TxDragMode", {{"dmManual", 0}, {"dmAutomatic", 1}}},
       {GUID_TxMouseButton, "TxMouseButton", {{"mbLeft", 0}, {"mbRight", 1}, {"mbMiddle", 2}}}},
  };
  return lib;
}

TDravikControl::TDravikControl() : TActiveXControl(IID_IDravik, DIID_IDravikEvents) { control_.Events = this; }

TDravikControl::~TDravikControl() {
  control_.Events = nullptr;
  if (sink_) sink_->Release();
}

void TDravikControl::InitializeControl() {
  Button()->OnClick = [this](TObject*) { control_.Click(); };
  Button()->OnKeyPress = [this](TObject*, char& key) { control_.KeyPress(key); };
  control_.RepairX = 0;
  control_.RepairY = 0;
  control_.IsPrintSetup = 1;
  control_.IsDebug = 0;
}

void TDravikControl::EventSinkChanged(IUnknown* sink) {
  if (sink) sink->AddRef();
  if (sink_) sink_->Release();
  // The sink was advised for the event interface, a dispatch interface.
  sink_ = static_cast<IDispatch*>(sink);
}

void TDravikControl::RaiseOnClick() {
  if (sink_) FireEvent(kDispidOnClick);
}

void TDravikControl::RaiseOnKeyPress(SHORT& Key) {
  if (sink_) FireEvent(kDispidOnKeyPress, {OleVariant::ByRef(VT_I2, &Key)});
}

OleVariant TDravikControl::OleFont() {
  IDispatch* font = MakeOleFont(static_cast<IDravik*>(this), Button()->Font());
  OleVariant value(font);  // takes a reference of its own
  font->Release();
  return value;
}

void TDravikControl::ShowAboutBox() {
  std::unique_ptr<TDravikAbout> about = std::make_unique<TDravikAbout>(nullptr);
  about->ShowModal();
}

// ---- Dispatch table -----------------------------------------------------------------------

#define ZORBEL_DISP_GET(name, id, type, get)                                                 \
  {#name, id, TDispKind::PropertyGet, Sig(std::string(TDravikType<type>::Word) + " Value"), \
   []([[maybe_unused]] C& o, D& c) { c.SetResult(TConv<type>::ToVariant(get)); }},
#define ZORBEL_DISP_PROP(name, id, type, get, put)                                           \
  ZORBEL_DISP_GET(name, id, type, get)                                                       \
  {#name, id, TDispKind::PropertyPut, Sig(std::string(TDravikType<type>::Word) + " Value"), \
   [](C& o, D& c) {                                                                          \
     WideString converted;                                                                   \
     auto v = TConv<type>::FromPut(c, converted);                                            \
     put;                                                                                    \
   }},
#define ZORBEL_DISP_OUT(name, id, type, param, get)                                                 \
  {#name, id, TDispKind::Method, Sig(std::string("out ") + TDravikType<type>::Word + " " #param), \
   []([[maybe_unused]] C& o, D& c) { c.SetArg(0, TConv<type>::ToVariant(get)); }},
#define ZORBEL_DISP_RETVAL(name, id, type, param, get)                                                     \
  {#name, id, TDispKind::Method, Sig(std::string("out retval ") + TDravikType<type>::Word + " " #param), \
   []([[maybe_unused]] C& o, D& c) { c.SetResult(TConv<type>::ToVariant(get)); }},
#define ZORBEL_DISP_IN(name, id, type, param, body)                                  \
  {#name, id, TDispKind::Method, Sig(std::string(TDravikType<type>::Word) + " " #param), \
   [](C& o, D& c) {                                                                  \
     WideString converted;                                                           \
     auto v = TConv<type>::FromArg(c, 0, converted);                                 \
     body;                                                                           \
   }},
#define ZORBEL_DISP_CALL(name, id, body) {#name, id, TDispKind::Method, "", [](C& o, D&) { body; }},
#define ZORBEL_DISP_FONT(id)                                                                                       \
  {"Font", id, TDispKind::PropertyGet, "IDispatch Value", [](C& o, D& c) { c.SetResult(o.OleFont()); }},         \
      {"Font", id, TDispKind::PropertyPut, "IDispatch Value",                                                    \
       [](C& o, D& c) { AssignOleFont(o.Button()->Font(), c.PutValue().AsDispatch()); }},                        \
      {"Font", id, TDispKind::PropertyPutRef, "IDispatch Value",                                                 \
       [](C& o, D& c) { AssignOleFont(o.Button()->Font(), c.PutValue().AsDispatch()); }},

const TDispatchTable<TDravikControl>& TDravikControl::DispatchTable() {
  using C = TDravikControl;
  using D = TDispCall;
  static const TDispatchTable<C> table = {ZORBEL_IDRAVIK_MEMBERS(ZORBEL_DISP_PROP, ZORBEL_DISP_GET, ZORBEL_DISP_OUT,
                                                                ZORBEL_DISP_RETVAL, ZORBEL_DISP_IN, ZORBEL_DISP_CALL,
                                                                ZORBEL_DISP_FONT)};
  return table;
}

// ---- IDravik ------------------------------------------------------------------------------

#define ZORBEL_VTABLE_GET(name, id, type, get)                    \
  HRESULT TDravikControl::get_##name(TDravikCom<type>* Value) {   \
    if (!Value) return E_POINTER;                                 \
    return Call([&] {                                             \
      [[maybe_unused]] TDravikControl& o = *this;                 \
      *Value = TConv<type>::ToCom(get);                           \
    });                                                           \
  }
#define ZORBEL_VTABLE_PROP(name, id, type, get, put)             \
  ZORBEL_VTABLE_GET(name, id, type, get)                         \
  HRESULT TDravikControl::put_##name(TDravikCom<type> Value) {   \
    return Call([&] {                                            \
      TDravikControl& o = *this;                                 \
      auto v = TConv<type>::FromCom(Value);                      \
      put;                                                       \
    });                                                          \
  }
#define ZORBEL_VTABLE_OUT(name, id, type, param, get)        \
  HRESULT TDravikControl::name(TDravikCom<type>* param) {    \
    if (!param) return E_POINTER;                            \
    return Call([&] {                                        \
      [[maybe_unused]] TDravikControl& o = *this;            \
      *param = TConv<type>::ToCom(get);                      \
    });                                                      \
  }
#define ZORBEL_VTABLE_IN(name, id, type, param, body)      \
  HRESULT TDravikControl::name(TDravikCom<type> param) {   \
    return Call([&] {                                      \
      TDravikControl& o = *this;                           \
      auto v = TConv<type>::FromCom(param);                \
      body;                                                \
    });                                                    \
  }
#define ZORBEL_VTABLE_CALL(name, id, body)  \
  HRESULT TDravikControl::name() {          \
    return Call([&] {                       \
      TDravikControl& o = *this;            \
      body;                                 \
    });                                     \
  }
#define ZORBEL_VTABLE_FONT(id)                                                                   \
  HRESULT TDravikControl::get_Font(IDispatch** Value) {                                          \
    if (!Value) return E_POINTER;                                                                \
    *Value = nullptr;                                                                            \
    return Call([&] { *Value = MakeOleFont(static_cast<IDravik*>(this), Button()->Font()); });  \
  }                                                                                              \
  HRESULT TDravikControl::put_Font(IDispatch* Value) {                                           \
    return Call([&] { AssignOleFont(Button()->Font(), Value); });                                \
  }                                                                                              \
  HRESULT TDravikControl::putref_Font(IDispatch* Value) { return put_Font(Value); }

ZORBEL_IDRAVIK_MEMBERS(ZORBEL_VTABLE_PROP, ZORBEL_VTABLE_GET, ZORBEL_VTABLE_OUT, ZORBEL_VTABLE_OUT, ZORBEL_VTABLE_IN,
                       ZORBEL_VTABLE_CALL, ZORBEL_VTABLE_FONT)

}  // namespace zorbel
