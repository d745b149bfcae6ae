// 1 when an iframe (or frame) of the page has `url` as its source (an
// iframe without one has about:blank), else 0.
(function (url) {
    var frames = document.querySelectorAll("iframe,frame");
    for (var i = 0; i < frames.length; i++) {
        var src = frames[i].src;
        if (src === url || (!src && url === "about:blank"))
            return 1;
    }
    return 0;
})
