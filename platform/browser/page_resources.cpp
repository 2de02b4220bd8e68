// Style sheets and images of a page: loads and decoding.
#include "platform/browser/page_resources.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/browser/task.h"
#include "platform/browser/url.h"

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

}  // namespace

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

struct PageResources::Entry final : LoadEvents {
  PageResources* owner = nullptr;
  bool sheet = false;
  bool done = false;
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

PageResources::PageResources(std::function<void()> changed, std::function<void()> settled)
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
  if (changed_) changed_();
  if (pending_ == 0 && settled_) settled_();
}

const std::string* PageResources::SheetAt(const std::string& url) {
  Entry* e = Find(url, true);
  return e->done && e->ok ? &e->bytes : nullptr;
}

const Picture* PageResources::PictureAt(const std::string& url) {
  if (!images_) return nullptr;
  Entry* e = Find(url, false);
  return e->done && e->ok ? &e->picture : nullptr;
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
