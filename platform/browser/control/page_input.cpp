// Keys the page acts on before its windows see them, the focus a press gives, and the
// focus arriving from the container.
#include "platform/browser/control/control.h"
#include "platform/browser/dom/focus.h"
#include "platform/browser/dom/internal.h"
#include "platform/browser/layout/layout.h"
#include "platform/browser/script/script.h"
#include "platform/user/user.h"

namespace kv::browser {

bool WebBrowser::PageAccelerator(const MSG& msg, bool ctrl, bool alt, bool shift) {
  if (!document_ || (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN)) return false;
  if (drop_down_) return false;  // the open list takes the keys
  Document* doc = document_;
  Node* focus = doc->Focus();
  switch (msg.wParam) {
    case VK_TAB: {
      if (ctrl || alt) return false;
      // The page sees the key first and may keep the focus where it is.
      AddRef();
      doc->AddRef();
      DomEvent ev{"keydown", DISPID_EVMETH_ONKEYDOWN, focus ? focus : doc->Body()};
      ev.key_code = VK_TAB;
      ev.shift = shift;
      bool stayed = true;
      if (!ev.target || (doc->Dispatch(ev) && !doc->TornDown())) stayed = doc->MoveFocus(shift);
      if (stayed && document_window_ && GetFocus() != document_window_ && AllowFocus()) ::SetFocus(document_window_);
      doc->Release();
      Release();
      return stayed;
    }
    case VK_DOWN:
    case VK_F4:
      if (!focus || !focus->IsElement("select") || ctrl || (msg.wParam == VK_DOWN) != alt) return false;
      if (IsListBox(focus)) return false;
      OpenDropDown(focus);
      return true;
    case VK_BACK:
      if (ctrl || alt || shift || (focus && IsTextField(focus))) return false;
      GoBack();
      return true;
    default: return false;
  }
}

void WebBrowser::PressFocus(Document* doc, Node* target, int y, bool ctrl, bool shift) {
  Node* pressed = target;
  while (pressed && !(pressed->IsElement("input") || pressed->IsElement("select") || pressed->IsElement("textarea") ||
                      pressed->IsElement("button") || (pressed->IsElement("a") && pressed->Attr("href"))))
    pressed = pressed->parent;
  if (pressed && !CanTakeFocus(pressed)) return;
  doc->SetFocus(pressed);
  if (!pressed || doc->TornDown() || doc->Focus() != pressed || !pressed->IsElement("select") || doc != document_)
    return;
  if (IsListBox(pressed)) {
    int row = doc->LayoutIn(document_window_).ListRowAt(pressed, y + doc->Scroll().y);
    if (row >= 0 && row < static_cast<int>(SelectOptions(pressed).size())) doc->ClickListRow(pressed, row, ctrl, shift);
    return;
  }
  OpenDropDown(pressed);
}

void WebBrowser::ViewSized(int width, int height) {
  SIZE was = view_size_;
  view_size_ = {width, height};
  if (was.cx == width && was.cy == height) return;
  if (!document_ || document_->TornDown()) return;
  if (Script* script = document_->GetScript()) {
    AddRef();
    Document* doc = document_;
    doc->AddRef();
    script->FireWindowEvent("resize");
    doc->Release();
    Release();
  }
}

void WebBrowser::FocusFromContainer() {
  if (!document_window_) return;
  UIActivate();
  if (GetKeyState(VK_TAB) < 0 && document_ && GetFocus() == document_window_ && !document_->Focus())
    document_->MoveFocus(GetKeyState(VK_SHIFT) < 0);
}

}  // namespace kv::browser
