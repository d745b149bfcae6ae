// Every frame: each console method still does what it did (the inspector
// shows it) and also hands its message ("LEVEL", a line break, the text) to
// the view's world as the document event `eventName`; so do uncaught errors
// and unhandled rejections.
(function (eventName) {
    var dispatch = EventTarget.prototype.dispatchEvent, Custom = CustomEvent, stringify = JSON.stringify,
        join = Array.prototype.join, map = Array.prototype.map;
    function text(value) {
        if (typeof value === "string")
            return value;
        if (value && typeof value === "object" && !(value instanceof Error)) {
            try {
                var json = stringify(value);
                if (typeof json === "string")
                    return json;
            } catch (e) {
            }
        }
        try {
            return String(value);
        } catch (e) {
            return "?";
        }
    }
    // A NUL or a lone surrogate would end the message on its way to the
    // view: both are written as the log writes a control character.
    var replace = String.prototype.replace,
        unsafe = /\u0000|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;
    function whole(s) {
        return replace.call(s, unsafe, function (c) {
            return c === "\u0000" ? "\\x00" : "\\u{" + c.charCodeAt(0).toString(16) + "}";
        });
    }
    function hand(level, values) {
        try {
            dispatch.call(document, new Custom(eventName, { detail: level + "\n" + whole(join.call(map.call(values, text), " ")) }));
        } catch (e) {
        }
    }
    [["log", "LOG"], ["info", "INFO"], ["warn", "WARN"], ["error", "ERROR"], ["debug", "DEBUG"]].forEach(function (method) {
        var original = console[method[0]];
        if (typeof original !== "function")
            return;
        console[method[0]] = function () {
            hand(method[1], arguments);
            return original.apply(this, arguments);
        };
    });
    addEventListener("error", function (e) {
        hand("JS ERROR", [e.error !== undefined && e.error !== null ? e.error : e.message]);
    });
    addEventListener("unhandledrejection", function (e) {
        hand("JS ERROR", ["Unhandled Promise Rejection: " + text(e.reason)]);
    });
})
