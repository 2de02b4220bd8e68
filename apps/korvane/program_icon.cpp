#include "apps/korvane/program_icon.h"

#include <cstdint>
#include <vector>

namespace {

constexpr int kSize = 32;

HICON DrawIcon() {
  std::vector<uint32_t> colour(kSize * kSize);      // 0x00RRGGBB, top row first
  std::vector<uint8_t> mask(kSize / 8 * kSize, 0);  // 1: transparent
  auto px = [&](int x, int y, uint32_t c) { colour[static_cast<size_t>(y * kSize + x)] = c; };
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      // A rounded square of the caption blue, its corners cut out by the mask.
      const int dx = x < 4 ? 4 - x : x > 27 ? x - 27 : 0, dy = y < 4 ? 4 - y : y > 27 ? y - 27 : 0;
      if (dx * dx + dy * dy > 16) {
        mask[static_cast<size_t>(y * (kSize / 8) + x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        continue;
      }
      px(x, y, 0x3A68B0);
    }
  // The sheet, with a folded corner and the lines of an invoice.
  for (int y = 5; y < 27; ++y)
    for (int x = 9; x < 23; ++x)
      if (!(x > 18 && y < 5 + (x - 18))) px(x, y, 0xFFFFFF);
  for (int y : {10, 13, 16, 19}) {
    for (int x = 11; x < (y == 19 ? 17 : 21); ++x) px(x, y, 0x28508C);
  }
  for (int x = 16; x < 21; ++x) px(x, 23, 0xC03030);  // the total
  HBITMAP colourBits = CreateBitmap(kSize, kSize, 1, 32, colour.data());
  HBITMAP maskBits = CreateBitmap(kSize, kSize, 1, 1, mask.data());
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = colourBits;
  info.hbmMask = maskBits;
  HICON icon = colourBits && maskBits ? CreateIconIndirect(&info) : nullptr;
  if (colourBits) DeleteObject(colourBits);
  if (maskBits) DeleteObject(maskBits);
  return icon;
}

}  // namespace

HICON ProgramIcon() {
  static const HICON icon = DrawIcon();
  return icon;
}
