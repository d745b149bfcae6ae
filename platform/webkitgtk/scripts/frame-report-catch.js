// The main document's side of the frame reports: a src of the scheme
// `scheme` set on an iframe of the main document that has a window is
// caught instead of navigating, and its URL, resolved as the navigation
// would, goes to the view's world as the document event `eventName`. The
// frame's src then reads the report's URL, as after a refused navigation,
// until its src attribute changes. Any other src navigates.
(function (scheme, eventName) {
    var proto = HTMLIFrameElement.prototype, src = Object.getOwnPropertyDescriptor(proto, "src"),
        win = Object.getOwnPropertyDescriptor(proto, "contentWindow"), dispatch = EventTarget.prototype.dispatchEvent,
        attribute = Element.prototype.getAttribute, Custom = CustomEvent, Address = URL, shown = new WeakMap(),
        shownGet = WeakMap.prototype.get, shownSet = WeakMap.prototype.set, shownDelete = WeakMap.prototype.delete;
    if (!src || !src.set || !src.get || !win || !win.get)
        return;
    Object.defineProperty(proto, "src", {
        configurable: true,
        enumerable: src.enumerable,
        get: function () {
            var report = shownGet.call(shown, this);
            return report && attribute.call(this, "src") === report[0] ? report[1] : src.get.call(this);
        },
        set: function (value) {
            if (this.ownerDocument === document && win.get.call(this)) {
                var url = null;
                try {
                    url = new Address(value, document.baseURI);
                } catch (e) {
                }
                if (url && url.protocol === scheme + ":") {
                    shownSet.call(shown, this, [attribute.call(this, "src"), url.href]);
                    dispatch.call(document, new Custom(eventName, { detail: url.href }));
                    return;
                }
            }
            shownDelete.call(shown, this);
            src.set.call(this, value);
        }
    });
})
