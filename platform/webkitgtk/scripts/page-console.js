// Every frame: each console method still does what it did (the inspector
// shows it) and also hands its message ("LEVEL", a line break, the text) to
// the view's world as the document event `eventName`; so do uncaught errors
// and unhandled rejections. Each argument is written as the inspector
// previews it (a string as it is, an object with its members).
(function (eventName) {
    var dispatch = EventTarget.prototype.dispatchEvent, Custom = CustomEvent, stringify = JSON.stringify,
        join = Array.prototype.join, map = Array.prototype.map, keys = Object.keys, isArray = Array.isArray,
        getPrototypeOf = Object.getPrototypeOf, objectToString = Object.prototype.toString,
        functionToString = Function.prototype.toString, mapForEach = Map.prototype.forEach,
        setForEach = Set.prototype.forEach, mapSize = Object.getOwnPropertyDescriptor(Map.prototype, "size").get,
        setSize = Object.getOwnPropertyDescriptor(Set.prototype, "size").get, dateTime = Date.prototype.getTime,
        dateIso = Date.prototype.toISOString, isView = ArrayBuffer.isView, NodeType = typeof Node === "function" ? Node : null,
        WindowType = typeof Window === "function" ? Window : null;
    // A value as the inspector previews it: an element as its opening tag,
    // a Map's and a Set's entries, an object's members (undefined and
    // functions among them), a function by its name, a Date as its time;
    // two levels deep and 100 members to a level, then "…".
    var kDepth = 2, kMembers = 100;
    function own(object, name) {
        try {
            return object[name];
        } catch (e) {
            return undefined;
        }
    }
    function quoted(text) {
        return stringify(text);
    }
    function functionText(value) {
        var name = own(value, "name");
        var source = "";
        try {
            source = functionToString.call(value);
        } catch (e) {
        }
        if (/^class[\s{]/.test(source))
            return "class " + (name || "(anonymous)");
        return "function " + (typeof name === "string" ? name : "") + "()";
    }
    function nodeText(node) {
        var type = own(node, "nodeType");
        if (type === 1) {
            var tag = String(own(node, "localName") || own(node, "nodeName") || "").toLowerCase();
            var text = "<" + tag, attributes = own(node, "attributes");
            for (var i = 0; attributes && i < attributes.length && i < kMembers; ++i)
                text += " " + attributes[i].name + "=" + quoted(attributes[i].value);
            return text + ">";
        }
        if (type === 3)
            return "#text " + quoted(String(own(node, "data")));
        if (type === 8)
            return "<!--" + String(own(node, "data")) + "-->";
        return String(own(node, "nodeName"));
    }
    // The name of the value's class; "" for a plain object.
    function className(value) {
        try {
            var prototype = getPrototypeOf(value);
            if (prototype === null)
                return "";
            var constructor = own(prototype, "constructor"), name = constructor && own(constructor, "name");
            return typeof name === "string" && name !== "Object" ? name : "";
        } catch (e) {
            return "";
        }
    }
    // Previews, the first kMembers of `total`, joined.
    function joined(parts, total) {
        if (total > kMembers)
            parts.push("… " + (total - kMembers) + " more");
        return parts.join(", ");
    }
    function preview(value, depth, seen) {
        if (typeof value === "string")
            return depth === 0 ? value : quoted(value);
        if (typeof value === "function")
            return functionText(value);
        if (typeof value === "bigint")
            return String(value) + "n";
        if (value === null || typeof value !== "object")
            return String(value);
        if (value instanceof Error)
            return String(value);
        if (NodeType && value instanceof NodeType)
            return nodeText(value);
        if (WindowType && value instanceof WindowType)
            return "Window";
        var tag = objectToString.call(value);
        if (tag === "[object Date]") {
            var time = dateTime.call(value);
            return time === time ? "Date " + dateIso.call(value) : "Invalid Date";
        }
        if (tag === "[object RegExp]")
            return String(value);
        if (seen.indexOf(value) >= 0)
            return "[Circular]";
        var inner = depth >= kDepth;
        seen.push(value);
        try {
            if (tag === "[object Map]" || tag === "[object Set]") {
                var isMap = tag === "[object Map]", size = (isMap ? mapSize : setSize).call(value), entries = [];
                if (!inner) {
                    (isMap ? mapForEach : setForEach).call(value, function (v, k) {
                        if (entries.length < kMembers)
                            entries.push(isMap ? preview(k, depth + 1, seen) + " => " + preview(v, depth + 1, seen)
                                               : preview(v, depth + 1, seen));
                    });
                }
                return (isMap ? "Map(" : "Set(") + size + ") {" + (inner ? (size ? "…" : "") : joined(entries, size)) + "}";
            }
            if (isArray(value) || isView(value)) {
                var prefix = isArray(value) ? "" : className(value) + "(" + value.length + ") ";
                if (inner)
                    return prefix + (value.length ? "[…]" : "[]");
                var list = [];
                for (var i = 0; i < value.length && i < kMembers; ++i)
                    list.push(preview(own(value, i), depth + 1, seen));
                return prefix + "[" + joined(list, value.length) + "]";
            }
            var names = keys(value), fields = [], name = className(value);
            name = name ? name + " " : "";
            if (inner)
                return name + (names.length ? "{…}" : "{}");
            for (var n = 0; n < names.length && n < kMembers; ++n)
                fields.push((/^[A-Za-z_$][\w$]*$/.test(names[n]) ? names[n] : quoted(names[n])) + ": "
                    + preview(own(value, names[n]), depth + 1, seen));
            return name + "{" + joined(fields, names.length) + "}";
        } finally {
            seen.pop();
        }
    }
    function text(value) {
        try {
            return preview(value, 0, []);
        } catch (e) {
            try {
                return String(value);
            } catch (e2) {
                return "?";
            }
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
