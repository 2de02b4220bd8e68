// A select's drop-down list: the platform's combo box, made over the select's box for as
// long as its list is down. The choice reaches the select when the list closes with it.
#include <algorithm>

#include "platform/base/codepage.h"
#include "platform/browser/control/control.h"
#include "platform/browser/dom/focus.h"
#include "platform/browser/dom/internal.h"
#include "platform/browser/layout/layout.h"
#include "platform/user/combobox.h"
#include "platform/user/user.h"

namespace kv::browser {
namespace {

constexpr int kShownRows = 10;  // rows the list shows before it scrolls

bool InTree(Node* root, Node* node) {
  for (Node* p = node; p; p = p->parent)
    if (p == root) return true;
  return false;
}

}  // namespace

void WebBrowser::OpenDropDown(Node* select) {
  if (drop_down_ || !document_ || !document_window_ || !select) return;
  RECT box{};
  if (!document_->LayoutIn(document_window_).BoxOf(select, &box)) return;
  POINT scroll = document_->Scroll();
  OffsetRect(&box, -scroll.x, -scroll.y);
  std::vector<Node*> opts = SelectOptions(select);
  HWND combo = CreateWindowExW(0, u"ComboBox", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, box.left,
                               box.top, box.right - box.left, box.bottom - box.top, document_window_, nullptr, nullptr,
                               nullptr);
  if (!combo) return;
  for (Node* o : opts) {
    std::u16string text = Utf8ToWide(InnerText(o));
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(select->selected), 0);
  // The list's height: up to ten rows below the field. The combo box keeps its own
  // one-line height: its bottom is put at the field's, so the list drops right under it.
  int row = static_cast<int>(SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0));
  int rows = std::clamp(static_cast<int>(opts.size()), 1, kShownRows);
  RECT now{};
  GetWindowRect(combo, &now);
  const int field = now.bottom - now.top;
  SetWindowPos(combo, nullptr, box.left, box.bottom - field, box.right - box.left, field + rows * std::max(row, 1) + 2,
               SWP_NOZORDER | SWP_NOACTIVATE);
  drop_down_ = combo;
  drop_down_doc_ = document_;
  drop_down_doc_->AddRef();
  drop_down_select_ = select;
  ::SetFocus(combo);
  SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
}

bool WebBrowser::DropDownMessage(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kDropDownGone) {
    if (drop_down_ && reinterpret_cast<HWND>(lp) == drop_down_) CloseDropDown();
    return true;
  }
  if (msg != WM_COMMAND || !drop_down_ || reinterpret_cast<HWND>(lp) != drop_down_) return false;
  WORD code = HIWORD(wp);
  if (code == CBN_SELENDOK) {
    int chosen = static_cast<int>(SendMessageW(drop_down_, CB_GETCURSEL, 0, 0));
    Document* doc = drop_down_doc_;
    Node* select = drop_down_select_;
    // The page may have changed while the list was down: the select must still be shown.
    if (doc == document_ && !doc->TornDown() && InTree(doc->Root(), select) && chosen >= 0) {
      doc->AddRef();
      doc->ChooseOption(select, chosen, true);
      doc->Release();
    }
  } else if (code == CBN_CLOSEUP) {
    // Not destroyed inside its own notification: after it returns.
    if (document_window_) {
      if (GetFocus() == drop_down_) ::SetFocus(document_window_);
      PostMessageW(document_window_, kDropDownGone, 0, reinterpret_cast<LPARAM>(drop_down_));
    }
  }
  return true;
}

void WebBrowser::CloseDropDown() {
  HWND combo = drop_down_;
  if (!combo) return;
  drop_down_ = nullptr;
  drop_down_select_ = nullptr;
  Drop(drop_down_doc_);
  if (IsWindow(combo)) DestroyWindow(combo);
}

}  // namespace kv::browser
