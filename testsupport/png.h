// Test helper: the bytes of a PNG file, encoded by cairo.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <string>

namespace kvtest {

// A w x h picture whose pixel i (row by row) is pixel(i), as 0xAARRGGBB.
inline std::string PngOf(int w, int h, const std::function<uint32_t(int)>& pixel) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  uint32_t* px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s));
  for (int i = 0; i < w * h; ++i) px[i] = pixel(i);
  cairo_surface_mark_dirty(s);
  std::string out;
  cairo_surface_write_to_png_stream(
      s,
      [](void* closure, const unsigned char* data, unsigned int n) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), n);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  cairo_surface_destroy(s);
  return out;
}

}  // namespace kvtest
