for (;;) document.write('<p>again</p>');
