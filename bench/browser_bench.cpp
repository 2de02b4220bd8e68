// browser_bench: pages through the browser control against litehtml alone (the same
// layout library with a plain pango/cairo document container, no DOM, no network).
//  1. the invoice list (5,000 table rows, a style sheet and images from a local HTTP
//     server): Navigate2 to DocumentComplete and the first paint of 1024 x 768, against
//     createFromUTF8, render and draw onto a cairo image of the same size;
//  2. after one cell's text changes: our layout and paint again, against litehtml
//     creating, rendering and drawing the changed page;
//  3. a 5 MB page of one text node, both ways as in 1.
// Each side runs in a child process for its own time and peak memory.
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <litehtml/litehtml.h>
#include <pango/pangocairo.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/browser_events.h"
#include "bench/child.h"
#include "bench/invoice_list.h"
#include "platform/browser/browser.h"
#include "platform/gdi/gdi.h"
#include "platform/user/testing.h"
#include "platform/user/user.h"
#include "testsupport/browser_site.h"
#include "testsupport/http_server.h"
#include "testsupport/png.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768;
constexpr int kChangedRow = 2500;

// The invoice list; `sheet_inline`: the style sheet in a <style> block (litehtml alone
// has no network), else linked from the server.
std::string InvoicePage(bool sheet_inline, const char* changed_text = nullptr) {
  return bench::InvoiceList(5000, sheet_inline, "", changed_text ? kChangedRow : -1, changed_text ? changed_text : "");
}

std::string LongTextPage() {
  std::string page = "<html><body><p>";
  const std::string words = "invoice amount buyer seller date total ";
  while (page.size() < (5u << 20)) page += words;
  return page + "</p></body></html>";
}

std::string Png(int w, int h, uint32_t argb) {
  return kvtest::PngOf(w, h, [&](int i) { return argb ^ static_cast<uint32_t>((i % w) * 3); });
}

// ---- litehtml alone: a plain pango/cairo container --------------------------------------------------
class CairoContainer final : public litehtml::document_container {
 public:
  explicit CairoContainer(std::map<std::string, std::string> files) : files_(std::move(files)) {
    measure_surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    measure_ = cairo_create(measure_surface_);
  }
  ~CairoContainer() {
    for (auto& [url, s] : images_)
      if (s) cairo_surface_destroy(s);
    cairo_destroy(measure_);
    cairo_surface_destroy(measure_surface_);
  }
  struct Font {
    PangoFontDescription* desc;
    unsigned decoration;
  };
  litehtml::uint_ptr create_font(const char* face, int size, int weight, litehtml::font_style italic,
                                 unsigned int decoration, litehtml::font_metrics* fm) override {
    Font* f = new Font{pango_font_description_from_string(face), decoration};
    pango_font_description_set_absolute_size(f->desc, size * PANGO_SCALE);
    pango_font_description_set_weight(f->desc, static_cast<PangoWeight>(weight));
    pango_font_description_set_style(f->desc, italic == litehtml::fontStyleItalic ? PANGO_STYLE_ITALIC
                                                                                   : PANGO_STYLE_NORMAL);
    PangoContext* ctx = pango_cairo_create_context(measure_);
    PangoFontMetrics* m = pango_context_get_metrics(ctx, f->desc, nullptr);
    fm->ascent = pango_font_metrics_get_ascent(m) / PANGO_SCALE;
    fm->descent = pango_font_metrics_get_descent(m) / PANGO_SCALE;
    fm->height = fm->ascent + fm->descent;
    fm->x_height = fm->ascent / 2;
    pango_font_metrics_unref(m);
    g_object_unref(ctx);
    return reinterpret_cast<litehtml::uint_ptr>(f);
  }
  void delete_font(litehtml::uint_ptr font) override {
    Font* f = reinterpret_cast<Font*>(font);
    pango_font_description_free(f->desc);
    delete f;
  }
  int text_width(const char* text, litehtml::uint_ptr font) override {
    PangoLayout* layout = pango_cairo_create_layout(measure_);
    pango_layout_set_font_description(layout, reinterpret_cast<Font*>(font)->desc);
    pango_layout_set_text(layout, text, -1);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    return w;
  }
  void draw_text(litehtml::uint_ptr hdc, const char* text, litehtml::uint_ptr font, litehtml::web_color color,
                 const litehtml::position& pos) override {
    cairo_t* cr = reinterpret_cast<cairo_t*>(hdc);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    pango_layout_set_font_description(layout, reinterpret_cast<Font*>(font)->desc);
    pango_layout_set_text(layout, text, -1);
    cairo_set_source_rgb(cr, color.red / 255.0, color.green / 255.0, color.blue / 255.0);
    cairo_move_to(cr, pos.x, pos.y);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
  }
  int pt_to_px(int pt) const override { return pt * 96 / 72; }
  int get_default_font_size() const override { return 16; }
  const char* get_default_font_name() const override { return "sans-serif"; }
  void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& m) override {
    Rect(reinterpret_cast<cairo_t*>(hdc), m.pos, m.color);
  }
  void load_image(const char* src, const char*, bool) override {
    if (images_.count(src)) return;
    cairo_surface_t* surface = nullptr;
    auto it = files_.find(src);
    if (it != files_.end()) {
      GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(it->second.data()), it->second.size(), nullptr);
      gdk_pixbuf_loader_close(loader, nullptr);
      if (GdkPixbuf* pix = gdk_pixbuf_loader_get_pixbuf(loader)) {
        int w = gdk_pixbuf_get_width(pix), h = gdk_pixbuf_get_height(pix), n = gdk_pixbuf_get_n_channels(pix);
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        const guchar* src_px = gdk_pixbuf_read_pixels(pix);
        uint32_t* dst = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface));
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            const guchar* p = src_px + y * gdk_pixbuf_get_rowstride(pix) + x * n;
            dst[y * w + x] = 0xFF000000u | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
          }
        cairo_surface_mark_dirty(surface);
      }
      g_object_unref(loader);
    }
    images_[src] = surface;
  }
  void get_image_size(const char* src, const char*, litehtml::size& sz) override {
    auto it = images_.find(src);
    sz.width = it != images_.end() && it->second ? cairo_image_surface_get_width(it->second) : 0;
    sz.height = it != images_.end() && it->second ? cairo_image_surface_get_height(it->second) : 0;
  }
  void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override {
    cairo_t* cr = reinterpret_cast<cairo_t*>(hdc);
    if (bg.color.alpha) Rect(cr, bg.clip_box, bg.color);
    auto it = images_.find(bg.image);
    if (it == images_.end() || !it->second) return;
    cairo_save(cr);
    cairo_rectangle(cr, bg.clip_box.x, bg.clip_box.y, bg.clip_box.width, bg.clip_box.height);
    cairo_clip(cr);
    cairo_set_source_surface(cr, it->second, bg.origin_box.x + bg.position_x, bg.origin_box.y + bg.position_y);
    if (bg.repeat != litehtml::background_repeat_no_repeat)
      cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_REPEAT);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& b, const litehtml::position& p, bool) override {
    cairo_t* cr = reinterpret_cast<cairo_t*>(hdc);
    if (b.top.width) Rect(cr, litehtml::position(p.x, p.y, p.width, b.top.width), b.top.color);
    if (b.bottom.width)
      Rect(cr, litehtml::position(p.x, p.bottom() - b.bottom.width, p.width, b.bottom.width), b.bottom.color);
    if (b.left.width) Rect(cr, litehtml::position(p.x, p.y, b.left.width, p.height), b.left.color);
    if (b.right.width)
      Rect(cr, litehtml::position(p.right() - b.right.width, p.y, b.right.width, p.height), b.right.color);
  }
  void set_caption(const char*) override {}
  void set_base_url(const char*) override {}
  void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
  void on_anchor_click(const char*, const litehtml::element::ptr&) override {}
  void set_cursor(const char*) override {}
  void transform_text(litehtml::tstring&, litehtml::text_transform) override {}
  void import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring&) override {
    auto it = files_.find(url);
    if (it != files_.end()) text = it->second;
  }
  void set_clip(const litehtml::position&, const litehtml::border_radiuses&, bool, bool) override {}
  void del_clip() override {}
  void get_client_rect(litehtml::position& client) const override {
    client = litehtml::position(0, 0, kWidth, kHeight);
  }
  std::shared_ptr<litehtml::element> create_element(const char*, const litehtml::string_map&,
                                                    const std::shared_ptr<litehtml::document>&) override {
    return nullptr;
  }
  void get_media_features(litehtml::media_features& media) const override {
    media.type = litehtml::media_type_screen;
    media.width = media.device_width = kWidth;
    media.height = media.device_height = kHeight;
    media.color = 8;
    media.resolution = 96;
  }
  void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
    language = "en";
    culture.clear();
  }

 private:
  static void Rect(cairo_t* cr, const litehtml::position& p, const litehtml::web_color& c) {
    cairo_set_source_rgb(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0);
    cairo_rectangle(cr, p.x, p.y, p.width, p.height);
    cairo_fill(cr);
  }
  std::map<std::string, std::string> files_;
  std::map<std::string, cairo_surface_t*> images_;
  cairo_surface_t* measure_surface_;
  cairo_t* measure_;
};

// The master sheet litehtml alone lays out with: the usual defaults of the elements used.
const char kMasterSheet[] =
    "html,body,div,p,h1,form,table,tr,td,th{display:block}head,style,title,meta,link,script{display:none}"
    "table{display:table}tr{display:table-row}td,th{display:table-cell;padding:1px}body{margin:8px}"
    "h1{font-size:2em;font-weight:bold;margin:.67em 0}p,form{margin:1em 0}th{font-weight:bold}"
    "img,input{display:inline-block}a{color:blue;text-decoration:underline}";

// Creates, renders and draws `page`; the seconds of that in `*seconds`.
int LitehtmlAlone(const std::string& page, const std::map<std::string, std::string>& files, double* seconds,
                  const std::string* changed = nullptr, double* changed_seconds = nullptr) {
  auto run = [&](const std::string& html, double* out) {
    auto t0 = std::chrono::steady_clock::now();
    CairoContainer container(files);
    litehtml::context context;
    context.load_master_stylesheet(kMasterSheet);
    auto doc = litehtml::document::createFromUTF8(html.c_str(), &container, &context);
    doc->render(kWidth);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    litehtml::position clip(0, 0, kWidth, kHeight);
    doc->draw(reinterpret_cast<litehtml::uint_ptr>(cr), 0, 0, &clip);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    *out = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    doc.reset();
  };
  run(page, seconds);
  if (changed) run(*changed, changed_seconds);
  return 0;
}

// ---- The browser control ------------------------------------------------------------------------------
// Navigate2 to DocumentComplete and the first paint (seconds in `*seconds`); with
// `changed_seconds`, then one cell's text changed, laid out and painted again.
int LoadInBrowser(const std::string& url, double* seconds, double* changed_seconds = nullptr) {
  auto t0 = std::chrono::steady_clock::now();
  CoInitialize(nullptr);
  IWebBrowser2* browser = nullptr;
  if (FAILED(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IWebBrowser2,
                              reinterpret_cast<void**>(&browser))))
    return 2;
  // Released after the connection below is undone, on every way out.
  std::unique_ptr<IWebBrowser2, void (*)(IWebBrowser2*)> keep(browser, [](IWebBrowser2* b) { b->Release(); });
  bench::CompletionSink sink;
  bench::EventConnection events(browser, &sink);
  std::u16string wide(url.begin(), url.end());
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(wide.c_str());
  browser->Navigate2(&v, nullptr, nullptr, nullptr, nullptr);
  VariantClear(&v);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  while (!sink.complete && std::chrono::steady_clock::now() < limit) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    KvPumpMessages();
  }
  if (!sink.complete) return 3;
  // The first paint, in the GUI font as a window's DC has it.
  IViewObject* view = nullptr;
  browser->QueryInterface(IID_IViewObject, reinterpret_cast<void**>(&view));
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, kWidth, kHeight);
  ReleaseDC(nullptr, screen);
  SelectObject(dc, bitmap);
  SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  RECTL bounds{0, 0, kWidth, kHeight};
  HRESULT hr = view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0);
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (changed_seconds && hr == S_OK) {
    IDispatch* d = nullptr;
    browser->get_Document(&d);
    IHTMLDocument3* doc = nullptr;
    if (d) d->QueryInterface(IID_IHTMLDocument3, reinterpret_cast<void**>(&doc));
    IHTMLElement* cell = nullptr;
    const std::string row = "c" + std::to_string(kChangedRow);
    std::u16string id(row.begin(), row.end());
    BSTR bid = SysAllocString(id.c_str());
    if (doc) doc->getElementById(bid, &cell);
    SysFreeString(bid);
    if (!cell) return 5;
    auto t1 = std::chrono::steady_clock::now();
    BSTR text = SysAllocString(u"已作废");
    cell->put_innerText(text);
    SysFreeString(text);
    KvPumpMessages();
    hr = view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0);
    *changed_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    cell->Release();
    doc->Release();
    d->Release();
  }
  view->Release();
  DeleteDC(dc);
  DeleteObject(bitmap);
  return hr == S_OK ? 0 : 4;
}

// Keystrokes into the list's search field, the browser in a window: each from the key
// arriving in the queue to the field's new pixels on the window's surface. The median and
// the slowest of 60, in seconds.
int KeystrokesInBrowser(const std::string& url, double* median, double* slowest) {
  kvtest::HostedBrowser b(kWidth, kHeight);
  if (!b.browser || FAILED(b.Navigate(url))) return 2;
  bool loaded = b.RunUntil(
      [&] {
        for (auto& e : b.sink.events)
          if (e.rfind("DocumentComplete", 0) == 0) return true;
        return false;
      },
      300000);
  if (!loaded) return 3;
  b.Run();
  b.Click(u"no");
  HWND field_window = GetFocus();
  if (!field_window) return 4;
  std::vector<double> times;
  for (int i = 0; i < 60; ++i) {
    int vk = 'A' + i % 26;
    auto t0 = std::chrono::steady_clock::now();
    KvInjectKey(vk, TRUE);
    KvInjectKey(vk, FALSE);
    b.Run();  // the key, its character, the field's paint
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  IHTMLElement* e = b.ById(u"no");
  IHTMLInputElement* in = nullptr;
  BSTR v = nullptr;
  if (e && SUCCEEDED(e->QueryInterface(IID_IHTMLInputElement, reinterpret_cast<void**>(&in)))) in->get_value(&v);
  bool all = v && SysStringLen(v) == 60;
  SysFreeString(v);
  if (in) in->Release();
  if (e) e->Release();
  if (!all) return 5;
  std::sort(times.begin(), times.end());
  *median = times[times.size() / 2];
  *slowest = times.back();
  return 0;
}

// Timings a child reports back to the parent.
struct Shared {
  double first;
  double second;
};

void Report(const char* what, const bench::Result& ours, double ours_s, const bench::Result& alone, double alone_s) {
  std::printf("%s: ours %.3f s, litehtml alone %.3f s, ratio %.2f x litehtml alone (target 1.5 x)\n", what, ours_s,
              alone_s, ours_s / alone_s);
  if (ours.peak_kb && alone.peak_kb)
    std::printf("%s peak memory: ours %ld KB, litehtml alone %ld KB, ratio %.2f x litehtml alone (target 1.5 x)\n",
                what, ours.peak_kb, alone.peak_kb, static_cast<double>(ours.peak_kb) / alone.peak_kb);
}

}  // namespace

int main() {
  kvtest::HttpServer::Options options;
  options.record = false;
  options.idle_bound_ms = 0;
  kvtest::HttpServer server(options);
  const std::string logo = Png(120, 40, 0xFF2040A0), band = Png(8, 24, 0xFFE0E8F8);
  server.Serve("/list.html", InvoicePage(false));
  server.Serve("/list.css", bench::kInvoiceSheet, "text/css");
  server.Serve("/logo.png", logo, "image/png");
  server.Serve("/band.png", band, "image/png");
  const std::string long_page = LongTextPage();
  server.Serve("/long.html", long_page);
  const std::map<std::string, std::string> files{{"/logo.png", logo}, {"/band.png", band}};
  const std::string page = InvoicePage(true), changed = InvoicePage(true, "已作废");
  std::printf("invoice list: %zu bytes, 5000 rows, a style sheet, 2 images; long page: %zu bytes of one text node\n",
              page.size(), long_page.size());

  auto* shared = static_cast<Shared*>(
      mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  const int kRuns = 3;
  double ours_load = 1e9, ours_change = 1e9, alone_load = 1e9, alone_change = 1e9;
  bench::Result ours_r, alone_r;
  for (int i = 0; i < kRuns; ++i) {
    bench::Result a = bench::InChild([&] { return LitehtmlAlone(page, files, &shared->first, &changed, &shared->second); });
    alone_load = std::min(alone_load, shared->first);
    alone_change = std::min(alone_change, shared->second);
    bench::Result o = bench::InChild([&] { return LoadInBrowser(server.Url("/list.html"), &shared->first, &shared->second); });
    ours_load = std::min(ours_load, shared->first);
    ours_change = std::min(ours_change, shared->second);
    if (!a.ok || !o.ok) {
      std::printf("a side failed\n");
      return 1;
    }
    alone_r.peak_kb = std::max(alone_r.peak_kb, a.peak_kb);
    ours_r.peak_kb = std::max(ours_r.peak_kb, o.peak_kb);
  }
  Report("invoice list, Navigate2 to DocumentComplete and first paint", ours_r, ours_load, alone_r, alone_load);
  Report("invoice list, one cell's text changed, laid out and painted again", {}, ours_change, {}, alone_change);

  // One frame is 16 ms: a typed character must be on the screen within it.
  bench::Result k = bench::InChild([&] { return KeystrokesInBrowser(server.Url("/list.html"), &shared->first, &shared->second); });
  if (!k.ok) {
    std::printf("the keystroke run failed\n");
    return 1;
  }
  std::printf("invoice list, a keystroke in its search field to the field repainted: median %.2f ms, slowest %.2f ms "
              "of 60 (target 16 ms)\n",
              shared->first * 1000, shared->second * 1000);

  double ours_long = 1e9, alone_long = 1e9;
  bench::Result ours_lr, alone_lr;
  for (int i = 0; i < 2; ++i) {
    bench::Result a = bench::InChild([&] { return LitehtmlAlone(long_page, files, &shared->first); });
    alone_long = std::min(alone_long, shared->first);
    bench::Result o = bench::InChild([&] { return LoadInBrowser(server.Url("/long.html"), &shared->first); });
    ours_long = std::min(ours_long, shared->first);
    if (!a.ok || !o.ok) {
      std::printf("a side of the long page failed\n");
      return 1;
    }
    alone_lr.peak_kb = std::max(alone_lr.peak_kb, a.peak_kb);
    ours_lr.peak_kb = std::max(ours_lr.peak_kb, o.peak_kb);
  }
  Report("5 MB text page, Navigate2 to DocumentComplete and first paint", ours_lr, ours_long, alone_lr, alone_long);
  munmap(shared, sizeof(Shared));
  return 0;
}
