// The page's script world as pages of the era use it, run as page script against the real
// control: one small page per group (core, selectors, collections, events, style,
// XMLHTTP, forms), each case an expression whose value as text is asserted; and
// jQuery 1.12.4 loading and working over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/global_memory.h"
#include "platform/browser/dom/element.h"
#include "platform/user/clipboard.h"
#include "testsupport/browser_site.h"
#include "testsupport/dispatch_stub.h"
#include "testsupport/http_server.h"
#include "testsupport/temp_home.h"
#include "platform/browser/script/tests/page_fixture.h"

namespace {

using namespace pagetest;

// A script that writes a status text elsewhere on the page leaves the clerk's field
// focused; replacing the children that hold the focus takes it away.
TEST(PageScript, ReplacingTextMovesTheFocusOnlyFromWithin) {
  Page p;
  RunCases(p, "<input id=f><p id=status>0</p><div id=box><input id=g></div>",
           "function $(id) { return document.getElementById(id); }\n"
           "function after(id, change) { $(id).focus(); change(); return document.activeElement.id; }",
           {
               {"after('f', function(){ $('status').innerText = '1'; })", "f"},
               {"after('f', function(){ $('status').innerHTML = '<b>2</b>'; })", "f"},
               {"after('f', function(){ $('f').innerText = ''; })", "f"},
               {"after('g', function(){ $('box').innerText = '3'; })", ""},
               {"after('f', function(){ $('box').innerHTML = '<input id=h>'; $('h').focus();"
                " $('box').innerHTML = '4'; })",
                ""},
           });
}

TEST(PageScript, CoreNodesAndTree) {
  Page p;
  RunCases(
      p,
      "<div id=root class='a b'><p id=p1 class=x>one <b>two</b></p><p id=p2 title=t>three</p><!--c-->"
      "<ul id=list><li class=i>1</li><li class='i sel'>2</li><li class=i>3</li></ul></div>",
      "function $(id) { return document.getElementById(id); }",
      {
          {"document.createDocumentFragment().nodeType + document.createDocumentFragment().nodeName",
           "11#document-fragment"},
          // A fragment gives its children and stays, empty.
          {"(function(){var f=document.createDocumentFragment();f.appendChild(document.createElement('i'));"
           "f.appendChild(document.createTextNode('t'));var d=document.createElement('div');"
           "d.appendChild(f);return d.innerHTML+'|'+f.childNodes.length;})()",
           "<i></i>t|0"},
          {"(function(){var c=document.createComment('hi');return c.nodeType+c.nodeName+c.data;})()", "8#commenthi"},
          {"(function(){var l=document.createElement('ul');l.innerHTML='<li>1</li><li>2</li>';"
           "var n=document.createElement('li');n.innerText='new';var old=l.replaceChild(n,l.firstChild);"
           "return old.innerText+'|'+l.innerHTML+'|'+(old.parentNode===null);})()",
           "1|<li>new</li><li>2</li>|true"},
          {"(function(){var d=$('p1').cloneNode(true),s=$('p1').cloneNode(false);"
           "return d.innerHTML+'|'+s.childNodes.length+'|'+s.id+'|'+(d.parentNode===null)+'|'+(d!==$('p1'));})()",
           "one <b>two</b>|0|p1|true|true"},
          {"(function(){var e=document.createElement('p');e.setAttribute('title','t');e.setAttribute('data-k','v');"
           "var r=[e.getAttribute('data-k'),e.hasAttribute('title'),e.hasAttribute('no'),String(e.getAttribute('no'))];"
           "e.removeAttribute('title');r.push(e.hasAttribute('title'));return r.join(',');})()",
           "v,true,false,null,false"},
          {"(function(){var e=document.createElement('a');e.setAttribute('href','h');e.setAttribute('name','n');"
           "var a=e.attributes,r=[];for(var i=0;i<a.length;i++)r.push(a[i].name+'='+a[i].value);"
           "return r.join(' ');})()",
           "href=h name=n"},
          {"$('p1').childNodes.length+','+$('p1').children.length", "2,1"},
          // Collections follow the tree.
          {"(function(){var l=document.createElement('ul'),c=l.children,k=l.childNodes,n=c.length;"
           "l.appendChild(document.createElement('li'));l.appendChild(document.createTextNode('x'));"
           "return n+','+c.length+','+k.length;})()",
           "0,1,2"},
          {"$('root').contains($('p1'))+','+$('p1').contains($('root'))+','+$('p1').contains($('p1'))",
           "true,false,true"},
          {"$('p1').compareDocumentPosition($('p2'))+','+$('p2').compareDocumentPosition($('p1'))+','+"
           "$('root').compareDocumentPosition($('p1'))+','+$('p1').compareDocumentPosition($('root'))",
           "4,2,20,10"},
          {"(function(){var d=document.createElement('div');d.innerHTML='a<b>b</b>c';var t=d.textContent;"
           "d.textContent='<x>';return t+'|'+d.innerHTML+'|'+d.childNodes.length;})()",
           "abc|&lt;x&gt;|1"},
          {"$('p1').innerText+'|'+$('p1').textContent", "one two|one two"},
          {"(function(){var d=document.createElement('span');d.id='s';d.innerHTML='x';return d.outerHTML;})()",
           "<span id=\"s\">x</span>"},
          {"(function(){var w=document.createElement('div');w.innerHTML='<p>m</p>';var p=w.firstChild;"
           "p.insertAdjacentHTML('beforeBegin','<i>1</i>');p.insertAdjacentHTML('afterBegin','<i>2</i>');"
           "p.insertAdjacentHTML('beforeEnd','<i>3</i>');p.insertAdjacentHTML('afterEnd','<i>4</i>');"
           "return w.innerHTML;})()",
           "<i>1</i><p><i>2</i>m<i>3</i></p><i>4</i>"},
          {"(function(){var w=document.createElement('div');w.innerHTML='<p>m</p>';var b=document.createElement('b');"
           "return (w.firstChild.insertAdjacentElement('afterEnd',b)===b)+w.innerHTML;})()",
           "true<p>m</p><b></b>"},
          {"(function(){var w=document.createElement('div');w.innerHTML='<p>m</p>';"
           "try{w.firstChild.insertAdjacentHTML('inside','x');return 'no';}catch(e){return 'throws';}})()",
           "throws"},
          {"document.getElementsByClassName('i').length+','+$('list').getElementsByClassName('sel i').length+','+"
           "document.getElementsByClassName('').length",
           "3,1,0"},
          // A node cannot go inside itself.
          {"$('p1').appendChild($('root'))", "throws"},
          {"$('p1').ownerDocument===document", "true"},
          {"(function(){var o=$('p2').outerHTML;$('p2').outerHTML='<em id=e>x</em>';"
           "return o+'|'+$('e').tagName+'|'+($('p2')===null);})()",
           "<p id=\"p2\" title=\"t\">three</p>|EM|true"},
      });
}

// Case-insensitive patterns compare characters by their upper-case form, one character
// at a time: letters beyond ASCII match their other case, a character whose upper case
// is several or is ASCII (ß, ı) matches only itself.
TEST(PageScript, CaseInsensitivePatterns) {
  Page p;
  RunCases(p, "", "",
           {
               // ä Ä, σ Σ, ς σ, привет ПРИВЕТ
               {"/\\u00e4/i.test('\\u00c4')+','+/\\u03c3/i.test('\\u03a3')+','+/\\u03c2/i.test('\\u03c3')+','+"
                "/\\u043f\\u0440\\u0438\\u0432\\u0435\\u0442/i.test('\\u041f\\u0420\\u0418\\u0412\\u0415\\u0422')",
                "true,true,true,true"},
               // [а-я]+ over ДА, 发票 in 发票列表, [^ä] against Ä
               {"(/[\\u0430-\\u044f]+/i.exec('\\u0414\\u0410')[0]=='\\u0414\\u0410')+','+"
                "/\\u53d1\\u7968/i.test('\\u53d1\\u7968\\u5217\\u8868')+','+/[^\\u00e4]/i.test('\\u00c4')",
                "true,true,false"},
               // ß and SS, ı and I, k and the Kelvin sign, ǆ and Ǆ
               {"/\\u00df/i.test('SS')+','+/\\u0131/i.test('I')+','+/k/i.test('\\u212a')+','+/\\u01c6/i.test('\\u01c4')",
                "false,false,false,true"},
           });
}

// An external script runs alike whether compiled for this page or kept from the page
// before (its globals, its functions, the lines its errors name), and a changed text is
// compiled anew.
TEST(PageScript, ExternalScriptsKeptCompiledRunAlike) {
  Page p;
  const std::string page =
      "<script src=lib.js></script><script>external.Report(libFn()); "
      "try { libFail(); } catch (e) { external.Report(e.name + ' at ' + e.lineNumber); }</script>";
  kvtest::WriteFile(p.home.path() + "/lib.js",
                    "var libValue = 41;\nfunction libFn() { return libValue + 1; }\n"
                    "function libFail() {\n  missing.call();\n}\n");
  for (const char* name : {"a.html", "b.html"}) p.Load(page, name);
  kvtest::WriteFile(p.home.path() + "/lib.js", "var libValue = 1;\n\nfunction libFn() { return libValue * 7; }\n"
                                                "function libFail() { null.x; }\n");
  p.Load(page, "c.html");
  EXPECT_TRUE(p.errors.empty()) << p.errors.front();
  EXPECT_EQ((std::vector<std::string>{"42", "ReferenceError at 4", "42", "ReferenceError at 4", "7",
                                      "TypeError at 4"}),
            p.ext.reports);
}

TEST(PageScript, Selectors) {
  Page p;
  RunCases(p,
           "<div id=d1 class='c top'><p id=a1 title=x lang=en-GB>a</p><p id=a2 class=c>b</p>"
           "<span id=s1></span><a id=h1 href='http://x/mid/f.pdf'>l</a></div>"
           "<ul id=u><li id=l1 class=c>1</li><li id=l2>2</li><li id=l3>3</li><li id=l4 class=c>4</li></ul>"
           "<form id=f><input id=i1 type=checkbox checked><input id=i2 disabled><select id=s>"
           "<option id=o1>1</option><option id=o2 selected>2</option></select></form>",
           "function q(s){var r=document.querySelectorAll(s),o=[];for(var i=0;i<r.length;i++)o.push(r[i].id);"
           "return o.join(' ');}",
           {
               {"q('p')", "a1 a2"},
               {"q('#d1 .c')", "a2"},
               {"q('.c.top')", "d1"},
               {"q('div > p')", "a1 a2"},
               {"q('p + p')", "a2"},
               {"q('p ~ span')", "s1"},
               {"q('[title]')", "a1"},
               {"q('[title=x]')+'|'+q('[title=\"x\"]')", "a1|a1"},
               {"q('[lang|=en]')", "a1"},
               {"q('[class~=top]')", "d1"},
               {"q('[href^=http]')+'|'+q('[href$=\".pdf\"]')+'|'+q('[href*=mid]')", "h1|h1|h1"},
               // An empty value matches nothing with these three operators.
               {"q('[href^=\"\"]')+'|'+q('[href*=\"\"]')", "|"},
               {"q('li:first-child')+'|'+q('li:last-child')", "l1|l4"},
               {"q('li:nth-child(2n+1)')+'|'+q('li:nth-child(even)')+'|'+q('li:nth-child(3)')", "l1 l3|l2 l4|l3"},
               {"q('li:nth-last-child(1)')+'|'+q('p:first-of-type')+'|'+q('p:last-of-type')", "l4|a1|a2"},
               {"q('li:not(.c)')", "l2 l3"},
               {"q('input:checked')+'|'+q('option:checked')", "i1|o2"},
               {"q('input:disabled')+'|'+q('input:enabled')", "i2|i1"},
               {"q('span:empty')", "s1"},
               {"q('ul, p')", "a1 a2 u"},
               {"q('*')==='' ", "false"},
               {"document.querySelector('li.c').id+'|'+document.querySelector('li.none')", "l1|null"},
               {"document.getElementById('u').querySelectorAll('li').length", "4"},
               // Selectors see the whole tree, not only the part searched.
               {"document.getElementById('u').querySelectorAll('ul li').length", "4"},
               // Deep trees and long selectors stay quick: each (compound, element) pair is tried once.
               {"(function(){var d=document.createElement('div'),top=d;for(var i=0;i<200;i++){var c="
                "document.createElement('div');d.appendChild(c);d=c;}d.appendChild(document.createElement('span'));"
                "document.body.appendChild(top);var sel=new Array(25).join('div ')+'span';"
                "var n=document.querySelectorAll(sel).length+','+document.querySelectorAll('div ~ span').length;"
                "document.body.removeChild(top);return n;})()",
                "1,0"},
               {"q(new Array(70).join('* ')+'*')", "throws"},
               {"q(':not(:not(p))')", "throws"},
               {"q('*,:x')", "throws"},
               {"q('p::before')", "throws"},
               {"q('[title')", "throws"},
           });
}

TEST(PageScript, Collections) {
  Page p;
  RunCases(
      p,
      "<div id=d><img id=im1 src=a.gif><a id=l1 href=x.html>x</a><a name=top id=an>t</a>"
      "<area id=ar href=y.html></div>"
      "<form id=f1 name=first><input name=a value=1><input name=b></form><form id=f2></form>"
      "<select id=s><option value=1>one</option><option value=2 selected>two</option></select>"
      "<table id=t><tbody><tr><td>a</td><td>b</td></tr><tr><th>c</th><td>d</td></tr></tbody></table>",
      "function $(id) { return document.getElementById(id); }",
      {
          {"document.all[0].tagName+','+(document.all.length>0)", "HTML,true"},
          {"document.all.im1.id+document.all['l1'].id+document.all('an').id+document.all.item('ar').id", "im1l1anar"},
          {"document.all.nothing+','+document.all('nothing')", "undefined,null"},
          {"typeof document.all+','+typeof document.getElementsByTagName('p')", "function,object"},
          {"document.forms.length+document.forms.first.id+document.forms['f2'].id+document.forms(0).id", "2f1f2f1"},
          {"document.forms[0].elements.length+document.forms[0].elements[1].name+document.forms.first.a.value", "2b1"},
          {"document.images.length+','+document.links.length+','+document.anchors.length+','+"
           "document.scripts.length",
           "1,2,1,1"},
          // Live: each reads the tree as it is now.
          {"(function(){var im=document.images,n=im.length;$('d').appendChild(document.createElement('img'));"
           "var a=document.createElement('a');a.href='z';$('d').appendChild(a);"
           "return n+','+im.length+','+document.links.length;})()",
           "1,2,3"},
          {"(function(){var all=document.getElementsByTagName('td'),n=all.length;"
           "$('t').rows[0].appendChild(document.createElement('td'));return n+','+all.length;})()",
           "3,4"},
          {"$('s').options.length+$('s').options[1].text+$('s').options[1].value+$('s').options[1].index", "2two21"},
          {"$('t').rows.length+','+$('t').rows[1].cells.length+','+$('t').rows[1].cells[0].innerText+','+"
           "$('t').rows[1].rowIndex+','+$('t').rows[1].cells[1].cellIndex+','+$('t').tBodies.length",
           "2,2,c,1,1,1"},
          {"1 in document.images ? 'yes' : 'no'", "yes"},
          {"5 in document.images ? 'yes' : 'no'", "no"},
          {"Array.prototype.slice.call(document.getElementsByTagName('form')).length", "2"},
          // Callable collections are still lists by their class: a library moving a node's
          // children takes them all, not the one a call gives.
          {"Object.prototype.toString.call($('d').childNodes)+','+$('d').childNodes(1).id", "[object HTMLCollection],l1"},
          {"(function(){var t=$('t').rows[0].cells[0],b=document.createElement('b'),s=document.createElement('s');"
           "t.appendChild(b);t.appendChild(s);var list=t.childNodes,got=[];"
           "if(Object.prototype.toString.call(list)!=='[object Function]')"
           "for(var i=0;i<list.length;i++)got.push(list[i].nodeName);return got.join();})()",
           "#text,B,S"},
          {"$('l1').href.slice(-6)+','+$('im1').src.slice(-5)+','+$('l1').getAttribute('href')", "x.html,a.gif,x.html"},
      });
}

// getElementById answers from a map and live collections keep their lists between
// edits: each case edits the tree, then looks up what the edit must have changed. The
// first look-up comes before any edit, so the map is made early and kept in step.
TEST(PageScript, LookupsFollowEdits) {
  Page p;
  RunCases(
      p,
      "<div id=box><p id=p1 class='a b'>one</p><p id=p2 class=a>two</p>"
      "<span id=dup>first</span><span id=dup>second</span></div>",
      "function $(id) { return document.getElementById(id); }\n"
      "function tag(e) { return e ? e.tagName + (e.innerText ? ':' + e.innerText : '') : 'null'; }\n"
      "var warm = $('p1');",
      {
          {"tag($('p1'))+','+tag($('nothing'))+','+tag($(''))", "P:one,null,null"},
          {"tag($('dup'))", "SPAN:first"},
          // Ids given before and after insertion, changed, set and removed as attributes.
          {"(function(){var e=document.createElement('b');e.id='made';e.innerText='m';var before=$('made');"
           "$('box').appendChild(e);return tag(before)+','+tag($('made'));})()",
           "null,B:m"},
          {"(function(){$('made').id='renamed';return tag($('made'))+','+tag($('renamed'));})()", "null,B:m"},
          {"(function(){var e=$('renamed');e.setAttribute('id','set');var a=tag($('set'));e.removeAttribute('id');"
           "return a+','+tag($('set'))+','+tag($('renamed'));})()",
           "B:m,null,null"},
          // Removed and inserted again elsewhere.
          {"(function(){var p=$('p2');$('box').removeChild(p);var gone=tag($('p2'));"
           "document.body.insertBefore(p,$('box'));return gone+','+tag($('p2'));})()",
           "null,P:two"},
          // Of two with one id the first in document order, also after the first goes and
          // another comes before both.
          {"(function(){var s=$('dup');s.parentNode.removeChild(s);var second=tag($('dup'));"
           "var n=document.createElement('i');n.id='dup';n.innerText='new';"
           "document.body.insertBefore(n,document.body.firstChild);return second+','+tag($('dup'));})()",
           "SPAN:second,I:new"},
          // Markup replacing content: the old ids go, the new ones come.
          {"(function(){$('box').innerHTML='<em id=inner>x</em><em id=p1>y</em>';"
           "return tag($('inner'))+','+tag($('p1'));})()",
           "EM:x,EM:y"},
          // A subtree built outside the tree counts only while inside it.
          {"(function(){var d=document.createElement('div');d.innerHTML='<u id=deep>d</u>';var before=$('deep');"
           "$('box').appendChild(d);var inside=tag($('deep'));$('box').removeChild(d);"
           "return tag(before)+','+inside+','+tag($('deep'));})()",
           "null,U:d,null"},
          {"(function(){var d=document.createElement('div');d.id='x1';$('box').appendChild(d);"
           "$('box').removeChild(d);d.id='x2';var out=tag($('x1'))+tag($('x2'));$('box').appendChild(d);"
           "return out+','+tag($('x1'))+','+($('x2')===d);})()",
           "nullnull,null,true"},
          {"(function(){$('inner').insertAdjacentHTML('afterend','<q id=adj>a</q>');var a=tag($('adj'));"
           "$('adj').outerHTML='<s id=out>o</s>';return a+','+tag($('adj'))+','+tag($('out'));})()",
           "Q:a,null,S:o"},
          {"(function(){$('box').innerText='plain';return tag($('inner'))+','+tag($('out'))+','+tag($('box'));})()",
           "null,null,DIV:plain"},
          // Live collections follow insertions, removals and the attributes they read.
          {"(function(){var c=document.getElementsByClassName('k'),t=document.getElementsByTagName('li'),"
           "nm=document.getElementsByName('nn');var ul=document.createElement('ul');$('box').appendChild(ul);"
           "var r=[c.length,t.length,nm.length];"
           "for(var i=0;i<3;i++){var li=document.createElement('li');li.className='k';ul.appendChild(li);}"
           "r.push(c.length,t.length);ul.firstChild.className='other';r.push(c.length,t.length);"
           "ul.lastChild.setAttribute('name','nn');r.push(nm.length);ul.removeChild(ul.lastChild);"
           "r.push(c.length,t.length,nm.length);return r.join();})()",
           "0,0,0,3,3,2,3,1,1,2,0"},
          // Collections asking the same share what they found while nothing changes.
          {"(function(){var a=document.getElementsByClassName('z'),n=a.length;"
           "document.getElementsByTagName('li')[0].className='z';var b=document.getElementsByClassName('z');"
           "var m=b.length;b[0].className='y';return n+','+m+','+a.length+','+document.getElementsByClassName('z').length;})()",
           "0,1,0,0"},
          {"(function(){var t=document.getElementsByTagName('li'),s='';"
           "for(var i=0;i<t.length;i++){t[i].title='t'+i;s+=t[i].title;}return s;})()",
           "t0t1"},
          {"(function(){var u=document.createElement('ul'),k=u.childNodes,n=k.length;"
           "u.appendChild(document.createElement('li'));u.appendChild(document.createElement('li'));"
           "var m=k.length;u.removeChild(u.firstChild);return n+','+m+','+k.length;})()",
           "0,2,1"},
          {"(function(){var s=document.createElement('select'),o=s.options,n=o.length;s.options.length=2;"
           "var m=o.length;s.remove(0);return n+','+m+','+o.length;})()",
           "0,2,1"},
      });
}

// The document's class look-ups share one live collection per class text (and script one
// object for it): each case checks that what is shared still follows every edit.
TEST(PageScript, SharedClassCollectionsFollowEdits) {
  Page p;
  RunCases(
      p,
      "<div id=box><p id=p1 class='q r'>one</p><p id=p2 class=q>two</p></div><div id=other><i class=q>3</i></div>",
      "function $(id) { return document.getElementById(id); }\n"
      "function q() { return document.getElementsByClassName('q'); }",
      {
          {"(q()===q())+','+(q()!==document.getElementsByClassName('q r'))+','+(q()!==$('box').getElementsByClassName('q'))",
           "true,true,true"},
          // Additions, class changes both ways, removals and markup, read through the one
          // object kept from the start.
          {"(function(){var c=q(),r=[c.length];var b=document.createElement('b');b.className='q';$('box').appendChild(b);"
           "r.push(c.length,q().length);$('p2').className='z';r.push(c.length);$('p2').setAttribute('class','q z');"
           "r.push(c.length);$('box').removeChild(b);r.push(c.length);$('other').innerHTML='<u class=q></u><u class=q></u>';"
           "r.push(c.length,c[c.length-1].tagName);$('p1').removeAttribute('class');r.push(c.length,c[0].id);"
           "return r.join();})()",
           "3,4,4,3,4,3,4,U,3,p2"},
          // Items by index: past the end undefined, as before.
          {"(function(){var c=q();return c[0].id+','+typeof c[3]+','+typeof c[99]+','+(2 in c)+','+(3 in c);})()",
           "p2,undefined,undefined,true,false"},
          // Many class texts (past what script keeps): each collection stays live and right.
          {"(function(){var first=q(),lists=[];for(var i=0;i<200;i++)lists.push(document.getElementsByClassName('k'+i));"
           "var e=document.createElement('s');e.className='k7 q';$('box').appendChild(e);"
           "return first.length+','+q().length+','+lists[7].length+','+lists[8].length+','+"
           "document.getElementsByClassName('k7')[0].tagName;})()",
           "4,4,1,0,S"},
          // An element's own look-up sees only its subtree.
          {"$('other').getElementsByClassName('q').length+','+$('box').getElementsByClassName('k7').length", "2,1"},
      });
}

// A name an element does not have reads and writes its expando, again and again, while
// its members stay members; a form's controls by name come and go with the form.
TEST(PageScript, ExpandosBesideMembers) {
  Page p;
  RunCases(p, "<div id=d title=t></div><form id=f><input name=q id=fq></form>",
           "function $(id) { return document.getElementById(id); }",
           {
               {"(function(){var e=$('d'),r=[typeof e.kvx,typeof e.kvx];e.kvx=5;r.push(e.kvx);e.kvx=6;r.push(e.kvx,"
                "e.title);e.title='u';r.push(e.title,e.getAttribute('title'),e.kvx);return r.join();})()",
                "undefined,undefined,5,6,t,u,u,6"},
               {"(function(){var f=$('f'),i=$('fq'),r=[typeof f.kvz,f.q===i];f.removeChild(i);r.push(typeof f.q);"
                "f.appendChild(i);r.push(f.q===i);return r.join();})()",
                "undefined,true,undefined,true"},
               {"(function(){var e=document.createElement('p'),n=e.kvy;e.kvy={a:1};e.id='kvp';"
                "document.body.appendChild(e);return n+','+$('kvp').kvy.a+','+$('kvp').id;})()",
                "undefined,1,kvp"},
           });
}

TEST(PageScript, Events) {
  Page p;
  RunCases(
      p,
      "<div id=outer><div id=inner><button id=b>b</button><input id=c type=checkbox>"
      "<input id=t value=v></div></div>",
      "function $(id) { return document.getElementById(id); }\n"
      "function log(l, s) { return function (e) { l.push(s + ':' + (e || window.event).type); }; }",
      {
          // Both kinds of handler on one dispatch, in the order they were added.
          {"(function(){var l=[],b=$('b');b.attachEvent('onclick',function(){"
           "l.push('a:'+window.event.srcElement.id);});b.addEventListener('click',function(e){"
           "l.push('l:'+e.target.id+':'+(e.currentTarget===b)+':'+e.eventPhase+':'+(this===b));},false);"
           "b.click();return l.join(' ');})()",
           "a:b l:b:true:2:true"},
          {"(function(){var l=[];$('outer').addEventListener('focus',log(l,'cap'),true);"
           "$('outer').addEventListener('focus',log(l,'bub'),false);$('t').addEventListener('focus',log(l,'at'),false);"
           "$('t').focus();return l.join(' ');})()",
           "cap:focus at:focus bub:focus"},
          {"(function(){var l=[];$('inner').addEventListener('mousedown',function(e){l.push('in');"
           "e.stopPropagation();},false);$('outer').addEventListener('mousedown',log(l,'out'),false);"
           "var e=document.createEvent('MouseEvents');e.initMouseEvent('mousedown',true,true,window,0,0,0,5,6,"
           "false,false,false,false,1,null);$('b').dispatchEvent(e);return l.join(' ')+e.clientX+e.button;})()",
           "in51"},
          {"(function(){var l=[];$('inner').attachEvent('onkeyup',function(){l.push('in');"
           "window.event.cancelBubble=true;});$('outer').attachEvent('onkeyup',log(l,'out'));"
           "$('b').fireEvent('onkeyup');return l.join(' ');})()",
           "in"},
          // A cancelled click leaves the checkbox as it was.
          {"(function(){var c=$('c'),f=function(e){e.preventDefault();};c.addEventListener('click',f,false);"
           "c.click();var kept=c.checked;c.removeEventListener('click',f,false);c.click();"
           "return kept+','+c.checked;})()",
           "false,true"},
          {"(function(){var c=$('c'),f=function(){window.event.returnValue=false;};c.attachEvent('onclick',f);"
           "c.click();var kept=c.checked;c.detachEvent('onclick',f);return kept;})()",
           "true"},
          {"(function(){var l=[],e=document.createEvent('Events');e.initEvent('ping',false,true);"
           "$('outer').addEventListener('ping',log(l,'out'),false);$('b').addEventListener('ping',log(l,'b'),false);"
           "var r=$('b').dispatchEvent(e);return l.join(' ')+','+r+','+e.bubbles+','+(e.target===$('b'));})()",
           "b:ping,true,false,true"},
          {"(function(){var e=document.createEvent('Events');e.initEvent('x',true,true);"
           "$('b').addEventListener('x',function(ev){ev.preventDefault();},false);"
           "return $('b').dispatchEvent(e)+','+e.defaultPrevented;})()",
           "false,true"},
          {"(function(){try{$('b').dispatchEvent(document.createEvent('Events'));return 'no';}"
           "catch(x){return 'throws';}})()",
           "throws"},
          {"(function(){var k=[],ev=document.createEventObject();ev.keyCode=13;"
           "$('t').attachEvent('onkeydown',function(){k.push(window.event.keyCode+window.event.type);});"
           "return $('t').fireEvent('onkeydown',ev)+k.join('');})()",
           "true13keydown"},
          {"$('b').fireEvent('click')", "throws"},
          // Handlers raising events within events are bounded, and told so.
          {"(function(){var b=$('b'),n=0,why='';b.onclick=function(){n++;try{b.click();}catch(e){why=e.message;}};"
           "b.click();b.onclick=null;return n+','+why;})()",
           "32,Out of stack space"},
          {"(function(){var l=[];$('t').attachEvent('onblur',log(l,'blur'));$('t').focus();"
           "var a=document.activeElement.id;$('t').blur();return a+','+l.join(' ')+','+"
           "(document.activeElement===$('t'));})()",
           "t,blur:blur,false"},
          {"(function(){var l=[];window.addEventListener('load',function(e){l.push(e.type);},false);"
           "window.kvLoad=l;return typeof window.attachEvent;})()",
           "function"},
      });
}

// Handlers in markup are the elements' handler properties: a library calls them and reads
// what they return; the page's own value replaces them, and a method, for that element.
TEST(PageScript, MarkupHandlersAndThePagesOwnMembers) {
  Page p;
  RunCases(
      p,
      "<a id=a href='#x' onclick=\"window.kvRan=this.id+(event?event.type:'none');return false\">x</a>"
      "<p id=p onclick='return 42'>p</p><div id=d>d</div>",
      "function $(id) { return document.getElementById(id); }",
      {
          {"typeof $('a').onclick+','+$('p').onclick.call($('p'))+','+$('d').onclick", "function,42,null"},
          // Called by the page, `event` is what it passes; dispatched, the event object.
          {"$('a').onclick.call($('a'),{type:'mine'})+','+window.kvRan", "false,amine"},
          {"(function(){window.kvRan='';$('a').click();return window.kvRan;})()", "aclick"},
          // One function while the attribute stays; a new one once it changes.
          {"$('p').onclick===$('p').onclick", "true"},
          {"(function(){var f=$('p').onclick;$('p').setAttribute('onclick','return 7');"
           "return (f===$('p').onclick)+','+$('p').onclick();})()",
           "false,7"},
          // The page's own handler replaces the markup's; null leaves none.
          {"(function(){var l=[];$('a').onclick=function(){l.push('own');};window.kvRan='';$('a').click();"
           "$('a').onclick=null;$('a').click();return l.join(' ')+','+window.kvRan+','+$('a').onclick;})()",
           "own,,null"},
          // A page's own function in place of a method, until it deletes it.
          {"(function(){var d=$('d'),n=0;d.click=function(){n++;};d.click();var own=n;delete d.click;"
           "d.click();return own+','+n+','+typeof d.click;})()",
           "1,1,function"},
          {"(function(){$('d').tagName='x';return $('d').tagName;})()", "DIV"},
      });
  // Markup that does not compile gives no handler; its error is reported once.
  p.ext.reports.clear();
  p.Load("<p id=bad onclick='return (('>bad</p><script>var b=document.getElementById('bad');"
         "external.Report(String(b.onclick)+String(b.onclick));b.click();</script>");
  EXPECT_EQ(std::vector<std::string>{"nullnull"}, p.ext.reports);
  EXPECT_EQ(1u, p.errors.size());
}

// A form's, a select's and an input's own members are theirs alone; a form's encoding,
// attribute nodes made by the document, and the document's forms and images by name.
TEST(PageScript, ElementKindsAndNamedItems) {
  Page p;
  RunCases(
      p,
      "<form id=f name=orders><input id=i name=q><select id=s><option>a</select></form>"
      "<form id=g enctype='Multipart/Form-Data'></form><div id=d></div>"
      "<img name=pic src=a.gif><img name=pic src=b.gif>",
      "function $(id) { return document.getElementById(id); }",
      {
          {"[typeof $('d').length,typeof $('d').elements,typeof $('d').submit,typeof $('d').options,"
           "typeof $('d').checked,'length' in $('d')].join()",
           "undefined,undefined,undefined,undefined,undefined,false"},
          {"[$('f').length,$('f').elements.length,$('s').length,$('s').options.length,typeof $('i').checked,"
           "typeof $('f').submit].join()",
           "2,2,1,1,boolean,function"},
          {"[$('f').enctype,$('f').encoding,$('g').enctype,typeof $('d').enctype].join()",
           "application/x-www-form-urlencoded,application/x-www-form-urlencoded,multipart/form-data,undefined"},
          {"(function(){$('f').encoding='text/plain';var a=$('f').enctype;$('f').enctype='bogus';"
           "return a+','+$('f').getAttribute('enctype')+','+$('f').encoding;})()",
           "text/plain,bogus,application/x-www-form-urlencoded"},
          {"(function(){var a=document.createAttribute('Data-X');"
           "return [a.nodeType,a.name,a.nodeName,a.value,a.specified,a.ownerElement].join();})()",
           "2,data-x,data-x,,true,"},
          {"document.createAttribute('a b')", "throws"},
          {"document.createAttribute('')", "throws"},
          {"typeof $('d').createAttribute+','+$('d').attributes[0].nodeType", "undefined,2"},
          {"document.orders===$('f')", "true"},
          {"document.pic.length+','+document.pic[1].src.slice(-5)", "2,b.gif"},
          {"typeof document.nothing", "undefined"},
          // Names, actions and targets set by the page are the attributes forms use.
          {"(function(){var f=$('g');f.name='n';f.action='a.html';f.method='POST';f.target='t';"
           "return [f.getAttribute('name'),f.getAttribute('action'),f.method,f.getAttribute('target')].join();})()",
           "n,a.html,post,t"},
          // The page's own member of that name comes first; a form made later is found.
          {"(function(){document.orders2=1;var f=document.createElement('form');f.name='orders2';"
           "document.body.appendChild(f);f.name='late';return document.orders2+','+(document.late===f);})()",
           "1,true"},
      });
}

TEST(PageScript, WindowListenersRunOnLoad) {
  Page p;
  p.Load(
      "<html><body><script>\n"
      "var order = [];\n"
      "window.onload = function () { order.push('prop'); };\n"
      "window.attachEvent('onload', function () { order.push('attached'); });\n"
      "window.addEventListener('load', function (e) { order.push('listener:' + e.type); }, false);\n"
      "var gone = function () { order.push('removed'); };\n"
      "window.addEventListener('load', gone, false); window.removeEventListener('load', gone, false);\n"
      "window.addEventListener('load', function () { external.Report(order.join(' ')); }, false);\n"
      "</script></body></html>");
  EXPECT_TRUE(p.errors.empty());
  ASSERT_EQ(1u, p.ext.reports.size());
  EXPECT_EQ("prop attached listener:load", p.ext.reports[0]);
}

// A listener that removes itself, or adds another, while its event is dispatched: the
// listeners of that moment run once each, the added one from the next event on.
TEST(PageScript, ListenersChangedWhileDispatched) {
  Page p;
  p.Load(
      "<html><body><script>\n"
      "var b = document.body, order = [];\n"
      "function once() { b.removeEventListener('click', once, false); order.push('once'); }\n"
      "function added() { order.push('added'); }\n"
      "b.addEventListener('click', once, false);\n"
      "b.addEventListener('click', function () { order.push('kept'); b.addEventListener('click', added, false); }, false);\n"
      "b.click(); b.click();\n"
      "external.Report(order.join(' '));\n"
      "</script></body></html>");
  EXPECT_TRUE(p.errors.empty()) << p.errors.front();
  ASSERT_EQ(1u, p.ext.reports.size());
  EXPECT_EQ("once kept kept added", p.ext.reports[0]);
}

// doScroll throws while the document is parsed, from its own scripts and from a script
// it adds; once parsed, it scrolls the document as the scroll bar's arrows and track do,
// leaves other elements where they are, and refuses an action it does not know.
TEST(PageScript, DoScrollWaitsForTheParseThenScrolls) {
  Page p;
  p.Load(
      "<html><body style='margin:0'><div id=box style='width:50px;height:50px'></div>"
      "<div style='width:5000px;height:5000px'></div><script>\n"
      "function probe(el, a) { try { el.doScroll(a); return 'ok'; } catch (e) { return 'throws'; } }\n"
      "var html = document.documentElement, order = [];\n"
      "order.push('parsing:' + probe(html, 'left'));\n"
      "var s = document.createElement('script');\n"
      "s.text = \"order.push('added:' + probe(html, 'left'));\";\n"
      "document.body.appendChild(s);\n"
      "document.addEventListener('DOMContentLoaded', function () {\n"
      "  order.push('parsed:' + probe(html, 'left'));\n"
      "}, false);\n"
      "window.onload = function () {\n"
      "  var b = document.body, page = b.clientHeight - 20, wide = b.clientWidth - 20, out = [];\n"
      "  var steps = [['down', 0, 20], [undefined, 0, 40], ['scrollbarDown', 0, 60], ['up', 0, 40],\n"
      "    ['pageDown', 0, 40 + page], ['scrollbarPageUp', 0, 40], ['RIGHT', 20, 40], ['pageRight', 20 + wide, 40],\n"
      "    ['pageLeft', 20, 40], ['scrollbarLeft', 0, 40], ['left', 0, 40]];\n"
      "  for (var i = 0; i < steps.length; i++) {\n"
      "    html.doScroll(steps[i][0]);\n"
      "    if (b.scrollLeft !== steps[i][1] || b.scrollTop !== steps[i][2])\n"
      "      out.push(steps[i][0] + ' at ' + b.scrollLeft + ',' + b.scrollTop);\n"
      "  }\n"
      "  var box = document.getElementById('box');\n"
      "  out.push('box:' + probe(box, 'down') + ':' + box.scrollTop + ':' + b.scrollTop);\n"
      "  out.push('bad:' + probe(html, 'sideways') + ':' + probe(html, 'constructor') + ':' +\n"
      "    probe(document.createTextNode('t'), 'down'));\n"
      "  external.Report(order.concat(out).join(' '));\n"
      "};\n"
      "</script></body></html>");
  EXPECT_TRUE(p.errors.empty()) << p.errors.front();
  ASSERT_EQ(1u, p.ext.reports.size());
  EXPECT_EQ("parsing:throws added:throws parsed:ok box:ok:0:40 bad:throws:throws:throws", p.ext.reports[0]);
}

// Typing and clicking give the form events in their order, to both kinds of handler.
TEST(PageScript, FormEventsFromTypingAndClicking) {
  Page p;
  p.Load(
      "<html><body><form id=f action=next.html><input id=t name=t>"
      "<input id=s type=submit value=go><input id=r type=reset><input id=c type=checkbox></form><script>\n"
      "var l = [];\n"
      "function on(id, type) { document.getElementById(id).addEventListener(type, function (e) {"
      " l.push(type + (e.keyCode ? e.keyCode : '')); if (type == 'submit') e.preventDefault(); }, false); }\n"
      "on('t', 'focus'); on('t', 'keydown'); on('t', 'keypress'); on('t', 'keyup'); on('t', 'change');"
      " on('t', 'blur'); on('f', 'submit'); on('f', 'reset');\n"
      "document.getElementById('c').addEventListener('change', function () { l.push('box ' + this.checked); }, "
      "false);\n"
      "</script></body></html>");
  p.b.Click(u"t");
  p.b.Type(u"a");
  p.b.Click(u"s");
  p.b.Click(u"r");
  p.b.Click(u"c");
  p.b.Run();
  VARIANT result;
  VariantInit(&result);
  IHTMLDocument2* doc = p.b.Document();
  IHTMLWindow2* win = nullptr;
  doc->get_parentWindow(&win);
  IDispatch* script = nullptr;
  doc->get_Script(&script);
  DISPID id = 0;
  LPOLESTR name = const_cast<LPOLESTR>(u"l");
  ASSERT_EQ(S_OK, script->GetIDsOfNames(IID_NULL, &name, 1, 0, &id));
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  ASSERT_EQ(S_OK, script->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr));
  // The value is the page's array: read its text through join.
  IDispatch* array = result.pdispVal;
  LPOLESTR join = const_cast<LPOLESTR>(u"join");
  DISPID join_id = 0;
  ASSERT_EQ(S_OK, array->GetIDsOfNames(IID_NULL, &join, 1, 0, &join_id));
  VARIANT text;
  VariantInit(&text);
  ASSERT_EQ(S_OK, array->Invoke(join_id, IID_NULL, 0, DISPATCH_METHOD, &none, &text, nullptr, nullptr));
  EXPECT_EQ("focus,keydown65,keypress97,keyup65,change,blur,submit,reset,box true", Narrow(kv::BstrText(text.bstrVal)));
  VariantClear(&text);
  VariantClear(&result);
  script->Release();
  win->Release();
  doc->Release();
}

TEST(PageScript, StyleFromScript) {
  Page p;
  RunCases(
      p,
      "<div id=par style='color: blue; width: 10px'><span id=sp>x</span><ul><li id=li>i</li></ul></div>"
      "<p id=p>p</p><input id=h type=hidden>"
      "<style>.sheet { color: green; width: 7px }</style><div class=sheet id=sh><b id=shb>s</b></div>",
      "function $(id) { return document.getElementById(id); }",
      {
          {"(function(){$('p').style.color='red';$('p').style.backgroundColor='#fff';"
           "return $('p').getAttribute('style')+'|'+$('p').style.color+'|'+$('p').style.backgroundColor;})()",
           "color: red; background-color: #fff;|red|#fff"},
          {"(function(){$('p').style.cssText='float:left; margin-top:2px';return $('p').style.styleFloat+"
           "$('p').style.cssFloat+$('p').style.marginTop+'|'+$('p').style.color+'|'+$('p').style.cssText;})()",
           "leftleft2px||float: left; margin-top: 2px;"},
          {"(function(){$('p').style.filter='alpha(opacity=50)';$('p').style.marginTop='';"
           "return $('p').style.filter+'|'+$('p').style.cssText;})()",
           "alpha(opacity=50)|float: left; filter: alpha(opacity=50);"},
          {"(function(){$('p').style.cssText='';return String($('p').getAttribute('style'));})()", "null"},
          {"$('p').style.zIndex=3, $('p').style.zIndex", "3"},
          {"$('p').runtimeStyle.color='green', $('p').style.color", "green"},
          {"$('p').style.removeAttribute('color')+','+$('p').style.color", "true,"},
          // An unknown property is the page's own (kept on the object), never an error.
          {"$('p').style.fooBar='1', $('p').style.fooBar", "1"},
          {"$('sp').currentStyle.color+','+$('sp').currentStyle.width+','+$('par').currentStyle.width",
           "blue,auto,10px"},
          // From a style sheet: the colour inherits, the width does not.
          {"$('shb').currentStyle.color+','+$('shb').currentStyle.width+','+$('sh').currentStyle.width",
           "green,auto,7px"},
          {"$('par').currentStyle.display+','+$('sp').currentStyle.display+','+$('li').currentStyle.display+','+"
           "$('h').currentStyle.display",
           "block,inline,list-item,none"},
          {"getComputedStyle($('sp'),null).getPropertyValue('color')+','+getComputedStyle($('par')).backgroundColor",
           "blue,transparent"},
          {"(function(){$('sp').style.display='none';var d=$('sp').currentStyle.display;"
           "$('sp').style.display='';return d+','+$('sp').currentStyle.display;})()",
           "none,inline"},
          {"$('sp').currentStyle.color='x'", "throws"},
          // Outside the document: its own declarations, else initial values, and no box.
          {"(function(){var d=document.createElement('div');d.style.width='5px';"
           "return d.currentStyle.width+','+d.currentStyle.display+','+d.offsetWidth+','+d.offsetParent;})()",
           "5px,block,0,null"},
          {"(function(){$('sp').className='big';return $('sp').getAttribute('class')+','+"
           "document.querySelectorAll('.big').length;})()",
           "big,1"},
      });
}

// RegExp.$1-$9 and lastMatch after exec and test; a failed match leaves them.
TEST(PageScript, RegExpLegacyStatics) {
  Page p;
  RunCases(p, "", "",
           {
               {"/a(b)(c)?/.test('xabz') + '|' + RegExp.$1 + '|' + RegExp.$2 + '|' + RegExp.lastMatch", "true|b||ab"},
               {"/q(x)/.test('zz') + '|' + RegExp.$1", "false|b"},
               {"/(\\d+)-(\\d+)/.exec('a 12-34')[0] + '|' + RegExp.$1 + '|' + RegExp.$2 + '|' + RegExp.$9", "12-34|12|34|"},
               {"(function(){var r=/o/g;r.test('foo');r.test('foo');return r.lastIndex+'|'+r.test('foo');})()",
                "3|false"},
               {"parseFloat(/opacity=([^)]*)/.test('alpha(opacity=25)') && RegExp.$1) * 0.01", "0.25"},
           });
}

TEST(PageScript, FormsAndThePageWorld) {
  Page p;
  RunCases(
      p,
      "<form id=f><select id=s><option value=a>A</option></select><input id=t value='some text'>"
      "<input id=c type=checkbox><input id=r type=radio value=x></form>"
      "<p id=body>Body text</p>",
      "function $(id) { return document.getElementById(id); }",
      {
          {"(function(){var o=new Option('B','b');return o.tagName+o.text+o.value;})()", "OPTIONBb"},
          // A check box's value is its value attribute, "on" without one; setting it sets the attribute.
          {"$('c').value+','+$('r').value", "on,x"},
          {"(function(){$('c').value='y';return $('c').value+','+$('c').getAttribute('value');})()", "y,y"},
          // An option's and a button's value is their attribute.
          {"(function(){var o=document.createElement('option');o.innerText='T';var was=o.value;o.value='v';"
           "return was+','+o.value+','+o.getAttribute('value');})()",
           "T,v,v"},
          {"(function(){var b=document.createElement('button');b.innerText='label';var was=b.value;b.value='x';"
           "return '['+was+'],'+b.value+','+b.getAttribute('value');})()",
           "[],x,x"},
          {"(function(){var s=$('s');s.options.add(new Option('B','b'));s.add(new Option('C','c',true));"
           "return s.options.length+','+s.options[2].text;})()",
           "3,C"},
          {"(function(){var s=$('s');s.selectedIndex=1;return s.value+','+s.options[1].selected+','+"
           "s.selectedIndex;})()",
           "b,true,1"},
          {"(function(){var s=$('s');s.options.remove(0);return s.options.length+s.options[0].text+s.value;})()",
           "2Bb"},
          {"(function(){var s=$('s');s.options.length=0;return s.options.length+','+s.selectedIndex;})()", "0,-1"},
          {"(function(){var i=new Image(4,5);i.src='a.gif';return i.tagName+i.width+i.height+i.src.slice(-5);})()",
           "IMG45a.gif"},
          {"typeof history.back+typeof history.forward+typeof history.go+history.length", "functionfunctionfunction1"},
          {"document.execCommand('SelectAll')+'|'+document.selection.createRange().text", "true|Body text"},
          {"document.execCommand('Copy')", "true"},
          {"document.selection.type+','+typeof document.selection.createRange().select", "Text,undefined"},
          {"document.execCommand('Unselect')+'|'+document.selection.createRange().text+'|'+document.selection.type",
           "true||None"},
          {"(function(){$('t').select();return document.selection.createRange().text+','+"
           "document.activeElement.id;})()",
           "some text,t"},
          {"document.execCommand('Bold')", "throws"},
          {"document.queryCommandSupported('Copy')+','+document.queryCommandSupported('Bold')", "true,false"},
      });
  // Copy put the selection's text on the clipboard.
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(nullptr, data);
  EXPECT_EQ(u"Body text", std::u16string(static_cast<const char16_t*>(GlobalLock(data))));
  GlobalUnlock(data);
  CloseClipboard();
}

// A multiple select keeps each option's own choice through markup, script and
// submission; a single select beside it keeps its one choice.
TEST(PageScript, AMultipleSelectKeepsAChoiceForEachOption) {
  Page p;
  RunCases(
      p,
      "<form id=f action=next.html><select id=m name=m multiple><option value=a selected>A<option value=b>B"
      "<option value=c selected>C<option value=d>D</select><select id=s name=s><option>x"
      "<option selected>y<option>z</select><select id=e name=e multiple><option>p<option>q</select></form>",
      "function $(id) { return document.getElementById(id); }\n"
      "function chosen(id) { var o = $(id).options, r = [];\n"
      "  for (var i = 0; i < o.length; i++) if (o[i].selected) r.push(i);\n"
      "  return r.join(' ') + '|' + $(id).selectedIndex + '|' + $(id).value; }",
      {
          // Each option marked selected starts chosen; selectedIndex and value are the first's.
          {"chosen('m')", "0 2|0|a"},
          {"chosen('s')", "1|1|y"},
          {"chosen('e')", "|-1|"},
          {"document.querySelectorAll('#m option:checked').length", "2"},
          // An option's flag is its own.
          {"(function(){$('m').options[0].selected=false;return chosen('m');})()", "2|2|c"},
          {"(function(){$('m').options[3].selected=true;return chosen('m');})()", "2 3|2|c"},
          // selectedIndex and value choose one option alone.
          {"(function(){$('m').selectedIndex=1;return chosen('m');})()", "1|1|b"},
          {"(function(){$('m').selectedIndex=-1;return chosen('m');})()", "|-1|"},
          {"(function(){$('m').value='d';return chosen('m');})()", "3|3|d"},
          {"(function(){$('m').value='none';return chosen('m');})()", "3|3|d"},
          // Removing an option leaves the others' choices where they are.
          {"(function(){var m=$('m');m.options[0].selected=true;m.options.remove(0);return chosen('m');})()",
           "2|2|d"},
          {"(function(){$('m').options[0].selected=true;return chosen('m');})()", "0 2|0|b"},
          // The single select still holds one choice.
          {"(function(){$('s').options[2].selected=true;$('s').options[0].selected=true;return chosen('s');})()",
           "0|0|x"},
          // A select made multiple keeps its choice; made single again, its first chosen.
          {"(function(){var t=document.createElement('select');t.id='t';document.body.appendChild(t);"
           "t.add(new Option('u','u'));t.add(new Option('v','v'));t.selectedIndex=1;t.multiple=true;"
           "t.options[0].selected=true;var r=chosen('t');t.multiple=false;return r+','+chosen('t');})()",
           "0 1|0|u,0|0|u"},
      });
  // Submission sends a pair for each chosen option in order, none for a select without one.
  std::string url;
  p.b.sink.OnEvent = [&](DISPID id, DISPPARAMS* dp) {
    if (id == DISPID_BEFORENAVIGATE2) url = Narrow(kv::BstrText(dp->rgvarg[5].pvarVal->bstrVal));
  };
  p.b.Navigate("javascript:document.getElementById('f').submit()");
  p.b.RunUntilIdle();
  p.b.sink.OnEvent = nullptr;
  EXPECT_EQ("next.html?m=b&m=d&s=x", url.substr(url.rfind('/') + 1));
}

// A single select shows the last option marked selected; an option that script adds marked
// selected becomes the choice, and every other edit of the options keeps the option chosen
// (not its place) or, when it went, shows the first.
TEST(PageScript, OptionsAddedOrRemovedByScriptKeepTheChoice) {
  Page p;
  RunCases(
      p,
      "<select id=s><option>x<option selected>y<option selected>z</select>"
      "<select id=d><option>p<option selected>q<option>r</select>"
      "<select id=m multiple><option selected>a<option>b</select>",
      "function $(id) { return document.getElementById(id); }\n"
      "function chosen(id) { var o = $(id).options, r = [];\n"
      "  for (var i = 0; i < o.length; i++) if (o[i].selected) r.push(i);\n"
      "  return r.join(' ') + '|' + $(id).selectedIndex + '|' + $(id).value; }\n"
      "function opt(text, marked) { var o = document.createElement('option'); o.innerText = text;\n"
      "  if (marked) o.setAttribute('selected', 'selected'); return o; }",
      {
          {"chosen('s')", "2|2|z"},
          // Added marked: by add, by appendChild, by the Option constructor's last flag.
          {"(function(){$('s').add(new Option('w','w',true));return chosen('s');})()", "3|3|w"},
          {"(function(){$('s').appendChild(opt('v',true));return chosen('s');})()", "4|4|v"},
          {"(function(){$('s').add(new Option('u','u',false,true), 0);return chosen('s');})()", "0|0|u"},
          // Added unmarked: the chosen option stays chosen where it now stands.
          {"(function(){$('d').insertBefore(opt('o'),$('d').options[0]);return chosen('d');})()", "2|2|q"},
          {"(function(){$('d').add(opt('n'),0);return chosen('d');})()", "3|3|q"},
          // Removed: an option before the chosen one leaves it chosen; the chosen one, the first.
          {"(function(){var d=$('d');d.removeChild(d.options[0]);return chosen('d');})()", "2|2|q"},
          {"(function(){var d=$('d');d.removeChild(d.options[2]);return chosen('d');})()", "0|0|o"},
          {"(function(){var d=$('d');d.replaceChild(opt('k',true),d.options[1]);return chosen('d');})()", "1|1|k"},
          // An option moved to another select leaves the first select its own choice.
          {"(function(){var d=$('d');d.selectedIndex=2;$('s').appendChild(d.options[0]);"
           "return chosen('d')+','+$('s').value;})()",
           "1|1|r,u"},
          // New markup: the last option marked.
          {"(function(){$('d').innerHTML='<option>g<option selected>h<option selected>i<option>j';"
           "return chosen('d');})()",
           "2|2|i"},
          {"(function(){$('d').innerHTML='<option>e<option>f';return chosen('d');})()", "0|0|e"},
          // A select made by script shows its first option as options arrive.
          {"(function(){var t=document.createElement('select');t.id='t';document.body.appendChild(t);"
           "t.appendChild(opt('one'));t.appendChild(opt('two'));return chosen('t');})()",
           "0|0|one"},
          // A multiple select adds the marked option to its choices.
          {"(function(){$('m').appendChild(opt('c',true));$('m').appendChild(opt('d'));return chosen('m');})()",
           "0 2|0|a"},
      });
}

TEST(PageScript, HistoryTravelsFromScript) {
  Page p;
  kvtest::WriteFile(p.home.path() + "/one.html", "<title>one</title>");
  p.Load("<title>one</title>", "one.html");
  p.Load(
      "<html><body><script>external.Report(history.length);</script>"
      "<a id=back href='javascript:history.back()'>b</a></body></html>",
      "two.html");
  p.b.Click(u"back");
  ASSERT_TRUE(p.b.RunUntilIdle());
  BSTR url = nullptr;
  p.b.browser->get_LocationURL(&url);
  EXPECT_EQ("one.html", Narrow(kv::BstrText(url)).substr(Narrow(kv::BstrText(url)).rfind('/') + 1));
  SysFreeString(url);
  EXPECT_EQ((std::vector<std::string>{"2"}), p.ext.reports);
}

// The test server's routes for the XMLHTTP pages.
void XhrRoutes(kvtest::HttpServer& server) {
  server.Route("/text", [](const kvtest::HttpRequest&, kvtest::HttpReply& reply) {
    reply.headers = {{"Content-Type", "text/plain"}, {"X-Test", "1"}, {"X-Test", "2"}};
    reply.body = "hello";
  });
  server.Route("/echo", [](const kvtest::HttpRequest& r, kvtest::HttpReply& reply) {
    reply.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    reply.body =
        r.method + "|" + r.body + "|" + r.Header("X-A") + "|" + r.Header("Content-Type") + "|" + r.Header("Cookie");
  });
  server.Route("/missing", [](const kvtest::HttpRequest&, kvtest::HttpReply& reply) {
    reply.status = 404;
    reply.reason = "Not Found";
    reply.body = "no";
  });
  server.Route("/moved", [](const kvtest::HttpRequest&, kvtest::HttpReply& reply) {
    reply.status = 302;
    reply.reason = "Found";
    reply.headers = {{"Location", "/text"}};
  });
  server.Route("/away", [&server](const kvtest::HttpRequest&, kvtest::HttpReply& reply) {
    reply.status = 302;
    reply.reason = "Found";
    reply.headers = {{"Location", "http://localhost:" + std::to_string(server.Port()) + "/text"}};
  });
  server.Route("/cookie", [](const kvtest::HttpRequest&, kvtest::HttpReply& reply) {
    reply.headers = {{"Set-Cookie", "c=1; Path=/"}};
    reply.body = "set";
  });
  server.Route("/utf8", [](const kvtest::HttpRequest&, kvtest::HttpReply& reply) {
    reply.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    reply.body = "\xC3\xA9t\xC3\xA9";
  });
}

TEST(PageScript, XmlHttp) {
  Page p;
  kvtest::HttpServer server;
  XhrRoutes(server);
  std::vector<Case> cases = {
      {"(function(){var x=new XMLHttpRequest();var s=[x.readyState];x.open('GET','text',false);s.push(x.readyState);"
       "x.send(null);return s+','+x.readyState+','+x.status+','+x.statusText+','+x.responseText+','+"
       "x.getResponseHeader('content-type')+','+x.getResponseHeader('X-Test')+','+x.getResponseHeader('none')+','+"
       "x.responseXML;})()",
       "0,1,4,200,OK,hello,text/plain,1, 2,null,null"},
      {"(function(){var x=new XMLHttpRequest();x.open('GET','text',false);x.send();"
       "return /^X-Test: 1\\r\\n/m.test(x.getAllResponseHeaders())+','+/\\r\\n$/.test(x.getAllResponseHeaders());})()",
       "true,true"},
      {"(function(){var x=new XMLHttpRequest();x.open('post','echo',false);"
       "x.setRequestHeader('Content-Type','application/x-www-form-urlencoded');x.setRequestHeader('X-A','b');"
       "x.send('k=v&w=1');return x.responseText;})()",
       "POST|k=v&w=1|b|application/x-www-form-urlencoded|"},
      {"(function(){var r=[];for(var i=0,ids=['Microsoft.XMLHTTP','Msxml2.XMLHTTP','MSXML2.XMLHTTP.3.0'];"
       "i<ids.length;i++){var x=new ActiveXObject(ids[i]);x.open('GET','text',false);x.send();r.push(x.responseText);}"
       "return r.join(' ');})()",
       "hello hello hello"},
      {"(function(){var x=new XMLHttpRequest();x.open('GET','missing',false);x.send();"
       "return x.status+','+x.statusText+','+x.responseText;})()",
       "404,Not Found,no"},
      {"(function(){var x=new XMLHttpRequest();x.open('GET','moved',false);x.send();return "
       "x.status+x.responseText;})()",
       "200hello"},
      // Only the document's own origin.
      {"new XMLHttpRequest().open('GET','http://localhost:1/text',false)", "throws"},
      {"new XMLHttpRequest().open('GET','file:///etc/hostname',false)", "throws"},
      {"(function(){var x=new XMLHttpRequest();x.open('GET','away',false);try{x.send();return 'no';}"
       "catch(e){return 'throws '+x.status;}})()",
       "throws 0"},
      // Any method that is a token, the common ones in upper case; never CONNECT, TRACE, TRACK.
      {"(function(){var r=[],m=['put','delete','options','PATCH','Frob'];for(var i=0;i<m.length;i++){"
       "var x=new XMLHttpRequest();x.open(m[i],'echo',false);x.send('b'+i);r.push(x.responseText);}"
       "return r.join(' ');})()",
       "PUT|b0||application/x-www-form-urlencoded| DELETE|b1||application/x-www-form-urlencoded| "
       "OPTIONS|b2||application/x-www-form-urlencoded| PATCH|b3||application/x-www-form-urlencoded| "
       "Frob|b4||application/x-www-form-urlencoded|"},
      {"new XMLHttpRequest().open('CONNECT','text',false)", "throws"},
      {"new XMLHttpRequest().open('trace','text',false)", "throws"},
      {"new XMLHttpRequest().open('Track','text',false)", "throws"},
      {"new XMLHttpRequest().open('GE T','text',false)", "throws"},
      // A HEAD reply: status and headers, no body (the server announces the body's length).
      {"(function(){var x=new XMLHttpRequest();x.open('HEAD','text',false);x.send();"
       "return x.status+','+x.getResponseHeader('X-Test')+','+x.responseText.length+','+x.readyState;})()",
       "200,1, 2,0,4"},
      {"new XMLHttpRequest().setRequestHeader('X-A','b')", "throws"},
      {"(function(){var x=new XMLHttpRequest();x.open('GET','text',false);"
       "try{x.setRequestHeader('X-A','b\\r\\nX-B: c');return 'no';}catch(e){return 'throws';}})()",
       "throws"},
      // The internet layer's cookies go with the requests.
      {"(function(){var x=new XMLHttpRequest();x.open('GET','cookie',false);x.send();x.open('POST','echo',false);"
       "x.send('');return x.responseText;})()",
       "POST|||application/x-www-form-urlencoded|c=1"},
      {"(function(){var x=new XMLHttpRequest();x.open('GET','utf8',false);x.send();"
       "return x.responseText.length+','+x.responseText.charCodeAt(0);})()",
       "3,233"},
  };
  std::string list;
  for (const Case& c : cases) list += (list.empty() ? "" : ",\n") + Quote(c.expr);
  server.Serve("/p.html", "<html><body><script>\nvar kvCases = [" + list +
                              "];\nfor (var i = 0; i < kvCases.length; i++) {\n"
                              "  var v; try { v = String(eval(kvCases[i])); } catch (e) { v = 'throws'; }\n"
                              "  external.Report(v);\n}\n</script></body></html>");
  p.b.Navigate(server.Url("/p.html"));
  ASSERT_TRUE(p.b.RunUntil([&] { return p.ext.reports.size() >= cases.size() || !p.errors.empty(); }));
  EXPECT_TRUE(p.errors.empty()) << p.errors.front();
  ASSERT_EQ(cases.size(), p.ext.reports.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].want, p.ext.reports[i]) << cases[i].expr;
}

// The host's external object answers its own pages and their frames of the same origin
// (and blank ones), not a frame showing another site.
TEST(PageScript, ExternalOnlyForFramesOfThePagesOrigin) {
  Page p;
  kvtest::HttpServer own, other;
  const std::string report =
      "<script>(window.external ? external : parent.external).Report((window.external ? '' : 'none ') + "
      "document.title);</script>";
  own.Serve("/top.html", "<html><head><title>top</title></head><body><iframe src='/same.html'></iframe>"
                         "<iframe src='" + other.Url("/other.html") + "'></iframe><iframe src='about:blank'></iframe>" +
                             report + "</body></html>");
  own.Serve("/same.html", "<html><head><title>same</title></head><body>" + report + "</body></html>");
  other.Serve("/other.html", "<html><head><title>other</title></head><body>" + report + "</body></html>");
  p.b.Navigate(own.Url("/top.html"));
  ASSERT_TRUE(p.b.RunUntil([&] { return p.ext.reports.size() >= 3 || !p.errors.empty(); }));
  EXPECT_TRUE(p.errors.empty()) << p.errors.front();
  std::vector<std::string> got = p.ext.reports;
  std::sort(got.begin(), got.end());
  EXPECT_EQ((std::vector<std::string>{"none other", "same", "top"}), got);
}

// An asynchronous request reports each state; one aborted reports nothing more; a timer
// due while a synchronous request waits runs after it.
TEST(PageScript, XmlHttpAsyncAndAbort) {
  Page p;
  kvtest::HttpServer server;
  XhrRoutes(server);
  server.Serve("/p.html", R"(<html><body><script>
var states = [], order = [], timer = false;
function done() {
  if (x.readyState == 4 && timer) external.Report(states.join('') + ' ' + x.status + ' ' + x.responseText + ' ' + order.join(','));
}
var x = new XMLHttpRequest();
x.onreadystatechange = function () {
  states.push(x.readyState);
  if (x.readyState == 4) { order.push('async'); done(); }
};
x.open('GET', 'text', true);
x.send(null);
var gone = new ActiveXObject('Microsoft.XMLHTTP');
gone.onreadystatechange = function () { if (gone.readyState > 1) order.push('aborted one called'); };
gone.open('GET', 'text');
gone.send();
gone.abort();
order.push('abort:' + gone.readyState);
setTimeout(function () { order.push('timer'); timer = true; done(); }, 0);
var s = new XMLHttpRequest();
s.open('GET', 'text', false);
s.send();
order.push('sync');
</script></body></html>)");
  p.b.Navigate(server.Url("/p.html"));
  ASSERT_TRUE(p.b.RunUntil([&] { return !p.ext.reports.empty() || !p.errors.empty(); }));
  EXPECT_TRUE(p.errors.empty()) << p.errors.front();
  p.b.Run();
  ASSERT_EQ(1u, p.ext.reports.size());
  // The asynchronous request and the timer both come after the synchronous one ended.
  const std::string& r = p.ext.reports[0];
  EXPECT_EQ(0u, r.find("1234 200 hello abort:0,sync,")) << r;
  EXPECT_NE(std::string::npos, r.find("timer")) << r;
  EXPECT_NE(std::string::npos, r.find("async")) << r;
}

// A page served with jQuery from the test server, checking what its script reports.
TEST(PageScript, JqueryRuns) {
  std::string jquery = ReadAll(JqueryPath());
  ASSERT_FALSE(jquery.empty()) << "jquery@1.12.4 is missing at " << JqueryPath()
                               << ": run scripts/setup (it fetches the package with npm pack)";
  Page p;
  kvtest::HttpServer server;
  server.Serve("/jquery.js", jquery, "application/javascript");
  server.Route("/data.json", [](const kvtest::HttpRequest& r, kvtest::HttpReply& reply) {
    reply.headers.push_back({"Content-Type", "application/json"});
    reply.body = "{\"n\": 7, \"q\": \"" + r.target.substr(r.target.find('?') + 1) + "\"}";
  });
  server.Route("/echo", [](const kvtest::HttpRequest& r, kvtest::HttpReply& reply) {
    reply.headers.push_back({"Content-Type", "text/plain"});
    reply.body = r.method + " " + r.body + " " + r.Header("X-Requested-With");
  });
  server.Serve("/p.html", R"(<html><head><script src="jquery.js"></script></head><body>
<div id="main" class="box"><p class="cls">one</p><p class="cls">two</p></div>
<form id="f"><input name="x" value="1"><input name="y" value="a b"><input type="checkbox" name="c" value="on" checked>
<select name="s"><option>p</option><option selected>q</option></select></form>
<table id="t"><tr id="r0"><td>a</td></tr><tr id="r1"><td>b</td></tr><tr id="r2"><td>c</td></tr></table>
<ul id="list"><li>1</li><li>2</li></ul>
<script>
var out = [];
function r(name, v) { out.push(name + '=' + v); }
$(document).ready(function () {
  r('ready', $.isReady);
  r('id', $('#main').length + $('#main')[0].id);
  r('cls', $('.cls').length);
  r('name', $('input[name=x]').val());
  r('even', $('table tr:even').map(function () { return this.id; }).get().join(','));
  r('text', $('#main p').first().text() + '|' + $('#main').text());
  $('#main p').last().html('<b>bold</b>');
  r('html', $('#main p').last().html());
  $('input[name=x]').val('9');
  r('val', $('input[name=x]').val() + document.getElementById('f').x.value);
  r('attr', $('#main').attr('id') + $('#main').attr('title', 'tt').attr('title') + $('#main').attr('nope'));
  r('prop', $('input[name=c]').prop('checked') + ',' + $('input[name=c]').prop('checked', false).prop('checked'));
  $('#main').addClass('on big').removeClass('box');
  r('class', document.getElementById('main').className + '|' + $('#main').hasClass('big'));
  $('#main').css('color', 'red').css({ marginTop: '2px' });
  r('css', $('#main').css('color') + ',' + document.getElementById('main').style.marginTop);
  $('#main').hide();
  r('hide', document.getElementById('main').style.display + ',' + $('#main').is(':hidden'));
  $('#main').show();
  r('show', $('#main').css('display'));
  $('#list').append('<li>3</li>');
  r('append', $('#list li').length);
  $('#list li').eq(0).remove();
  r('remove', $('#list li').length + $('#list li').first().text());
  var c = $('#list li').first().clone().text('x').appendTo('#list');
  r('clone', $('#list li').length + $('#list li').last().text());
  var each = [];
  $('#list li').each(function (i) { each.push(i + $(this).text()); });
  r('each', each.join(','));
  r('closest', $('#t td').first().closest('table').attr('id'));
  r('find', $('#main').find('.cls').length);
  var clicks = [];
  $('#list').on('click', 'li', function (e) { clicks.push($(this).text() + ':' + e.delegateTarget.id); });
  $('#list li').last().trigger('click');
  r('delegate', clicks.join(','));
  var custom = [];
  $('#main').on('my.ev', function (e, a) { custom.push(e.type + a); }).trigger('my', ['!']);
  r('trigger', custom.join(','));
  $('input[name=c]').prop('checked', true);
  r('serialize', $('#f').serialize());
  r('each2', $.map([1, 2, 3], function (x) { return x * 2; }).join('') + $.extend({ a: 1 }, { b: 2 }).b +
    $.parseJSON('{"k":[1,2]}').k.length);
  var sum = 0; $.each({ a: 1, b: 2 }, function (k, v) { sum += v; }); r('each3', sum);
  $.ajax({ url: 'data.json', data: { q: 'sync' }, dataType: 'json', async: false,
    success: function (d) { r('ajax-sync-json', d.n + d.q); } });
  $.ajax({ url: 'echo', type: 'POST', data: 'a=1', async: false, dataType: 'text',
    success: function (t) { r('ajax-sync-post', t); } });
  // The two asynchronous requests end in either order: reported once both have.
  var post = $.ajax({ url: 'echo', type: 'POST', data: { b: 2 }, dataType: 'text' });
  var json = $.getJSON('data.json?q=async');
  $.when(post, json).done(function (p, j) {
    r('ajax-async-post', p[0]);
    r('ajax-async-json', j[0].n + j[0].q);
    external.Report(out.join('\n'));
  });
});
</script></body></html>)");
  p.b.Navigate(server.Url("/p.html"));
  ASSERT_TRUE(p.b.RunUntil([&] { return !p.ext.reports.empty() || !p.errors.empty(); }));
  ASSERT_TRUE(p.errors.empty()) << p.errors.front();
  EXPECT_EQ(
      "ready=true\nid=1main\ncls=2\nname=1\neven=r0,r2\ntext=one|onetwo\nhtml=<b>bold</b>\nval=99\n"
      "attr=mainttundefined\nprop=true,false\nclass=on big|true\ncss=red,2px\nhide=none,true\nshow=block\n"
      "append=3\nremove=22\nclone=3x\neach=02,13,2x\nclosest=t\nfind=2\ndelegate=x:list\ntrigger=my!\n"
      "serialize=x=9&y=a+b&c=on&s=q\neach2=24622\neach3=3\najax-sync-json=7q=sync\n"
      "ajax-sync-post=POST a=1 XMLHttpRequest\najax-async-post=POST b=2 XMLHttpRequest\n"
      "ajax-async-json=7q=async",
      p.ext.reports[0]);
}

}  // namespace
