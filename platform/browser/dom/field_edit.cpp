// A page text field's editing state beside its value, and its text drawn through it.
#include "platform/browser/dom/field_edit.h"

#include <algorithm>

#include "platform/base/codepage.h"
#include "platform/user/frame.h"

namespace kv::browser {

namespace {

size_t MaxLength(const Node* n) {
  const std::string* m = n->IsElement("input") ? n->Attr("maxlength") : nullptr;
  if (!m || m->empty() || (*m)[0] < '0' || (*m)[0] > '9') return 0x7FFFFFFE;
  size_t max = 0;
  for (char c : *m) {
    if (c < '0' || c > '9') break;
    max = std::min<size_t>(max * 10 + static_cast<size_t>(c - '0'), 1 << 20);
  }
  return max;
}

// A text area wraps its lines at its box unless its wrap attribute is "off".
bool WrapsLines(const Node* n) {
  const std::string* w = n->Attr("wrap");
  if (!w || w->size() != 3) return true;
  std::string v = *w;
  for (char& c : v) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return v != "off";
}

}  // namespace

kv::user::TextEdit* FieldModel(Node* field) {
  if (!field || !IsTextField(field) || field->Attr("disabled")) return nullptr;
  const bool fresh = !field->edit;
  if (fresh) field->edit = std::make_unique<FieldEdit>();
  FieldEdit& e = *field->edit;
  kv::user::TextEdit& m = e.model;
  m.style.multiline = field->IsElement("textarea");
  m.style.wrap = m.style.multiline && WrapsLines(field);
  m.style.password = field->InputType() == "password" && !m.style.multiline;
  m.style.read_only = field->Attr("readonly") != nullptr;
  m.style.limit = MaxLength(field);
  m.style.newline = u"\n";
  if (e.synced != field->value) {
    // The page's own value shows from its start (a text area opens at its first line);
    // set by script or by a reset, the caret goes to the end. Nothing to undo either way.
    std::u16string v = Utf8ToWide(field->value);
    size_t caret = fresh ? 0 : v.size();
    m.Reset(std::move(v), caret);
    e.synced = field->value;
    e.follow_caret = !fresh;
  }
  return &m;
}

bool StoreFieldValue(Node* field) {
  if (!field || !field->edit) return false;
  FieldEdit& e = *field->edit;
  e.follow_caret = true;
  std::string v = WideToUtf8(e.model.Text());
  if (v == field->value) return false;
  field->value = v;
  e.synced = std::move(v);
  return true;
}

void FieldFocused(Node* field, bool focused) {
  if (!FieldModel(field)) return;
  field->edit->focused = focused;
  field->edit->follow_caret = true;
}

kv::user::TextEdit::View FieldView(HDC dc, const RECT& box) {
  TEXTMETRICW tm{};
  int line = GetTextMetricsW(dc, &tm) ? std::max<int>(1, tm.tmHeight) : 16;
  return {static_cast<int>(box.right - box.left), static_cast<int>(box.bottom - box.top), line};
}

RECT FieldTextArea(HDC dc, Node* field, const RECT& box, RECT* bar) {
  *bar = RECT{};
  kv::user::TextEdit* m = FieldModel(field);
  if (!m || !m->style.multiline) return box;
  m->Fit(dc, static_cast<int>(box.right - box.left));
  if (m->LineCount() <= kv::user::TextEdit::VisibleLines(FieldView(dc, box))) return box;
  // The bar fills the margin between the text and the frame on the right.
  int w = GetSystemMetrics(SM_CXVSCROLL);
  *bar = RECT{box.right + 2 - w, box.top - 2, box.right + 2, box.bottom + 2};
  RECT text{box.left, box.top, bar->left - 1, box.bottom};
  m->Fit(dc, static_cast<int>(text.right - text.left));
  return text;
}

RECT ScrollThumb(const kv::user::TextEdit& m, const kv::user::TextEdit::View& view, const RECT& bar) {
  int w = bar.right - bar.left;
  int track_top = bar.top + w, span = bar.bottom - w - track_top;
  size_t lines = m.LineCount(), shown = kv::user::TextEdit::VisibleLines(view);
  if (span <= 0 || lines == 0) return RECT{};
  int thumb = std::max(w / 2, static_cast<int>(static_cast<long long>(span) * static_cast<long long>(shown) /
                                               static_cast<long long>(lines)));
  thumb = std::min(thumb, span);
  size_t most = lines > shown ? lines - shown : 1;
  int top = track_top + static_cast<int>(static_cast<long long>(span - thumb) * static_cast<long long>(m.TopLine()) /
                                         static_cast<long long>(most));
  return RECT{bar.left, top, bar.right, top + thumb};
}

size_t ThumbLine(const kv::user::TextEdit& m, const kv::user::TextEdit::View& view, const RECT& bar, int top) {
  RECT thumb = ScrollThumb(m, view, bar);
  int w = bar.right - bar.left;
  int room = (bar.bottom - w) - (bar.top + w) - (thumb.bottom - thumb.top);
  size_t lines = m.LineCount(), shown = kv::user::TextEdit::VisibleLines(view);
  if (room <= 0 || lines <= shown) return 0;
  long long along = std::clamp<long long>(top - (bar.top + w), 0, room);
  // The nearest row: half a step rounds up.
  return static_cast<size_t>((along * static_cast<long long>(lines - shown) + room / 2) / room);
}

namespace {

void DrawScrollBar(HDC dc, const kv::user::TextEdit& m, const kv::user::TextEdit::View& view, RECT bar) {
  int w = bar.right - bar.left;
  HBRUSH track = GetSysColorBrush(COLOR_SCROLLBAR);
  FillRect(dc, &bar, track);
  RECT up{bar.left, bar.top, bar.right, bar.top + w};
  RECT down{bar.left, bar.bottom - w, bar.right, bar.bottom};
  DrawFrameControl(dc, &up, DFC_SCROLL, DFCS_SCROLLUP);
  DrawFrameControl(dc, &down, DFC_SCROLL, DFCS_SCROLLDOWN);
  RECT t = ScrollThumb(m, view, bar);
  if (t.bottom <= t.top) return;
  FillRect(dc, &t, GetSysColorBrush(COLOR_3DFACE));
  DrawEdge(dc, &t, EDGE_RAISED, BF_RECT);
}

}  // namespace

void DrawFieldText(HDC dc, Node* field, const RECT& full) {
  kv::user::TextEdit* m = FieldModel(field);
  if (!m) {
    // A disabled field: its value as it stands, from the start.
    std::u16string shown = Utf8ToWide(field->value);
    kv::user::TextEdit plain;
    plain.style.multiline = field->IsElement("textarea");
    plain.style.wrap = plain.style.multiline && WrapsLines(field);
    plain.style.password = field->InputType() == "password" && !plain.style.multiline;
    plain.Reset(std::move(shown), 0);
    plain.Draw(dc, full, GetTextColor(dc), false);
    return;
  }
  FieldEdit& e = *field->edit;
  RECT bar{};
  RECT box = FieldTextArea(dc, field, full, &bar);
  kv::user::TextEdit::View view = FieldView(dc, box);
  if (e.follow_caret) {
    m->ScrollToCaret(dc, view);
    e.follow_caret = false;
  }
  m->Draw(dc, box, GetTextColor(dc), e.focused);
  if (bar.right > bar.left) DrawScrollBar(dc, *m, view, bar);
}

}  // namespace kv::browser
