// The page's side of the navigation bridge, in the main frame: a "qav:" src
// set on an iframe of the main document does not navigate; instead a
// microtask takes the page's batch with `fetchBatch` (so that the commands
// the page queues in the rest of its turn go along) and hands it to the
// bridge's world as the document event `eventName` (the page's own batch,
// which the page may see). A fetch that throws (the page has another bridge)
// lets the navigation go ahead after all.
(function (fetchBatch, eventName) {
    var src = Object.getOwnPropertyDescriptor(HTMLIFrameElement.prototype, "src"),
        dispatch = EventTarget.prototype.dispatchEvent, Custom = CustomEvent, done = Promise.resolve(),
        waiting = null;
    if (!src || !src.set)
        return;
    function hand() {
        var signal = waiting, batch;
        waiting = null;
        try {
            batch = fetchBatch();
        } catch (e) {
            src.set.call(signal[0], signal[1]);
            return;
        }
        if (typeof batch === "string" && batch)
            dispatch.call(document, new Custom(eventName, { detail: batch }));
    }
    Object.defineProperty(HTMLIFrameElement.prototype, "src", {
        configurable: true,
        enumerable: src.enumerable,
        get: src.get,
        set: function (value) {
            if (typeof value === "string" && value.slice(0, 4) === "qav:" && this.ownerDocument === document) {
                if (!waiting) {
                    waiting = [this, value];
                    done.then(hand);
                }
                return;
            }
            src.set.call(this, value);
        }
    });
})
