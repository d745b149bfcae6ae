// Every frame (and the main frame again, with its document's token): an
// XMLHttpRequest opened on "/!qav_exec..." goes to `target` + "/!qav_exec...".
(function (target) {
    var open = XMLHttpRequest.prototype.open;
    XMLHttpRequest.prototype.open = function (method, url) {
        if (typeof url === "string" && url.indexOf("/!qav_exec") === 0)
            arguments[1] = target + url;
        return open.apply(this, arguments);
    };
})
