// skin_bench: first the hostile skins, each loaded into a skin data object: the time until it
// is refused and how far the process's peak resident size grew (target: 0.2 s, 50 MB each);
// then 1,000 WM_NCPAINT of a skinned 1024 x 768 form against 1,000 of the same form with the
// plain frame, in one run: the time per paint and the ratio.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "framework/controls/forms.h"
#include "framework/controls/menus.h"
#include "platform/base/time.h"
#include "platform/user/testing.h"
#include "skin/skin_form.h"
#include "skin/skin_manager.h"
#include "skin/tests/skin_test_util.h"

namespace {

double PaintMicros(HWND wnd, int count) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) SendMessageA(wnd, WM_NCPAINT, 1, 0);
  const auto stop = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::micro>(stop - start).count() / count;
}

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Loads each hostile skin (before anything else grows the process) and prints its row;
// false when one loads or misses a target.
bool HostileRows() {
  bool good = true;
  std::printf("Hostile skins, refused (targets 0.2 s and 50 MB each)\n");
  // Targeted rows must meet the targets; the others show what a skin within the size
  // limits can cost before the pixel budget refuses it.
  auto row = [&](const char* name, const skinpack::Bytes& bytes, bool refused, bool targeted = true) {
    TSkinData data(nullptr);
    const long before = PeakKilobytes();
    const auto start = std::chrono::steady_clock::now();
    const bool loaded = data.SetSkinBytes(bytes.data(), bytes.size());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double grown = static_cast<double>(PeakKilobytes() - before) / 1024;
    std::printf("  %-52s %6zu bytes %8.4f s %7.1f MB  %s\n", name, bytes.size(), seconds, grown,
                loaded ? "loaded" : data.LoadError().c_str());
    if (loaded == refused || (targeted && (seconds > 0.2 || grown > 50))) good = false;
  };
  for (const auto& h : skintest::HostileSkins()) row(h.Name, h.Container, true);
  std::string buttons;
  for (int i = 0; i < 64; ++i) buttons += "[Button" + std::to_string(i) + "]\nButtonImage=wide.bmp\n";
  const int wide = 32 * GetSystemMetrics(SM_CXSCREEN), high = GetSystemMetrics(SM_CYSCREEN) / 4;
  row("64 caption buttons naming one 32-screen-wide bitmap",
      skintest::ContainerOf(buttons, {{"wide.bmp", skintest::RleBitmap(wide, high)}}), true, false);
  std::string sections;
  for (int i = 0; i < 20000; ++i) sections += "[Section" + std::to_string(i) + "]\nImage=none.bmp\n";
  row("20,000 image-less sections of other names (loads)", skintest::ContainerOf(sections, {}), false);
  return good;
}

TForm* MakeForm() {
  auto* form = new TForm(nullptr);
  form->SetCaption("Invoices");
  form->SetBounds(0, 0, 1024, 768);
  auto* menu = new TMainMenu(form);
  for (const char* caption : {"&File", "&Edit", "&View", "&Help"}) {
    auto* item = new TMenuItem(menu);
    item->SetCaption(caption);
    auto* sub = new TMenuItem(menu);
    sub->SetCaption("Item");
    item->Add(sub);
    menu->Items()->Add(item);
  }
  form->SetMenu(menu);
  return form;
}

}  // namespace

int main() {
  KvClockSetVirtual(TRUE);
  const bool hostileGood = HostileRows();
  constexpr int kPaints = 1000;
  TForm* plain = MakeForm();
  plain->Show();
  KvPumpMessages();
  PaintMicros(plain->Handle(), 20);
  const double plainUs = PaintMicros(plain->Handle(), kPaints);
  delete plain;

  auto* data = new TSkinData(nullptr);
  data->SetSkinBytes(DefaultSkinData(), DefaultSkinSize());
  data->SetActive(true);
  data->Loaded();
  TForm* skinned = MakeForm();
  skinned->Show();
  KvPumpMessages();
  if (!TSkinManager::Instance()->FindSkinned(skinned->Handle())) {
    std::fprintf(stderr, "skin_bench: the form was not skinned\n");
    return 1;
  }
  PaintMicros(skinned->Handle(), 20);
  const double skinnedUs = PaintMicros(skinned->Handle(), kPaints);
  delete skinned;
  delete data;
  TSkinManager::Shutdown();
  Application->Finalize();

  std::printf("WM_NCPAINT of a 1024 x 768 form, %d paints each\n", kPaints);
  std::printf("  plain frame:   %9.1f us per paint\n", plainUs);
  std::printf("  skinned frame: %9.1f us per paint\n", skinnedUs);
  std::printf("  ratio skinned / plain: %.2f (target within 5)\n", skinnedUs / plainUs);
  return hostileGood ? 0 : 1;
}
