// The page's script engine: one Duktape heap per window (the top document and each
// frame's), made when the document commits and destroyed when it is torn down.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/browser/dom/dom.h"

namespace kv::browser {

struct Heap;

class Script {
 public:
  explicit Script(Document* doc);
  ~Script();
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  // The document walk: each script element in document order (inline text, or `src`
  // loaded first, which pauses the walk), and with `make_control` each <object classid>
  // element, so its control exists before the next script runs. Event scripts
  // (<script for event>) are bound to their element, or to its control once it exists.
  // `done` runs once the walk ends, unless the document is torn down first.
  void Walk(std::function<void()> done, std::function<void(Document*, Node*)> make_control);
  // Whether a walk has not ended yet.
  bool Walking() const;
  // The document's content was written anew (open, write, close): during a walk its
  // scripts run next in that walk; else in a walk of their own, then `done`.
  void WalkWritten(std::function<void()> done);
  // A script put `node` into the document: the script elements in it that scripts made
  // (createElement) and have not run yet run now (inline) or once loaded (src).
  void Inserted(Node* node);
  // Runs `code` as a script of the page (a javascript: URL).
  void RunText(const std::string& code);
  // Tells the page of a fault outside its scripts (a page too large to lay out) as a
  // script error: window.onerror, then the host's or the control's error path.
  void ReportPageError(const char* message);
  // Window events the browser raises (load, unload, beforeunload).
  void FireWindowEvent(const char* type);
  // The handler property or attribute of `node`, then its attachEvent handlers.
  void FireHandlers(Node* node, const DomEvent& ev, IHTMLEventObj* event);
  // document.write text while a script of the walk runs: collected and inserted after
  // that script. False when no walk script runs (the write then replaces the document).
  bool CollectWrite(const std::string& text);

  // The Script dispatch (the window's IDispatch) for page globals: DISPIDs fixed per
  // document, DISP_E_UNKNOWNNAME for a name that is not a global.
  HRESULT GlobalId(const std::u16string& name, DISPID* id);
  bool IsGlobalId(DISPID id) const;
  HRESULT InvokeGlobal(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep);

  // Scripts stopped (the host's answer to a script error): timers cleared, handlers off.
  void Stop();
  // Teardown: timers cleared, pending loads dropped, the heap destroyed once no call
  // into it is in progress.
  void Close();

 private:
  Heap* heap_;
};

}  // namespace kv::browser
