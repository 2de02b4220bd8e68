setTimeout(function () { while (true) {} }, 10);
