// The print control's COM surface: the type library "Zorbel", the dual interface
// IDravik and the ActiveX control class Dravik (ProgID "Zorbel.Dravik"), a framework
// button served as a control, with its events to the page and its about box.
#pragma once

#include "framework/activex/axctrls.h"
#include "framework/controls/stdctrls.h"
#include "print_control/dravik.h"

namespace zorbel {

inline constexpr GUID LIBID_Zorbel = {0xF391A8E2, 0xD7FB, 0x4E22, {0x89, 0xF4, 0x90, 0xEE, 0xCD, 0xC8, 0x59, 0xE7}};
inline constexpr CLSID CLSID_Dravik = {0x4EAAA8DD, 0xB1DF, 0x4F47, {0x92, 0x03, 0xCB, 0x92, 0x96, 0x50, 0x7D, 0xB3}};
inline constexpr IID IID_IDravik = {0x7F769855, 0x4490, 0x4F80, {0xA9, 0xA5, 0xB8, 0xEC, 0x3C, 0x06, 0x27, 0xB7}};
inline constexpr GUID GUID_TxDragMode = {0x9496D10B, 0xF194, 0x44D7, {0xBC, 0x0F, 0x23, 0xDF, 0x9B, 0x26, 0x53, 0x43}};
inline constexpr GUID GUID_TxMouseButton = {
    0x2E64725D, 0xAE07, 0x4234, {0xA6, 0x91, 0xB0, 0x58, 0xB6, 0x95, 0xCA, 0x3E}};

enum TxDragMode : int { dmManual = 0, dmAutomatic = 1 };

// Every member of IDravik, in the order of the interface: the one list that declares the
// interface, implements it on the control and makes its dispatch table. In the bodies `o`
// is the control and `v` the value put or passed. Types: bool (VARIANT_BOOL), BSTR (text,
// handed over as WideString and taken as a view), short, int, long (LONG), TxDragMode.
//   PROP(name, dispid, type, get, put)       a property
//   GET(name, dispid, type, get)             a read-only property
//   OUT(name, dispid, type, param, get)      a method with one [out] parameter
//   RETVAL(name, dispid, type, param, get)   a method with an [out, retval] result
//   IN(name, dispid, type, param, body)      a method with one [in] parameter
//   CALL(name, dispid, body)                 a method without parameters
//   FONT(dispid)                             Font get/put/putref: the standard OLE font
#define ZORBEL_IDRAVIK_MEMBERS(PROP, GET, OUT, RETVAL, IN, CALL, FONT)                                        \
  PROP(Cancel, 201, bool, o.Button()->Cancel(), o.Button()->SetCancel(v))                                   \
  PROP(Caption, -518, BSTR, kv::AnsiToWide(o.Button()->Caption()), o.Button()->SetCaption(kv::WideToAnsi(v))) \
  PROP(Default, 202, bool, o.Button()->Default(), o.Button()->SetDefault(v))                                \
  PROP(DragCursor, 203, short, o.drag_cursor_, o.drag_cursor_ = v)                                           \
  PROP(DragMode, 204, TxDragMode, o.drag_mode_, o.drag_mode_ = v)                                            \
  PROP(Enabled, -514, bool, o.Button()->Enabled(), o.Button()->SetEnabled(v))                               \
  FONT(-512)                                                                                                 \
  PROP(Visible, 205, bool, o.Button()->Visible(), o.Button()->SetVisible(v))                                \
  PROP(WordWrap, 206, bool, o.Button()->WordWrap(), o.Button()->SetWordWrap(v))                             \
  PROP(DoubleBuffered, 207, bool, o.double_buffered_, o.double_buffered_ = v)                                \
  /* The button lays out no children of its own and takes no docked clients. */                             \
  GET(AlignDisabled, 208, bool, false)                                                                       \
  GET(VisibleDockClientCount, 209, long, 0)                                                                  \
  /* A left-to-right button: no reading-order flags, no right-to-left use, no action. */                    \
  OUT(DrawTextBiDiModeFlagsReadingOnly, 210, long, Value, 0)                                                 \
  CALL(InitiateAction, 211, (void)o)                                                                         \
  OUT(IsRightToLeft, 212, bool, Value, o.Button()->IsRightToLeft())                                          \
  OUT(UseRightToLeftReading, 213, bool, Value, false)                                                        \
  OUT(UseRightToLeftScrollBar, 214, bool, Value, false)                                                      \
  IN(SetSubComponent, 215, bool, IsSubComponent, o.sub_component_ = v)                                       \
  CALL(AboutBox, -552, o.ShowAboutBox())                                                                     \
  PROP(PrintStr, 216, BSTR, kv::AnsiToWide(o.control_.PrintStr), o.control_.PrintStr = kv::WideToAnsi(v))    \
  PROP(FontSize, 217, int, o.control_.FontSize, o.control_.FontSize = v)                                     \
  PROP(IsPrintSetup, 218, int, o.control_.IsPrintSetup, o.control_.IsPrintSetup = v)                         \
  PROP(RepairX, 219, int, o.control_.RepairX, o.control_.RepairX = v)                                        \
  PROP(RepairY, 220, int, o.control_.RepairY, o.control_.RepairY = v)                                        \
  IN(Start_Print, 221, BSTR, Value, o.control_.Start_Print(v))                                               \
  PROP(IsDebug, 222, int, o.control_.IsDebug, o.control_.IsDebug = v)                                        \
  PROP(ErrorNum, 223, int, o.control_.ErrorNum, o.control_.ErrorNum = v)                                     \
  PROP(ErrorMessage, 224, BSTR, kv::AnsiToWide(o.control_.ErrorMessage),                                     \
       o.control_.ErrorMessage = kv::WideToAnsi(v))                                                          \
  RETVAL(GetPrinterName, 225, BSTR, PrnName, o.control_.GetPrinterName())                                    \
  RETVAL(GetPrinterNum, 226, BSTR, PrnNum, o.control_.GetPrinterNum())                                       \
  RETVAL(GetPrinterVer, 227, BSTR, PrinterVer, o.control_.GetPrinterVer())                                   \
  RETVAL(GetPrinterProductionYear, 228, BSTR, PrinterYear, o.control_.GetPrinterProductionYear())            \
  RETVAL(GetPrinterProductionWeek, 229, BSTR, PrinterWeek, o.control_.GetPrinterProductionWeek())

// How a member's value type travels: as the interface passes it (Com) and as its dispatch
// signature names it.
template <class T>
struct TDravikType {
  using Com = T;
  static constexpr const char* Word = "int";
};
template <>
struct TDravikType<bool> {
  using Com = VARIANT_BOOL;
  static constexpr const char* Word = "bool";
};
template <>
struct TDravikType<BSTR> {
  using Com = BSTR;
  static constexpr const char* Word = "BSTR";
};
template <>
struct TDravikType<short> {
  using Com = short;
  static constexpr const char* Word = "short";
};
template <>
struct TDravikType<long> {
  using Com = LONG;
  static constexpr const char* Word = "long";
};
template <>
struct TDravikType<TxDragMode> {
  using Com = TxDragMode;
  static constexpr const char* Word = "enum TxDragMode";
};
template <class T>
using TDravikCom = typename TDravikType<T>::Com;

#define ZORBEL_DECLARE_PROP(name, id, type, get, put)            \
  ZORBEL_DECLARE_GET(name, id, type, get)                        \
  virtual HRESULT put_##name(TDravikCom<type> Value) ZORBEL_VIRT;
#define ZORBEL_DECLARE_GET(name, id, type, get) virtual HRESULT get_##name(TDravikCom<type>* Value) ZORBEL_VIRT;
#define ZORBEL_DECLARE_OUT(name, id, type, param, get) virtual HRESULT name(TDravikCom<type>* param) ZORBEL_VIRT;
#define ZORBEL_DECLARE_IN(name, id, type, param, body) virtual HRESULT name(TDravikCom<type> param) ZORBEL_VIRT;
#define ZORBEL_DECLARE_CALL(name, id, body) virtual HRESULT name() ZORBEL_VIRT;
#define ZORBEL_DECLARE_FONT(id)                                  \
  virtual HRESULT get_Font(IDispatch** Value) ZORBEL_VIRT;       \
  virtual HRESULT put_Font(IDispatch* Value) ZORBEL_VIRT;        \
  virtual HRESULT putref_Font(IDispatch* Value) ZORBEL_VIRT;
#define ZORBEL_DECLARE_MEMBERS                                                                           \
  ZORBEL_IDRAVIK_MEMBERS(ZORBEL_DECLARE_PROP, ZORBEL_DECLARE_GET, ZORBEL_DECLARE_OUT, ZORBEL_DECLARE_OUT, \
                         ZORBEL_DECLARE_IN, ZORBEL_DECLARE_CALL, ZORBEL_DECLARE_FONT)

// The dual interface. Font travels as the standard OLE font's dispatch interface
// (IFontDisp), a live view of the button's font.
struct IDravik : IDispatch {
#define ZORBEL_VIRT = 0
  ZORBEL_DECLARE_MEMBERS
#undef ZORBEL_VIRT
};

// The type library's record (registered with the server).
const TTypeLibRecord& ZorbelTypeLib();

// The control object: IDravik (and IDispatch by the dispatch table) over the wrapped
// button and the print control's state; the OLE embedding, the event connection point
// and object safety come from the ActiveX control base. Made by its factory:
//   TActiveXControlFactory<TDravikControl, TButton>
class TDravikControl : public TActiveXControl<TDravikControl, IDravik>, private TDravikEvents {
 public:
  TDravikControl();
  static const TDispatchTable<TDravikControl>& DispatchTable();

  TDravik& Dravik() { return control_; }
  TButton* Button() const { return static_cast<TButton*>(Control()); }

  // IDravik
#define ZORBEL_VIRT override
  ZORBEL_DECLARE_MEMBERS
#undef ZORBEL_VIRT

  // The button's font as an OLE font object (a live view of it).
  OleVariant OleFont();
  // TDravikAbout, shown modally and freed.
  void ShowAboutBox();

 protected:
  // Hooks the button's click and key press to the relays.
  void InitializeControl() override;
  void EventSinkChanged(IUnknown* sink) override;
  WideString ErrorSource() const override { return u"Zorbel.Dravik"; }

 private:
  ~TDravikControl() override;
  HRESULT Call(const std::function<void()>& body) { return SafeCall(ErrorSource(), body); }
  void RaiseOnClick() override;
  void RaiseOnKeyPress(SHORT& Key) override;

  TDravik control_;
  IDispatch* sink_ = nullptr;  // the page's event sink, as IDravikEvents
  // Published properties of the button that the framework's controls do not model
  // (dragging, double buffering, sub-component state): kept as the page set them.
  short drag_cursor_ = -12;  // crDrag
  TxDragMode drag_mode_ = dmManual;
  bool double_buffered_ = false;
  bool sub_component_ = false;
};

}  // namespace zorbel
