// In the view's own script world: posts the detail of each document event
// `eventName` the page's side dispatches to the message handler `handler`,
// after `from` (the document's token; null: the document's URL) and a line
// break. No page script can reach the handler.
(function (handler, eventName, from) {
    var channel = window.webkit.messageHandlers[handler], sender = from === null ? location.href : from;
    document.addEventListener(eventName, function (e) {
        if (typeof e.detail === "string" && e.detail)
            channel.postMessage(sender + "\n" + e.detail);
    }, true);
})
