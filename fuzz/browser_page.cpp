// A whole page with its sub-resources through the browser control: the input is the page's
// markup, then files each opened by a line "@@ NAME" (style sheets with their imports,
// images, frame documents). They are written to a scratch folder, the page is navigated to
// by its file: address (so the loader, the page's sheets, images and frames take their
// usual paths), run until it settles, and drawn. Parts are cut at 64 KB, at most 32 files.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/scratch.h"
#include "testsupport/browser_site.h"

namespace {

constexpr size_t kMaxPart = 64 << 10;
constexpr int kMaxFiles = 32;

void Write(const std::string& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(std::min(bytes.size(), kMaxPart)));
}

// A file name of the input made safe: letters, digits, '.', '-' and '_', no leading dot.
std::string SafeName(std::string_view s) {
  std::string out;
  for (char c : s.substr(0, 40))
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') out += c;
  while (!out.empty() && out[0] == '.') out.erase(0, 1);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("KORVANE_HEADLESS", "1", 1);
  setenv("KORVANE_TEST", "1", 1);
  if (!FuzzScratchFolder().empty()) setenv("KORVANE_HOME", (FuzzScratchFolder() + "home").c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& scratch = FuzzScratchFolder();
  if (scratch.empty()) return 0;
  static int run = 0;
  const std::string dir = scratch + "page" + std::to_string(run++) + "/";
  std::filesystem::create_directories(dir);

  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t at = input.find("@@ ");
  while (at != std::string_view::npos && at > 0 && input[at - 1] != '\n') at = input.find("@@ ", at + 1);
  Write(dir + "index.html", input.substr(0, at));
  for (int files = 0; at != std::string_view::npos && files < kMaxFiles; ++files) {
    size_t eol = input.find('\n', at);
    std::string name = SafeName(input.substr(at + 3, eol == std::string_view::npos ? 0 : eol - at - 3));
    if (eol == std::string_view::npos) break;
    size_t next = input.find("\n@@ ", eol);
    std::string_view body = input.substr(eol + 1, next == std::string_view::npos ? std::string_view::npos : next - eol - 1);
    if (!name.empty() && name != "index.html") Write(dir + name, body);
    at = next == std::string_view::npos ? next : next + 1;
  }

  {
    kvtest::HostedBrowser b(320, 240);
    if (b.browser && b.Navigate(dir + "index.html") == S_OK) {
      b.RunUntilIdle(3000);
      HWND view = b.FindChild(u"Internet Explorer_Server");
      IViewObject* object = nullptr;
      b.browser->QueryInterface(IID_IViewObject, reinterpret_cast<void**>(&object));
      if (object) {
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP bitmap = CreateCompatibleBitmap(dc, 320, 240);
        HGDIOBJ old = SelectObject(dc, bitmap);
        RECTL bounds{0, 0, 320, 240};
        object->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0);
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        object->Release();
      }
      if (view) {
        // Paint the window as the screen would, then scroll to the end and hit-test there.
        UpdateWindow(view);
        PostMessageW(view, WM_KEYDOWN, VK_END, 0);
        b.Run();
        b.Centre(u"x");
      }
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}
