// 1 when an iframe (or frame) of the page has `url` as its source (an
// iframe without one has about:blank) or still shows `url`, else 0. The
// question may come after the page's script has moved on: a frame added
// without a source and given one (or a caught report URL) in the same
// script is asked about for its blank document, which it still shows.
(function (url) {
    var frames = document.querySelectorAll("iframe,frame");
    for (var i = 0; i < frames.length; i++) {
        var src = frames[i].src;
        if (src === url || (!src && url === "about:blank"))
            return 1;
        try {
            if (frames[i].contentWindow.location.href === url)
                return 1;
        } catch (e) {
            // a frame of another origin
        }
    }
    return 0;
})
