var d=new ActiveXObject('Msxml2.DOMDocument.6.0');d.async=false;
d.setProperty('SelectionNamespaces',"xmlns:o='urn:o'");
d.loadXML('<o:r xmlns:o="urn:o"><o:i k="1">t</o:i><j/></o:r>');
var l=d.selectNodes('//o:i[@k]');var s=d.selectSingleNode('/o:r/j');
var e=d.createElement('n');e.appendChild(d.createTextNode('<&>'));d.documentElement.appendChild(e);
var t=d.xml+d.parseError.reason+new XMLSerializer().serializeToString(new DOMParser().parseFromString(d.xml,'text/xml'));
