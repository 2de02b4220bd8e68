// hostile_bench: what a hostile page or server costs the window thread, each row at two
// sizes ten times apart in child processes of its own (time and peak memory), with the
// ratio that shows whether the work grows linearly (10x the count within 12x the time):
//   timers    a page setting N timeouts of 1e6 ms, to DocumentComplete
//   controls  N visible child windows made in one parent (as a page's <object>s are),
//             placed and painted
//   cookies   one reply carrying N persistent cookies, through the synchronous calls
//   download  a 500 MB download through the browser to the Downloads folder (peak memory
//             against the 64 MB bound)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <string>

#include "bench/browser_events.h"
#include "bench/child.h"
#include "platform/browser/browser.h"
#include "platform/inet/inet.h"
#include "platform/user/testing.h"
#include "platform/user/user.h"
#include "testsupport/http_server.h"
#include "testsupport/temp_home.h"

namespace {

// Navigates a browser to `url` and pumps until it completes.
int Browse(const std::string& url) {
  IWebBrowser2* browser = bench::BrowseTo(url);
  if (!browser) return 2;
  browser->Release();
  return 0;
}

std::string Folder() {
  const char* t = std::getenv("TMPDIR");
  return std::string(t && *t ? t : "/tmp");
}

int Timers(int n) {
  std::string path = Folder() + "/hostile_bench_timers.html";
  std::ofstream(path) << "<html><body><script>for (var i = 0; i < " << n
                      << "; ++i) setTimeout(function () {}, 1e6);</script></body></html>";
  int rc = Browse("file://" + path);
  std::remove(path.c_str());
  return rc;
}

int Controls(int n) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"HostileBenchPage";
  RegisterClassW(&wc);
  // As a document window: its children not clipped out of it.
  HWND page = CreateWindowExW(0, u"HostileBenchPage", u"page", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                              0, 1024, 768, nullptr, nullptr, nullptr, nullptr);
  for (int i = 0; i < n; ++i) {
    HWND c = CreateWindowExW(0, u"Static", u"control", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 10, 10, page, nullptr,
                             nullptr, nullptr);
    if (!c) return 2;
    SetWindowPos(c, nullptr, (i % 40) * 25, (i / 40) * 15, 24, 14, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  UpdateWindow(page);
  KvPumpMessages();
  DestroyWindow(page);
  return 0;
}

int Cookies(const std::string& url) {
  HINTERNET session = InternetOpenA("HostileBench", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  HINTERNET r = InternetOpenUrlA(session, url.c_str(), nullptr, 0, INTERNET_FLAG_NO_UI, 0);
  if (!r) return 2;
  InternetCloseHandle(r);
  InternetCloseHandle(session);
  return 0;
}

void Row(const char* name, int small, int large, const std::function<int(int)>& run) {
  bench::Result best_small, best_large;
  best_small.seconds = best_large.seconds = 1e9;
  for (int i = 0; i < 3; ++i) {
    bench::Result s = bench::InChild([&] { return run(small); });
    bench::Result l = bench::InChild([&] { return run(large); });
    if (!s.ok || !l.ok) {
      std::printf("%-9s a side failed\n", name);
      return;
    }
    if (s.seconds < best_small.seconds) best_small = s;
    if (l.seconds < best_large.seconds) best_large = l;
  }
  std::printf("%-9s %7d: %7.3f s, peak %7ld KB | %7d: %7.3f s, peak %7ld KB | ratio %5.2f x (linear: within 12 x)\n",
              name, small, best_small.seconds, best_small.peak_kb, large, best_large.seconds, best_large.peak_kb,
              best_large.seconds / best_small.seconds);
}

}  // namespace

int main() {
  kvtest::TempHome home;
  setenv("KORVANE_HEADLESS", "1", 0);
  Row("timers", 10000, 100000, Timers);
  Row("controls", 200, 2000, Controls);

  kvtest::HttpServer::Options options;
  options.record = false;
  options.idle_bound_ms = 0;
  kvtest::HttpServer server(options);
  server.Fallback([](const kvtest::HttpRequest& request, kvtest::HttpReply& r) {
    if (request.path == "/big.bin") {
      r.body.assign(1 << 20, 'd');
      r.repeat = 500;
      r.headers.push_back({"Content-Type", "application/octet-stream"});
      return;
    }
    int n = std::atoi(request.path.c_str() + 1);
    for (int i = 0; i < n; ++i)
      r.headers.push_back({"Set-Cookie", "c" + std::to_string(i) + "=v; Max-Age=86400; Path=/"});
  });
  Row("cookies", 300, 3000, [&](int n) { return Cookies(server.Url("/" + std::to_string(n))); });

  bench::Result d = bench::InChild([&] { return Browse(server.Url("/big.bin")); });
  std::string saved = home.path() + "/Downloads/big.bin";
  std::ifstream f(saved, std::ios::binary | std::ios::ate);
  long long size = f ? static_cast<long long>(f.tellg()) : -1;
  std::printf("download  500 MB: %7.3f s, peak %7ld KB (bound 65536 KB), saved %lld bytes%s\n", d.seconds, d.peak_kb,
              size, d.ok && size == 500ll << 20 ? "" : " (FAILED)");
  return 0;
}
