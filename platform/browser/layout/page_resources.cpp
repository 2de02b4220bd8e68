// Style sheets and images of a page: loads and decoding.
#include "platform/browser/layout/page_resources.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/browser/load/task.h"
#include "platform/browser/load/url.h"

#include <cctype>
#include <unordered_set>

namespace kv::browser {
namespace {

// Bounds a page cannot push past: bytes of one sheet or image, pixels of one decoded image.
constexpr size_t kMaxBytes = 16u << 20;
constexpr int64_t kMaxPixels = 16 << 20;

void OnSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer too_big) {
  if (static_cast<int64_t>(width) * height > kMaxPixels) {
    *static_cast<bool*>(too_big) = true;
    gdk_pixbuf_loader_set_size(loader, 1, 1);  // decoded small, then refused
  }
}

// `data` decoded into `out`; false when no decoder takes it.
bool DecodePicture(const uint8_t* data, size_t size, Picture* out) {
  if (!data || size == 0) return false;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool too_big = false;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(OnSizePrepared), &too_big);
  GError* error = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader, data, size, &error) != FALSE;
  if (error) g_clear_error(&error);
  ok = gdk_pixbuf_loader_close(loader, &error) != FALSE && ok;
  if (error) g_clear_error(&error);
  GdkPixbuf* pix = ok && !too_big ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pix && gdk_pixbuf_get_colorspace(pix) == GDK_COLORSPACE_RGB && gdk_pixbuf_get_bits_per_sample(pix) == 8) {
    int w = gdk_pixbuf_get_width(pix), h = gdk_pixbuf_get_height(pix);
    int channels = gdk_pixbuf_get_n_channels(pix), stride = gdk_pixbuf_get_rowstride(pix);
    bool alpha = gdk_pixbuf_get_has_alpha(pix);
    const guchar* px = gdk_pixbuf_read_pixels(pix);
    out->width = w;
    out->height = h;
    out->pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
      const guchar* row = px + static_cast<ptrdiff_t>(y) * stride;
      for (int x = 0; x < w; ++x) {
        const guchar* p = row + x * channels;
        uint32_t a = alpha ? p[3] : 0xFF;
        out->pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
            (a << 24) | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
      }
    }
  } else {
    pix = nullptr;
  }
  g_object_unref(loader);
  return pix != nullptr;
}

}  // namespace

struct PageResources::Entry final : LoadEvents {
  PageResources* owner = nullptr;
  bool sheet = false;
  bool done = false;
  std::string url;
  bool ok = false;
  std::string bytes;
  Picture picture;
  std::unique_ptr<Load> load;

  void OnResponse(int status, const std::string&, const std::string&, uint64_t) override {
    ok = status >= 200 && status < 300;
  }
  void OnData(const uint8_t* data, size_t size) override {
    if (!ok) return;
    if (bytes.size() + size > kMaxBytes) {
      ok = false;
      bytes.clear();
      return;
    }
    bytes.append(reinterpret_cast<const char*>(data), size);
  }
  void OnDirectory(const std::vector<DirectoryEntry>&) override { ok = false; }
  void OnComplete() override {
    if (ok && !sheet) {
      ok = DecodePicture(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &picture);
      bytes.clear();
      bytes.shrink_to_fit();
    }
    owner->Ended(this);
  }
  void OnFailure(HRESULT) override {
    ok = false;
    bytes.clear();
    owner->Ended(this);
  }
};

PageResources::PageResources(std::function<void(const std::string* picture)> changed,
                             std::function<void()> settled)
    : changed_(std::move(changed)), settled_(std::move(settled)) {}

PageResources::~PageResources() { CancelAll(); }

void PageResources::Configure(const std::string& referer, const std::string& user_agent, bool images) {
  referer_ = referer;
  user_agent_ = user_agent;
  images_ = images;
}

PageResources::Entry* PageResources::Find(const std::string& url, bool sheet) {
  auto& table = sheet ? sheets_ : pictures_;
  auto it = table.find(url);
  if (it != table.end()) return it->second.get();
  auto e = std::make_unique<Entry>();
  e->owner = this;
  e->sheet = sheet;
  e->url = url;
  Entry* raw = e.get();
  table.emplace(url, std::move(e));
  std::string scheme = UrlScheme(url);
  if (scheme != "http" && scheme != "https" && scheme != "file") {
    raw->done = true;  // nothing else is fetched for a page
    return raw;
  }
  ++pending_;
  LoadRequest request;
  request.url = url;
  request.user_agent = user_agent_;
  request.referer = referer_;
  raw->load = StartLoad(request, raw);
  return raw;
}

void PageResources::Ended(Entry* e) {
  e->done = true;
  --pending_;
  // The load object goes once the task that reported this is over.
  PostTask([load = std::shared_ptr<Load>(std::move(e->load))] {});
  if (changed_) changed_(e->sheet ? nullptr : &e->url);
  if (pending_ == 0 && settled_) settled_();
}

const std::string* PageResources::SheetAt(const std::string& url) {
  // A page past its bound of sheets loads no more.
  if (sheets_.size() >= kMaxSheets && sheets_.find(url) == sheets_.end()) return nullptr;
  Entry* e = Find(url, true);
  return e->done && e->ok ? &e->bytes : nullptr;
}

bool PageResources::SheetLoading(const std::string& url) {
  if (sheets_.size() >= kMaxSheets && sheets_.find(url) == sheets_.end()) return false;
  return !Find(url, true)->done;
}

const Picture* PageResources::PictureAt(const std::string& url) {
  if (!images_) return nullptr;
  Entry* e = Find(url, false);
  return e->done && e->ok ? &e->picture : nullptr;
}

namespace {

// The url(...) and @import references of style text, resolved against `base`.
void StyleUrls(const std::string& css, const std::string& base, std::vector<std::string>* images,
               std::vector<std::string>* sheets) {
  auto quoted = [&](size_t i, char end) {
    while (i < css.size() && (css[i] == ' ' || css[i] == '\t' || css[i] == '\n' || css[i] == '\r')) ++i;
    char q = i < css.size() && (css[i] == '"' || css[i] == '\'') ? css[i++] : end;
    size_t stop = css.find(q, i);
    if (stop == std::string::npos) return std::string();
    std::string v = css.substr(i, stop - i);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
    return v;
  };
  for (size_t i = css.find("url("); i != std::string::npos; i = css.find("url(", i + 4)) {
    std::string v = quoted(i + 4, ')');
    if (v.empty()) continue;
    // An import names a sheet, anything else an image.
    size_t before = css.rfind("@import", i);
    bool import = before != std::string::npos && css.find_first_of(";{}", before) > i;
    (import ? sheets : images)->push_back(ResolveUrl(base, v));
  }
  for (size_t i = css.find("@import"); i != std::string::npos; i = css.find("@import", i + 7)) {
    size_t j = i + 7;
    while (j < css.size() && (css[j] == ' ' || css[j] == '\t')) ++j;
    if (j < css.size() && (css[j] == '"' || css[j] == '\'')) {
      std::string v = quoted(j, css[j]);
      if (!v.empty()) sheets->push_back(ResolveUrl(base, v));
    }
  }
}

}  // namespace

void PageResources::Discover(const Node* root, const std::string& base_url) {
  std::vector<std::string> images, sheets;
  // The base of each node is its document's: the page's, or a frame's address, kept once
  // (a long page has a hundred thousand nodes).
  std::vector<std::string> bases{base_url};
  std::vector<std::pair<const Node*, size_t>> stack{{root, 0}};
  while (!stack.empty()) {
    const auto [n, b] = stack.back();
    stack.pop_back();
    if (n->kind == Node::kElement) {
      const std::string& base = bases[b];
      auto resolved = [&](const std::string* v) { return v ? ResolveUrl(base, *v) : std::string(); };
      if (n->tag == "link")
        if (const std::string* href = n->Attr("href")) {
          std::string rel = n->AttrOr("rel");
          for (char& c : rel) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          if (rel == "stylesheet") sheets.push_back(resolved(href));
        }
      if (n->tag == "img")
        if (const std::string* src = n->Attr("src")) images.push_back(resolved(src));
      if (const std::string* background = n->Attr("background")) images.push_back(resolved(background));
      if (const std::string* style = n->Attr("style")) StyleUrls(*style, base, &images, &sheets);
      if (n->tag == "style")
        for (const auto& c : n->children)
          if (c->kind == Node::kText) StyleUrls(c->text, base, &images, &sheets);
      // A frame's document is laid out with the page.
      if (n->frame_root) {
        bases.push_back(resolved(n->Attr("src")));
        stack.push_back({n->frame_root, bases.size() - 1});
      }
    }
    for (size_t i = n->children.size(); i-- > 0;) stack.push_back({n->children[i].get(), b});
  }
  // Sheets that arrived name more: each taken once, at most kMaxImportDepth imports deep
  // and kMaxSheets in all.
  std::vector<std::pair<std::string, int>> queue;
  std::unordered_set<std::string> seen;
  auto take = [&](std::vector<std::string>& found, int depth) {
    for (std::string& url : found)
      if (depth <= kMaxImportDepth && queue.size() < kMaxSheets && seen.insert(url).second)
        queue.emplace_back(std::move(url), depth);
    found.clear();
  };
  take(sheets, 1);
  for (size_t i = 0; i < queue.size(); ++i) {
    // Copies: `queue` grows below.
    const std::string url = queue[i].first;
    const int depth = queue[i].second;
    if (const std::string* text = SheetAt(url)) {
      StyleUrls(*text, url, &images, &sheets);
      take(sheets, depth + 1);
    }
  }
  for (const std::string& url : images) PictureAt(url);
}

void PageResources::CancelAll() {
  for (auto* table : {&sheets_, &pictures_})
    for (auto& [url, e] : *table)
      if (e->load) {
        e->load->Cancel();
        e->load.reset();
      }
  pending_ = 0;
}

}  // namespace kv::browser
