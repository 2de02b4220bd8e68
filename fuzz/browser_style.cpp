// Style sheets and style attributes through the page layout: the input, split at its first
// NUL byte, is a <style> block and a style attribute given to every element of a small page
// (a table, a float, a list, an image, form fields), which is laid out and drawn. Inputs are
// cut at 4 KB a part so every one ends in bounded time.
#include <cstdint>
#include <string>

#include "platform/browser/browser.h"
#include "platform/gdi/gdi.h"

namespace {

constexpr size_t kMaxPart = 4096;

std::string Attribute(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '"')
      out += "&quot;";
    else if (c == '&')
      out += "&amp;";
    else
      out += c;
  }
  return out;
}

void Draw(IHTMLDocument2* doc, int w, int h) {
  IViewObject* view = nullptr;
  if (FAILED(doc->QueryInterface(IID_IViewObject, reinterpret_cast<void**>(&view)))) return;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECTL bounds{0, 0, w, h};
  view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  view->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool initialised = (CoInitialize(nullptr), true);
  (void)initialised;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t nul = input.find('\0');
  std::string sheet(input.substr(0, std::min(nul, kMaxPart)));
  // The sheet stays inside its block.
  for (size_t at = sheet.find("</"); at != std::string::npos; at = sheet.find("</", at)) sheet[at] = ' ';
  std::string style = nul == std::string_view::npos ? "" : Attribute(input.substr(nul + 1, kMaxPart));
  std::string a = " style=\"" + style + "\"";
  std::string page = "<html><head><style>" + sheet + "</style></head><body" + a + "><div class=x id=y" + a +
                     ">words <b" + a + ">bold</b> <a href=#" + a + ">link</a></div><div style=\"float:left\"" + a +
                     ">f</div><table border=1 cellpadding=2" + a + "><tr" + a + "><td" + a + ">cell</td><th" + a +
                     ">head</th></tr></table><ul" + a + "><li" + a + ">item</li></ul><center" + a + "><img alt=a" +
                     a + "><input value=v" + a + "><select" + a + "><option>o</select><textarea" + a +
                     ">t</textarea></center></body></html>";
  IHTMLDocument2* doc = nullptr;
  if (FAILED(KvBrowserNewDocument(&doc))) return 0;
  IPersistStreamInit* persist = nullptr;
  doc->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist));
  IStream* stream = SHCreateMemStream(reinterpret_cast<const BYTE*>(page.data()), static_cast<UINT>(page.size()));
  if (stream && persist) persist->Load(stream);
  if (stream) stream->Release();
  if (persist) persist->Release();
  Draw(doc, 320, 240);
  Draw(doc, 40, 30);  // a narrow view lays out again
  doc->Release();
  return 0;
}
