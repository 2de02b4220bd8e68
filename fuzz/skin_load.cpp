// Fuzz target: a whole skin container (description and bitmaps) loaded into a skin data
// object. A skin either is refused with a reason or holds images within the size limits and
// the pixel budget; the loader's time and memory are held by the fuzzer's limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/user/testing.h"
#include "platform/user/user.h"
#include "skin/skin_data.h"

namespace {

int64_t Pixels(const TBitmap& Map) {
  const int64_t w = Map.Width(), h = Map.Height();
  if (h > GetSystemMetrics(SM_CYSCREEN) || w > 32LL * GetSystemMetrics(SM_CXSCREEN)) __builtin_trap();
  return w * h;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Unknown format codes show a message box: recorded, never asked on a terminal.
  setenv("KORVANE_TEST", "1", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // A stream cut short decodes on zero bits up to its raw size (at most 64 MB, seconds of
  // work under the sanitizers): the inputs keep to raw sizes of 4 MB.
  if (size >= 4 && (data[3] != 0 || data[2] > 0x40)) return 0;
  TSkinData skin(nullptr);
  if (skin.SetSkinBytes(data, size)) {
    if (!skin.LoadError().empty()) __builtin_trap();
    int64_t pixels = Pixels(*skin.Title()->Map);
    for (int i = 0; i < 4; ++i) pixels += Pixels(*skin.Border(i)->Map);
    TDataSkinButton* b = skin.Buttons();
    pixels += Pixels(*b->Map) + Pixels(*b->CheckMap) + Pixels(*b->RadioMap);
    if (skin.SysButtons().size() > TSkinData::kMaxCaptionButtons + 3u) __builtin_trap();
    for (const auto& s : skin.SysButtons())
      if (s->Action < 7 || s->Action > 9) pixels += Pixels(*s->Map);  // the MDI buttons share one image
    if (pixels > TSkinData::kMaxSkinPixels) __builtin_trap();
  } else if (skin.LoadError().empty()) {
    __builtin_trap();  // a refusal always says why
  }
  KvMessageBoxLogClear();
  return 0;
}
