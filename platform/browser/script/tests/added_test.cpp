// What pages add from script: script elements (inline and external, in the order the
// reference browser runs them, with their events), JSONP, script inside markup through
// jQuery, and native events reaching jQuery's handlers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/browser/script/tests/page_fixture.h"
#include "testsupport/http_server.h"

namespace {

using namespace pagetest;

// Requests the server has answered, so a reply can wait for another one.
class Served {
 public:
  void Mark(const std::string& path) {
    std::lock_guard<std::mutex> g(lock_);
    done_.insert(path);
    changed_.notify_all();
  }
  // Waits (bounded) until `path` was answered, then a little longer so its reply arrives first.
  void Await(const std::string& path) {
    std::unique_lock<std::mutex> g(lock_);
    changed_.wait_for(g, std::chrono::seconds(5), [&] { return done_.count(path) != 0; });
    g.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::set<std::string> done_;
};

// Four external scripts and two inline ones added by script. The inline ones run when
// inserted; the external ones as they arrive (fast.js before slow.js, added first), except
// the two with async = false, which run in the order they were added although the second
// arrives first. Each external one fires readystatechange (loaded, complete), then load;
// a missing one fires error.
TEST(AddedScripts, RunInTheReferenceOrderWithTheirEvents) {
  Page p;
  kvtest::HttpServer server;
  Served served;
  auto script = [&](const std::string& name, const std::string& after) {
    server.Route("/" + name, [&served, name, after](const kvtest::HttpRequest&, kvtest::HttpReply& r) {
      if (!after.empty()) served.Await(after);
      r.headers = {{"Content-Type", "application/javascript"}};
      r.body = "ran('" + name + "');";
      served.Mark(name);
    });
  };
  script("slow.js", "o1.js");
  script("fast.js", "");
  script("o1.js", "fast.js");
  script("o2.js", "");
  server.Serve("/p.html", R"PAGE(<html><head><title>t</title></head><body><script>
var log = [], count = 0;
function ran(name) { log.push(name); if (++count === 4) setTimeout(function () { external.Report(log.join(' ')); }, 0); }
function add(src, ordered) {
  var s = document.createElement('script');
  s.src = src;
  if (ordered) s.async = false;
  s.onreadystatechange = function () { if (src === 'fast.js') log.push('rs:' + s.readyState); };
  s.onload = function () { if (src === 'fast.js') log.push('load'); };
  document.body.appendChild(s);
  if (src === 'fast.js') log.push('async:' + s.async + ':' + s.readyState);
}
add('slow.js'); add('fast.js'); add('o1.js', true); add('o2.js', true);
var missing = document.createElement('script');
missing.onerror = function () { log.push('error'); };
missing.src = 'missing.js';
document.body.appendChild(missing);
var a = document.createElement('script');
a.text = "log.push('inline1')";
document.body.appendChild(a);
var b = document.createElement('script');
b.appendChild(document.createTextNode("log.push('inline2')"));
var head = document.getElementsByTagName('head')[0];
head.insertBefore(b, head.firstChild);
// Moving a script that ran does not run it again; markup set as innerHTML never runs.
document.body.appendChild(a);
var d = document.createElement('div');
d.innerHTML = "<script>log.push('innerHTML')<\/script>";
document.body.appendChild(d);
log.push('end');
</script></body></html>)PAGE");
  p.b.Navigate(server.Url("/p.html"));
  ASSERT_TRUE(p.b.RunUntil([&] { return !p.ext.reports.empty() || !p.errors.empty(); }));
  EXPECT_TRUE(p.errors.empty()) << p.errors.front();
  ASSERT_EQ(1u, p.ext.reports.size());
  // The missing script's error comes whenever its 404 does.
  std::string got = p.ext.reports[0];
  size_t error = got.find(" error");
  ASSERT_NE(std::string::npos, error) << got;
  got.erase(error, 6);
  EXPECT_EQ("async:true:loading inline1 inline2 end fast.js rs:loaded rs:complete load o1.js o2.js slow.js", got);
}

// An external script's document.write goes in right after it: the script it writes runs
// before the page's next one (a loader that writes the library's script tag).
TEST(AddedScripts, WrittenByAnExternalScriptRunsNext) {
  Page p;
  kvtest::HttpServer server;
  server.Serve("/w.js", "document.write(\"<script src='lib.js'><\\/script><p id=w>w</p>\");",
               "application/javascript");
  server.Serve("/lib.js", "var lib = 'lib';", "application/javascript");
  server.Serve("/p.html", "<html><body><script src='w.js'></script>"
                          "<script>external.Report(typeof lib + ' ' + document.getElementById('w').innerHTML);</script>"
                          "</body></html>");
  p.b.Navigate(server.Url("/p.html"));
  ASSERT_TRUE(p.b.RunUntil([&] { return !p.ext.reports.empty() || !p.errors.empty(); }));
  EXPECT_TRUE(p.errors.empty()) << p.errors.front();
  ASSERT_EQ(1u, p.ext.reports.size());
  EXPECT_EQ("string w", p.ext.reports[0]);
}

// JSONP from the page's own server: by a script element the page adds, and by jQuery
// (which takes its own origin's script through XMLHTTP and evaluates it globally).
TEST(AddedScripts, JsonpFromThePagesServer) {
  std::string jquery = ReadAll(JqueryPath());
  ASSERT_FALSE(jquery.empty()) << "jquery@1.12.4 is missing at " << JqueryPath();
  Page p;
  kvtest::HttpServer server;
  server.Serve("/jquery.js", jquery, "application/javascript");
  server.Route("/jsonp", [](const kvtest::HttpRequest& r, kvtest::HttpReply& reply) {
    std::string q = r.target.substr(r.target.find('?') + 1), callback;
    for (size_t at = 0; at < q.size();) {
      size_t amp = q.find('&', at);
      std::string kv = q.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
      if (kv.rfind("callback=", 0) == 0) callback = kv.substr(9);
      if (amp == std::string::npos) break;
      at = amp + 1;
    }
    reply.headers = {{"Content-Type", "application/javascript"}};
    reply.body = callback + "({\"n\": 42});";
  });
  server.Serve("/p.html", R"PAGE(<html><head><script src="jquery.js"></script></head><body><script>
var out = [];
function plain(d) { out.push('plain:' + d.n); next(); }
var s = document.createElement('script');
s.src = 'jsonp?callback=plain';
document.getElementsByTagName('head')[0].appendChild(s);
function next() {
  $.ajax({ url: 'jsonp', dataType: 'jsonp', success: function (d) {
    out.push('jquery:' + d.n);
    external.Report(out.join(' '));
  }, error: function (x, t, e) { external.Report('error ' + t + ' ' + e); } });
}
</script></body></html>)PAGE");
  p.b.Navigate(server.Url("/p.html"));
  ASSERT_TRUE(p.b.RunUntil([&] { return !p.ext.reports.empty() || !p.errors.empty(); }));
  EXPECT_TRUE(p.errors.empty()) << p.errors.front();
  ASSERT_EQ(1u, p.ext.reports.size());
  EXPECT_EQ("plain:42 jquery:42", p.ext.reports[0]);
}

// Script inside markup that jQuery inserts runs once, in the global scope; its globalEval
// declares globals; a native click on a page without a doctype reaches a bound handler and
// a delegated one, and the page's later scripts run.
TEST(AddedScripts, JqueryMarkupScriptsAndNativeClicks) {
  std::string jquery = ReadAll(JqueryPath());
  ASSERT_FALSE(jquery.empty()) << "jquery@1.12.4 is missing at " << JqueryPath();
  Page p;
  kvtest::HttpServer server;
  server.Serve("/jquery.js", jquery, "application/javascript");
  server.Serve("/ext.js", "var fromExternal = (window.fromExternal || 0) + 1;", "application/javascript");
  server.Serve("/p.html", R"PAGE(<html><head><script src="jquery.js"></script></head><body>
<button id=b>b</button><div class=row id=r1>row</div><div id=d></div>
<script>
var out = [];
$('#d').html('<p>x</p><script>var fromHtml = "foo"; ranHtml = (window.ranHtml || 0) + 1;<\/script>');
out.push('html:' + window.fromHtml + ':' + window.ranHtml + ':' + $('#d p').length);
$('#d').append('<script src="ext.js"><\/script>');
out.push('external:' + window.fromExternal);
$.globalEval('var declared = 7;');
out.push('globalEval:' + window.declared);
$('#b').bind('click', function (e) { out.push('bound:' + e.type + ':' + e.target.id + ':' + (this === e.currentTarget)); });
$(document).on('click', '.row', function (e) { out.push('delegated:' + this.id); });
document.getElementById('b').click();
document.getElementById('r1').click();
</script>
<script>external.Report(out.join(' '));</script>
</body></html>)PAGE");
  p.b.Navigate(server.Url("/p.html"));
  ASSERT_TRUE(p.b.RunUntil([&] { return !p.ext.reports.empty() || !p.errors.empty(); }));
  EXPECT_TRUE(p.errors.empty()) << p.errors.front();
  ASSERT_EQ(1u, p.ext.reports.size());
  EXPECT_EQ("html:foo:1:1 external:1 globalEval:7 bound:click:b:true delegated:r1", p.ext.reports[0]);
}

// An iframe a script adds loads, fires its onload, and is reached through contentWindow
// and contentDocument; a new src loads again and fires onload again; one taken out of the
// page goes. The frame's script calls its parent's function with every argument.
TEST(AddedFrames, LoadFireOnloadAndAreReached) {
  Page p;
  kvtest::HttpServer server;
  server.Serve("/one.html", "<html><head><title>one</title></head><body><div id=x>inner</div>"
                            "<script>var childValue = 5; parent.fromChild(1, 'a', function () { return 3; }, [4]);"
                            "</script></body></html>");
  server.Serve("/two.html", "<html><head><title>two</title></head><body></body></html>");
  server.Serve("/p.html", R"PAGE(<html><head><title>top</title></head><body><script>
var out = [], f = document.createElement('iframe');
// A frame calls its parent's function with several values, a function of its own among them.
function fromChild() {
  var types = [];
  for (var i = 0; i < arguments.length; i++) types.push(typeof arguments[i]);
  out.push('args:' + arguments.length + ':' + types.join('/') + ':' + arguments[2]() + ':' + arguments[3][0]);
}
out.push('before:' + f.contentWindow);
f.src = 'one.html';
f.onload = function () {
  var w = f.contentWindow, d = f.contentDocument;
  out.push(d.title + ':' + (w.document === d) + ':' + (d.getElementById('x') ? d.getElementById('x').innerHTML : '-') +
           ':' + w.childValue + ':' + window.frames.length + ':' + (w.parent === window));
  if (d.title === 'one') {
    f.src = 'two.html';
    return;
  }
  // Taken out of the page, the frame goes: the next one added is the page's only frame.
  f.parentNode.removeChild(f);
  var g = document.createElement('iframe');
  g.onload = function () {
    out.push('again:' + window.frames.length + ':' + g.contentDocument.title);
    external.Report(out.join(' '));
  };
  g.src = 'two.html';
  document.body.appendChild(g);
};
document.body.appendChild(f);
</script></body></html>)PAGE");
  p.b.Navigate(server.Url("/p.html"));
  ASSERT_TRUE(p.b.RunUntil([&] { return !p.ext.reports.empty() || !p.errors.empty(); }));
  EXPECT_TRUE(p.errors.empty()) << p.errors.front();
  ASSERT_EQ(1u, p.ext.reports.size());
  EXPECT_EQ("before:null args:4:number/string/function/object:3:4 one:true:inner:5:1:true "
            "two:true:-:undefined:1:true again:1:two",
            p.ext.reports[0]);
}

}  // namespace

namespace {
// Across windows: a frame added by a script loads the frame in its page; methods of the
// other window's objects keep their object as `this`; arrays stay arrays both ways; `in`
// and for-in answer for the other window's object as in its own window.
TEST(AddedFrames, NestedFramesMethodsAndArraysAcrossWindows) {
  Page p;
  kvtest::HttpServer server;
  server.Serve("/inner.html", "<html><head><title>inner</title></head><body><script>var depth = 2; top.check();"
                              "</script></body></html>");
  server.Serve("/outer.html", "<html><head><title>outer</title></head><body><iframe src='inner.html'></iframe>"
                              "<script>var list = [1, 2, 3];"
                              "var obj = {n: 7, get: function () { return this.n; }};"
                              "function isArr(a) { return Array.isArray(a) + ':' + (a instanceof Array) + ':' + a.length; }"
                              "</script></body></html>");
  server.Serve("/p.html", R"PAGE(<html><head><title>top</title></head><body><script>
var f = document.createElement('iframe');
// Called by the frame inside the added frame once it runs.
function check() {
  var w = f.contentWindow, out = [];
  var steps = [
    function () { return 'nested:' + w.frames.length + ':' + (w.frames.length ? w.frames[0].document.title + ':' + w.frames[0].depth : '-'); },
    function () { return 'this:' + w.obj.get() + ':' + w.obj.get.call({n: 9}); },
    function () { return 'from:' + Array.isArray(w.list) + ':' + w.list.length + ':' + w.list.join(','); },
    function () { return 'to:' + w.isArr([4, 5]); },
    function () { return 'in:' + ('n' in w.obj) + ':' + ('using' in w.obj) + ':' + ('toString' in w.obj); },
    function () { var k = []; for (var x in w.obj) k.push(x); return 'keys:' + k.join(',') + ':' + Object.keys(w.obj).length; }];
  for (var i = 0; i < steps.length; i++) {
    try { out.push(steps[i]()); } catch (e) { out.push('threw:' + e.message); }
  }
  external.Report(out.join(' '));
};
f.src = 'outer.html';
document.body.appendChild(f);
</script></body></html>)PAGE");
  p.b.Navigate(server.Url("/p.html"));
  ASSERT_TRUE(p.b.RunUntil([&] { return !p.ext.reports.empty() || !p.errors.empty(); }));
  EXPECT_TRUE(p.errors.empty()) << p.errors.front();
  ASSERT_EQ(1u, p.ext.reports.size());
  EXPECT_EQ("nested:1:inner:2 this:7:9 from:true:3:1,2,3 to:true:true:2 in:true:false:true keys:n,get:2",
            p.ext.reports[0]);
}
}  // namespace

namespace {
// A page is ready once it is parsed and its scripts ran, before an image the server holds
// back: the document's DOMContentLoaded and jQuery's ready handler come then, with
// readyState "interactive"; the window's load only once the image arrived.
TEST(DocumentReady, ComesBeforeTheImages) {
  std::string jquery = ReadAll(JqueryPath());
  ASSERT_FALSE(jquery.empty()) << "jquery@1.12.4 is missing at " << JqueryPath();
  Page p;
  kvtest::HttpServer server;
  std::atomic<bool> release{false};
  server.Serve("/jquery.js", jquery, "application/javascript");
  server.Serve("/late.js", "function late() {}", "application/javascript");
  server.Route("/held.gif", [&](const kvtest::HttpRequest&, kvtest::HttpReply& r) {
    for (int i = 0; i < 1000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    r.status = 404;
    r.reason = "Not Found";
  });
  server.Serve("/p.html", R"PAGE(<html><head><script src="jquery.js"></script></head><body>
<img src="held.gif">
<script>
function seen(who) { return who + ':' + document.readyState + ':' + typeof late; }
$(function () { external.Report(seen('jquery')); });
document.addEventListener('DOMContentLoaded', function (e) { external.Report(seen(e.type)); }, false);
window.onload = function () { external.Report(seen('load')); };
</script>
<script src="late.js"></script>
</body></html>)PAGE");
  p.b.Navigate(server.Url("/p.html"));
  bool ready = p.b.RunUntil([&] { return p.ext.reports.size() >= 2 || !p.errors.empty(); });
  release = true;
  ASSERT_TRUE(ready);
  EXPECT_TRUE(p.errors.empty()) << p.errors.front();
  ASSERT_TRUE(p.b.RunUntil([&] { return p.ext.reports.size() >= 3; }));
  EXPECT_EQ((std::vector<std::string>{"jquery:interactive:function", "DOMContentLoaded:interactive:function",
                                      "load:complete:function"}),
            p.ext.reports);
}
}  // namespace

namespace {
// jQuery's ready in a frame a script added waits for every script of the frame's page:namespace {
// jQuery's ready in a frame a script added waits for every script of the frame's page:
// while they run, readyState reads "loading".
TEST(AddedFrames, ReadyWaitsForTheFramesScripts) {
  std::string jquery = ReadAll(JqueryPath());
  ASSERT_FALSE(jquery.empty()) << "jquery@1.12.4 is missing at " << JqueryPath();
  Page p;
  kvtest::HttpServer server;
  server.Serve("/jquery.js", jquery, "application/javascript");
  server.Serve("/first.js", "var seen = document.readyState; jQuery(function () { parent.cb(seen + ':' + typeof later); });",
               "application/javascript");
  server.Serve("/later.js", "function later() {}", "application/javascript");
  server.Serve("/f.html", "<!DOCTYPE html><html><head><title>f</title><script src='jquery.js'></script>"
                          "<script src='first.js'></script><script src='later.js'></script></head><body></body></html>");
  server.Serve("/p.html", R"PAGE(<html><head><script src="jquery.js"></script></head><body>
<script>
function cb(x) { external.Report(x + ':' + document.readyState); }
jQuery('<div/>').append(jQuery('<iframe/>').attr('src', 'f.html')).appendTo(document.body);
</script></body></html>)PAGE");
  p.b.Navigate(server.Url("/p.html"));
  ASSERT_TRUE(p.b.RunUntil([&] { return !p.ext.reports.empty() || !p.errors.empty(); }));
  EXPECT_TRUE(p.errors.empty()) << p.errors.front();
  ASSERT_EQ(1u, p.ext.reports.size());
  EXPECT_EQ("loading:function:complete", p.ext.reports[0]);
}
}  // namespace

namespace {
// A frame taken out of its page goes at once, with a request still pending: its unload
// runs while its parent is reachable, the page has no frame left, and the request never
// reports to the page.
TEST(AddedFrames, RemovedFrameGoesAtOnce) {
  Page p;
  kvtest::HttpServer server;
  std::atomic<bool> release{false};
  server.Route("/slow", [&](const kvtest::HttpRequest&, kvtest::HttpReply& r) {
    for (int i = 0; i < 500 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    r.body = "late";
  });
  server.Serve("/f.html", "<html><body><script>"
                          "var x = new XMLHttpRequest(); x.open('GET', 'slow', true);"
                          "x.onreadystatechange = function () { if (x.readyState == 4) parent.late = true; }; x.send();"
                          "window.onunload = function () { parent.unloaded = true; };"
                          "</script></body></html>");
  server.Serve("/p.html", R"PAGE(<html><body><div id=holder></div><script>
var late = false, unloaded = false, f = document.createElement('iframe');
f.onload = function () {
  document.getElementById('holder').removeChild(f);
  var now = 'unloaded:' + unloaded + ' frames:' + window.frames.length;
  setTimeout(function () { external.Report(now + ' late:' + late); }, 50);
};
f.src = 'f.html';
document.getElementById('holder').appendChild(f);
</script></body></html>)PAGE");
  p.b.Navigate(server.Url("/p.html"));
  ASSERT_TRUE(p.b.RunUntil([&] { return !p.ext.reports.empty() || !p.errors.empty(); }));
  release = true;
  EXPECT_TRUE(p.errors.empty()) << p.errors.front();
  ASSERT_EQ(1u, p.ext.reports.size());
  EXPECT_EQ("unloaded:true frames:0 late:false", p.ext.reports[0]);
}
}  // namespace

namespace {
// A frame added without an address has a window at once, with an empty document; the page
// keeps that window and navigates it (a relative address resolving against the page): the
// same window object then shows the loaded document, its globals and its frame element's
// window. A frame not in the page has none. The page's own functions take the frame's nodes.
TEST(AddedFrames, EmptyFrameWindowIsKeptAcrossItsNavigation) {
  Page p;
  kvtest::HttpServer server;
  server.Serve("/d/f.html", "<html><head><title>f</title></head><body><div id=b style='position:absolute' class=c>"
                            "</div><script>var ready = 7;</script></body></html>");
  server.Serve("/d/p.html", R"PAGE(<html><body><script>
var f = document.createElement('iframe'), out = ['detached:' + f.contentWindow];
document.body.appendChild(f);
var w = f.contentWindow;
out.push('blank:' + (w !== null) + ':' + (w.document.body !== null) + ':' + w.ready + ':' + (frames[0] === w));
w.location = 'f.html';
var tries = 0, poll = setInterval(function () {
  if (w.ready === undefined && ++tries < 200) return;
  clearInterval(poll);
  out.push('loaded:' + w.ready + ':' + w.document.title + ':' + (f.contentWindow === w) + ':' + (w.parent === window));
  // The page's own functions take the frame's nodes.
  var b = w.document.getElementById('b');
  out.push('style:' + getComputedStyle(b).position + ':' + b.attributes.length + ':' + b.nodeType);
  external.Report(out.join(' '));
}, 15);
</script></body></html>)PAGE");
  p.b.Navigate(server.Url("/d/p.html"));
  ASSERT_TRUE(p.b.RunUntil([&] { return !p.ext.reports.empty() || !p.errors.empty(); }));
  EXPECT_TRUE(p.errors.empty()) << p.errors.front();
  ASSERT_EQ(1u, p.ext.reports.size());
  EXPECT_EQ("detached:null blank:true:true:undefined:true loaded:7:f:true:true style:absolute:3:1", p.ext.reports[0]);
}
}  // namespace

namespace {

// A document written whole (open, write, close) loads as a page: its scripts run, then
// its load event (the onload of its body), after the writer's script returned. A frame
// written so by its parent, and a page that writes itself over while it loads.
TEST(AddedScripts, ADocumentWrittenWholeRunsItsScriptsAndLoads) {
  pagetest::Page frame;
  frame.Load(
      "<html><body><div id=f></div><script>"
      "window.done = function (o, w) { external.Report('load ' + typeof o + ' ' + w); };"
      "var iframe = document.getElementById('f').appendChild(document.createElement('iframe'));"
      "var doc = iframe.contentDocument || iframe.contentWindow.document;"
      "doc.open();"
      "doc.write(\"<body onload='window.parent.done(Object, window.written)'><script>var written = 'ran';<\\/script>\");"
      "doc.close();"
      "external.Report('closed');"
      "</script></body></html>");
  ASSERT_TRUE(frame.b.RunUntil([&] { return frame.ext.reports.size() >= 2 || !frame.errors.empty(); }));
  EXPECT_TRUE(frame.errors.empty()) << frame.errors.front();
  EXPECT_EQ((std::vector<std::string>{"closed", "load function ran"}), frame.ext.reports);

  pagetest::Page self;
  self.Load(
      "<html><body><p id=old>old</p><script>"
      "document.open();"
      "document.write(\"<body onload='external.Report(document.getElementById(\\\"new\\\").innerHTML)'>"
      "<p id=new>new</p><script>external.Report('written script')<\\/script>\");"
      "document.close();"
      "</script><script>external.Report('after');</script></body></html>");
  ASSERT_TRUE(self.b.RunUntil([&] { return self.ext.reports.size() >= 2 || !self.errors.empty(); }, 5000));
  EXPECT_TRUE(self.errors.empty()) << self.errors.front();
  self.b.RunUntilIdle();
  EXPECT_EQ("new", self.ext.reports.back());
}

}  // namespace
