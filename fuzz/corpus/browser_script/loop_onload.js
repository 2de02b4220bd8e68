window.onload = function () { for (;;) {} };
