var x = document.getElementById('x');
x.style.color = 'red'; x.style.cssFloat = 'left'; x.style.filter = 'alpha(opacity=50)';
x.style.cssText = x.style.cssText + ';margin-top:2px;display:none';
x.runtimeStyle.zIndex = 3;
var s = x.currentStyle.display + getComputedStyle(x, null).getPropertyValue('color');
x.style.removeAttribute('display');
x.className = s;
x.getClientRects().length;
