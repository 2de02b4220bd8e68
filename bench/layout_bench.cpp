// layout_bench: pages shaped to stall or exhaust the page layout (sheets importing each
// other or fanning out among them), each loaded to its DocumentComplete and drawn once in
// a child process of its own (wall time and peak memory against the bound of 10 s and
// 1 GB), then a 50,000-row table against the reference browser's load event (headless;
// its start-up, measured on an empty page, taken off). An argument runs only the shapes
// whose name holds it (and no comparison).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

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

// Navigates a browser to `url`, pumps until it completes and draws it at 1,024 x 768.
int BrowseAndDraw(const std::string& url) {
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
  std::printf("%-30s %9s %11s  %s\n", "shape", "time s", "peak MB", "bound 10 s, 1 GB");
  for (const auto& s : shapes) {
    if (std::string(s.name).find(only) == std::string::npos) continue;
    std::string path = home.path() + "/shape.html";
    std::ofstream(path) << "<html><body>" << s.body() << "</body></html>";
    bench::Result r = bench::InChild([&] { return BrowseAndDraw("file://" + path); });
    bool within = r.ok && r.seconds <= 10 && r.peak_kb <= (1 << 20);
    std::printf("%-30s %9.3f %11.1f  %s\n", s.name, r.seconds, r.peak_kb / 1024.0,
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
    std::printf("50,000-row table: ours %.3f s (peak %.1f MB) | reference load %.3f s | ratio %.2f x (bound 2 x)\n",
                ours.seconds, ours.peak_kb / 1024.0, load, ours.seconds / load);
  }
  return 0;
}
