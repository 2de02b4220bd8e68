var f = document.createDocumentFragment(), p = document.getElementById('x');
for (var i = 0; i < 3; i++) { var b = document.createElement('b'); b.className = 'c' + i; f.appendChild(b); }
f.appendChild(document.createComment('note'));
p.appendChild(f);
var c = p.cloneNode(true);
p.parentNode.replaceChild(c, p);
c.insertAdjacentHTML('afterEnd', '<ul><li>1</li><li class=c1>2</li></ul>');
var all = document.querySelectorAll('ul > li:nth-child(2n+1), b.c1, [name=a]');
c.textContent = all.length + ' ' + document.getElementsByClassName('c1').length;
c.compareDocumentPosition(document.body) & 8 && document.body.contains(c);
document.all.y && document.all['x'] && document.images.length + document.links.length;
