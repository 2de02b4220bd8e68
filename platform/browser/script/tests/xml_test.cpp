// XML in page scripts: documents from XMLHTTP replies, DOMParser and the ActiveX names,
// read through the DOM and XPath, serialised, built by script, and the texts the parser
// refuses (not well-formed, an entity bomb, an external entity).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/browser/script/tests/page_fixture.h"
#include "testsupport/http_server.h"

namespace {

using namespace pagetest;

const char kOrders[] =
    "<?xml version=\"1.0\"?>\n"
    "<o:orders xmlns:o=\"urn:orders\" xmlns=\"urn:plain\">\n"
    "  <o:order id=\"7\"><o:item>pen</o:item><o:item>ink</o:item></o:order>\n"
    "  <o:order id=\"9\"><o:item>pad</o:item></o:order>\n"
    "  <note>a &amp; b</note>\n"
    "</o:orders>";

// Runs the cases on a page served with the XML routes, each case an expression.
void RunXmlCases(Page& p, kvtest::HttpServer& server, const std::vector<Case>& cases) {
  server.Serve("/orders.xml", kOrders, "text/xml; charset=utf-8");
  server.Serve("/plus.xml", "<r><v>1</v></r>", "application/atom+xml");
  server.Serve("/plain.txt", "<r><v>1</v></r>", "text/plain");
  server.Serve("/broken.xml", "<r>\n<v>1</r>", "application/xml");
  std::string list;
  for (const Case& c : cases) list += (list.empty() ? "" : ",\n") + Quote(c.expr);
  server.Serve("/p.html",
               "<html><body><script>\n"
               "function get(url){var x=new XMLHttpRequest();x.open('GET',url,false);x.send();return x;}\n"
               "function texts(l){var r=[];for(var i=0;i<l.length;i++)r.push(l[i].text||l[i].value);return r.join(',');}\n"
               "var orders=" + Quote(kOrders) + ";\n"
               "var kvCases = [" + list +
                   "];\nfor (var i = 0; i < kvCases.length; i++) {\n"
                   "  var v; try { v = String(eval(kvCases[i])); } catch (e) { v = 'throws ' + e.message; }\n"
                   "  external.Report(v);\n}\n</script></body></html>");
  p.b.Navigate(server.Url("/p.html"));
  ASSERT_TRUE(p.b.RunUntil([&] { return p.ext.reports.size() >= cases.size() || !p.errors.empty(); }));
  EXPECT_TRUE(p.errors.empty()) << p.errors.front();
  ASSERT_EQ(cases.size(), p.ext.reports.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].want, p.ext.reports[i]) << cases[i].expr;
}

TEST(PageXml, ResponseXmlDomParserAndSerializer) {
  Page p;
  kvtest::HttpServer server;
  RunXmlCases(
      p, server,
      {
          // responseXML for the XML types only; null when the reply is not well-formed.
          {"(function(){var d=get('orders.xml').responseXML;var e=d.documentElement;"
           "return e.nodeName+','+e.getAttribute('xmlns:o')+','+d.getElementsByTagName('o:item').length+','+"
           "d.getElementsByTagName('O:ITEM').length+','+e.getElementsByTagName('note')[0].text;})()",
           "o:orders,urn:orders,3,0,a & b"},
          {"get('plus.xml').responseXML.documentElement.firstChild.nodeName", "v"},
          {"get('plain.txt').responseXML+','+get('broken.xml').responseXML+','+get('broken.xml').status", "null,null,200"},
          {"(function(){var d=new DOMParser().parseFromString('<a x=\"1\"><b>t</b><c/></a>','text/xml');"
           "return d.nodeType+','+d.documentElement.childNodes.length+','+d.documentElement.firstChild.tagName+','+"
           "new XMLSerializer().serializeToString(d)+','+new XMLSerializer().serializeToString(d.documentElement.firstChild);})()",
           "9,2,b,<a x=\"1\"><b>t</b><c/></a>,<b>t</b>"},
          // A text that is not well-formed: one parsererror element, as the reference browser gives.
          {"(function(){var d=new DOMParser().parseFromString('<a><b></a>','text/xml');"
           "return d.documentElement.nodeName+','+d.getElementsByTagName('parsererror').length;})()",
           "parsererror,1"},
          {"new DOMParser().parseFromString('<r/>','text/html')", "throws DOMParser: unsupported type text/html"},
      });
}

TEST(PageXml, ActiveXDocumentsSelectAndReportParseErrors) {
  Page p;
  kvtest::HttpServer server;
  RunXmlCases(
      p, server,
      {
          // Every name gives a document that loads text, selects with namespaces and serialises.
          {"(function(){var r=[],ids=['Microsoft.XMLDOM','Msxml2.DOMDocument','MSXML2.DOMDocument.3.0',"
           "'Msxml2.DOMDocument.6.0'];for(var i=0;i<ids.length;i++){var d=new ActiveXObject(ids[i]);d.async=false;"
           "d.setProperty('SelectionLanguage','XPath');d.setProperty('SelectionNamespaces',\"xmlns:o='urn:orders' "
           "xmlns:p='urn:plain'\");r.push(d.loadXML(orders)+':'+d.parseError.errorCode+':'+"
           "texts(d.selectNodes('//o:order[@id=\"7\"]/o:item'))+':'+d.selectSingleNode('/o:orders/p:note').text+':'+"
           "d.selectNodes('//o:order/@id').length+':'+texts(d.selectNodes('//o:order/@id')));}return r.join(' ');})()",
           "true:0:pen,ink:a & b:2:7,9 true:0:pen,ink:a & b:2:7,9 true:0:pen,ink:a & b:2:7,9 "
           "true:0:pen,ink:a & b:2:7,9"},
          // A node's selection uses its document's namespaces; documentElement, xml and text.
          {"(function(){var d=new ActiveXObject('Microsoft.XMLDOM');d.async=false;d.loadXML(orders);"
           "d.setProperty('SelectionNamespaces',\"xmlns:o='urn:orders'\");var o=d.selectSingleNode('//o:order');"
           "return o.selectNodes('o:item').length+','+o.xml+','+d.documentElement.nodeName+','+"
           "d.text.replace(/\\s+/g,' ');})()",
           "2,<o:order id=\"7\"><o:item>pen</o:item><o:item>ink</o:item></o:order>,o:orders, penink pad a & b "},
          // Built by script.
          {"(function(){var d=new ActiveXObject('Msxml2.DOMDocument');var r=d.createElement('Root');"
           "var c=d.createElement('Child');c.setAttribute('Key','v');c.appendChild(d.createTextNode('x<y'));"
           "r.appendChild(c);d.appendChild(r);return d.xml+','+d.documentElement.tagName+','+"
           "d.selectNodes('/Root/Child[@Key=\"v\"]').length+','+d.getElementsByTagName('Child')[0].getAttribute('Key');})()",
           "<Root><Child Key=\"v\">x&lt;y</Child></Root>,Root,1,v"},
          {"new ActiveXObject('Microsoft.XMLDOM').createElement('a b')", "throws This name may not contain the 'a b' "
                                                                        "character or is not a valid name."},
          // parseError of a text that is not well-formed; the document stays empty.
          {"(function(){var d=new ActiveXObject('Microsoft.XMLDOM');d.async=false;var ok=d.loadXML('<a>\\n <b></a>');"
           "var e=d.parseError;return ok+','+(e.errorCode!==0)+','+e.line+','+(e.linepos>0)+','+e.srcText+','+"
           "(e.reason.length>0)+','+d.documentElement+','+d.xml;})()",
           "false,true,2,true, <b></a>,true,null,"},
          // load: the page's own origin through the loader, with readystatechange.
          {"(function(){var d=new ActiveXObject('Microsoft.XMLDOM'),s=[];d.async=false;"
           "d.onreadystatechange=function(){s.push(d.readyState);};var ok=d.load('orders.xml');"
           "return ok+','+s.join('')+','+d.documentElement.nodeName+','+d.load('http://localhost:1/x.xml')+','+"
           "(d.parseError.errorCode!==0);})()",
           "true,14,o:orders,false,true"},
          {"new ActiveXObject('Microsoft.XMLDOM').selectNodes('//a[').length", "0"},
          {"(function(){var d=new ActiveXObject('Microsoft.XMLDOM');d.loadXML('<a/>');try{d.selectNodes('//a[');"
           "return 'no';}catch(e){return 'throws';}})()",
           "throws"},
          {"(function(){var d=new ActiveXObject('Microsoft.XMLDOM');try{d.setProperty('SelectionLanguage','Perl');"
           "return 'no';}catch(e){return 'throws';}})()",
           "throws"},
      });
}

// The parser refuses within its bounds: nested entities that would expand a billion
// times, and an external entity (never read, so a file's text cannot leak into the page).
TEST(PageXml, EntityBombAndExternalEntityAreRefused) {
  Page p;
  kvtest::HttpServer server;
  std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY l0 \"ha\">";
  for (int i = 1; i <= 9; ++i)
    bomb += "<!ENTITY l" + std::to_string(i) + " \"" + [&] {
      std::string s;
      for (int k = 0; k < 10; ++k) s += "&l" + std::to_string(i - 1) + ";";
      return s;
    }() + "\">";
  bomb += "]><l>&l9;</l>";
  const std::string external =
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><r>&e;</r>";
  const std::string dtd = "<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"http://127.0.0.1:1/r.dtd\"><r>t</r>";
  const std::string load = "(function(){var d=new ActiveXObject('Microsoft.XMLDOM');var ok=d.loadXML(";
  const std::string bomb_case = load + Quote(bomb) + ");return ok+','+(d.parseError.errorCode!==0)+','+d.xml.length;})()";
  const std::string external_case = load + Quote(external) + ");return ok+','+d.parseError.reason;})()";
  const std::string dtd_case = load + Quote(dtd) + ");return ok+','+d.documentElement.text;})()";
  RunXmlCases(p, server,
              {
                  {bomb_case.c_str(), "false,true,0"},
                  {external_case.c_str(), "false,External entities are not loaded: file:///etc/hostname"},
                  // An external DTD is not fetched; the document itself stands.
                  {dtd_case.c_str(), "true,t"},
              });
}

// jQuery's XML: a reply of an XML type read with dataType xml, $.parseXML, and selectors
// over the documents; a text that is not well-formed is jQuery's "Invalid XML" error.
TEST(PageXml, JqueryReadsXml) {
  std::string jquery = ReadAll(JqueryPath());
  ASSERT_FALSE(jquery.empty()) << "jquery@1.12.4 is missing at " << JqueryPath();
  Page p;
  kvtest::HttpServer server;
  server.Serve("/jquery.js", jquery, "application/javascript");
  server.Serve("/orders.xml", kOrders, "text/xml");
  server.Serve("/p.html", R"PAGE(<html><head><script src="jquery.js"></script></head><body><script>
var out = [];
$.ajax({ url: 'orders.xml', dataType: 'xml', async: false,
  success: function (d) { out.push($(d).find('o\\:order').length + ':' + $(d).find('o\\:item').eq(1).text() + ':' +
    $(d).find('o\\:order').first().attr('id')); },
  error: function (x, t, e) { out.push('error ' + t + ' ' + e); } });
var x = $.parseXML('<r><v k="1">one</v><v>two</v></r>');
out.push($(x).find('v').length + ':' + $(x).find('v[k=1]').text() + ':' + $('v', x).last().text());
try { $.parseXML('<r><v></r>'); out.push('no'); } catch (e) { out.push(String(e.message).slice(0, 11)); }
external.Report(out.join(' '));
</script></body></html>)PAGE");
  p.b.Navigate(server.Url("/p.html"));
  ASSERT_TRUE(p.b.RunUntil([&] { return !p.ext.reports.empty() || !p.errors.empty(); }));
  EXPECT_TRUE(p.errors.empty()) << p.errors.front();
  ASSERT_EQ(1u, p.ext.reports.size());
  EXPECT_EQ("2:ink:7 2:one:two Invalid XML", p.ext.reports[0]);
}

}  // namespace
