#include "browser_host/embedded_browser.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include "browser_host/browser_fixes.h"
#include "browser_host/browser_strings.h"
#include "browser_host/browser_tools.h"
#include "framework/automation/comobj.h"
#include "framework/automation/streamadapter.h"
#include "framework/core/registry.h"
#include "framework/controls/forms.h"
#include "platform/base/codepage.h"
#include "platform/comctl/listview.h"
#include "platform/base/time.h"

namespace {

const char kUserAgentKey[] = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\User Agent";
const char kPostPlatformKey[] =
    "\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\User Agent\\Post Platform";
const char kBaseAgent[] = "User-agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)";
constexpr UINT kDocWindowActivate = 0xB02B;  // CM_DOCWINDOWACTIVATE
constexpr UINT kDialogChar = 0xB006;         // CM_DIALOGCHAR
constexpr UINT kWantChars = 128;             // DLGC_WANTCHARS

// The owner-form hook, one per process.
struct OwnerHook {
  TBrowserHost* browser = nullptr;
  TCustomForm* form = nullptr;
  TWndMethod saved;
} owner_hook;

// The windows under the focus subclass and the component each belongs to.
std::map<HWND, TBrowserHost*>& FocusSubclassed() {
  static auto* windows = new std::map<HWND, TBrowserHost*>;  // never destroyed: used while windows go at exit
  return *windows;
}

bool IsArrowKey(WPARAM key) { return key == VK_LEFT || key == VK_UP || key == VK_RIGHT || key == VK_DOWN; }

// Moves the folder view's focus to the next item in the arrow's direction from the focused
// one: unless Extend (Shift held) the focused item loses selection and focus; the new
// one gets both, is scrolled into view, and the list view is told it has the focus.
void MoveFolderViewFocus(HWND list, WPARAM key, bool extend) {
  const UINT direction = key == VK_LEFT    ? LVNI_TOLEFT
                         : key == VK_UP    ? LVNI_ABOVE
                         : key == VK_RIGHT ? LVNI_TORIGHT
                                           : LVNI_BELOW;
  const int focused = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
  const int next = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(focused), direction));
  if (next < 0) return;
  LVITEMW item{};
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  if (!extend && focused >= 0)
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(focused), reinterpret_cast<LPARAM>(&item));
  item.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(next), reinterpret_cast<LPARAM>(&item));
  SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(next), FALSE);
  SendMessageW(list, WM_SETFOCUS, 0, 0);
}

bool StartsWithNoCase(const AnsiString& s, const char* prefix) {
  size_t n = std::strlen(prefix);
  return s.size() >= n && SameText(s.substr(0, n), prefix);
}

}  // namespace

void TDisableErrors::SetfpExceptions(bool Value) {
  fp_exceptions_ = Value;
  Set8087CW(Value ? SavedFPUControlWord() : 0x133F);
}

TBrowserHost::TBrowserHost(TComponent* AOwner)
    : TCustomBrowserHost(AOwner),
      about_("Korvane browser component"),
      disable_errors_(std::make_unique<TDisableErrors>()),
      dialog_boxes_(std::make_unique<TDialogBoxes>()),
      html_code_(std::make_unique<TStringList>()),
      print_options_(std::make_unique<TPrintOptions>()),
      proxy_settings_(std::make_unique<TProxySettings>()),
      visual_effects_(std::make_unique<TVisualEffects>()),
      position_guard_start_(!IsVersion51SP2OrLater()),
      position_guard_(position_guard_start_) {
  html_code_->OnChange = [this](TObject*) { HTMLCodeChanged(); };
  UserAgentQuery = [this](WideString& agent) {
    if (user_agent_mode_ == uaInternal && !user_agent_.empty()) {
      agent = kv::AnsiToWide(user_agent_);
      return S_OK;
    }
    agent.clear();
    return S_FALSE;
  };
  ListViewCommandHook = [this] { InstallFocusSubclass(); };
}

TBrowserHost::~TBrowserHost() {
  *alive_ = false;
  Terminate(0);
  Destroying();
  RemoveFocusSubclasses();
  html_code_->OnChange = nullptr;
  if (visual_effects_->TextSize != 2 && ControlCreated()) SetZoom(2);
  RemoveUserAgentEntry();
  if (hooked_owner_ && owner_hook.form) {
    owner_hook.form->WindowProc = owner_hook.saved;
    owner_hook = OwnerHook();
  }
}

// ---- Navigation and waiting -----------------------------------------------------------------------------------

bool TBrowserHost::Go(const AnsiString& URL, DWORD TimeOut) {
  if (!URL.empty() && DirectoryExists(URL)) {
    Navigate(kv::AnsiToWide("file:///" + URL));
    return true;
  }
  if (Trim(URL).empty()) return true;
  Navigate2(OleVariant(URL), 0, 0, 0, 0);
  return TimeOut ? WaitWhileBusy(TimeOut) : true;
}

bool TBrowserHost::WaitWhileBusy(DWORD TimeOut) {
  if (!HandleAllocated()) return true;
  std::shared_ptr<bool> alive = alive_;
  const DWORD start = GetTickCount();
  for (;;) {
    // A control that cannot tell its state has not finished loading.
    LONG state = 0;
    if (FAILED(ReadyState(state))) return false;
    if (state == READYSTATE_COMPLETE) return true;
    bool cancel = false;
    if (OnBusyWait) OnBusyWait(this, start, TimeOut, cancel);
    if (!*alive) return false;
    if (cancel) return false;
    if (TimeOut && GetTickCount() - start > TimeOut) return false;
    if (Application->Terminated()) return true;
    Application->ProcessMessages();
    if (!*alive) return false;  // freed by a handler while the messages ran
    Sleep(1);
  }
}

IHTMLDocument2* TBrowserHost::WaitDocument2() {
  WaitWhileBusy(0);
  IHTMLDocument2* doc = nullptr;
  if (FAILED(QueryDocument(IID_IHTMLDocument2, reinterpret_cast<void**>(&doc))))
    throw EIntfCastError("Interface not supported");
  return doc;
}

void TBrowserHost::Stop() {
  try {
    DefaultInterface()->Stop();
  } catch (...) {
  }
}

void TBrowserHost::GoBack() {
  try {
    DefaultInterface()->GoBack();
  } catch (...) {
  }
}

void TBrowserHost::GoForward() {
  try {
    DefaultInterface()->GoForward();
  } catch (...) {
  }
}

void TBrowserHost::NavigateBlank(bool Wait) {
  Navigate(u"about:blank");
  if (Wait) WaitWhileBusy(0);
}

// ---- Document services ------------------------------------------------------------------------------------------

void TBrowserHost::GetDocumentCookie(AnsiString& Cookie) {
  Cookie.clear();
  try {
    GetCookieByDispatch(OleVariant(DefaultDispatch()), Cookie);
  } catch (...) {
    Cookie.clear();
  }
}

bool TBrowserHost::SavePageImage(const AnsiString& FileName) {
  IHTMLDocument2* doc = GetDocument2();
  if (!doc) return false;
  bool ok = SaveViewAsBitmap(doc, Width(), Height(), FileName);
  doc->Release();
  return ok;
}

bool TBrowserHost::SaveThumbnail(const AnsiString& FileName, int ThumbWidth, int ThumbHeight, int SourceWidth,
                                 int SourceHeight) {
  return SaveViewAsJpeg(DefaultInterface(), FileName, ThumbWidth, ThumbHeight, SourceWidth, SourceHeight);
}

bool TBrowserHost::ExploreFolder(const AnsiString& Path) {
  return ShellExplore(HandleAllocated() ? Handle() : nullptr, Path);
}
void TBrowserHost::AddToRestrictedZone(const AnsiString& URL) { AddHostToRestrictedZone(URL); }
void TBrowserHost::AddToFavorites(const AnsiString& URL, const AnsiString& Title) { AddFavoriteEntry(URL, Title); }

void TBrowserHost::InvokeScript(const AnsiString& Name, const std::vector<TVarRec>& Args, OleVariant& Result) {
  IHTMLDocument2* doc = GetDocument2();
  if (!doc) return;
  IDispatch* script = nullptr;
  doc->get_Script(&script);
  doc->Release();
  if (!script) return;
  try {
    CallScriptFunction(script, Name, Args, Result);
  } catch (...) {
    script->Release();
    throw;
  }
  script->Release();
}

HRESULT TBrowserHost::LoadFromStrings(TStrings* Lines) {
  try {
    TMemoryStream stream;
    Lines->SaveToStream(&stream);
    return LoadFromStream(&stream);
  } catch (...) {
    return S_FALSE;
  }
}

HRESULT TBrowserHost::LoadFromStream(TStream* Stream) {
  IPersistStreamInit* persist = nullptr;
  HRESULT hr = QueryDocument(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist));
  if (hr == S_FALSE) {
    // Navigation is asynchronous: the text waits for the blank page's DocumentComplete.
    pending_html_ = std::make_unique<TMemoryStream>();
    pending_html_->CopyFrom(Stream, 0);
    NavigateBlank(false);
    return S_FALSE;
  }
  if (FAILED(hr)) return hr;
  pending_html_.reset();  // newer text replaces what still waited
  Stream->SetPosition(0);
  auto* adapter = new TStreamAdapter(Stream);
  hr = persist->Load(adapter);
  adapter->Release();
  persist->Release();
  return hr;
}

void TBrowserHost::DocumentCompleted(IDispatch* pDisp) {
  // Only the page itself: a frame completing is not the blank page.
  if (!pending_html_ || pDisp != static_cast<IDispatch*>(DefaultInterface())) return;
  std::unique_ptr<TMemoryStream> text = std::move(pending_html_);
  LoadFromStream(text.get());
}

void TBrowserHost::HTMLCodeChanged() {
  if (html_code_->Count() == 1) {
    const AnsiString line = html_code_->Strings(0);
    if (StartsWithNoCase(line, "http") || StartsWithNoCase(line, "www.") || StartsWithNoCase(line, "ftp:") ||
        StartsWithNoCase(line, "file") || StartsWithNoCase(line, "about:")) {
      Go(line, 0);
      return;
    }
  }
  LoadFromStrings(html_code_.get());
}

// ---- Protocol object ------------------------------------------------------------------------------------------

HRESULT TBrowserHost::QueryInterface(REFIID riid, void** object) {
  if (object && (IsEqualIID(riid, IID_IInternetProtocolRoot) || IsEqualIID(riid, IID_IInternetProtocol))) {
    *object = static_cast<IInternetProtocol*>(this);
    return S_OK;
  }
  return TCustomBrowserHost::QueryInterface(riid, object);
}

HRESULT TBrowserHost::Start(LPCWSTR url, IInternetProtocolSink* sink, IInternetBindInfo* bind_info, DWORD, ULONG_PTR) {
  Terminate(0);
  protocol_sink_ = sink;
  protocol_bind_info_ = bind_info;
  if (sink) sink->AddRef();
  if (bind_info) bind_info->AddRef();
  IServiceProvider* services = nullptr;
  if (sink) sink->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&services));
  if (services) {
    IHttpNegotiate* negotiate = nullptr;
    services->QueryService(IID_IHttpNegotiate, IID_IHttpNegotiate, reinterpret_cast<void**>(&negotiate));
    services->Release();
    if (negotiate) {
      LPWSTR headers = nullptr;
      negotiate->BeginningTransaction(url, nullptr, 0, &headers);
      CoTaskMemFree(headers);
      negotiate->Release();
    }
  }
  return INET_E_USE_DEFAULT_PROTOCOLHANDLER;
}

HRESULT TBrowserHost::Terminate(DWORD) {
  if (protocol_sink_) protocol_sink_->Release();
  if (protocol_bind_info_) protocol_bind_info_->Release();
  protocol_sink_ = nullptr;
  protocol_bind_info_ = nullptr;
  return S_OK;
}

// No data of its own: the default handler delivers the URL.
HRESULT TBrowserHost::Read(void*, ULONG, ULONG* read) {
  if (read) *read = 0;
  return S_OK;
}

// ---- Context menu ------------------------------------------------------------------------------------------------

UINT PopupMenuItemCommand(TBrowserPopupMenuItem Item) {
  static constexpr UINT kCommands[] = {2282, 2283, 2263, 2264, 2265, 2278, 31, 26, 2266,
                                       2261, 2292, 2300, 2139, 28,   27,   2137, 2136};
  return kCommands[Item];
}

bool TBrowserHost::NeedsMenuFiltering() {
  return TCustomBrowserHost::NeedsMenuFiltering() || !DisabledPopupMenuItems.Empty();
}

void TBrowserHost::FilterPopupMenu(DWORD ID, HMENU Menu, IDispatch* Context) {
  TCustomBrowserHost::FilterPopupMenu(ID, Menu, Context);
  for (int i = rcsBack; i <= rcsOpenLink; ++i) {
    const auto item = static_cast<TBrowserPopupMenuItem>(i);
    if (DisabledPopupMenuItems.Contains(item)) DeleteMenu(Menu, PopupMenuItemCommand(item), MF_BYCOMMAND);
  }
}

HRESULT TBrowserHost::GetHostInfo(DOCHOSTUIINFO* info) {
  HRESULT hr = TCustomBrowserHost::GetHostInfo(info);
  if (FAILED(hr)) return hr;
  if (!info->pchHostCss && !HostCSS.empty()) info->pchHostCss = AnsiToTaskMemWide(HostCSS);
  if (!info->pchHostNS && !HostNS.empty()) info->pchHostNS = AnsiToTaskMemWide(HostNS);
  return hr;
}

// ---- User agent -----------------------------------------------------------------------------------------------------

void TBrowserHost::SetUserAgent(const AnsiString& Value) {
  if (Value == user_agent_) return;
  user_agent_ = Value;
  ApplyUserAgentMode();
}

void TBrowserHost::SetUserAgentMode(TUserAgentMode Value) {
  if (Value == user_agent_mode_) return;
  user_agent_mode_ = Value;
  ApplyUserAgentMode();
}

void TBrowserHost::ApplyUserAgentMode() {
  switch (user_agent_mode_) {
    case uaDefault: RemoveUserAgentEntry(); break;
    case uaInternal:
      if (user_agent_ != pushed_agent_) {
        RemoveUserAgentEntry();
        AmbientPropertyChanged(DISPID_AMBIENT_USERAGENT);
        pushed_agent_ = user_agent_;
      }
      break;
    case uaRegistry: {
      const AnsiString entry = AnsiString(kBaseAgent) + "(" + user_agent_ + ")";
      if (entry_written_ && entry == written_entry_) break;
      RemoveUserAgentEntry();
      TRegistry reg;
      reg.SetRootKey(HKEY_CURRENT_USER);
      if (reg.OpenKey(kPostPlatformKey, true)) {
        reg.WriteString(entry, "");
        written_entry_ = entry;
        entry_written_ = true;
      }
      break;
    }
  }
}

// Deletes only the value this component wrote; the key and other programs' values stay.
void TBrowserHost::RemoveUserAgentEntry() {
  if (!entry_written_) return;
  try {
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    if (reg.OpenKey(kPostPlatformKey, false)) reg.DeleteValue(written_entry_);
  } catch (...) {
  }
  entry_written_ = false;
  written_entry_.clear();
}

// ---- Load, proxy, owner hook -------------------------------------------------------------------------------------

void TBrowserHost::Loaded() {
  TCustomBrowserHost::Loaded();
  EnableMessageHandler = true;
  if (disable_errors_->ScriptErrorsSuppressed) ScriptErrorAction = eaContinue;
  disable_errors_->SetfpExceptions(disable_errors_->fpExceptions());
  InstallOwnerHook();
  if (proxy_settings_->AutoLoadProxy) ApplyProxy();
  if (visual_effects_->DisableSounds) {
    DisableNavigationSound(true);
    NoteNavigationSoundSwitchedOff();
  }
}

void TBrowserHost::ApplyProxy() {
  const TProxySettings& p = *proxy_settings_;
  bool ok = !p.UserName.empty()
                ? SetProcessProxyWithLogin(p.UserAgent, p.Address, p.Port, p.UserName, p.Password)
                : SetProcessProxy(p.UserAgent, p.Address + ":" + IntToStr(p.Port));
  NoteProcessProxySet(ok);
}

void TBrowserHost::InstallOwnerHook() {
  auto* form = dynamic_cast<TCustomForm*>(Owner());
  if (owner_hook.browser || !form || !form->HandleAllocated()) return;
  owner_hook.browser = this;
  owner_hook.form = form;
  owner_hook.saved = form->WindowProc;
  hooked_owner_ = true;
  form->WindowProc = [this](TMessage& m) {
    if (m.Msg == WM_ACTIVATE && LOWORD(m.WParam) == WA_INACTIVE && m.LParam)
      WatchBrowserDialog(this, reinterpret_cast<HWND>(m.LParam));
    if (m.Msg == kDialogChar) return;
    owner_hook.saved(m);
  };
}

void WatchBrowserDialog(TBrowserHost* Browser, HWND Dialog) {
  if (!IsWindow(Dialog)) return;
  const WideString cls = GetWindowClassNameW(Dialog);
  if (cls != u"#32770" && cls != u"Internet Explorer_TridentDlgFrame") return;
  const int ex_style = std::abs(static_cast<int>(GetWindowLongA(Dialog, GWL_EXSTYLE)));
  const AnsiString caption = GetWindowCaption(Dialog);
  TDialogBoxes& boxes = *Browser->DialogBoxes();
  if (Browser->OnShowDialog)
    Browser->OnShowDialog(Browser, static_cast<DWORD>(reinterpret_cast<uintptr_t>(Dialog)), ex_style, caption,
                          boxes.NewCaption, boxes.DisableAll);
  if (boxes.DisableAll) SendMessageA(Dialog, WM_CLOSE, 0, 0);
  if (!IsWindow(Dialog)) return;
  if (boxes.ReplaceIcon)
    SendMessageA(Dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(Application->Icon()));
  if (boxes.ReplaceCaption) {
    WideString text = kv::AnsiToWide(caption);
    size_t p = text.find(u"Microsoft ");
    if (p != WideString::npos) text.erase(p, 10);
    p = text.find(u"Internet Explorer");
    if (p != WideString::npos) text.replace(p, 17, boxes.NewCaption);
    SetWindowTextW(Dialog, text.c_str());
  }
  if (Browser->DisableErrors()->ScriptErrorsSuppressed) {
    const AnsiString upper = UpperCase(caption);
    if (upper.find("SCRIPT") != AnsiString::npos) {
      PostMessageA(Dialog, WM_LBUTTONDOWN, MK_LBUTTON, 0);
      PostMessageA(Dialog, WM_LBUTTONUP, 0, 0);
      PostMessageA(Dialog, WM_CLOSE, 0, 0);
      Application->ProcessMessages();
    } else if (upper.find("ERROR") != AnsiString::npos || ex_style == 0x410101) {
      DestroyWindow(Dialog);
    }
  }
}

// ---- Window procedure ------------------------------------------------------------------------------------------

void TBrowserHost::SetFocus() {
  if (CanFocus()) TCustomBrowserHost::SetFocus();
}

void TBrowserHost::SetVisible(bool Value) {
  if (Value == visible_cache_) return;
  visible_cache_ = Value;
  TControl::SetVisible(Value);
}

void TBrowserHost::WndProc(TMessage& Message) {
  bool handled = false;
  switch (Message.Msg) {
    case WM_CLOSE: {
      bool can_close = true;
      if (OnCloseQuery) OnCloseQuery(this, can_close);
      if (!can_close) return;
      break;
    }
    case CN_KEYDOWN:
    case CN_KEYUP: {
      if (Message.Msg == CN_KEYDOWN && IsArrowKey(Message.WParam)) {
        if (HWND list = FindChildWindow("SysListView32")) {
          MoveFolderViewFocus(list, Message.WParam, GetKeyState(VK_SHIFT) < 0);
          Message.Result = 1;
          handled = true;
        }
      }
      TKeyEventEx& event = Message.Msg == CN_KEYDOWN ? OnKeyDown : OnKeyUp;
      if (event) {
        WORD key = static_cast<WORD>(Message.WParam);
        event(this, key, static_cast<WORD>((Message.LParam >> 16) & 0xFF), KeyDataToShiftState(Message.LParam));
        if (key == 0) {
          Message.Result = 1;
          handled = true;
        }
      }
      break;
    }
    case WM_BROWSER_TAKE_FOCUS: {
      // Posted by the focus fix when the form is activated again with a browser as its
      // active control but the focus elsewhere.
      TCustomForm* form = GetParentForm();
      if (form && form->ActiveControl() && form->ActiveControl()->ClassName() == AnsiString("TBrowserHost") &&
          CanFocus()) {
        form->SetActiveControl(this);
        UIActivate();
      }
      return;
    }
    case CM_VISIBLECHANGED:
      visible_cache_ = Message.WParam == 1;
      if (OnVisible) OnVisible(this, visible_cache_);
      break;
    default: break;
  }
  if (!handled) {
    if (!(Message.Msg == kDocWindowActivate && Application->Terminated())) TCustomBrowserHost::WndProc(Message);
  }
  if (EnableMessageHandler && Message.Msg == CN_KEYDOWN && Message.WParam == VK_RETURN) Message.Result = 0;
  if (OnMessage) {
    bool h = LOBYTE(Message.Result) != 0;
    OnMessage(this, Message, h);
    Message.Result = h ? 1 : 0;
  }
  if (Message.Msg == WM_PARENTNOTIFY && (LOWORD(Message.WParam) == WM_LBUTTONDOWN ||
                                         LOWORD(Message.WParam) == WM_RBUTTONDOWN)) {
    if (OnClick) {
      TMouseButton button = LOWORD(Message.WParam) == WM_LBUTTONDOWN ? mbLeft : mbRight;
      OnClick(this, button, KeysToShiftState(HIWORD(Message.WParam)), static_cast<SHORT>(LOWORD(Message.LParam)),
              static_cast<SHORT>(HIWORD(Message.LParam)));
    }
  }
  switch (Message.Msg) {
    case WM_SIZE: position_guard_ = position_guard_start_; break;
    case WM_WINDOWPOSCHANGING: {
      auto* pos = reinterpret_cast<WINDOWPOS*>(Message.LParam);
      const UINT both = SWP_NOSIZE | SWP_NOMOVE;
      if (position_guard_ && pos && (pos->flags & both) && (pos->flags & both) != both) {
        // A move alone (or a resize alone) is held back and reported instead.
        if (pos->flags & SWP_NOSIZE) {
          pos->flags |= SWP_NOMOVE;
          if (OnMove) OnMove(this, pos->x, pos->y);
        } else {
          pos->flags |= SWP_NOSIZE;
          if (OnResize) OnResize(this, pos->cx, pos->cy);
        }
      }
      break;
    }
    case WM_GETDLGCODE: Message.Result = kWantChars; break;
    default: break;
  }
}

// ---- Inner-window focus subclass ----------------------------------------------------------------------------------

void TBrowserHost::InstallFocusSubclass() {
  if (ComponentState().Contains(csDesigning) || !HandleAllocated()) return;
  if (!folder_view_.wnd) {
    if (HWND list = FindChildWindow("SysListView32")) {
      Hook(folder_view_, list);
      return;
    }
  }
  if (document_windows_[0].wnd || document_windows_[1].wnd) return;
  HWND first = ::GetWindow(Handle(), GW_CHILD);
  if (!first) return;
  Hook(document_windows_[0], first);
  if (HWND second = ::GetWindow(first, GW_CHILD)) Hook(document_windows_[1], second);
}

void TBrowserHost::Hook(Subclass& Slot, HWND Wnd) {
  Slot.wnd = Wnd;
  Slot.saved = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(Wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TBrowserHost::FocusSubclassProc)));
  FocusSubclassed()[Wnd] = this;
}

void TBrowserHost::RemoveFocusSubclasses() {
  for (Subclass* slot : {&folder_view_, &document_windows_[0], &document_windows_[1]}) {
    if (!slot->wnd) continue;
    // Put back only what is still ours: a later subclass on top keeps its own.
    if (IsWindow(slot->wnd) &&
        GetWindowLongPtrW(slot->wnd, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&TBrowserHost::FocusSubclassProc))
      SetWindowLongPtrW(slot->wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(slot->saved));
    FocusSubclassed().erase(slot->wnd);
    *slot = Subclass();
  }
}

LRESULT TBrowserHost::FocusSubclassProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  auto it = FocusSubclassed().find(Wnd);
  if (it == FocusSubclassed().end()) return DefWindowProcW(Wnd, Msg, WParam, LParam);
  TBrowserHost* self = it->second;
  const bool document = Wnd != self->folder_view_.wnd;
  WNDPROC saved = document ? (Wnd == self->document_windows_[0].wnd ? self->document_windows_[0].saved
                                                                    : self->document_windows_[1].saved)
                           : self->folder_view_.saved;
  const LRESULT result = CallWindowProcW(saved, Wnd, Msg, WParam, LParam);
  // The saved procedure may have destroyed the component; it is still in the table only
  // while it is alive.
  it = FocusSubclassed().find(Wnd);
  if (it == FocusSubclassed().end() || it->second != self) return result;
  if (Msg == WM_DESTROY) {
    self->RemoveFocusSubclasses();
  } else if (Msg == WM_SETFOCUS) {
    TCustomForm* form = self->GetParentForm();
    if (form && self->CanFocus()) {
      form->SetActiveControl(self);
      if (document) self->UIActivate();
    }
  }
  return result;
}
