// box_compare [-v]: where the sample invoicing application's pages put their element
// boxes, against the reference browser (headless, same 1,024 x 768 window). Each page is
// served with a probe script appended that lists every element of the body (tag and
// border box from getBoundingClientRect); our browser answers it after the page went
// idle, the reference writes it into an attribute of the root element at its load event,
// read from its --dump-dom. Elements are paired by tag and position among their tag; a
// box is within when each of left, top, width and height lies within max(4 px, 3 %) of
// the reference's. -v lists the boxes that are not.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/browser/layout/tests/page_probe.h"
#include "testsupport/browser_site.h"
#include "testsupport/http_server.h"
#include "testsupport/temp_home.h"

namespace {

namespace fs = std::filesystem;

const char kProbe[] =
    "<script>function __boxes(){var a=document.body.getElementsByTagName('*'),o=[];"
    "for(var i=0;i<a.length;i++){var e=a[i],t=e.tagName.toLowerCase();if(t=='script')continue;"
    "var r=e.getBoundingClientRect();o.push(t+' '+Math.round(r.left)+' '+Math.round(r.top)+' '+"
    "Math.round(r.right-r.left)+' '+Math.round(r.bottom-r.top));}return o.join(';');}"
    "function __keep(){document.documentElement.setAttribute('data-boxes',__boxes());}"
    "if(window.addEventListener)window.addEventListener('load',__keep,false);</script>";

struct Box {
  std::string key;  // tag and its index among elements of that tag
  long x, y, w, h;
};

std::vector<Box> Parse(const std::string& list) {
  std::vector<Box> out;
  std::map<std::string, int> seen;
  std::stringstream all(list);
  std::string item;
  while (std::getline(all, item, ';')) {
    std::stringstream s(item);
    Box b;
    std::string tag;
    if (!(s >> tag >> b.x >> b.y >> b.w >> b.h)) continue;
    b.key = tag + "#" + std::to_string(seen[tag]++);
    out.push_back(b);
  }
  return out;
}

std::string FileText(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string Reference(const std::string& url) {
  std::string command = "chromium --headless --disable-gpu --no-sandbox --window-size=1024,768 --dump-dom '" + url +
                        "' 2>/dev/null";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  size_t at = out.find("data-boxes=\"");
  if (at == std::string::npos) return {};
  at += 12;
  return out.substr(at, out.find('"', at) - at);
}

bool Near(long ours, long theirs) { return std::labs(ours - theirs) <= std::max(4.0, 0.03 * std::labs(theirs)); }

}  // namespace

int main(int argc, char** argv) {
  const bool verbose = argc > 1 && std::string(argv[1]) == "-v";
  const fs::path root = fs::path(KORVANE_SOURCE_DIR) / "examples" / "invoicing";
  kvtest::TempHome home;
  setenv("KORVANE_HEADLESS", "1", 0);
  kvtest::HttpServer server;
  server.Fallback([&](const kvtest::HttpRequest& q, kvtest::HttpReply& r) {
    fs::path file = q.path.rfind("/Quabo/", 0) == 0 ? root / "site" / q.path.substr(1) : root / "program" / q.path.substr(1);
    if (q.path.find("..") != std::string::npos || !fs::is_regular_file(file)) {
      r.status = 404;
      r.reason = "Not Found";
      return;
    }
    std::string ext = file.extension().string();
    r.body = FileText(file);
    if (ext == ".html") r.body += kProbe;
    r.headers.push_back({"Content-Type", ext == ".html" ? "text/html; charset=utf-8"
                                         : ext == ".css" ? "text/css"
                                         : ext == ".js"  ? "application/javascript"
                                         : ext == ".gif" ? "image/gif"
                                                         : "application/octet-stream"});
  });
  const char* pages[] = {"/Quabo/login/init.html", "/Quabo/login/home.html", "/Quabo/login/Logout.html",
                         "/Quabo/invoice/print.html", "/config.html", "/404.html", "/500.html", "/unknownerror.html"};
  int all = 0, all_near = 0;
  for (const char* page : pages) {
    std::string url = server.Url(page);
    std::vector<Box> theirs = Parse(Reference(url));
    std::vector<Box> ours;
    {
      kvtest::HostedBrowser b(1024, 768);
      if (b.Navigate(url) == S_OK && b.RunUntilIdle(30000)) ours = Parse(kvtest::CallPage(b, u"__boxes"));
    }
    std::map<std::string, const Box*> by_key;
    for (const Box& o : ours) by_key[o.key] = &o;
    int n = 0, near = 0;
    for (const Box& t : theirs) {
      auto it = by_key.find(t.key);
      if (it == by_key.end()) continue;
      const Box& o = *it->second;
      ++n;
      bool ok = Near(o.x, t.x) && Near(o.y, t.y) && Near(o.w, t.w) && Near(o.h, t.h);
      near += ok;
      if (!ok && verbose)
        std::printf("  %-14s ours %5ld %5ld %5ld x %-5ld reference %5ld %5ld %5ld x %ld\n", t.key.c_str(), o.x, o.y,
                    o.w, o.h, t.x, t.y, t.w, t.h);
    }
    std::printf("%-28s %4d of %4d boxes within (ours %zu, reference %zu elements)\n", page, near, n, ours.size(),
                theirs.size());
    all += n;
    all_near += near;
  }
  std::printf("all pages: %d of %d boxes within max(4 px, 3 %%) of the reference (%.1f %%)\n", all_near, all,
              all ? 100.0 * all_near / all : 0.0);
  return 0;
}
