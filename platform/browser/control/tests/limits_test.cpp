// What a hostile page or server can try on the browser: scripts that never end, bodies
// without end, frames without end, and timers by the hundred thousand.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/browser/browser.h"
#include "platform/user/testing.h"
#include "platform/browser/layout/tests/page_probe.h"
#include "testsupport/browser_site.h"
#include "testsupport/http_server.h"
#include "testsupport/temp_home.h"

namespace {

using kvtest::HostedBrowser;
using Clock = std::chrono::steady_clock;

// The process's resident set, in MB (peak with "VmHWM:").
long MemoryMb(const char* field = "VmRSS:") {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field))) / 1024;
  return -1;
}

// The script deadline shortened for one test. It is the script's CPU time, and the tests
// share the machine: a loop's end is awaited generously, a hang is not.
class Deadline {
 public:
  explicit Deadline(unsigned ms) : ms_(ms) { KvBrowserSetScriptDeadline(ms); }
  ~Deadline() { KvBrowserSetScriptDeadline(0); }
  std::chrono::milliseconds bound() const { return std::chrono::milliseconds(10 * ms_ + 10000); }

 private:
  unsigned ms_;
};

// A hosted browser that records the script errors the host is asked about (Exec 40),
// answering with `answer` (S_OK with `go_on`, else not handled).
struct Page {
  kvtest::TempHome home;
  HostedBrowser b;
  int script_errors = 0;
  HRESULT answer = OLECMDERR_E_NOTSUPPORTED;
  bool go_on = false;
  Page() {
    b.site->OnExec = [this](const GUID* group, DWORD id, VARIANT*, VARIANT* out) -> HRESULT {
      if (!group || !IsEqualGUID(*group, CGID_DocHostCommandHandler) || id != 40) return OLECMDERR_E_NOTSUPPORTED;
      ++script_errors;
      if (answer == S_OK) {
        out->vt = VT_BOOL;
        out->boolVal = go_on ? VARIANT_TRUE : VARIANT_FALSE;
      }
      return answer;
    };
  }
  std::string Write(const std::string& name, const std::string& html) {
    std::string path = home.path() + "/" + name;
    kvtest::WriteFile(path, html);
    return path;
  }
  bool Completed() const {
    for (const auto& e : b.sink.events)
      if (e.rfind("DocumentComplete", 0) == 0) return true;
    return false;
  }
  std::string Title() {
    IHTMLDocument2* doc = b.Document();
    if (!doc) return "";
    BSTR t = nullptr;
    doc->get_title(&t);
    std::string s = kv::WideToUtf8(kv::BstrText(t));
    SysFreeString(t);
    doc->Release();
    return s;
  }
};

TEST(Limits, ScriptsThatNeverEndStopAtTheDeadline) {
  std::string forced_layouts = "<html><head><style>.big { padding-top: 30px }</style></head><body><div id=d></div>";
  for (int i = 0; i < 300; ++i) forced_layouts += "<p>a paragraph of words</p>";
  forced_layouts +=
      "<script>var d = document.getElementById('d');"
      "for (;;) { d.className = d.className ? '' : 'big'; d.offsetHeight; }</script></body></html>";
  struct Case {
    const char* name;
    const char* html;
  } cases[] = {
      {"inline", "<html><body><script>while (true) {}</script></body></html>"},
      {"timer", "<html><body><script>setTimeout(function () { while (true) {} }, 10);</script></body></html>"},
      {"onload", "<html><body onload='for (;;) {}'></body></html>"},
      {"write", "<html><body><script>for (;;) document.write('<p>again and again</p>');</script></body></html>"},
      // The time-out is thrown again at each catch until the script has unwound.
      {"caught", "<html><body><script>for (;;) { try { for (;;) {} } catch (e) {} }</script></body></html>"},
      // Few instructions, each read of offsetHeight a new layout of a long page.
      {"forced layouts", forced_layouts.c_str()},
  };
  Deadline deadline(500);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page p;
    std::string url = p.Write("loop.html", c.html);
    long before = MemoryMb();
    Clock::time_point start = Clock::now();
    // Another thread's sent message is answered once the script is stopped.
    LRESULT answered = 0;
    std::thread sender([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      DWORD_PTR result = 0;
      answered = SendMessageTimeoutW(p.b.window, WM_NULL, 0, 0, SMTO_NORMAL,
                                     static_cast<UINT>(deadline.bound().count()), &result);
    });
    p.b.Navigate(url);
    bool done = p.b.RunUntil([&] { return p.Completed() && p.script_errors > 0; }, 20000);
    sender.join();
    EXPECT_TRUE(done);
    EXPECT_LT(Clock::now() - start, deadline.bound());
    EXPECT_NE(0, answered);
    EXPECT_EQ(1, p.script_errors);
    // Unanswered, the page's scripts stop: no timer runs on.
    p.b.RunUntil([] { return false; }, 200);
    EXPECT_EQ(1, p.script_errors);
    EXPECT_LT(MemoryMb("VmHWM:") - before, 256);
  }
}

TEST(Limits, TheHostMayLetThePageGoOnAfterASlowScript) {
  Deadline deadline(300);
  struct Case {
    HRESULT answer;
    bool go_on;
    int dialog;  // the own dialog's scripted answer, 0 for none
    const char* title;
  } cases[] = {
      {S_OK, true, 0, "went on"},
      {S_OK, false, 0, "start"},
      {OLECMDERR_E_NOTSUPPORTED, false, IDNO, "went on"},   // "Stop running this script?" No
      {OLECMDERR_E_NOTSUPPORTED, false, IDYES, "start"},
      {OLECMDERR_E_NOTSUPPORTED, false, 0, "start"},       // no answer: stopped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.answer) + " " + std::to_string(c.go_on) + " " + std::to_string(c.dialog));
    Page p;
    p.answer = c.answer;
    p.go_on = c.go_on;
    KvBrowserDialogScriptClear();
    if (c.dialog) KvBrowserDialogScriptPush(c.dialog, nullptr);
    p.b.Navigate(p.Write("go.html",
                         "<html><head><title>start</title></head><body><script>while (true) {}</script>"
                         "<script>document.title = 'went on';</script></body></html>"));
    EXPECT_TRUE(p.b.RunUntil([&] { return p.Completed(); }, 20000));
    EXPECT_EQ(1, p.script_errors);
    EXPECT_EQ(c.title, p.Title());
  }
  KvBrowserDialogScriptClear();
}

// The body cap lowered for one test.
class BodyCap {
 public:
  explicit BodyCap(unsigned long long bytes) { KvBrowserSetBodyCap(bytes); }
  ~BodyCap() { KvBrowserSetBodyCap(0); }
};

int Count(const std::vector<std::string>& events, const std::string& name) {
  int n = 0;
  for (const auto& e : events) n += e.rfind(name + "@", 0) == 0;
  return n;
}

TEST(Limits, EndlessBodiesStopAtTheCap) {
  BodyCap cap(4 << 20);
  kvtest::HttpServer server;
  auto endless = [](const kvtest::HttpRequest&, kvtest::HttpReply& r) {
    r.body.assign(64 << 10, 'x');
    r.repeat = kvtest::HttpReply::kEndless;
    r.headers.push_back({"Content-Type", "text/html"});
  };
  server.Route("/endless.html", endless);
  server.Route("/endless.js", endless);
  struct Case {
    const char* name;
    const char* html;  // served as /page.html; empty: the endless document itself
    int errors;        // NavigateError events with 0x800C0008
  } cases[] = {
      {"document", "", 1},
      {"script", "<html><body><script src='/endless.js'></script><p>after</p></body></html>", 0},
      {"frame", "<html><body><iframe src='/endless.html'></iframe></body></html>", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.Serve("/page.html", c.html);
    Page p;
    long before = MemoryMb();
    p.b.Navigate(server.Url(*c.html ? "/page.html" : "/endless.html"));
    ASSERT_TRUE(p.b.RunUntilIdle(20000));
    EXPECT_TRUE(p.Completed());
    ASSERT_EQ(static_cast<size_t>(c.errors), p.b.sink.errors.size());
    for (LONG e : p.b.sink.errors) EXPECT_EQ(static_cast<LONG>(INET_E_DOWNLOAD_FAILURE), e);
    EXPECT_LT(MemoryMb("VmHWM:") - before, 256);
  }
}

TEST(Limits, ADownloadGoesToItsFileAsItComes) {
  BodyCap cap(1 << 20);  // far below the download: it is not held in memory
  kvtest::HttpServer server;
  const size_t kPiece = 1 << 20, kPieces = 24;
  server.Route("/big.bin", [&](const kvtest::HttpRequest&, kvtest::HttpReply& r) {
    r.body.resize(kPiece * kPieces);
    for (size_t i = 0; i < r.body.size(); ++i) r.body[i] = static_cast<char>(i * 7 / kPiece);
    r.chunks.assign(kPieces, kPiece);
    r.delay_ms = 20;
    r.headers.push_back({"Content-Type", "application/octet-stream"});
  });
  Page p;
  const std::string folder = p.home.path() + "/Downloads";
  auto on_disk = [&] {
    uintmax_t n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) n += e.file_size(ec);
    return n;
  };
  p.b.Navigate(server.Url("/big.bin"));
  // While the body still comes, more of it than the cap is already in the folder.
  uintmax_t written_while_busy = 0;
  ASSERT_TRUE(p.b.RunUntil([&] {
    VARIANT_BOOL busy = VARIANT_FALSE;
    p.b.browser->get_Busy(&busy);
    if (busy) written_while_busy = std::max(written_while_busy, on_disk());
    return busy == VARIANT_FALSE;
  }, 30000));
  EXPECT_GT(written_while_busy, uintmax_t{1} << 20);
  std::string saved = kvtest::ReadFile(folder + "/big.bin");
  ASSERT_EQ(kPiece * kPieces, saved.size());
  for (size_t i = 0; i < saved.size(); i += 4093) ASSERT_EQ(static_cast<char>(i * 7 / kPiece), saved[i]) << i;
}

TEST(Limits, FramesThatRepeatAnAncestorAreLeftEmpty) {
  kvtest::HttpServer server;
  server.Serve("/self.html", "<html><body><iframe src='/self.html'></iframe></body></html>");
  server.Serve("/query.html", "<html><body><iframe src='/query.html?again'></iframe></body></html>");
  server.Serve("/fresh.html",  // a new query each time: only the depth ends it
               "<html><body><script>document.write(\"<iframe src='/fresh.html?\" + Math.random() + \"'>\" +"
               "\"</iframe>\");</script></body></html>");
  server.Redirect("/hop", "/redirected.html");
  server.Serve("/redirected.html", "<html><body><iframe src='/hop'></iframe></body></html>");
  server.Serve("/a.html", "<html><body><iframe src='/b.html'></iframe></body></html>");
  server.Serve("/b.html", "<html><body><iframe src='/a.html#top'></iframe></body></html>");
  struct Case {
    const char* path;
    int frames;  // frame documents shown
  } cases[] = {
      {"/self.html", 0}, {"/query.html", 1}, {"/fresh.html", 16}, {"/redirected.html", 0}, {"/a.html", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Page p;
    p.b.Navigate(server.Url(c.path));
    ASSERT_TRUE(p.b.RunUntilIdle(30000));
    EXPECT_TRUE(p.Completed());
    EXPECT_EQ(1 + c.frames, Count(p.b.sink.events, "NavigateComplete2"));
    EXPECT_EQ(1 + c.frames, Count(p.b.sink.events, "DocumentComplete"));
  }
}

TEST(Limits, APageHasAtMostAThousandFrames) {
  std::string html = "<html><body>";
  for (int i = 0; i < 10000; ++i) html += "<iframe src='about:blank'></iframe>";
  html += "</body></html>";
  Page p;
  long before = MemoryMb();
  p.b.Navigate(p.Write("frames.html", html));
  ASSERT_TRUE(p.b.RunUntilIdle(120000));
  EXPECT_TRUE(p.Completed());
  EXPECT_EQ(1 + 1000, Count(p.b.sink.events, "NavigateComplete2"));
  // About a megabyte a frame in this build (its document, window and script heap); the
  // 10,000 frames without the cap would take ten times the bound.
  EXPECT_LT(MemoryMb("VmHWM:") - before, 1536);
}

TEST(Limits, ABlankFrameCostsLittleUntilAScriptReachesIt) {
  // Frames written by a script; one of them reached by a script afterwards.
  auto page = [](int frames) {
    return "<html><body><script>for (var i = 0; i < " + std::to_string(frames) +
           "; ++i) document.write('<iframe src=\"about:blank\"></iframe>');"
           "function reach() { try { var w = frames[frames.length - 1]; w.mark = 5;"
           "w.document.body.innerHTML = '<b id=b>in</b>'; return w.mark + ' ' +"
           "w.document.getElementById('b').innerHTML + ' ' + typeof w.setTimeout + ' ' + (w.parent === window); }"
           "catch (e) { return e.message; } }"
           "</script></body></html>";
  };
  Page p;
  p.b.Navigate(p.Write("one.html", page(1)));  // everything a page needs made once
  ASSERT_TRUE(p.b.RunUntilIdle(60000));
  long before = MemoryMb();
  p.b.Navigate(p.Write("many.html", page(1000)));
  ASSERT_TRUE(p.b.RunUntilIdle(120000));
  EXPECT_EQ(2 + 1 + 1000, Count(p.b.sink.events, "NavigateComplete2"));
  // A blank frame is its document, window and frame object, with no script engine until
  // a script reaches it: at most 64 KB in the release build (layout_bench measures it),
  // about three times that in this build's allocations; with an engine each it was 1 MB.
  long grown = MemoryMb() - before;
  EXPECT_LT(grown, 192) << grown << " MB";
  EXPECT_EQ("5 in function true", kvtest::CallPage(p.b, u"reach"));
}

TEST(Limits, TimersPastThePagesCapFailAsScriptErrors) {
  Deadline deadline(120000);  // the checked build makes 100,000 timers slowly
  Page p;
  p.b.Navigate(p.Write("timers.html",
                       "<html><head><title>start</title></head><body><script>"
                       "var made = 0;"
                       "try { for (;;) { setTimeout(function () {}, 1e6); ++made; } }"
                       "catch (e) { document.title = made + ' ' + (e instanceof Error); }"
                       "</script></body></html>"));
  ASSERT_TRUE(p.b.RunUntilIdle(60000));
  EXPECT_EQ("100000 true", p.Title());
}

TEST(Limits, TimersInTheHeapKeepTheirArguments) {
  Page p;
  p.b.Navigate(p.Write("args.html",
                       "<html><head><title>start</title></head><body><script>"
                       "var seen = [];"
                       "function note() { seen.push(Array.prototype.join.call(arguments, '+')); }"
                       "setTimeout(note, 200, 'a', 1);"
                       "setTimeout(note, 100);"
                       "var i = setInterval(function (x) { note(x); clearInterval(i); }, 150, 'i');"
                       "setTimeout('note(\\'s\\')', 300);"
                       "setTimeout(function () { document.title = seen.join(','); }, 400);"
                       "</script></body></html>"));
  // Delays 50 ms apart: the order holds while the script that sets them is held up that long.
  EXPECT_TRUE(p.b.RunUntil([&] { return p.Title().find(',') != std::string::npos; }, 10000));
  EXPECT_EQ(",i,a+1,s", p.Title());
}

}  // namespace

namespace {

TEST(Limits, APageThatChangesOnEveryTimerTurnIsPaintedAtItsEnd) {
  // A long table makes each layout cost more than a frame, so the window is laid out at a
  // pace while the page changes itself: the last change must still reach the screen.
  std::string rows;
  for (int i = 0; i < 3000; ++i) rows += "<tr><td>row " + std::to_string(i) + "</td><td>data</td></tr>";
  Page p;
  p.b.Navigate(p.Write("turns.html",
                       "<html><head><title>start</title></head><body style='margin:0'>"
                       "<div id=mark style='width:40px;height:20px;background:#fff'></div><span id=n>-</span>"
                       "<table>" + rows + "</table><script>"
                       "var i = 0;"
                       "function step() {"
                       "  document.getElementById('n').innerHTML = i;"
                       "  if (++i < 100) { setTimeout(step, 0); return; }"
                       "  var m = document.getElementById('mark');"
                       "  m.style.width = '60px'; m.style.backgroundColor = '#f00'; document.title = 'done';"
                       "}"
                       "setTimeout(step, 0);"
                       "</script></body></html>"));
  ASSERT_TRUE(p.b.RunUntil([&] { return p.Title() == "done"; }, 60000)) << p.Title();
  HWND view = p.b.FindChild(u"Internet Explorer_Server");
  RECT window{}, box{};
  GetWindowRect(view, &window);
  IHTMLElement* e = p.b.ById(u"mark");
  ASSERT_TRUE(e && KvBrowserElementRect(e, &box));
  e->Release();
  EXPECT_EQ(60, box.right - box.left);
  // The right end of the widened box, red once painted.
  EXPECT_TRUE(p.b.RunUntil(
      [&] { return KvWindowGetPixel(view, box.right - 5 - window.left, box.top + 10 - window.top) == RGB(255, 0, 0); },
      10000));
}

}  // namespace
