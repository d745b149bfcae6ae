// A document loaded with a hash signal still in its URL (a reload or a
// back/forward visit made before the URL was put back) drops it before any
// script of its own runs: its first signal is a navigation, and its URL
// carries no batch.
(function () {
    var marker = location.hash.slice(1, 4);
    if (marker === "%01" || marker === "%02")
        history.replaceState(history.state, "", location.href.slice(0, location.href.indexOf("#")));
})
