// layout_bench: pages shaped to stall or exhaust the page layout (sheets importing each
// other or fanning out among them), each loaded to its DocumentComplete and drawn once in
// a child process of its own (wall time and peak memory against the bound of 10 s and
// 1 GB) with the longest the window kept a posted message waiting meanwhile, then a
// 50,000-row table against the reference browser's load event (headless;
// its start-up, measured on an empty page, taken off). An argument runs only the shapes
// whose name holds it (and no comparison).
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "bench/browser_events.h"
#include "bench/child.h"
#include "platform/browser/browser.h"
#include "platform/user/testing.h"
#include "platform/user/user.h"
#include "testsupport/temp_home.h"

namespace {

std::string Repeat(const std::string& s, long n) {
  std::string out;
  out.reserve(s.size() * static_cast<size_t>(n));
  for (long i = 0; i < n; ++i) out += s;
  return out;
}

// How long the window thread keeps a message waiting while it loads, lays out and draws a
// page: another thread posts a message stamped with its time every 10 ms to a window of
// this thread; the longest wait between the post and the window's answer.
class Answering {
 public:
  Answering() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = u"LayoutBenchAnswer";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, u"LayoutBenchAnswer", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    poster_ = std::thread([this] {
      while (!stop_) {
        PostMessageW(window_, WM_APP, 0, static_cast<LPARAM>(NowMs()));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }
  ~Answering() {
    stop_ = true;
    poster_.join();
    DestroyWindow(window_);
  }
  static long long Worst() { return worst_; }

 private:
  static long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  static LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m != WM_APP) return DefWindowProcW(w, m, wp, lp);
    worst_ = std::max(worst_, NowMs() - static_cast<long long>(lp));
    return 0;
  }
  HWND window_ = nullptr;
  std::thread poster_;
  std::atomic<bool> stop_{false};
  static inline long long worst_ = 0;
};

// Pumps this thread's messages for `ms`.
void PumpFor(int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    KvPumpMessages();
  }
}

// Navigates a browser to `url`, pumps until it completes and draws it at 1,024 x 768.
// With `answer_file`, keeps pumping a while longer (the whole layout after the first
// screen's) and writes there the longest wait of a posted message in milliseconds.
int BrowseAndDraw(const std::string& url, const std::string& answer_file = {}) {
  std::unique_ptr<Answering> answering;
  if (!answer_file.empty()) {
    // Start-up (fonts, the first browser) is not the page's: done before the watch begins.
    if (IWebBrowser2* blank = bench::BrowseTo("about:blank")) blank->Release();
    answering = std::make_unique<Answering>();
  }
  IWebBrowser2* browser = bench::BrowseTo(url);
  if (!browser) return 2;
  IViewObject* view = nullptr;
  browser->QueryInterface(IID_IViewObject, reinterpret_cast<void**>(&view));
  HRESULT hr = E_FAIL;
  if (view) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 1024, 768);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECTL bounds{0, 0, 1024, 768};
    hr = view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    view->Release();
  }
  if (answering) {
    PumpFor(1000);
    answering.reset();
    std::ofstream(answer_file) << Answering::Worst();
  }
  browser->Release();
  return hr == S_OK ? 0 : 3;
}

double Chromium(const std::string& url) {
  std::string command = "chromium --headless --disable-gpu --no-sandbox --dump-dom '" + url + "' >/dev/null 2>&1";
  auto t0 = std::chrono::steady_clock::now();
  int rc = std::system(command.c_str());
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return rc == 0 ? s : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  kvtest::TempHome home;
  setenv("KORVANE_HEADLESS", "1", 0);
  // Sheets beside the page: a.css and b.css import each other; f.css imports ten sheets,
  // each of them ten more, three levels down (1,111 sheets).
  std::ofstream(home.path() + "/a.css") << "@import \"b.css\";\np { color: red }\n";
  std::ofstream(home.path() + "/b.css") << "@import \"a.css\";\np { margin-left: 3px }\n";
  std::function<void(const std::string&, int)> fan = [&](const std::string& name, int depth) {
    std::ofstream sheet(home.path() + "/" + name + ".css");
    for (int i = 0; depth < 3 && i < 10; ++i) {
      sheet << "@import \"" << name << i << ".css\";\n";
      fan(name + std::to_string(i), depth + 1);
    }
    sheet << "." << name << " { color: blue }\n";
  };
  fan("f", 0);
  const std::string word20mb(20 << 20, 'w');
  const std::string selector = Repeat("div ", 10000);
  const struct {
    const char* name;
    std::function<std::string()> body;
  } shapes[] = {
      {"20 nested tables", [] { return Repeat("<table><tr><td>x", 20) + Repeat("</td></tr></table>", 20); }},
      {"10,000 nested tables", [] { return Repeat("<table><tr><td>x", 10000) + Repeat("</td></tr></table>", 10000); }},
      {"2,000 floats", [] { return Repeat("<div style=\"float:left;width:30px;height:9px\">f</div>", 2000); }},
      {"50,000 floats", [] { return Repeat("<div style=\"float:left;width:30px;height:9px\">f</div>", 50000); }},
      {"50,000-row table",
       [] { return "<table border=1>" + Repeat("<tr><td>00123</td><td>Customer</td><td>12.50</td></tr>", 50000) + "</table>"; }},
      {"1,000,000 li", [] { return "<ul>" + Repeat("<li>item", 1000000) + "</ul>"; }},
      {"1,000,000 br", [] { return Repeat("a<br>", 1000000); }},
      {"5 MB of short words", [] { return Repeat("ab ", (5 << 20) / 3); }},
      {"one 20 MB word", [&] { return word20mb; }},
      {"10 selectors of 10,000", [&] { return "<style>" + Repeat(selector + "{color:red}\n", 10) + "</style><p>x</p>"; }},
      {"60 descendant compounds, deep",
       [] { return "<style>p" + Repeat(" div", 59) + "{width:3px}</style>" + Repeat("<div>", 1000) + "x" +
                   Repeat("</div>", 1000); }},
      {"class + offsetHeight x10,000",
       [] {
         return Repeat("<p class=a>a paragraph of words</p>", 300) +
                "<div id=d></div><script>var d=document.getElementById('d'),h=0;for(var i=0;i<10000;++i){"
                "d.className=i%2?'a':'b';h+=d.offsetHeight;}</script>";
       }},
      // Inline style changes each followed by a geometry read: one that moves boxes, one
      // that only paints, and one to an element inside hidden content.
      {"style.height + offsetHeight x250",
       [] {
         return Repeat("<p>a paragraph of words</p>", 300) +
                "<div id=d></div><script>var d=document.getElementById('d'),h=0;for(var i=0;i<250;++i){"
                "d.style.height=(i%50)+'px';h+=d.offsetHeight;}</script>";
       }},
      {"style.color + offsetHeight x10,000",
       [] {
         return Repeat("<p>a paragraph of words</p>", 300) +
                "<div id=d>x</div><script>var d=document.getElementById('d'),h=0;for(var i=0;i<10000;++i){"
                "d.style.color=i%2?'red':'blue';h+=d.offsetHeight;}</script>";
       }},
      {"hidden style.width + offsetHeight x250",
       [] {
         return Repeat("<p>a paragraph of words</p>", 300) +
                "<div style=\"display:none\"><div id=e>x</div></div><div id=d>x</div><script>"
                "var d=document.getElementById('d'),e=document.getElementById('e'),h=0;for(var i=0;i<250;++i){"
                "e.style.width=(i%50)+'px';h+=d.offsetHeight;}</script>";
       }},
      {"import cycle", [] { return "<link rel=stylesheet href=a.css><p>x</p>"; }},
      {"import fan-out of 1,111 sheets", [] { return "<link rel=stylesheet href=f.css><p class=f123>x</p>"; }},
      {"3,000 blank frames",
       [] { return "<script>for(var i=0;i<3000;++i)document.write('<iframe src=\"about:blank\"></iframe>');</script>"; }},
  };
  std::printf("%-30s %9s %8s %11s %12s  %s\n", "shape", "time s", "cpu s", "peak MB", "answer ms",
              "bound 10 s, 1 GB");
  for (const auto& s : shapes) {
    if (std::string(s.name).find(only) == std::string::npos) continue;
    std::string path = home.path() + "/shape.html", answer = home.path() + "/answer.txt";
    std::ofstream(path) << "<html><body>" << s.body() << "</body></html>";
    bench::Result r = bench::InChild([&] { return BrowseAndDraw("file://" + path); });
    bool within = r.ok && r.seconds <= 10 && r.peak_kb <= (1 << 20);
    // Again, for the longest the window kept a message waiting (loaded, drawn, laid out whole).
    std::remove(answer.c_str());
    bench::InChild([&] { return BrowseAndDraw("file://" + path, answer); });
    long long worst = -1;
    std::ifstream(answer) >> worst;
    std::printf("%-30s %9.3f %8.3f %11.1f %12lld  %s\n", s.name, r.seconds, r.cpu_seconds, r.peak_kb / 1024.0, worst,
                !r.ok ? "FAILED" : within ? "within" : "OUTSIDE");
  }

  if (!only.empty()) return 0;
  // The 50,000-row table beside the reference browser's load event.
  std::string table = home.path() + "/table.html", blank = home.path() + "/blank.html";
  std::ofstream(table) << "<html><body><table border=1>"
                       << Repeat("<tr><td>00123</td><td>Customer</td><td>12.50</td></tr>", 50000)
                       << "</table></body></html>";
  std::ofstream(blank) << "<html><body></body></html>";
  bench::Result ours = bench::InChild([&] { return BrowseAndDraw("file://" + table); });
  double start = Chromium("file://" + blank), theirs = Chromium("file://" + table);
  if (start < 0 || theirs < 0) {
    std::printf("50,000-row table: ours %.3f s; the reference browser did not run\n", ours.seconds);
  } else {
    double load = std::max(0.001, theirs - start);
    std::printf("50,000-row table: ours %.3f s (cpu %.3f s, peak %.1f MB) | reference load %.3f s | ratio %.2f x "
                "(bound 2 x)\n",
                ours.seconds, ours.cpu_seconds, ours.peak_kb / 1024.0, load, ours.seconds / load);
  }
  return 0;
}
