// XML for page scripts: libxml2 parses a text into nodes of the page's own DOM (an XML
// document is a fragment node the page's document keeps, its elements named as written),
// serialises them and evaluates XPath 1.0 over them. The parser reads only the text it is
// given: no network, no DTD or entity from outside the document (the process's entity
// loader refuses every one), internal entities within libxml2's own amplification bounds,
// and no text above the page's body cap.
//
// The script side (the document objects, DOMParser, XMLSerializer, the ActiveX names and
// XMLHTTP's responseXML) is engine script over these natives (kXmlSource).
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cstring>
#include <mutex>

#include "platform/base/codepage.h"
#include "platform/browser/dom/internal.h"
#include "platform/browser/load/loader.h"
#include "platform/browser/script/heap.h"

namespace kv::browser {
namespace {

// Every external entity and DTD is refused, whoever parses in the process; a parse that
// asked for one fails with the URL it named.
thread_local std::string g_refused;
thread_local bool g_was_refused = false;
xmlParserInputPtr RefuseEntity(const char* url, const char*, xmlParserCtxtPtr) {
  g_was_refused = true;
  g_refused = url ? url : "";
  return nullptr;
}

void InitParser() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(RefuseEntity);
  });
}

constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_NOCDATA | XML_PARSE_NOWARNING |
                              XML_PARSE_NOERROR;

struct DocFree {
  void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

std::string Chars(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }
const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

// The qualified name of a libxml2 element or attribute.
std::string QName(const xmlNs* ns, const xmlChar* name) {
  std::string n = Chars(name);
  return ns && ns->prefix ? Chars(ns->prefix) + ":" + n : n;
}

// Our nodes for the children of `from`, below `to` (the libxml2 parser has kept the depth
// within its bound).
void Convert(xmlNodePtr from, Node* to) {
  for (xmlNodePtr c = from->children; c; c = c->next) {
    auto n = std::make_unique<Node>();
    switch (c->type) {
      case XML_ELEMENT_NODE: {
        n->kind = Node::kElement;
        n->xml = true;
        n->tag = QName(c->ns, c->name);
        for (xmlNsPtr ns = c->nsDef; ns; ns = ns->next)
          n->attrs.emplace_back(ns->prefix ? "xmlns:" + Chars(ns->prefix) : "xmlns", Chars(ns->href));
        for (xmlAttrPtr a = c->properties; a; a = a->next) {
          xmlChar* v = xmlNodeListGetString(c->doc, a->children, 1);
          n->attrs.emplace_back(QName(a->ns, a->name), Chars(v));
          xmlFree(v);
        }
        n->line = static_cast<int>(xmlGetLineNo(c));
        Node* placed = to->AppendChild(std::move(n));
        Convert(c, placed);
        continue;
      }
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
        n->kind = Node::kText;
        n->text = Chars(c->content);
        break;
      case XML_COMMENT_NODE:
        n->kind = Node::kComment;
        n->text = Chars(c->content);
        break;
      default: continue;  // processing instructions, DTD nodes
    }
    to->AppendChild(std::move(n));
  }
}

// ---- Our nodes as a libxml2 document (for XPath and serialisation) -----------------------------
// Each libxml2 node keeps the node it was made from in _private.
void BuildChildren(xmlDocPtr doc, const Node* from, xmlNodePtr to);

xmlNodePtr BuildNode(xmlDocPtr doc, const Node* n, xmlNodePtr parent) {
  xmlNodePtr made = nullptr;
  if (n->kind == Node::kElement) {
    std::string qname = n->tag, prefix, local = n->tag;
    if (size_t colon = qname.find(':'); colon != std::string::npos) {
      prefix = qname.substr(0, colon);
      local = qname.substr(colon + 1);
    }
    made = xmlNewDocNode(doc, nullptr, X(local), nullptr);
    if (!made) return nullptr;
    if (parent)
      xmlAddChild(parent, made);
    else
      xmlDocSetRootElement(doc, made);
    for (const auto& [name, value] : n->attrs) {
      if (name == "xmlns")
        xmlNewNs(made, X(value), nullptr);
      else if (name.rfind("xmlns:", 0) == 0)
        xmlNewNs(made, X(value), X(name.substr(6)));
    }
    xmlSetNs(made, xmlSearchNs(doc, made, prefix.empty() ? nullptr : X(prefix)));
    for (const auto& [name, value] : n->attrs) {
      if (name == "xmlns" || name.rfind("xmlns:", 0) == 0) continue;
      size_t colon = name.find(':');
      xmlNsPtr ns = colon == std::string::npos ? nullptr : xmlSearchNs(doc, made, X(name.substr(0, colon)));
      xmlNewNsProp(made, ns, X(ns ? name.substr(colon + 1) : name), X(value));
    }
    made->_private = const_cast<Node*>(n);
    BuildChildren(doc, n, made);
    return made;
  }
  if (n->kind == Node::kText)
    made = xmlNewDocText(doc, X(n->text));
  else if (n->kind == Node::kComment)
    made = xmlNewDocComment(doc, X(n->text));
  if (!made) return nullptr;
  made->_private = const_cast<Node*>(n);
  if (parent)
    xmlAddChild(parent, made);
  else
    xmlAddChild(reinterpret_cast<xmlNodePtr>(doc), made);
  return made;
}

void BuildChildren(xmlDocPtr doc, const Node* from, xmlNodePtr to) {
  for (const auto& c : from->children) {
    // A document holds one element at its top; others of a page's making stay out.
    if (!to && c->kind == Node::kElement && xmlDocGetRootElement(doc)) continue;
    if (c->kind == Node::kText && !to) continue;
    BuildNode(doc, c.get(), to);
  }
}

// A libxml2 document of the tree `n` is in, from its top; `made` receives the libxml2 node
// of `n`.
DocPtr BuildDocument(Node* n, xmlNodePtr* made) {
  Node* top = n;
  while (top->parent) top = top->parent;
  DocPtr doc(xmlNewDoc(X("1.0")));
  if (!doc) return doc;
  if (top->kind == Node::kElement)
    BuildNode(doc.get(), top, nullptr);
  else
    BuildChildren(doc.get(), top, nullptr);
  *made = nullptr;
  if (n == top && top->kind != Node::kElement) {
    *made = reinterpret_cast<xmlNodePtr>(doc.get());
    return doc;
  }
  std::vector<xmlNodePtr> stack{reinterpret_cast<xmlNodePtr>(doc.get())};
  while (!stack.empty() && !*made) {
    xmlNodePtr x = stack.back();
    stack.pop_back();
    if (x->_private == n) *made = x;
    for (xmlNodePtr c = x->children; c; c = c->next) stack.push_back(c);
  }
  return doc;
}

// The top of the tree `n` is in.
const Node* TopOf(const Node* n) {
  while (n->parent) n = n->parent;
  return n;
}

std::string LineAt(const std::string& text, int line) {
  size_t at = 0;
  for (int i = 1; i < line && at != std::string::npos; ++i) {
    at = text.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  if (at == std::string::npos || at > text.size()) return std::string();
  size_t end = text.find('\n', at);
  std::string out = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
  if (!out.empty() && out.back() == '\r') out.pop_back();
  return out;
}

// The last parse's failure (the GUI thread runs every page's scripts).
struct ParseError {
  int code = 0, line = 0, column = 0;
  std::string reason, src;
};
thread_local ParseError g_error;

// A result for script: `nodes` as a VBArray of their objects (attributes as "name\0value").
Ret ResultList(NativeFrame& f, std::vector<VARIANT>& items) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(items.size()));
  if (!array) throw std::bad_alloc();
  for (LONG i = 0; i < static_cast<LONG>(items.size()); ++i) {
    SafeArrayPutElement(array, &i, &items[static_cast<size_t>(i)]);
    VariantClear(&items[static_cast<size_t>(i)]);
  }
  f.result.vt = VT_ARRAY | VT_VARIANT;
  f.result.parray = array;
  return Ret::kResult;
}

// xmlParse(text): the document's node (a fragment holding its top nodes), or null with
// the failure kept for xmlError().
Ret XmlParse(Heap* h, duk_context* ctx, NativeFrame& f) {
  InitParser();
  std::string text = WideToUtf8(StringAt(ctx, 0));
  g_error = ParseError();
  if (text.size() > BodyCap()) {
    g_error.code = XML_ERR_NO_MEMORY;
    g_error.reason = "The document is too large.";
    f.result.vt = VT_NULL;
    return Ret::kResult;
  }
  xmlParserCtxtPtr parser = xmlNewParserCtxt();
  if (!parser) throw std::bad_alloc();
  g_was_refused = false;
  DocPtr doc(xmlCtxtReadMemory(parser, text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", kParseOptions));
  const xmlError* error = xmlCtxtGetLastError(parser);
  if (g_was_refused) {
    g_error.code = XML_IO_LOAD_ERROR;
    g_error.reason = "External entities are not loaded: " + g_refused;
    xmlFreeParserCtxt(parser);
    f.result.vt = VT_NULL;
    return Ret::kResult;
  }
  if (!doc || (error && error->level >= XML_ERR_ERROR) || !xmlDocGetRootElement(doc.get())) {
    g_error.code = error && error->code ? error->code : XML_ERR_DOCUMENT_EMPTY;
    g_error.reason = error && error->message ? error->message : "The document has no root element.";
    while (!g_error.reason.empty() && std::isspace(static_cast<unsigned char>(g_error.reason.back())))
      g_error.reason.pop_back();
    g_error.line = error ? error->line : 0;
    g_error.column = error ? error->int2 : 0;
    g_error.src = LineAt(text, g_error.line);
    xmlFreeParserCtxt(parser);
    f.result.vt = VT_NULL;
    return Ret::kResult;
  }
  xmlFreeParserCtxt(parser);
  auto root = std::make_unique<Node>();
  root->kind = Node::kFragment;
  root->xml = true;
  Convert(reinterpret_cast<xmlNodePtr>(doc.get()), root.get());
  ResultDispatch(&f.result, h->doc->ObjectOf(h->doc->Adopt(std::move(root))));
  return Ret::kResult;
}

// xmlError(): [errorCode, reason, line, linepos, srcText] of the last parse.
Ret XmlError(Heap*, duk_context* ctx, NativeFrame&) {
  duk_push_array(ctx);
  duk_push_int(ctx, g_error.code);
  duk_put_prop_index(ctx, -2, 0);
  duk_push_lstring(ctx, g_error.reason.data(), g_error.reason.size());
  duk_put_prop_index(ctx, -2, 1);
  duk_push_int(ctx, g_error.line);
  duk_put_prop_index(ctx, -2, 2);
  duk_push_int(ctx, g_error.column);
  duk_put_prop_index(ctx, -2, 3);
  duk_push_lstring(ctx, g_error.src.data(), g_error.src.size());
  duk_put_prop_index(ctx, -2, 4);
  return Ret::kTop;
}

Node* XmlNodeAt(Heap* h, duk_context* ctx, duk_idx_t idx) {
  IDispatch* d = WrappedAt(ctx, idx);
  return d ? NodeOf(h->doc, d) : nullptr;
}

// xmlSerialize(node): the node as XML text (a document's: its top nodes in order).
Ret XmlSerialize(Heap* h, duk_context* ctx, NativeFrame& f) {
  Node* n = XmlNodeAt(h, ctx, 0);
  if (!n) {
    f.hr = E_INVALIDARG;
    f.message = u"Not a node";
    return Ret::kError;
  }
  xmlNodePtr made = nullptr;
  DocPtr doc = BuildDocument(n, &made);
  if (!doc || !made) throw std::bad_alloc();
  xmlBufferPtr buffer = xmlBufferCreate();
  if (!buffer) throw std::bad_alloc();
  std::string out;
  if (made == reinterpret_cast<xmlNodePtr>(doc.get())) {
    for (xmlNodePtr c = doc->children; c; c = c->next) {
      xmlNodeDump(buffer, doc.get(), c, 0, 0);
      if (c->next) xmlBufferCCat(buffer, "\r\n");
    }
  } else {
    xmlNodeDump(buffer, doc.get(), made, 0, 0);
  }
  out.assign(reinterpret_cast<const char*>(xmlBufferContent(buffer)), static_cast<size_t>(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
  duk_push_lstring(ctx, out.data(), out.size());
  return Ret::kTop;
}

// Registers the namespaces of a SelectionNamespaces text ("xmlns:a='u' xmlns:b=\"v\"");
// false when the text is not such a list.
bool RegisterNamespaces(xmlXPathContextPtr xp, const std::string& decl) {
  size_t at = 0;
  for (;;) {
    while (at < decl.size() && std::isspace(static_cast<unsigned char>(decl[at]))) ++at;
    if (at == decl.size()) return true;
    if (decl.compare(at, 5, "xmlns") != 0) return false;
    at += 5;
    std::string prefix;
    if (at < decl.size() && decl[at] == ':') {
      size_t eq = decl.find('=', at);
      if (eq == std::string::npos) return false;
      prefix = decl.substr(at + 1, eq - at - 1);
      at = eq;
    }
    if (at >= decl.size() || decl[at] != '=' || at + 1 >= decl.size()) return false;
    char quote = decl[at + 1];
    if (quote != '\'' && quote != '"') return false;
    size_t end = decl.find(quote, at + 2);
    if (end == std::string::npos) return false;
    std::string uri = decl.substr(at + 2, end - at - 2);
    if (!prefix.empty() && xmlXPathRegisterNs(xp, X(prefix), X(uri)) != 0) return false;
    at = end + 1;
  }
}

// xmlSelect(node, expression, namespaces, single): the nodes the XPath 1.0 expression
// selects from the node, in document order (the first only when `single`).
Ret XmlSelect(Heap* h, duk_context* ctx, NativeFrame& f) {
  InitParser();
  Node* n = XmlNodeAt(h, ctx, 0);
  std::string expr = WideToUtf8(StringAt(ctx, 1));
  bool single = duk_to_boolean(ctx, 3) != 0;
  if (!n) {
    f.hr = E_INVALIDARG;
    f.message = u"Not a node";
    return Ret::kError;
  }
  // Without namespaces given: those of the node's document.
  std::string decl;
  if (duk_is_null_or_undefined(ctx, 2)) {
    auto it = h->xml_namespaces.find(TopOf(n));
    if (it != h->xml_namespaces.end()) decl = it->second;
  } else {
    decl = WideToUtf8(StringAt(ctx, 2));
  }
  xmlNodePtr made = nullptr;
  DocPtr doc = BuildDocument(n, &made);
  if (!doc || !made) throw std::bad_alloc();
  xmlXPathContextPtr xp = xmlXPathNewContext(doc.get());
  if (!xp) throw std::bad_alloc();
  if (!RegisterNamespaces(xp, decl)) {
    xmlXPathFreeContext(xp);
    f.hr = E_INVALIDARG;
    f.message = u"SelectionNamespaces: not a list of namespace declarations";
    return Ret::kError;
  }
  // A bad expression is the page's error (thrown below), not a line on the terminal.
  xp->error = [](void*, xmlErrorPtr) {};
  xp->node = made;
  xmlXPathObjectPtr found = xmlXPathEvalExpression(X(expr), xp);
  xmlXPathFreeContext(xp);
  if (!found || found->type != XPATH_NODESET) {
    if (found) xmlXPathFreeObject(found);
    f.hr = E_INVALIDARG;
    f.message = u"The XPath expression does not select nodes: " + Utf8ToWide(expr);
    return Ret::kError;
  }
  std::vector<VARIANT> items;
  xmlNodeSetPtr set = found->nodesetval;
  for (int i = 0; set && i < set->nodeNr && !(single && !items.empty()); ++i) {
    xmlNodePtr x = set->nodeTab[i];
    VARIANT v;
    VariantInit(&v);
    if (x->type == XML_ATTRIBUTE_NODE) {
      xmlChar* value = xmlNodeListGetString(doc.get(), x->children, 1);
      std::string pair = QName(x->ns, x->name) + '\0' + Chars(value);
      xmlFree(value);
      v.vt = VT_BSTR;
      v.bstrVal = Bstr(pair);
    } else {
      Node* ours = x->type == XML_DOCUMENT_NODE ? const_cast<Node*>(TopOf(n)) : static_cast<Node*>(x->_private);
      if (!ours) continue;
      v.vt = VT_DISPATCH;
      v.pdispVal = h->doc->ObjectOf(ours);
      if (!v.pdispVal) continue;
    }
    items.push_back(v);
  }
  xmlXPathFreeObject(found);
  return ResultList(f, items);
}

// xmlNamespaces(document node, declarations): the SelectionNamespaces its nodes' selections use.
Ret XmlNamespaces(Heap* h, duk_context* ctx, NativeFrame&) {
  if (Node* n = XmlNodeAt(h, ctx, 0)) h->xml_namespaces[n] = WideToUtf8(StringAt(ctx, 1));
  return Ret::kUndefined;
}

// xmlElement(name): a new XML element of that qualified name, outside any tree.
Ret XmlElement(Heap* h, duk_context* ctx, NativeFrame& f) {
  std::string name = WideToUtf8(StringAt(ctx, 0));
  if (name.empty() || xmlValidateQName(X(name), 0) != 0) {
    f.hr = static_cast<HRESULT>(0x80004005);
    f.message = u"This name may not contain the '" + Utf8ToWide(name) + u"' character or is not a valid name.";
    return Ret::kError;
  }
  auto e = std::make_unique<Node>();
  e->tag = name;
  e->xml = true;
  ResultDispatch(&f.result, h->doc->ObjectOf(h->doc->Adopt(std::move(e))));
  return Ret::kResult;
}

}  // namespace

extern const duk_function_list_entry kXmlNatives[];
const duk_function_list_entry kXmlNatives[] = {{"xmlParse", Native<XmlParse>, 1},
                                               {"xmlError", Native<XmlError>, 0},
                                               {"xmlSerialize", Native<XmlSerialize>, 1},
                                               {"xmlSelect", Native<XmlSelect>, 4},
                                               {"xmlElement", Native<XmlElement>, 1},
                                               {"xmlNamespaces", Native<XmlNamespaces>, 2},
                                               {nullptr, nullptr, 0}};


// Engine script over the natives `n`, the global object `g`, the DOM objects' prototype
// `dom` and the stash `s`: the XML document object (the ActiveX names' and what
// DOMParser and responseXML give), DOMParser, XMLSerializer and the XML members of nodes.
extern const char kXmlSource[];
const char kXmlSource[] = R"JS((function(n,g,dom,s){
var noError={errorCode:0,reason:'',line:0,linepos:0,srcText:'',filepos:0,url:''};
function failure(e){return {errorCode:e[0],reason:e[1],line:e[2],linepos:e[3],srcText:e[4],filepos:0,url:''};}
function attr(name,value){return {nodeType:2,nodeName:name,name:name,baseName:name.replace(/^.*:/,''),
  value:value,nodeValue:value,text:value,specified:true};}
function nodeList(a){a.item=function(i){return i>=0&&i<this.length?this[i]:null;};return a;}
// The selected nodes, attributes as objects of their own.
function selected(v){var a=v.toArray();for(var i=0;i<a.length;i++)if(typeof a[i]==='string'){
  var z=a[i].indexOf('\u0000');a[i]=attr(a[i].slice(0,z),a[i].slice(z+1));}return nodeList(a);}
function topOf(node){while(node.parentNode)node=node.parentNode;return node;}
function XmlDocument(){this._root=null;this._ns='';this._language='XPath';this.async=true;this.readyState=4;
  this.parseError=noError;this.onreadystatechange=null;this.validateOnParse=false;this.preserveWhiteSpace=false;
  this.resolveExternals=false;}
var X=XmlDocument.prototype;
X.nodeType=9;X.nodeName='#document';X.parentNode=null;
function get(name,f){Object.defineProperty(X,name,{get:f,configurable:true});}
get('documentElement',function(){if(!this._root)return null;var c=this._root.childNodes;
  for(var i=0;i<c.length;i++)if(c[i].nodeType===1)return c[i];return null;});
get('childNodes',function(){return this._root?this._root.childNodes:nodeList([]);});
get('firstChild',function(){return this._root?this._root.firstChild:null;});
get('lastChild',function(){return this._root?this._root.lastChild:null;});
get('xml',function(){return this._root?n.xmlSerialize(this._root):'';});
get('text',function(){var e=this.documentElement;return e?e.textContent:'';});
function root(d){if(!d._root)d._root=g.document.createDocumentFragment();return d._root;}
function setText(d,text){var r=n.xmlParse(String(text));d._root=r;d.parseError=r?noError:failure(n.xmlError());
  return !!r;}
function changed(d,state){d.readyState=state;var f=d.onreadystatechange;if(typeof f==='function')f.call(d);}
X.loadXML=function(text){var ok=setText(this,text);changed(this,4);return ok;};
// load(url): the page's own origin through XMLHTTP; asynchronous unless async is false.
X.load=function(url){var d=this,x=new XMLHttpRequest(),async=!!d.async&&d.async!=='false';
  d._root=null;d.parseError=noError;changed(d,1);
  function done(){var ok=x.status>=200&&x.status<300&&setText(d,x.responseText);
    if(!ok&&d.parseError===noError)d.parseError={errorCode:-2146697211,reason:'The resource could not be loaded: '+
      x.status,line:0,linepos:0,srcText:'',filepos:0,url:String(url)};
    changed(d,4);return ok;}
  try{x.open('GET',String(url),async);}catch(e){d.parseError={errorCode:-2147024891,reason:String(e.message),line:0,
    linepos:0,srcText:'',filepos:0,url:String(url)};changed(d,4);return false;}
  if(async){x.onreadystatechange=function(){if(x.readyState===4)done();};
    try{x.send(null);}catch(e){done();}return true;}
  try{x.send(null);}catch(e){}return done();};
X.getElementsByTagName=function(name){var e=this.documentElement,out=[];name=String(name);
  if(e){if(name==='*'||e.nodeName===name)out.push(e);var c=e.getElementsByTagName(name);
    for(var i=0;i<c.length;i++)out.push(c[i]);}return nodeList(out);};
X.selectNodes=function(expr){return this._root?selected(n.xmlSelect(this._root,String(expr),this._ns,false)):
  nodeList([]);};
X.selectSingleNode=function(expr){var l=this._root?selected(n.xmlSelect(this._root,String(expr),this._ns,true)):[];
  return l.length?l[0]:null;};
X.setProperty=function(name,value){name=String(name);value=String(value);
  if(name==='SelectionLanguage'){if(value!=='XPath'&&value!=='XSLPattern')throw new Error('Invalid property value');
    this._language=value;}
  else if(name==='SelectionNamespaces'){this._ns=value;if(this._root)n.xmlNamespaces(this._root,value);}
  else throw new Error('Unknown property '+name);};
X.getProperty=function(name){name=String(name);if(name==='SelectionLanguage')return this._language;
  if(name==='SelectionNamespaces')return this._ns;throw new Error('Unknown property '+name);};
X.createElement=function(name){return n.xmlElement(String(name));};
X.createTextNode=function(t){return g.document.createTextNode(String(t));};
X.createComment=function(t){return g.document.createComment(String(t));};
X.createDocumentFragment=function(){return g.document.createDocumentFragment();};
X.appendChild=function(node){return root(this).appendChild(node);};
X.insertBefore=function(node,before){return root(this).insertBefore(node,before);};
X.removeChild=function(node){return root(this).removeChild(node);};
X.hasChildNodes=function(){return !!this._root&&this._root.childNodes.length>0;};
X.abort=function(){};
// A document of the text, or null when it is not well-formed (parseError says why).
s.xmlDocument=function(text){var d=new XmlDocument();return setText(d,text)?d:null;};
// The XML members of the nodes: selections with their document's namespaces, their text.
dom.selectNodes=function(expr){return selected(n.xmlSelect(this,String(expr),null,false));};
dom.selectSingleNode=function(expr){var l=selected(n.xmlSelect(this,String(expr),null,true));return l.length?l[0]:null;};
Object.defineProperty(dom,'xml',{get:function(){return n.xmlSerialize(n.self(this));},configurable:true});
g.DOMParser=function(){};
// A text that is not well-formed gives a document of one parsererror element, as browsers do.
g.DOMParser.prototype.parseFromString=function(text,type){
  if(!/^(text\/xml|application\/xml|application\/xhtml\+xml|image\/svg\+xml)$/.test(String(type)))
    throw new TypeError('DOMParser: unsupported type '+type);
  var d=new XmlDocument();if(setText(d,text))return d;
  var e=d.parseError;setText(d,'<parsererror>'+String(e.reason+' (line '+e.line+', column '+e.linepos+')')
    .replace(/&/g,'&amp;').replace(/</g,'&lt;')+'</parsererror>');return d;};
g.XMLSerializer=function(){};
g.XMLSerializer.prototype.serializeToString=function(node){
  if(node instanceof XmlDocument)return node.xml;return n.xmlSerialize(node);};
var activeX=g.ActiveXObject;
g.ActiveXObject=function(progid){
  if(/^(microsoft\.xmldom|msxml2\.domdocument(\.[36]\.0)?)$/i.test(String(progid))){
    var d=new XmlDocument();if(/6\.0$/.test(String(progid)))d._language='XPath';return d;}
  return activeX(progid);};
})
)JS";

}  // namespace kv::browser
