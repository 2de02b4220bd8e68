var r = new XMLHttpRequest();
r.open('GET', 's.js', false);
r.setRequestHeader('X-A', 'b');
r.send(null);
var a = new ActiveXObject('Microsoft.XMLHTTP');
a.onreadystatechange = function () { if (a.readyState == 4) document.title = a.status + a.getAllResponseHeaders(); };
a.open('GET', 'p.html', true);
a.send('');
try { new XMLHttpRequest().open('GET', 'http://127.0.0.1:1/', false); } catch (e) {}
