// The page's script world beyond the COM objects' own members: DOM Level 2 listeners on
// the one dispatch the platform's own handlers use, window listeners, attributes,
// reflected properties, getComputedStyle, XMLHttpRequest and its ActiveXObject names,
// Image, Option, history and document.selection. Installed after the window's globals.
#include "platform/base/codepage.h"
#include "platform/browser/dom/focus.h"
#include "platform/browser/dom/internal.h"
#include "platform/browser/script/heap.h"
#include "platform/browser/load/url.h"

namespace kv::browser {

extern const duk_function_list_entry kXhrNatives[];
extern const duk_function_list_entry kXmlNatives[];
extern const char kXmlSource[];

namespace {

Node* NodeAt(Heap* h, duk_context* ctx, duk_idx_t idx) {
  IDispatch* d = WrappedAt(ctx, idx);
  if (!d) return nullptr;
  if (Node* n = NodeOf(h->doc, d)) return n;
  Document* doc = nullptr;
  if (SUCCEEDED(d->QueryInterface(IID_KvBrowserDocument, reinterpret_cast<void**>(&doc))) && doc) {
    doc->Release();
    IHTMLDocument2* is_doc = nullptr;
    if (doc == h->doc && SUCCEEDED(d->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(&is_doc))) &&
        is_doc) {
      is_doc->Release();
      return doc->Root();
    }
  }
  return nullptr;
}

// A node of any document the page reaches (a frame's, through the frame's window), with
// that document: a page's script reads a frame's elements with its own library.
Node* AnyNodeAt(Heap* h, duk_context* ctx, duk_idx_t idx, Document** owner) {
  *owner = h->doc;
  if (Node* n = NodeAt(h, ctx, idx)) return n;
  IDispatch* d = WrappedAt(ctx, idx);
  Document* doc = d ? OwnDocumentOf(d) : nullptr;
  if (!doc || doc == h->doc || doc->TornDown()) return nullptr;
  *owner = doc;
  if (Node* n = NodeOf(doc, d)) return n;
  IHTMLDocument2* is_doc = nullptr;
  if (SUCCEEDED(d->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(&is_doc))) && is_doc) {
    is_doc->Release();
    return doc->Root();  // the document itself (a window answers for its document, not as one)
  }
  return nullptr;
}

// attrNames(node): the element's attribute names joined by NUL ("" for other nodes).
Ret AttrNames(Heap* h, duk_context* ctx, NativeFrame&) {
  Document* owner = nullptr;
  Node* n = AnyNodeAt(h, ctx, 0, &owner);
  std::string out;
  if (n && n->kind == Node::kElement)
    for (const auto& a : n->attrs) {
      if (!out.empty()) out.push_back('\0');
      out += a.first;
    }
  duk_push_lstring(ctx, out.data(), out.size());
  return Ret::kTop;
}

// self(object): the script wrapper of a DOM object, given the wrapper or its target.
Ret Self(Heap* h, duk_context* ctx, NativeFrame& f) {
  IDispatch* d = WrappedAt(ctx, 0);
  if (!d) {
    duk_dup(ctx, 0);
    return Ret::kTop;
  }
  d->AddRef();
  f.result.vt = VT_DISPATCH;
  f.result.pdispVal = d;
  (void)h;
  return Ret::kResult;
}

// nodeKind(object): 1 element, 9 document, 3 text, 8 comment, 11 fragment, 0 other.
Ret NodeKind(Heap* h, duk_context* ctx, NativeFrame&) {
  Document* owner = nullptr;
  Node* n = AnyNodeAt(h, ctx, 0, &owner);
  int kind = !n                           ? 0
             : n->kind == Node::kElement  ? 1
             : n->kind == Node::kDocument ? 9
             : n->kind == Node::kText     ? 3
             : n->kind == Node::kComment  ? 8
                                          : 11;
  duk_push_int(ctx, kind);
  return Ret::kTop;
}

// box(element): [left, top, right, bottom] of the element's layout box in screen
// coordinates, or null when it is not rendered (outside the document, display:none on it
// or an ancestor) or has no box.
Ret Box(Heap* h, duk_context* ctx, NativeFrame&) {
  Document* owner = nullptr;
  Node* n = AnyNodeAt(h, ctx, 0, &owner);
  Node* top = n;
  while (top && top->parent) top = top->parent;
  bool rendered = n && n->kind == Node::kElement && top == owner->Root();
  for (Node* p = n; rendered && p && p->kind == Node::kElement; p = p->parent)
    rendered = ComputedValue(p, "display") != "none";
  if (!rendered) {
    duk_push_null(ctx);
    return Ret::kTop;
  }
  RECT rc{};
  DocumentHost* host = owner->Host();
  if (!host || !host->DocumentBoxOnScreen(owner, n, &rc)) {
    duk_push_null(ctx);
    return Ret::kTop;
  }
  duk_push_array(ctx);
  LONG v[4] = {rc.left, rc.top, rc.right, rc.bottom};
  for (duk_uarridx_t i = 0; i < 4; ++i) {
    duk_push_int(ctx, v[i]);
    duk_put_prop_index(ctx, -2, i);
  }
  return Ret::kTop;
}

// resolve(url): absolute against the document's URL (href and src read back).
Ret Resolve(Heap* h, duk_context* ctx, NativeFrame&) {
  std::string url = ResolveUrl(h->doc->BaseUrl(), WideToUtf8(StringAt(ctx, 0)));
  duk_push_lstring(ctx, url.data(), url.size());
  return Ret::kTop;
}

// travel(steps): history.go; false when there is no such entry.
Ret Travel(Heap* h, duk_context* ctx, NativeFrame&) {
  int steps = duk_to_int(ctx, 0);
  DocumentHost* host = h->doc->Host();
  bool moved = host && host->DocumentTravel(h->doc, steps);
  duk_push_boolean(ctx, moved);
  return Ret::kTop;
}
Ret TravelLength(Heap* h, duk_context* ctx, NativeFrame&) {
  DocumentHost* host = h->doc->Host();
  duk_push_int(ctx, host ? host->DocumentTravelLength() : 0);
  return Ret::kTop;
}

// selection(): the document's selected text; selection(null) clears it.
Ret Selection(Heap* h, duk_context* ctx, NativeFrame&) {
  if (duk_get_top(ctx) > 0 && duk_is_null(ctx, 0)) {
    h->doc->SetSelection(nullptr, {});
    return Ret::kUndefined;
  }
  const std::string& text = h->doc->SelectionText();
  duk_push_lstring(ctx, text.data(), text.size());
  return Ret::kTop;
}

// optionChosen(option[, on]): whether an option of a multiple select is chosen; with a
// value, chooses it or not, the others as they were. Undefined for any other node.
Ret OptionChosenFlag(Heap* h, duk_context* ctx, NativeFrame&) {
  Node* n = NodeAt(h, ctx, 0);
  Node* select = n ? n->parent : nullptr;
  while (select && !select->IsElement("select")) select = select->parent;
  if (!n || !n->IsElement("option") || !select || !IsMultiple(select)) return Ret::kUndefined;
  if (duk_get_top(ctx) > 1) {
    std::vector<Node*> opts = SelectOptions(select);
    std::vector<bool> want(opts.size());
    for (size_t i = 0; i < opts.size(); ++i) want[i] = opts[i] == n ? duk_to_boolean(ctx, 1) != 0 : opts[i]->chosen;
    if (SetChosen(select, opts, want)) h->doc->Invalidate();
    return Ret::kUndefined;
  }
  duk_push_boolean(ctx, n->chosen);
  return Ret::kTop;
}

// scriptState(script): an added script element's readyState.
Ret ScriptState(Heap* h, duk_context* ctx, NativeFrame&) {
  Node* n = NodeAt(h, ctx, 0);
  duk_push_string(ctx, n ? AddedScriptState(h, n) : "uninitialized");
  return Ret::kTop;
}

// scriptAsync(script[, value]): whether the script element runs as soon as it arrives
// (its async attribute, or made by script and not set false); with a value, sets it.
Ret ScriptAsync(Heap* h, duk_context* ctx, NativeFrame&) {
  Node* n = NodeAt(h, ctx, 0);
  if (!n) return Ret::kUndefined;
  if (duk_get_top(ctx) > 1) {
    if (duk_to_boolean(ctx, 1))
      h->ordered_scripts.erase(n);
    else
      h->ordered_scripts.insert(n);
    return Ret::kUndefined;
  }
  bool made = n->script_armed || h->script_states.count(n) != 0;
  duk_push_boolean(ctx, !h->ordered_scripts.count(n) && (n->Attr("async") != nullptr || made));
  return Ret::kTop;
}

// attrHandler(element, name): the handler the element's attribute `name` ("onclick")
// holds, compiled; null when it has none.
Ret AttrHandler(Heap* h, duk_context* ctx, NativeFrame&) {
  Node* n = NodeAt(h, ctx, 0);
  PushAttributeHandler(h, 0, n, Lower(WideToUtf8(StringAt(ctx, 1))));
  return Ret::kTop;
}

// frameWindow(element): the window a frame or iframe element shows, or null.
Ret FrameWindow(Heap* h, duk_context* ctx, NativeFrame& f) {
  Node* n = NodeAt(h, ctx, 0);
  DocumentHost* host = h->doc->Host();
  IDispatch* w = n && host ? host->DocumentFrameWindow(h->doc, n) : nullptr;
  f.result.vt = w ? VT_DISPATCH : VT_NULL;
  f.result.pdispVal = w;
  return Ret::kResult;
}

const duk_function_list_entry kDomNatives[] = {{"frameWindow", Native<FrameWindow>, 1},
                                               {"scriptState", Native<ScriptState>, 1},
                                               {"scriptAsync", Native<ScriptAsync>, DUK_VARARGS},
                                               {"attrNames", Native<AttrNames>, 1},
                                               {"attrHandler", Native<AttrHandler>, 2},
                                               {"self", Native<Self>, 1},
                                               {"nodeKind", Native<NodeKind>, 1},
                                               {"optionChosen", Native<OptionChosenFlag>, DUK_VARARGS},
                                               {"resolve", Native<Resolve>, 1},
                                               {"box", Native<Box>, 1},
                                               {"travel", Native<Travel>, 1},
                                               {"travelLength", Native<TravelLength>, 0},
                                               {"selection", Native<Selection>, DUK_VARARGS},
                                               {nullptr, nullptr, 0}};

// Engine script over the natives `n`, the global object `g`, the DOM objects' shared
// prototype `dom` and the stash `s`.
const char kDomSource[] = R"JS((function(n,g,dom,s){
function key(type,capture){return (capture?'oncapture:':'on')+String(type).toLowerCase();}
function listen(list,type,f,capture,self){
  if(typeof f!=='function'&&!(f&&typeof f.handleEvent==='function'))return;
  var k=key(type,capture);
  for(var i=0;i<list.length;i++)if(list[i][0]===k&&list[i][2]===f)return;
  list.push([k,function(ev){if(typeof f==='function')f.call(self,ev);else f.handleEvent(ev);},f]);
}
function unlisten(list,type,f,capture){
  var k=key(type,capture);
  for(var i=0;i<list.length;i++)if(list[i][0]===k&&list[i][2]===f){list.splice(i,1);return;}
}
// Listeners share the list attachEvent fills, so both kinds run in the order they were added.
dom.addEventListener=function(type,f,capture){
  listen(this.__kvEvents||(this.__kvEvents=[]),type,f,!!capture,this);};
dom.removeEventListener=function(type,f,capture){unlisten(this.__kvEvents||[],type,f,!!capture);};
// An accessor runs with the wrapper's target as `this`: the wrapper itself is passed on.
function accessor(name,get,set){Object.defineProperty(dom,name,{get:function(){return get.call(n.self(this));},
  set:function(v){if(set)set.call(n.self(this),v);},configurable:true});}
accessor('attributes',function(){
  if(n.nodeKind(this)!==1)return undefined;
  var names=n.attrNames(this),out=[];if(names==='')return out;names=names.split('\u0000');
  for(var i=0;i<names.length;i++){var v=this.getAttribute(names[i]);
    out[names[i]]={nodeType:2,name:names[i],nodeName:names[i],value:v,nodeValue:v,specified:true,expando:false};
    out.push(out[names[i]]);}
  return out;});
// Properties that reflect an attribute of the same meaning.
function reflect(prop,attr,kind){accessor(prop,function(){
  if(n.nodeKind(this)!==1)return undefined;
  var v=this.getAttribute(attr);
  if(kind==='bool')return v!==null;
  if(kind==='int'){var x=parseInt(v,10);return isNaN(x)?(attr==='tabindex'?0:-1):x;}
  if(kind==='url')return v===null?'':n.resolve(v);
  return v===null?'':v;},function(v){
  if(n.nodeKind(this)!==1)return;
  if(kind==='bool'){if(v)this.setAttribute(attr,attr);else this.removeAttribute(attr);}
  else this.setAttribute(attr,String(v));});}
var text=['title','lang','dir','alt','rel','rev','align','border','accessKey','useMap','bgColor','vAlign',
  'cellPadding','cellSpacing','label','accept','charset','summary','scope','abbr','axis',
  'headers','frameBorder','scrolling','marginWidth','marginHeight','hreflang','shape','coords','media',
  'longDesc','profile','version','httpEquiv','content','scheme','defer','event','htmlFor','defaultValue'];
var attrOf={htmlFor:'for',defaultValue:'value',httpEquiv:'http-equiv',accessKey:'accesskey',useMap:'usemap',
  bgColor:'bgcolor',vAlign:'valign',cellPadding:'cellpadding',cellSpacing:'cellspacing',frameBorder:'frameborder',
  marginWidth:'marginwidth',marginHeight:'marginheight',longDesc:'longdesc',tabIndex:'tabindex',
  maxLength:'maxlength',colSpan:'colspan',rowSpan:'rowspan',readOnly:'readonly',noWrap:'nowrap',
  defaultChecked:'checked',defaultSelected:'selected',isMap:'ismap',noShade:'noshade',noResize:'noresize'};
for(var i=0;i<text.length;i++)reflect(text[i],attrOf[text[i]]||text[i].toLowerCase(),'text');
reflect('src','src','url');reflect('href','href','url');reflect('action','action','url');
var ints=['width','height','size','tabIndex','maxLength','colSpan','rowSpan','cols','rows','start','span'];
for(i=0;i<ints.length;i++)reflect(ints[i],attrOf[ints[i]]||ints[i].toLowerCase(),'int');
var bools=['readOnly','noWrap','defaultChecked','defaultSelected','multiple','isMap','noShade','noResize',
  'compact','declare'];
for(i=0;i<bools.length;i++)reflect(bools[i],attrOf[bools[i]]||bools[i].toLowerCase(),'bool');
// A form's encoding (`enctype`, `encoding` its older name): one of the three a form can
// send, url-encoded unless the attribute names another.
function formEncoding(){if(n.nodeKind(this)!==1||this.tagName!=='FORM')return undefined;
  var v=String(this.getAttribute('enctype')||'').toLowerCase();
  return v==='multipart/form-data'||v==='text/plain'?v:'application/x-www-form-urlencoded';}
function setFormEncoding(v){if(n.nodeKind(this)===1&&this.tagName==='FORM')this.setAttribute('enctype',String(v));}
accessor('enctype',formEncoding,setFormEncoding);accessor('encoding',formEncoding,setFormEncoding);
// document.createAttribute(name): an attribute node outside any element, as the entries
// of `attributes` are.
var attrName=/^[^\s"'>\/=\u0000-\u001f]+$/;
function createAttribute(name){name=String(name);
  if(!attrName.test(name))throw new Error('createAttribute: invalid attribute name "'+name+'"');
  name=name.toLowerCase();
  return {nodeType:2,name:name,nodeName:name,value:'',nodeValue:'',specified:true,expando:false,
    ownerElement:null,parentNode:null,ownerDocument:g.document};}
accessor('createAttribute',function(){return n.nodeKind(this)===9?createAttribute:undefined;});
// An option's text and selectedness, and the index of a row or cell.
accessor('text',function(){if(n.nodeKind(this)===1)return this.innerText;return undefined;},
  function(v){if(n.nodeKind(this)===1)this.innerText=String(v);});
accessor('selected',function(){
  if(n.nodeKind(this)!==1||this.tagName!=='OPTION')return undefined;
  var s=this.parentNode;while(s&&s.tagName!=='SELECT')s=s.parentNode;
  if(!s)return this.getAttribute('selected')!==null;if(s.multiple)return n.optionChosen(this);
  return s.selectedIndex===this.index;},
  function(v){if(n.nodeKind(this)!==1||this.tagName!=='OPTION')return;
  var s=this.parentNode;while(s&&s.tagName!=='SELECT')s=s.parentNode;
  if(s&&s.multiple)n.optionChosen(this,!!v);
  else if(s){if(v)s.selectedIndex=this.index;else if(s.selectedIndex===this.index)s.selectedIndex=-1;}
  else if(v)this.setAttribute('selected','selected');else this.removeAttribute('selected');});
accessor('index',function(){
  if(n.nodeKind(this)!==1||this.tagName!=='OPTION')return undefined;
  var s=this.parentNode;while(s&&s.tagName!=='SELECT')s=s.parentNode;if(!s)return 0;
  var o=s.getElementsByTagName('option');for(var i=0;i<o.length;i++)if(o[i]===this)return i;return 0;});
function indexAmong(el,list){for(var i=0;i<list.length;i++)if(list[i]===el)return i;return -1;}
accessor('rows',function(){var t=n.nodeKind(this)===1&&this.tagName;
  if(t==='TABLE'||t==='TBODY'||t==='THEAD'||t==='TFOOT')return this.getElementsByTagName('tr');return undefined;});
accessor('cells',function(){if(n.nodeKind(this)===1&&this.tagName==='TR')return this.children;return undefined;});
accessor('rowIndex',function(){if(n.nodeKind(this)!==1||this.tagName!=='TR')return undefined;
  var t=this.parentNode;while(t&&t.tagName!=='TABLE')t=t.parentNode;return t?indexAmong(this,t.rows):-1;});
accessor('cellIndex',function(){if(n.nodeKind(this)!==1||(this.tagName!=='TD'&&this.tagName!=='TH'))return undefined;
  return indexAmong(this,this.parentNode.cells);});
accessor('tBodies',function(){if(n.nodeKind(this)===1&&this.tagName==='TABLE')
  return this.getElementsByTagName('tbody');return undefined;});
// A script element's loading state and whether it runs as soon as it arrives.
function isScript(e){return n.nodeKind(e)===1&&e.tagName==='SCRIPT';}
accessor('readyState',function(){return isScript(this)?n.scriptState(this):undefined;});
accessor('async',function(){return isScript(this)?n.scriptAsync(this):undefined;},
  function(v){if(isScript(this))n.scriptAsync(this,!!v);});
// doScroll(action): what the scroll bar's arrows ("down", "scrollbarDown", ...) and track
// ("pageDown", ...) do; only the document scrolls. It throws while the document is still
// being parsed (pages poll it to learn when parsing ends).
var scrollSteps={down:[0,1,0],up:[0,-1,0],left:[-1,0,0],right:[1,0,0],
  pagedown:[0,1,1],pageup:[0,-1,1],pageleft:[-1,0,1],pageright:[1,0,1]};
dom.doScroll=function(action){
  if(n.nodeKind(this)!==1)throw new TypeError('doScroll: not an element');
  if((this.ownerDocument||g.document).readyState==='loading')
    throw new Error('doScroll: the document is still being parsed');
  var a=action===undefined?'down':String(action).toLowerCase().replace(/^scrollbar/,'');
  var s=scrollSteps.hasOwnProperty(a)?scrollSteps[a]:null;
  if(!s)throw new RangeError('doScroll: unknown action '+action);
  var line=20,w=s[2]?Math.max(line,this.clientWidth-line):line,h=s[2]?Math.max(line,this.clientHeight-line):line;
  if(s[0])this.scrollLeft+=s[0]*w;if(s[1])this.scrollTop+=s[1]*h;};
// An element's handler properties: the page's own function once it sets one, else the
// handler its attribute holds (null without one), so a library calling `el.onclick`
// runs the markup's handler and sees what it returns.
function handlerProperty(on){Object.defineProperty(dom,on,{get:function(){
  var self=n.self(this);return n.nodeKind(self)===1?n.attrHandler(self,on):null;},
  set:function(v){Object.defineProperty(this,on,{value:v,writable:true,enumerable:true,configurable:true});},
  configurable:true});}
var handlerEvents=['click','dblclick','mousedown','mouseup','mouseover','mouseout','mousemove','mouseenter',
  'mouseleave','keydown','keypress','keyup','focus','blur','focusin','focusout','change','submit','reset',
  'select','load','unload','error','abort','resize','scroll','contextmenu','readystatechange','input',
  'beforeunload','selectstart','dragstart','paste','cut','copy','propertychange'];
for(i=0;i<handlerEvents.length;i++)handlerProperty('on'+handlerEvents[i]);
// The window and document a frame element shows.
function isFrame(e){return n.nodeKind(e)===1&&(e.tagName==='IFRAME'||e.tagName==='FRAME');}
accessor('contentWindow',function(){return isFrame(this)?n.frameWindow(this):undefined;});
accessor('contentDocument',function(){if(!isFrame(this))return undefined;var w=n.frameWindow(this);
  return w?w.document:null;});
// The element's boxes: none when it is not rendered.
dom.getClientRects=function(){var b=n.box(this);if(!b)return [];
  return [{left:b[0],top:b[1],right:b[2],bottom:b[3],width:b[2]-b[0],height:b[3]-b[1]}];};
accessor('selection',function(){if(n.nodeKind(this)!==9)return undefined;return selection;});
// The document's selection: its text through a range, and emptied. Ranges are read-only
// copies: members for moving or editing them are absent, so a page's call fails plainly.
var selection={createRange:function(){return {text:n.selection()};},empty:function(){n.selection(null);}};
Object.defineProperty(selection,'type',{get:function(){return n.selection()===''?'None':'Text';},enumerable:true});
// The window's own listeners: load, unload and the rest it raises.
var winEvents=[];
g.attachEvent=function(name,f){if(typeof f==='function')winEvents.push([String(name).toLowerCase(),f,f]);return true;};
g.detachEvent=function(name,f){unlisten(winEvents,String(name).replace(/^on/i,''),f,false);};
g.addEventListener=function(type,f,capture){listen(winEvents,type,f,!!capture,g);};
g.removeEventListener=function(type,f,capture){unlisten(winEvents,type,f,!!capture);};
// The window's listeners for `type`, each ready to be called without arguments.
s.windowListeners=function(type){var k='on'+type,l=winEvents.slice(),out=[];
  for(var i=0;i<l.length;i++)if(l[i][0]===k||l[i][0]==='oncapture:'+type)(function(f){out.push(function(){
    // The window's own events neither bubble nor can be cancelled.
    f.call(g,{type:type,target:g.document,currentTarget:g,eventPhase:2,bubbles:false,cancelable:false,
      defaultPrevented:false,preventDefault:function(){},stopPropagation:function(){}});});})(l[i][1]);
  return out;};
g.getComputedStyle=function(el){
  if(n.nodeKind(el)!==1)throw new TypeError('getComputedStyle: not an element');return el.currentStyle;};
g.history={back:function(){n.travel(-1);},forward:function(){n.travel(1);},
  go:function(d){d=d|0;if(d===0)g.location.reload();else n.travel(d);}};
Object.defineProperty(g.history,'length',{get:function(){return n.travelLength();},enumerable:true});
g.Image=function(w,h){var i=g.document.createElement('img');
  if(w!==undefined)i.width=w;if(h!==undefined)i.height=h;return i;};
g.Option=function(text,value,defaultSelected,selected){var o=g.document.createElement('option');
  if(text!==undefined)o.innerText=String(text);if(value!==undefined)o.setAttribute('value',String(value));
  if(defaultSelected||selected)o.setAttribute('selected','selected');return o;};
// XMLHTTP: one object behind XMLHttpRequest and the ActiveXObject names.
function XMLHttpRequest(){Duktape.fin(this,n.xhrFin);this.readyState=0;this.status=0;this.statusText='';
  this.responseText='';this.responseXML=null;this.onreadystatechange=null;}
function changed(x){var f=x.onreadystatechange;if(typeof f==='function')f.call(x);}
function ended(x,r,last){var raw=r[1],line=raw.indexOf('\r\n');
  var m=/^\S+\s+\d+\s*(.*)$/.exec(line<0?raw:raw.slice(0,line));
  x.status=r[0];x.statusText=m?m[1]:'';x._headers=line<0?'':raw.slice(line+2).replace(/(\r\n)+$/,'\r\n');
  x.responseText=r[2];
  // An XML reply's document once it is all there (null when it is not well-formed).
  var type=/^content-type:[ \t]*([^\r\n]*)/im.exec(x._headers);
  if(last&&type&&/^[^;\s]*(\/xml|\+xml)\s*(;|$)/i.test(type[1]))
    x.responseXML=s.xmlDocument(x.responseText);}
XMLHttpRequest.prototype.open=function(method,url,async){
  if(this._key!==undefined){n.xhrEnd(this,this._key);this._key=undefined;}
  var r=n.xhrOpen(String(method),String(url));
  this._method=r[0];this._url=r[1];this._async=async===undefined?true:!!async;this._request=[];this._sent=false;
  this.status=0;this.statusText='';this.responseText='';this.responseXML=null;this._headers='';this.readyState=1;
  changed(this);};
XMLHttpRequest.prototype.setRequestHeader=function(name,value){
  if(this.readyState!==1||this._sent)throw new Error('setRequestHeader: the request is not open');
  name=String(name);value=String(value);
  if(!/^[!#$%&'*+.^_`|~0-9A-Za-z-]+$/.test(name)||/[\r\n]/.test(value))throw new Error('Invalid request header');
  this._request.push(name+': '+value);};
XMLHttpRequest.prototype.send=function(body){
  if(this.readyState!==1||this._sent)throw new Error('send: the request is not open');
  this._sent=true;
  var text=body===undefined||body===null?'':String(body);
  this._key=n.xhrSend(this,this._method,this._url,this._request.join('\r\n'),text,this._async);
  if(!this._async){ended(this,n.xhrResult(this),true);n.xhrEnd(this,this._key);this._key=undefined;
    this.readyState=4;changed(this);}};
XMLHttpRequest.prototype.abort=function(){
  if(this._key!==undefined){n.xhrEnd(this,this._key);this._key=undefined;}
  this._sent=false;this.readyState=0;this.status=0;this.responseText='';};
XMLHttpRequest.prototype.getResponseHeader=function(name){
  if(this.readyState<2)return null;var want=String(name).toLowerCase(),out=null;
  var lines=(this._headers||'').split('\r\n');
  for(var i=0;i<lines.length;i++){var c=lines[i].indexOf(':');
    if(c>0&&lines[i].slice(0,c).toLowerCase()===want){var v=lines[i].slice(c+1).replace(/^\s+|\s+$/g,'');
      out=out===null?v:out+', '+v;}}
  return out;};
XMLHttpRequest.prototype.getAllResponseHeaders=function(){return this.readyState<2?'':(this._headers||'');};
s.xhrUpdate=function(x,state){
  if(x._key===undefined)return;
  ended(x,n.xhrResult(x),state===4);
  if(state===4){n.xhrEnd(x,x._key);x._key=undefined;}
  x.readyState=state;changed(x);};
g.XMLHttpRequest=XMLHttpRequest;
var activeX=g.ActiveXObject;
g.ActiveXObject=function(progid){
  if(/^(microsoft|msxml2)\.xmlhttp(\.[36]\.0)?$/i.test(String(progid)))return new XMLHttpRequest();
  return activeX(progid);};
})
)JS";

}  // namespace

void FireWindowListeners(Heap* h, const char* type) {
  if (!h->ctx || h->closing || h->stopped) return;
  Entry entry(h);
  duk_context* ctx = h->ctx;
  if (!duk_check_stack(ctx, 8)) return;
  duk_idx_t top = duk_get_top(ctx);
  duk_push_global_stash(ctx);
  duk_get_prop_string(ctx, -1, "windowListeners");
  duk_push_undefined(ctx);
  duk_push_string(ctx, type);
  if (CallProtected(h, 1) == DUK_EXEC_SUCCESS && duk_is_array(ctx, -1)) {
    duk_idx_t list = duk_get_top_index(ctx);
    duk_size_t count = duk_get_length(ctx, list);
    for (duk_size_t i = 0; i < count && h->ctx && !h->closing && !h->stopped; ++i) {
      duk_get_prop_index(ctx, list, static_cast<duk_uarridx_t>(i));
      duk_push_global_object(ctx);
      CallProtected(h, 0);
      duk_pop(ctx);
    }
  }
  if (h->ctx) duk_set_top(ctx, top);
}

void InstallPageWorld(duk_context* ctx) {
  duk_push_object(ctx);
  duk_put_function_list(ctx, -1, kDomNatives);
  duk_put_function_list(ctx, -1, kXhrNatives);
  duk_put_function_list(ctx, -1, kXmlNatives);
  // The DOM's world, then XML's over it: each a function of (natives, global, dom, stash).
  for (const char* source : {kDomSource, kXmlSource}) {
    EvalPrelude(ctx, source);
    duk_dup(ctx, -2);
    duk_push_global_object(ctx);
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, "domProto");
    duk_swap_top(ctx, -2);  // [natives fn natives global dom stash]
    duk_call(ctx, 4);
    duk_pop(ctx);
  }
  duk_pop(ctx);
  duk_push_global_stash(ctx);
  duk_push_object(ctx);
  duk_put_prop_string(ctx, -2, "xhrs");
  duk_pop(ctx);
}

}  // namespace kv::browser
