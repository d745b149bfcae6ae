// Puts the page's URL back to `url` after a hash signal the engine kept in
// it. The engine allows a page 100 history rewrites per 10 s: beyond that,
// the fragment is replaced instead (by an empty one where the page had
// none, as a replace without one would load the page again).
(function (url) {
    var marker = location.hash.slice(1, 4);
    if (marker !== "%01" && marker !== "%02")
        return;
    try {
        history.replaceState(history.state, "", url);
    } catch (e) {
        location.replace(url.indexOf("#") < 0 ? url + "#" : url);
    }
})
