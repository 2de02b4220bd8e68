// page_speed_bench: the same page through the browser control and through a reference
// browser (Debian's chromium, headless, a fresh profile), side by side in one run, served
// by one local server. Rows: 1,000 getElementById, 1,000 getElementsByClassName, and
// creating, attributing and appending 10,000 elements, each the median of 5 alternating
// runs. The page times itself: through window.external.Mark in the control (a steady
// clock), through performance.now() in the reference (told apart by its window.chrome),
// which writes its times into the title that --dump-dom prints. Without chromium the reference column says so.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/browser_site.h"
#include "testsupport/http_server.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 5;
const char* const kRows[] = {"1,000 getElementById", "1,000 getElementsByClassName",
                             "create, attribute, append 10,000 elements"};
constexpr size_t kCases = std::size(kRows);

// 1,000 rows with ids and classes; the script runs the cases and marks each one's ends.
std::string Page() {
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

// One run in the control: each case's seconds, or empty when the page did not run.
std::vector<double> OursOnce(kvtest::HostedBrowser& b, External& ext, const std::string& url) {
  ext.marks.clear();
  b.Navigate(url);
  b.RunUntilIdle(120000);
  if (ext.marks.size() != 2 * kCases) return {};
  std::vector<double> out;
  for (size_t i = 0; i < kCases; ++i)
    out.push_back(std::chrono::duration<double>(ext.marks[2 * i + 1] - ext.marks[2 * i]).count());
  return out;
}

// One run in the reference: each case's seconds, or empty when it failed.
std::vector<double> ReferenceOnce(const std::string& url) {
  std::string profile = std::filesystem::temp_directory_path() / ("page_speed_" + std::to_string(getpid()));
  std::filesystem::remove_all(profile);
  std::string command = "chromium --headless --no-sandbox --disable-gpu --no-first-run --user-data-dir=" + profile +
                        " --dump-dom '" + url + "' 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return {};
  std::string dom;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) dom.append(buf, n);
  pclose(p);
  std::filesystem::remove_all(profile);
  size_t a = dom.find("<title>"), b = dom.find("</title>");
  if (a == std::string::npos || b == std::string::npos) return {};
  std::string title = dom.substr(a + 7, b - a - 7);
  std::vector<double> out;
  for (size_t at = 0; out.size() < kCases;) {
    size_t comma = title.find(',', at);
    if (comma == std::string::npos) return {};
    out.push_back(std::atof(title.substr(at, comma - at).c_str()) / 1000);
    at = comma + 1;
  }
  return out;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

bool HaveReference() { return std::system("command -v chromium >/dev/null 2>&1") == 0; }

}  // namespace

int main() {
  setenv("KORVANE_TEST", "1", 0);
  kvtest::HttpServer server;
  server.Serve("/dom.html", Page());
  const std::string url = server.Url("/dom.html");
  const bool reference = HaveReference();
  std::vector<std::vector<double>> ours(kCases), theirs(kCases);
  External ext;
  {
    kvtest::HostedBrowser b;
    b.site->OnGetExternal = [&](IDispatch** out) {
      *out = &ext;
      return S_OK;
    };
    for (int r = 0; r < kRuns; ++r) {
      std::vector<double> o = OursOnce(b, ext, url);
      if (o.empty()) {
        std::fprintf(stderr, "page_speed_bench: the page did not run in the control (%zu marks)\n", ext.marks.size());
        return 1;
      }
      for (size_t i = 0; i < kCases; ++i) ours[i].push_back(o[i]);
      if (!reference) continue;
      std::vector<double> t = ReferenceOnce(url);
      for (size_t i = 0; i < kCases && !t.empty(); ++i) theirs[i].push_back(t[i]);
    }
  }
  std::printf("page_speed_bench: median of %d alternating runs (a busy machine: read the ratios)\n", kRuns);
  if (!reference) std::printf("  reference browser: chromium is not installed, its column is skipped\n");
  for (size_t i = 0; i < kCases; ++i) {
    double o = Median(ours[i]);
    if (!reference || theirs[i].empty()) {
      std::printf("  %-44s control %.4f s  reference -\n", kRows[i], o);
      continue;
    }
    double t = Median(theirs[i]);
    std::printf("  %-44s control %.4f s  reference %.4f s  ratio %.1f (target 5)\n", kRows[i], o, t,
                t > 0 ? o / t : 0.0);
  }
  return 0;
}
