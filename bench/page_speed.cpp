// page_speed_bench: pages through the browser control and through a reference browser
// (Debian's chromium, headless, a fresh profile each run), side by side in one run, served
// by one local server; each row the median of 5 alternating runs. Rows:
//  - the invoice list at 500, 5,000 and 20,000 rows: navigation to first paint in a
//    1024 x 768 window (the reference's first paint from its paint timing; at 20,000 rows
//    against its load event), and peak memory at 5,000 rows (the reference's largest process);
//  - the 2nd and 3rd page of an application sharing jquery.js, a 50 KB sheet and 5
//    images, 50 ms a response, under four caching policies: navigation to the loaded page
//    (in the reference a frame of a driver page, so one browser walks all three);
//  - a jQuery page that fetches 1,000 rows of JSON and builds, binds and sorts a table;
//  - 1,000 getElementById, 1,000 getElementsByClassName, creating, attributing and
//    appending 10,000 elements.
// Pages time themselves: through window.external.Mark in the control (a steady clock),
// through performance timing in the reference (told apart by its window.chrome). The
// reference hands its times back in the title that --dump-dom prints, or, for what ends
// after its load event, as a request to /report that also releases a held image so its
// load event waits for the report. Without chromium the reference column says so.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/child.h"
#include "bench/invoice_list.h"
#include "testsupport/browser_site.h"
#include "testsupport/http_server.h"
#include "testsupport/png.h"
#include "testsupport/temp_home.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 5;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

bool HaveReference() { return std::system("command -v chromium >/dev/null 2>&1") == 0; }

// The reference on `url` with a fresh profile: the DOM it prints after the load event.
std::string ReferenceDom(const std::string& url) {
  std::string profile = std::filesystem::temp_directory_path() / ("page_speed_" + std::to_string(getpid()));
  std::filesystem::remove_all(profile);
  std::string command = "chromium --headless --no-sandbox --disable-gpu --no-first-run --window-size=1024,768 "
                        "--user-data-dir=" + profile + " --dump-dom '" + url + "' 2>/dev/null";
  std::string dom;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) dom.append(buf, n);
    pclose(p);
  }
  std::filesystem::remove_all(profile);
  return dom;
}

// Comma-separated milliseconds as seconds; empty when fewer than `count`.
std::vector<double> ParseTimes(const std::string& text, size_t count) {
  std::vector<double> out;
  std::stringstream in(text);
  std::string item;
  while (out.size() < count && std::getline(in, item, ',')) {
    if (item.empty()) return {};
    out.push_back(std::atof(item.c_str()) / 1000);
  }
  return out.size() == count ? out : std::vector<double>{};
}

std::vector<double> TitleTimes(const std::string& dom, size_t count) {
  size_t a = dom.find("<title>"), b = dom.find("</title>");
  if (a == std::string::npos || b == std::string::npos || b < a) return {};
  return ParseTimes(dom.substr(a + 7, b - a - 7), count);
}

// Where a page that ends after its load event reports to: GET /report?t=... stores the
// text and releases GET /hold, which a reference page holds its load event on.
class Reports {
 public:
  explicit Reports(kvtest::HttpServer& server) {
    server.Route("/report", [this](const kvtest::HttpRequest& q, kvtest::HttpReply& r) {
      size_t at = q.target.find("t=");
      std::lock_guard<std::mutex> g(lock_);
      last_ = at == std::string::npos ? "" : q.target.substr(at + 2);
      reported_ = true;
      changed_.notify_all();
      r.status = 204;
      r.reason = "No Content";
    });
    server.Route("/hold", [this](const kvtest::HttpRequest&, kvtest::HttpReply& r) {
      std::unique_lock<std::mutex> g(lock_);
      changed_.wait_for(g, std::chrono::seconds(60), [&] { return reported_; });
      r.status = 204;
      r.reason = "No Content";
    });
  }
  // Before a run: no report yet, /hold waits for one.
  void Reset() {
    std::lock_guard<std::mutex> g(lock_);
    last_.clear();
    reported_ = false;
  }
  // The report's text since `Reset`, or empty.
  std::string Last() {
    std::lock_guard<std::mutex> g(lock_);
    return last_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::string last_;
  bool reported_ = true;
};

// The control's external object: Mark() notes the time.
struct External final : IDispatch {
  std::vector<Clock::time_point> marks;
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
    if (std::u16string(names[0]) != u"Mark") return DISP_E_UNKNOWNNAME;
    *ids = 1;
    return S_OK;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
    if (id != 1 || !(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    marks.push_back(Clock::now());
    if (result) VariantInit(result);
    return S_OK;
  }
};

// A hosted control with `ext` as its external object.
struct Control {
  explicit Control(External* ext, int width = 1024, int height = 768) : b(width, height) {
    b.site->OnGetExternal = [ext](IDispatch** out) {
      *out = ext;
      return S_OK;
    };
    b.sink.OnEvent = [this](DISPID id, DISPPARAMS*) {
      if (id == DISPID_DOCUMENTCOMPLETE) complete = true;
    };
  }
  // Navigates and pumps to DocumentComplete: the seconds, or -1.
  double Load(const std::string& url, DWORD limit_ms = 300000) {
    complete = false;
    auto t0 = Clock::now();
    b.Navigate(url);
    if (!b.RunUntil([this] { return complete; }, limit_ms)) return -1;
    return Seconds(t0, Clock::now());
  }
  kvtest::HostedBrowser b;
  bool complete = false;
};

// What a child process hands back.
struct Shared {
  double values[4];
};

void Row(const char* label, double ours, const std::vector<double>& theirs, double target, const char* unit = "s") {
  if (theirs.empty()) {
    std::printf("  %-58s control %8.3f %s  reference -\n", label, ours, unit);
    return;
  }
  double t = Median(theirs);
  std::printf("  %-58s control %8.3f %s  reference %8.3f %s  ratio %5.2f (target %.1f)\n", label, ours, unit, t, unit,
              t > 0 ? ours / t : 0.0, target);
}

// ---- The invoice list: navigation to first paint --------------------------------------------------
// In the reference the page notes its load event (from the start of navigation) in its
// title, and reports its first paint, which may come after the load event; the reference's
// copy of the page holds an image on /hold until that report.
const char kPaintTiming[] =
    "<script>if (window.chrome) {\n"
    "  new PerformanceObserver(function (list) { list.getEntries().forEach(function (e) {\n"
    "    if (e.name == 'first-paint') new Image().src = '/report?t=' + e.startTime.toFixed(1);\n"
    "  }); }).observe({type: 'paint', buffered: true});\n"
    "  addEventListener('load', function () {\n"
    "    var t = performance.timing;\n"
    "    document.title = (t.loadEventStart - t.navigationStart) + ',';\n"
    "  });\n"
    "}</script>";

// In a child: Navigate to DocumentComplete and the hosted window's paint done (at once
// when it painted the page while it loaded, as it does). The loop stops at the message
// that completes the page, so what the page queues for later (its whole layout, after
// the first screen) is not timed; it runs after, so the peak memory holds it.
int FirstPaintInControl(const std::string& url, double* seconds) {
  kvtest::TempHome home;
  External ext;
  Control c(&ext);
  auto t0 = Clock::now();
  c.complete = false;
  c.b.Navigate(url);
  while (!c.complete) {
    if (Seconds(t0, Clock::now()) > 300) return 3;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG msg;
    while (!c.complete && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  RedrawWindow(c.b.window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  *seconds = Seconds(t0, Clock::now());
  c.b.RunUntil([] { return false; }, 1000);
  return 0;
}

void FirstPaintRows(kvtest::HttpServer& server, bool reference, Reports& reports, Shared* shared) {
  const int sizes[] = {500, 5000, 20000};
  for (int rows : sizes) {
    const std::string path = "/list" + std::to_string(rows) + ".html";
    const std::string page = bench::InvoiceList(rows, false, kPaintTiming);
    const std::string held = page.substr(0, page.rfind("</body>")) + "<img src=/hold></body></html>";
    server.Route(path, [page, held](const kvtest::HttpRequest& q, kvtest::HttpReply& r) {
      r.body = q.target.find("?reference") == std::string::npos ? page : held;
      r.headers.push_back({"Content-Type", "text/html"});
    });
    std::vector<double> ours, paint, load;
    long ours_peak = 0, their_peak = 0;
    for (int r = 0; r < kRuns; ++r) {
      bench::Result o = bench::InChild([&] { return FirstPaintInControl(server.Url(path), &shared->values[0]); });
      if (!o.ok) {
        std::printf("  invoice list, %d rows: the control failed\n", rows);
        return;
      }
      ours.push_back(shared->values[0]);
      ours_peak = std::max(ours_peak, o.peak_kb);
      if (!reference) continue;
      reports.Reset();
      bench::Result t = bench::InChild([&] {
        // Only where its first paint is compared: the held image keeps its load event until
        // the paint is reported, which at 20,000 rows would move the load event it is
        // compared by.
        std::vector<double> v = TitleTimes(ReferenceDom(server.Url(path + (rows < 20000 ? "?reference" : ""))), 1);
        if (v.empty()) return 1;
        shared->values[0] = v[0];
        return 0;
      });
      if (!t.ok) continue;
      load.push_back(shared->values[0]);
      if (std::vector<double> p = ParseTimes(reports.Last(), 1); !p.empty()) paint.push_back(p[0]);
      their_peak = std::max(their_peak, t.peak_kb);
    }
    char label[96];
    if (rows < 20000) {
      std::snprintf(label, sizeof label, "invoice list, %d rows: to first paint", rows);
      Row(label, Median(ours), paint, 1.5);
    } else {
      std::snprintf(label, sizeof label, "invoice list, %d rows: to first paint / reference load", rows);
      Row(label, Median(ours), load, 1.5);
    }
    if (rows == 5000) {
      std::snprintf(label, sizeof label, "peak memory, %d rows (reference: its largest process)", rows);
      Row(label, ours_peak / 1024.0, reference && their_peak ? std::vector<double>{their_peak / 1024.0}
                                                              : std::vector<double>{},
          1.0, "MB");
    }
  }
}

// ---- An application's pages under four caching policies -------------------------------------------
struct Policy {
  const char* name;
  const char* folder;
  bool validators;            // Last-Modified and ETag, 304 to a matching condition
  const char* cache_control;  // or nullptr
};
const Policy kPolicies[] = {
    {"Last-Modified + ETag", "/v", true, nullptr},
    {"max-age=3600", "/m", false, "max-age=3600"},
    {"no caching headers", "/n", false, nullptr},
    {"no-cache", "/c", false, "no-cache"},
};

std::string JqueryPath() {
  std::string root;
  if (const char* cache = std::getenv("KORVANE_NPM_CACHE"); cache && *cache)
    root = cache;
  else if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg)
    root = std::string(xdg) + "/korvane/npm";
  else
    root = std::string(std::getenv("HOME") ? std::getenv("HOME") : "") + "/.cache/korvane/npm";
  return root + "/jquery-1.12.4/package/dist/jquery.js";
}

std::string AppPage(int n) {
  std::string page = "<html><head><meta charset=utf-8><title>page " + std::to_string(n) +
                     "</title><link rel=stylesheet href=app.css><script src=jquery.js></script></head>"
                     "<body><h1>订单 " + std::to_string(n) + "</h1><p>";
  for (int i = 1; i <= 5; ++i) page += "<img src=i" + std::to_string(i) + ".png> ";
  page += "</p><table>";
  for (int i = 0; i < 50; ++i)
    page += "<tr class=c" + std::to_string(i % 10) + "><td>" + std::to_string(n * 100 + i) + "</td><td>商品</td></tr>";
  return page + "</table><script>$(function () { $('h1').addClass('ready'); });</script></body></html>";
}

// Serves the application's files under the policy's folder, each answer 50 ms late.
void ServeApplication(kvtest::HttpServer& server, const Policy& p, const std::string& jquery) {
  std::string sheet;
  for (int i = 0; sheet.size() < 50 * 1024; ++i)
    sheet += ".c" + std::to_string(i) + " td { color: #" + std::to_string(100000 + i % 800000) +
             "; padding: 1px 2px; border-bottom: 1px solid #ccc }\n";
  struct File {
    std::string name, body, type;
  };
  std::vector<File> files = {{"/jquery.js", jquery, "application/javascript"}, {"/app.css", sheet, "text/css"}};
  for (int i = 1; i <= 3; ++i) files.push_back({"/p" + std::to_string(i) + ".html", AppPage(i), "text/html"});
  for (int i = 1; i <= 5; ++i)
    files.push_back({"/i" + std::to_string(i) + ".png",
                     kvtest::PngOf(120, 90, [i](int k) { return 0xFF000000u | static_cast<uint32_t>(k * 2654435761u * i); }),
                     "image/png"});
  for (const File& f : files) {
    const std::string etag = "\"" + std::to_string(std::hash<std::string>()(f.body)) + "\"";
    const char* modified = "Tue, 01 Dec 2026 08:00:00 GMT";
    server.Route(std::string(p.folder) + f.name, [f, p, etag, modified](const kvtest::HttpRequest& q, kvtest::HttpReply& r) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (p.validators) {
        r.headers.push_back({"Last-Modified", modified});
        r.headers.push_back({"ETag", etag});
        if (q.Header("If-None-Match") == etag || (q.Header("If-None-Match").empty() && q.Header("If-Modified-Since") == modified)) {
          r.status = 304;
          r.reason = "Not Modified";
          return;
        }
      }
      if (p.cache_control) r.headers.push_back({"Cache-Control", p.cache_control});
      r.headers.push_back({"Content-Type", f.type});
      r.body = f.body;
    });
  }
  // The reference's driver: the three pages one after another in a frame, each timed from
  // setting its address to its load event; then the report, which ends the held load.
  server.Serve(std::string(p.folder) + "/drive.html",
               "<html><body><img src=/hold><script>\n"
               "var f = document.createElement('iframe'), i = 0, times = [];\n"
               "document.body.appendChild(f);\n"
               "function next() {\n"
               "  if (i == 3) { new Image().src = '/report?t=' + times.join(','); return; }\n"
               "  var t0 = performance.now();\n"
               "  f.onload = function () { times.push((performance.now() - t0).toFixed(1)); setTimeout(next, 0); };\n"
               "  f.src = 'p' + (++i) + '.html';\n"
               "}\n"
               "next();\n"
               "</script></body></html>");
}

void NavigationRows(kvtest::HttpServer& server, bool reference, Reports& reports, Shared* shared) {
  const std::string jquery = [] {
    std::ifstream in(JqueryPath(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }();
  if (jquery.empty()) {
    std::printf("  application pages: skipped, jquery 1.12.4 is missing at %s (scripts/setup fetches it)\n",
                JqueryPath().c_str());
    return;
  }
  for (const Policy& p : kPolicies) {
    ServeApplication(server, p, jquery);
    std::vector<double> ours2, ours3, theirs2, theirs3;
    for (int r = 0; r < kRuns; ++r) {
      bench::Result o = bench::InChild([&] {
        kvtest::TempHome home;
        External ext;
        Control c(&ext);
        const std::string base = server.Url(p.folder);
        for (int i = 0; i < 3; ++i)
          if ((shared->values[i] = c.Load(base + "/p" + std::to_string(i + 1) + ".html", 60000)) < 0) return 1;
        return 0;
      });
      if (!o.ok) {
        std::printf("  application pages, %s: the control failed\n", p.name);
        return;
      }
      ours2.push_back(shared->values[1]);
      ours3.push_back(shared->values[2]);
      if (!reference) continue;
      reports.Reset();
      ReferenceDom(server.Url(std::string(p.folder) + "/drive.html"));
      std::vector<double> t = ParseTimes(reports.Last(), 3);
      if (t.empty()) continue;
      theirs2.push_back(t[1]);
      theirs3.push_back(t[2]);
    }
    char label[96];
    std::snprintf(label, sizeof label, "2nd page, 50 ms a response, %s", p.name);
    Row(label, Median(ours2), theirs2, 1.2);
    std::snprintf(label, sizeof label, "3rd page, 50 ms a response, %s", p.name);
    Row(label, Median(ours3), theirs3, 1.2);
  }
}

// ---- A jQuery page that fetches JSON and builds, binds and sorts a table --------------------------
std::string JsonRows() {
  std::string json = "[";
  for (int i = 0; i < 1000; ++i) {
    if (i) json += ",";
    json += "{\"no\":\"" + std::to_string(12345678 + (i * 7919) % 1000) + "\",\"buyer\":\"上海某某贸易有限公司 第" +
            std::to_string(i) + "号\",\"amount\":" + std::to_string((i * 37) % 10000) + "." +
            std::to_string(10 + i % 90) + ",\"state\":\"已开具\"}";
  }
  return json + "]";
}

// Timed from the start of navigation to the sorted table: the control marks the end, the
// reference reports it (its load event held on /hold until then).
const char kJqueryPage[] =
    "<html><head><meta charset=utf-8><title>-</title><script src=/jq/jquery.js></script></head><body>\n"
    "<table id=list><thead><tr><th>号码</th><th>购方</th><th>金额</th><th>状态</th></tr></thead><tbody></tbody></table>\n"
    "<img src=/hold style='display:none'>\n"
    "<script>\n"
    "var ext = window.chrome ? null : window.external, clicked = 0;\n"
    "$(function () {\n"
    "  $.getJSON('/jq/rows.json', function (rows) {\n"
    "    var body = $('#list tbody');\n"
    "    $.each(rows, function (i, r) {\n"
    "      var tr = $('<tr><td>' + r.no + '</td><td>' + r.buyer + '</td><td class=\"amount\">' + r.amount +\n"
    "                 '</td><td>' + r.state + '</td></tr>');\n"
    "      tr.data('row', r);\n"
    "      body.append(tr);\n"
    "    });\n"
    "    body.find('tr').on('click', function () { clicked++; $(this).toggleClass('picked'); });\n"
    "    var sorted = body.find('tr').get().sort(function (a, b) {\n"
    "      return $(a).data('row').amount - $(b).data('row').amount;\n"
    "    });\n"
    "    $.each(sorted, function (i, tr) { body.append(tr); });\n"
    "    body.find('tr').first().trigger('click');\n"
    "    if (ext) ext.Mark();\n"
    "    new Image().src = '/report?t=' + performance.now().toFixed(1);\n"
    "  });\n"
    "});\n"
    "</script></body></html>";

void JqueryRow(kvtest::HttpServer& server, bool reference, Reports& reports, Shared* shared) {
  const std::string jquery = [] {
    std::ifstream in(JqueryPath(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }();
  if (jquery.empty()) {
    std::printf("  jQuery table: skipped, jquery 1.12.4 is missing at %s\n", JqueryPath().c_str());
    return;
  }
  server.Serve("/jq/jquery.js", jquery, "application/javascript");
  server.Serve("/jq/rows.json", JsonRows(), "application/json");
  server.Serve("/jq/table.html", kJqueryPage);
  std::vector<double> ours, theirs;
  for (int r = 0; r < kRuns; ++r) {
    // The control is not held: /hold answers at once until the reference's run resets it
    // (the page's ready handler runs at its load event, which waits for the held image).
    bench::Result o = bench::InChild([&] {
      kvtest::TempHome home;
      External ext;
      Control c(&ext);
      auto t0 = Clock::now();
      c.b.Navigate(server.Url("/jq/table.html"));
      if (!c.b.RunUntil([&] { return !ext.marks.empty(); }, 120000)) return 1;
      shared->values[0] = Seconds(t0, ext.marks[0]);
      return 0;
    });
    if (!o.ok) {
      std::printf("  jQuery table: the page did not run in the control\n");
      return;
    }
    ours.push_back(shared->values[0]);
    if (!reference) continue;
    reports.Reset();
    ReferenceDom(server.Url("/jq/table.html"));
    std::vector<double> t = ParseTimes(reports.Last(), 1);
    if (!t.empty()) theirs.push_back(t[0]);
  }
  Row("jQuery: fetch 1,000 rows of JSON, build, bind, sort a table", Median(ours), theirs, 1.5);
}

// ---- DOM look-ups and element creation ------------------------------------------------------------
const char* const kDomRows[] = {"1,000 getElementById", "1,000 getElementsByClassName",
                                "create, attribute, append 10,000 elements"};
constexpr size_t kDomCases = std::size(kDomRows);

// 1,000 rows with ids and classes; the script runs the cases and marks each one's ends.
std::string DomPage() {
  std::string rows;
  for (int i = 0; i < 1000; ++i) {
    std::string n = std::to_string(i);
    rows += "<tr id=r" + n + " class='row c" + std::to_string(i % 10) + "'><td>" + n + "</td><td>invoice " + n +
            "</td></tr>";
  }
  return "<html><head><title>-</title></head><body><table>" + rows +
         "</table><div id=host></div><script>\n"
         "var ext = window.chrome ? null : window.external;\n"
         "var times = [], start = 0;\n"
         "function begin() { if (ext) ext.Mark(); else start = performance.now(); }\n"
         "function end() { if (ext) ext.Mark(); else times.push((performance.now() - start).toFixed(3)); }\n"
         "var found = 0;\n"
         "begin(); for (var i = 0; i < 1000; i++) if (document.getElementById('r' + i)) found++; end();\n"
         "begin(); for (var i = 0; i < 1000; i++) { var c = document.getElementsByClassName('c' + (i % 10));\n"
         "  if (c.length && c[c.length - 1]) found++; } end();\n"
         "var host = document.getElementById('host');\n"
         "begin(); for (var i = 0; i < 10000; i++) { var d = document.createElement('div');\n"
         "  d.setAttribute('data-i', '' + i); d.className = 'n'; host.appendChild(d); } end();\n"
         "if (!ext) document.title = times.join(',') + ',' + found;\n"
         "</script></body></html>";
}

void DomRows(kvtest::HttpServer& server, bool reference, Shared* shared) {
  server.Serve("/dom.html", DomPage());
  const std::string url = server.Url("/dom.html");
  std::vector<std::vector<double>> ours(kDomCases), theirs(kDomCases);
  for (int r = 0; r < kRuns; ++r) {
    bench::Result o = bench::InChild([&] {
      kvtest::TempHome home;
      External ext;
      Control c(&ext);
      if (c.Load(url, 120000) < 0 || ext.marks.size() != 2 * kDomCases) return 1;
      for (size_t i = 0; i < kDomCases; ++i) shared->values[i] = Seconds(ext.marks[2 * i], ext.marks[2 * i + 1]);
      return 0;
    });
    if (!o.ok) {
      std::printf("  DOM cases: the page did not run in the control\n");
      return;
    }
    for (size_t i = 0; i < kDomCases; ++i) ours[i].push_back(shared->values[i]);
    if (!reference) continue;
    std::vector<double> t = TitleTimes(ReferenceDom(url), kDomCases);
    for (size_t i = 0; i < kDomCases && !t.empty(); ++i) theirs[i].push_back(t[i]);
  }
  for (size_t i = 0; i < kDomCases; ++i) Row(kDomRows[i], Median(ours[i]), theirs[i], 5);
}

}  // namespace

// An argument runs only the groups whose name holds it: paint, navigation, jquery, dom.
int main(int argc, char** argv) {
  setenv("KORVANE_TEST", "1", 0);
  const std::string only = argc > 1 ? argv[1] : "";
  auto wanted = [&](const char* group) { return std::string(group).find(only) != std::string::npos; };
  kvtest::HttpServer::Options options;
  options.record = false;
  options.idle_bound_ms = 0;
  kvtest::HttpServer server(options);
  server.Serve("/list.css", bench::kInvoiceSheet, "text/css");
  server.Serve("/logo.png", kvtest::PngOf(120, 40, [](int i) { return 0xFF2040A0u ^ static_cast<uint32_t>((i % 120) * 3); }),
               "image/png");
  server.Serve("/band.png", kvtest::PngOf(8, 24, [](int i) { return 0xFFE0E8F8u ^ static_cast<uint32_t>((i % 8) * 3); }),
               "image/png");
  Reports reports(server);
  const bool reference = HaveReference();
  auto* shared = static_cast<Shared*>(
      mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  std::printf("page_speed_bench: median of %d alternating runs (a busy machine: read the ratios)\n", kRuns);
  if (!reference) std::printf("  reference browser: chromium is not installed, its column is skipped\n");
  if (wanted("paint")) FirstPaintRows(server, reference, reports, shared);
  if (wanted("navigation")) NavigationRows(server, reference, reports, shared);
  if (wanted("jquery")) JqueryRow(server, reference, reports, shared);
  if (wanted("dom")) DomRows(server, reference, shared);
  munmap(shared, sizeof(Shared));
  return 0;
}
