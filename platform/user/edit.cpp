// "Edit": single- and multi-line text over the shared editing model (text_edit.h), with
// limits, read-only, number, case and password styles, the caret, and the EN_ notifications.
#include <algorithm>
#include <cstring>

#include "platform/base/error.h"
#include "platform/user/edit.h"
#include "platform/user/internal.h"
#include "platform/user/text_edit.h"

namespace kv::user {

namespace {

struct EditData : ControlData {
  TextEdit model;
  bool modified = false;
};

// The control's data with the model in step with the window's text and style.
EditData& Data(Window& w) {
  if (!w.control) {
    auto d = std::make_unique<EditData>();
    d->model.style.password = (w.style & ES_PASSWORD) != 0;
    d->model.style.limit = 30000;
    d->model.Reset(w.text, 0);
    w.control = std::move(d);
  }
  EditData& d = *static_cast<EditData*>(w.control.get());
  TextEdit::Style& st = d.model.style;
  st.multiline = (w.style & ES_MULTILINE) != 0;
  // A multi-line edit without sideways scrolling wraps its lines at its width.
  st.wrap = st.multiline && !(w.style & (ES_AUTOHSCROLL | WS_HSCROLL));
  st.password = st.password && !st.multiline;
  st.read_only = (w.style & ES_READONLY) != 0;
  st.newline = u"\r\n";
  if (d.model.Text() != w.text) d.model.Reset(w.text, 0);
  return d;
}

// A DC measuring in the control's font, and the view of its text area.
struct Measure {
  HWND hwnd;
  HDC dc;
  HGDIOBJ old = nullptr;
  RECT box{};
  TextEdit::View view;
  Measure(HWND h, Window& w) : hwnd(h), dc(GetDC(h)) {
    if (w.font) old = SelectObject(dc, w.font);
    box = RECT{1, 1, w.client.right - w.client.left - 1, w.client.bottom - w.client.top - 1};
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    view = {static_cast<int>(box.right - box.left), static_cast<int>(box.bottom - box.top), std::max<int>(1, tm.tmHeight)};
  }
  ~Measure() {
    if (old) SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
  }
};

// The model with its rows wrapped at the control's width as it is now: the line messages
// count and read the rows the control shows.
TextEdit& Shown(HWND hwnd, Window& w, EditData& d) {
  Measure m(hwnd, w);
  d.model.Fit(m.dc, m.view.width);
  return d.model;
}

// After the caret moved or the text changed: the caret in view and on the screen, the
// scroll bar in step.
void Follow(HWND hwnd) {
  auto w = Find(hwnd);
  if (!w) return;
  EditData& d = Data(*w);
  Measure m(hwnd, *w);
  d.model.ScrollToCaret(m.dc, m.view);
  if (GetFocus() == hwnd) {
    POINT c = d.model.CaretPoint(m.dc);
    SetCaretPos(m.box.left + c.x, m.box.top + c.y);
  }
  if ((w->style & WS_VSCROLL) && d.model.style.multiline) {
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, static_cast<int>(d.model.LineCount()) - 1,
                  static_cast<UINT>(TextEdit::VisibleLines(m.view)), static_cast<int>(d.model.TopLine()), 0};
    SetScrollInfo(hwnd, SB_VERT, &si, TRUE);
  }
  InvalidateRect(hwnd, nullptr, FALSE);
}

// The text changed through the model: the window's text follows, the parent hears.
void Changed(HWND hwnd, bool notify, bool truncated) {
  auto w = Find(hwnd);
  if (!w || !w->control) return;
  // The model is ahead of the window's text here: not Data(), which would take it back.
  EditData& d = *static_cast<EditData*>(w->control.get());
  w->text = d.model.Text();
  d.modified = true;
  Follow(hwnd);
  if (notify) {
    NotifyCommand(hwnd, EN_UPDATE);
    NotifyCommand(hwnd, EN_CHANGE);
    if (truncated) NotifyCommand(hwnd, EN_MAXTEXT);
  }
}

// Replaces the selection with `text`, as typing or EM_REPLACESEL does. False when
// nothing could be inserted (limit, read-only).
bool Replace(HWND hwnd, std::u16string text, bool typing) {
  auto w = Find(hwnd);
  if (!w) return false;
  EditData& d = Data(*w);
  if (w->style & ES_UPPERCASE)
    for (auto& c : text)
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  if (w->style & ES_LOWERCASE)
    for (auto& c : text)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  size_t kept = d.model.Text().size() - (d.model.SelEnd() - d.model.SelStart());
  size_t wanted = d.model.style.multiline ? text.size() : std::min(text.size(), text.find_first_of(u"\r\n"));
  bool truncated = !d.model.style.read_only && kept + wanted > d.model.style.limit;
  bool changed = d.model.Insert(text, typing) == TextEdit::kChanged;
  if (!changed) {
    if (truncated) NotifyCommand(hwnd, EN_MAXTEXT);
    return false;
  }
  Changed(hwnd, true, truncated);
  return true;
}

void Paint(HWND hwnd, HDC hdc) {
  auto w = Find(hwnd);
  if (!w) return;
  EditData& d = Data(*w);
  RECT r{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
  bool grey = (w->style & (ES_READONLY | WS_DISABLED)) != 0;
  HBRUSH br = nullptr;
  if (w->parent)
    br = reinterpret_cast<HBRUSH>(SendMessageW(w->parent, grey ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT,
                                               reinterpret_cast<WPARAM>(hdc), reinterpret_cast<LPARAM>(hwnd)));
  if (!br) br = GetSysColorBrush(grey ? COLOR_3DFACE : COLOR_WINDOW);
  FillRect(hdc, &r, br);
  HGDIOBJ old = w->font ? SelectObject(hdc, w->font) : nullptr;
  COLORREF color = (w->style & WS_DISABLED) ? GetSysColor(COLOR_GRAYTEXT) : GetTextColor(hdc);
  RECT t = r;
  InflateRect(&t, -1, -1);
  if (!d.model.style.multiline && (w->style & (ES_CENTER | ES_RIGHT))) {
    // A line that fits sits centred or at the right.
    SIZE sz{};
    std::u16string shown = d.model.style.password ? std::u16string(d.model.Text().size(), d.model.style.mask)
                                                  : d.model.Text();
    GetTextExtentPoint32W(hdc, shown.data(), static_cast<int>(shown.size()), &sz);
    int room = (t.right - t.left) - sz.cx;
    if (room > 0) t.left += (w->style & ES_CENTER) ? room / 2 : room;
  }
  d.model.Draw(hdc, t, color, GetFocus() == hwnd || (w->style & ES_NOHIDESEL));
  if (old) SelectObject(hdc, old);
}

LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto w = Find(hwnd);
  if (!w) return 0;
  EditData& d = Data(*w);
  LRESULT painted;
  if (PaintMessage(hwnd, msg, wp, Paint, PaintInto::GivenDC, painted)) return painted;
  // The model acted: a change notifies, a move shows.
  auto acted = [&](TextEdit::Result r) {
    if (r == TextEdit::kChanged)
      Changed(hwnd, true, false);
    else if (r == TextEdit::kMoved)
      Follow(hwnd);
  };
  switch (msg) {
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcW(hwnd, msg, wp, lp);
      if (!(w = Find(hwnd))) return r;
      if (w->text.size() > d.model.style.limit) w->text.resize(d.model.style.limit);
      if (!(w->style & ES_MULTILINE)) {
        size_t cut = w->text.find_first_of(u"\r\n");
        if (cut != std::u16string::npos) w->text.resize(cut);
      }
      d.model.Reset(w->text, 0);
      d.modified = false;
      Follow(hwnd);
      InvalidateRect(hwnd, nullptr, TRUE);
      NotifyCommand(hwnd, EN_UPDATE);
      NotifyCommand(hwnd, EN_CHANGE);
      return r;
    }
    case WM_CHAR: {
      if (w->style & ES_READONLY) return 0;
      WCHAR c = static_cast<WCHAR>(wp);
      if (c == 8 || c == u'\r' || c < 0x20 || c == 0x7F) {
        acted(d.model.Char(c));
        return 0;
      }
      if (c == u'\t' && !(w->style & ES_MULTILINE)) return 0;
      if ((w->style & ES_NUMBER) && (c < u'0' || c > u'9')) {
        MessageBeep(0);
        return 0;
      }
      Replace(hwnd, std::u16string(1, c), true);
      return 0;
    }
    case WM_KEYDOWN: {
      Measure m(hwnd, *w);
      acted(d.model.Key(static_cast<UINT>(wp), GetKeyState(VK_SHIFT) < 0, GetKeyState(VK_CONTROL) < 0, m.dc, m.view,
                        hwnd));
      return 0;
    }
    case WM_CUT: acted(d.model.Cut(hwnd)); return 0;
    case WM_COPY: d.model.Copy(hwnd); return 0;
    case WM_PASTE: acted(d.model.Paste(hwnd)); return 0;
    case WM_CLEAR: acted(d.model.DeleteSelection()); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      SetFocus(hwnd);
      if (!(w = Find(hwnd))) return 0;
      SetCapture(hwnd);
      Measure m(hwnd, *w);
      int x = GET_X_LPARAM(lp) - m.box.left, y = GET_Y_LPARAM(lp) - m.box.top;
      acted(msg == WM_LBUTTONDBLCLK ? d.model.DoubleClick(x, y, m.dc, m.view)
                                    : d.model.Press(x, y, (wp & MK_SHIFT) != 0, m.dc, m.view));
      return 0;
    }
    case WM_MOUSEMOVE:
      if ((wp & MK_LBUTTON) && GetCapture() == hwnd) {
        Measure m(hwnd, *w);
        acted(d.model.Drag(GET_X_LPARAM(lp) - m.box.left, GET_Y_LPARAM(lp) - m.box.top, m.dc, m.view));
      }
      return 0;
    case WM_LBUTTONUP:
      if (GetCapture() == hwnd) ReleaseCapture();
      return 0;
    case WM_MOUSEWHEEL:
      if (d.model.style.multiline) {
        Measure m(hwnd, *w);
        if (d.model.ScrollLines(-GET_WHEEL_DELTA_WPARAM(wp) * 3 / WHEEL_DELTA, m.view)) InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
      }
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_VSCROLL: {
      if (!d.model.style.multiline) return 0;
      Measure m(hwnd, *w);
      long page = static_cast<long>(TextEdit::VisibleLines(m.view));
      switch (LOWORD(wp)) {
        case SB_LINEUP: d.model.ScrollLines(-1, m.view); break;
        case SB_LINEDOWN: d.model.ScrollLines(1, m.view); break;
        case SB_PAGEUP: d.model.ScrollLines(-page, m.view); break;
        case SB_PAGEDOWN: d.model.ScrollLines(page, m.view); break;
        case SB_TOP: d.model.ScrollToLine(0, m.view); break;
        case SB_BOTTOM: d.model.ScrollToLine(d.model.LineCount(), m.view); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: d.model.ScrollToLine(HIWORD(wp), m.view); break;
        default: break;
      }
      if (w->style & WS_VSCROLL) SetScrollPos(hwnd, SB_VERT, static_cast<int>(d.model.TopLine()), TRUE);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case WM_SETFOCUS: {
      Measure m(hwnd, *w);
      CreateCaret(hwnd, nullptr, 1, m.view.line);
      Follow(hwnd);
      ShowCaret(hwnd);
      NotifyCommand(hwnd, EN_SETFOCUS);
      return 0;
    }
    case WM_KILLFOCUS:
      DestroyCaret();
      InvalidateRect(hwnd, nullptr, FALSE);
      NotifyCommand(hwnd, EN_KILLFOCUS);
      return 0;
    case WM_SETFONT:
      w->font = reinterpret_cast<HFONT>(wp);
      if (lp) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, TRUE); return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS | ((w->style & ES_MULTILINE) ? DLGC_WANTALLKEYS : 0);
    case EM_GETSEL: {
      size_t a = d.model.SelStart(), b = d.model.SelEnd();
      if (wp) *reinterpret_cast<DWORD*>(wp) = static_cast<DWORD>(a);
      if (lp) *reinterpret_cast<DWORD*>(lp) = static_cast<DWORD>(b);
      return MAKELRESULT(std::min<size_t>(a, 0xFFFF), std::min<size_t>(b, 0xFFFF));
    }
    case EM_SETSEL: {
      size_t n = w->text.size();
      long a = static_cast<long>(static_cast<int>(wp)), b = static_cast<long>(static_cast<int>(lp));
      if (a < 0)
        d.model.Select(d.model.Caret(), d.model.Caret());  // -1: no selection
      else
        d.model.Select(std::min(static_cast<size_t>(a), n), b < 0 ? n : std::min(static_cast<size_t>(b), n));
      Follow(hwnd);
      return 0;
    }
    case EM_REPLACESEL: {
      if (!lp) return 0;
      Replace(hwnd, reinterpret_cast<LPCWSTR>(lp), false);
      if (!wp && (w = Find(hwnd))) Data(*w).model.ForgetUndo();
      return 0;
    }
    case EM_GETMODIFY: return d.modified ? TRUE : FALSE;
    case EM_SETMODIFY: d.modified = wp != 0; return 0;
    case EM_LIMITTEXT: d.model.style.limit = wp ? static_cast<size_t>(wp) : 0x7FFFFFFE; return 0;
    case EM_GETLIMITTEXT: return static_cast<LRESULT>(d.model.style.limit);
    case EM_SETREADONLY:
      if (wp)
        w->style |= ES_READONLY;
      else
        w->style &= ~ES_READONLY;
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    case EM_SETPASSWORDCHAR:
      if (w->style & ES_MULTILINE) return 0;
      d.model.style.password = wp != 0;
      if (wp) d.model.style.mask = static_cast<char16_t>(wp);
      if (wp)
        w->style |= ES_PASSWORD;
      else
        w->style &= ~ES_PASSWORD;
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case EM_GETPASSWORDCHAR: return d.model.style.password ? d.model.style.mask : 0;
    case EM_CANUNDO: return d.model.CanUndo() ? TRUE : FALSE;
    case EM_UNDO:
    case WM_UNDO:
      if (d.model.Undo() != TextEdit::kChanged) return FALSE;
      Changed(hwnd, false, false);
      NotifyCommand(hwnd, EN_CHANGE);
      return TRUE;
    case EM_EMPTYUNDOBUFFER: d.model.ForgetUndo(); return 0;
    case EM_GETLINECOUNT: return static_cast<LRESULT>(Shown(hwnd, *w, d).LineCount());
    case EM_LINEINDEX: {
      // A row's first character; -1 wParam: the caret's row.
      TextEdit& t = Shown(hwnd, *w, d);
      long row = static_cast<long>(static_cast<int>(wp));
      if (row < 0) return static_cast<LRESULT>(t.RowStart(t.CaretRow()));
      if (static_cast<size_t>(row) >= t.LineCount()) return -1;
      return static_cast<LRESULT>(t.RowStart(static_cast<size_t>(row)));
    }
    case EM_LINEFROMCHAR: {
      TextEdit& t = Shown(hwnd, *w, d);
      return static_cast<LRESULT>(static_cast<int>(wp) < 0 ? t.CaretRow() : t.RowOf(static_cast<size_t>(wp)));
    }
    case EM_LINELENGTH: {
      // The length of the row holding character wParam (-1: the caret).
      TextEdit& t = Shown(hwnd, *w, d);
      size_t row = static_cast<int>(wp) < 0 ? t.CaretRow() : t.RowOf(static_cast<size_t>(wp));
      return static_cast<LRESULT>(t.RowEnd(row) - t.RowStart(row));
    }
    case EM_GETLINE: {
      // The buffer's first WORD gives its size in characters; no terminator is written.
      if (!lp) return 0;
      TextEdit& t = Shown(hwnd, *w, d);
      if (wp >= t.LineCount()) return 0;
      size_t a = t.RowStart(wp), end = t.RowEnd(wp);
      auto buf = reinterpret_cast<LPWSTR>(lp);
      size_t room = *reinterpret_cast<WORD*>(buf);
      size_t n = std::min(end - a, room);
      std::memcpy(buf, t.Text().data() + a, n * sizeof(WCHAR));
      return static_cast<LRESULT>(n);
    }
    case EM_GETRECT: {
      if (!lp) return 0;
      RECT* r = reinterpret_cast<RECT*>(lp);
      *r = RECT{1, 1, w->client.right - w->client.left - 1, w->client.bottom - w->client.top - 1};
      return 0;
    }
    case EM_SCROLLCARET: Follow(hwnd); return TRUE;
    default: return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace

void RegisterBuiltinEdit() {
  RegisterSystemClass(u"Edit", EditProc, CS_DBLCLKS | CS_PARENTDC, 0, nullptr,
                      LoadCursorW(nullptr, MAKEINTRESOURCEW(32513)));
}

}  // namespace kv::user
