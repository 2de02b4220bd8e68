// The browser control's context menus: the host is offered each one first (ShowContextMenu,
// with a command target that also names the window receiving the chosen command); when it
// leaves the menu to the control, the control shows its own from its resource module
// ("SHDOCLC.DLL"), the kind's pop-up with the items it cannot carry out greyed, and does
// what was chosen. A host that draws the menu itself sends the command to the document
// window as WM_COMMAND.
#include <algorithm>
#include <atomic>

#include "platform/base/codepage.h"
#include "platform/base/global_memory.h"
#include "platform/base/module.h"
#include "platform/base/trace.h"
#include "platform/browser/control/control.h"
#include "platform/browser/control/field_input.h"
#include "platform/browser/dom/internal.h"
#include "platform/browser/control/recorders.h"
#include "platform/user/clipboard.h"
#include "platform/user/resource_menus.h"

namespace kv::browser {
namespace {

// Commands of the menus that this control does not carry out.
constexpr UINT kUnsupported[] = {
    kBrowseCmdCut,          kBrowseCmdDelete,          kBrowseCmdPaste,           kBrowseCmdUndo,
    kBrowseCmdPrint,        kBrowseCmdProperties,      kBrowseCmdOpenNewWindow,   kBrowseCmdViewSource,
    kBrowseCmdAddToFavorites, kBrowseCmdCopyShortcut,  kBrowseCmdSaveBackground,  kBrowseCmdSetAsBackground,
    kBrowseCmdCopyBackground, kBrowseCmdCreateShortcut, kBrowseCmdSaveTarget,     kBrowseCmdPrintTarget,
    kBrowseCmdShowPicture,  kBrowseCmdSavePicture,     kBrowseCmdEmailPicture,    kBrowseCmdPrintPicture,
    kBrowseCmdMyPictures,   kBrowseCmdSetAsDesktopItem, kBrowseCmdEncoding,
};

bool Unsupported(UINT cmd) { return std::find(std::begin(kUnsupported), std::end(kUnsupported), cmd) != std::end(kUnsupported); }

// The command target handed to the host with a context menu: the document's commands, and
// the document window as the window that receives the menu's command.
class MenuCommandTarget final : public IOleCommandTarget, public IOleWindow {
 public:
  MenuCommandTarget(IOleCommandTarget* document, HWND window) : document_(document), window_(window) {
    document_->AddRef();
  }
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleCommandTarget))
      *object = static_cast<IOleCommandTarget*>(this);
    else if (IsEqualIID(riid, IID_IOleWindow))
      *object = static_cast<IOleWindow*>(this);
    else
      return document_->QueryInterface(riid, object);  // the document itself
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT QueryStatus(const GUID* group, ULONG count, OLECMD* cmds, OLECMDTEXT* text) override {
    return document_->QueryStatus(group, count, cmds, text);
  }
  HRESULT Exec(const GUID* group, DWORD id, DWORD option, VARIANT* in, VARIANT* out) override {
    return document_->Exec(group, id, option, in, out);
  }
  HRESULT GetWindow(HWND* hwnd) override {
    if (!hwnd) return E_POINTER;
    *hwnd = window_;
    return window_ ? S_OK : E_FAIL;
  }
  HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

 private:
  ~MenuCommandTarget() { document_->Release(); }
  IOleCommandTarget* document_;
  HWND window_;
  std::atomic<ULONG> refs_{1};
};

// The text a Copy puts on the clipboard: the element's text (a text field copies its
// selection through its own command); nothing from other form controls.
std::string CopyText(const Node* node) {
  if (!node || node->IsElement("input") || node->IsElement("textarea")) return "";
  return InnerText(node);
}

bool PutOnClipboard(HWND owner, const std::string& utf8) {
  const std::u16string text = kv::Utf8ToWide(utf8);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
  if (!block) return false;
  auto* p = static_cast<char16_t*>(GlobalLock(block));
  std::copy(text.begin(), text.end(), p);
  p[text.size()] = 0;
  GlobalUnlock(block);
  if (!OpenClipboard(owner)) {
    GlobalFree(block);
    return false;
  }
  EmptyClipboard();
  const bool ok = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
  if (!ok) GlobalFree(block);
  CloseClipboard();
  return ok;
}

}  // namespace

void WebBrowser::OfferContextMenu(Document* doc, Node* target, Node* link, DWORD kind, POINT screen) {
  menu_context_ = {doc, link ? link : target, link};
  auto* commands = new MenuCommandTarget(static_cast<IOleCommandTarget*>(doc), document_window_);
  IDispatch* element = doc->ObjectOf(target);
  HRESULT hr = ui_handler_ ? Noted("ShowContextMenu " + std::to_string(kind),
                                   ui_handler_->ShowContextMenu(kind, &screen, static_cast<IOleCommandTarget*>(commands),
                                                                element))
                           : S_FALSE;
  if (element) element->Release();
  commands->Release();
  if (hr != S_OK && !doc->TornDown() && document_window_) {
    HMENU menus = LoadMenuW(GetModuleHandleA("SHDOCLC.DLL"), MAKEINTRESOURCEW(kBrowseContextMenus));
    if (HMENU menu = GetSubMenu(menus, static_cast<int>(kind))) {
      for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i) {
        const UINT id = GetMenuItemID(menu, i);
        if (id && id != static_cast<UINT>(-1))
          EnableMenuItem(menu, static_cast<UINT>(i), MF_BYPOSITION | (CanCarryOut(id) ? MF_ENABLED : MF_GRAYED));
      }
      // Answered from the platform's scripted menu input.
      const UINT cmd = static_cast<UINT>(
          TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, screen.x, screen.y, 0, document_window_, nullptr));
      // The keyboard comes back to the page the menu was over.
      if (IsWindow(document_window_)) SetFocus(document_window_);
      if (cmd) MenuCommand(cmd);
    }
    if (menus) DestroyMenu(menus);
  }
  menu_context_ = {};
}

bool WebBrowser::CanCarryOut(UINT cmd) const {
  bool can = false;
  if (FieldMenuCommand(menu_context_.target, cmd, &can)) return can;
  if (Unsupported(cmd)) return false;
  switch (cmd) {
    case kBrowseCmdBack: return travel_index_ > 0;
    case kBrowseCmdForward: return travel_index_ + 1 < static_cast<int>(travel_.size());
    case kBrowseCmdCopy: return !CopyText(menu_context_.target).empty();
    case kBrowseCmdOpenLink: return menu_context_.link != nullptr;
    case kBrowseCmdRefresh:
    case kBrowseCmdSelectAll: return true;
    default: return false;
  }
}

void WebBrowser::MenuCommand(UINT cmd) {
  // The menu's element belongs to the document it was opened on.
  const bool on_page = menu_context_.doc && menu_context_.doc == document_ && !menu_context_.doc->TornDown();
  if (!CanCarryOut(cmd) || (!on_page && (cmd == kBrowseCmdCopy || cmd == kBrowseCmdOpenLink))) {
    KvTrace("browser", "menu command %u refused (not supported)", cmd);
    return;
  }
  bool can = false;
  if (on_page && FieldMenuCommand(menu_context_.target, cmd, &can)) {
    CarryOutFieldCommand(menu_context_.doc, document_window_, menu_context_.target, cmd);
    return;
  }
  switch (cmd) {
    case kBrowseCmdBack: GoBack(); break;
    case kBrowseCmdForward: GoForward(); break;
    case kBrowseCmdRefresh:
      if (AskRefresh(2300)) Refresh();
      break;
    case kBrowseCmdSelectAll: ExecWB(OLECMDID_SELECTALL, OLECMDEXECOPT_DODEFAULT, nullptr, nullptr); break;
    case kBrowseCmdCopy: PutOnClipboard(document_window_, CopyText(menu_context_.target)); break;
    case kBrowseCmdOpenLink: menu_context_.doc->ActivateElement(menu_context_.link); break;
    default: break;
  }
}

}  // namespace kv::browser
