// SPDX-License-Identifier: MIT
// The page's side of the Trellis bridge.
//
//   trellis.exec(success, fail, service, action, args)
//     queues the command entry [callbackId, service, action, args] and tells
//     the native side that commands wait, in the way `trellis.bridgeMode`
//     names ("iframe" by default):
//       "xhr"      an XMLHttpRequest to "/!qav_exec" with the header "rc"
//                  (the request counter of this page); the native side then
//                  fetches the queue;
//       "xhrcmds"  the same request carrying the batch in the header "cmds"
//                  and its number in the header "bn";
//       "iframe"   a hidden iframe navigating to "qav://ready";
//       "hash"     the page's fragment set to "%01" (or "%02") ...
//       "hashcmds" ... or to "%02" followed by the batch, both behind the
//                  document's token when the engine gives one (a batch
//                  without it is not run: the native side fetches the queue).
//   trellis.require('trellis/exec') is the module the native side calls:
//     nativeFetchMessages()  the pending batch as JSON text ("" when none),
//                            taken off the queue;
//     nativeCallback(id, status, message, keepCallback)
//                            hands a plugin result to the callbacks of `id`;
//     nativeEvalAndFetch(f)  runs f.
//   Each of the three answers the pending batch, so a command queued by a
//   callback goes back in the same answer.
//   trellis.fireDocumentEvent(name, data, bNoDetach) dispatches a document
//   event carrying data's fields: at once with bNoDetach, else on a later
//   turn. "deviceready" fires when this script runs and stays fired.
(function (global) {
    "use strict";

    // Plugin result status numbers.
    var NO_RESULT = 0, OK = 1;

    var pending = [];
    // Batches on their way in requests (see signalXhr), and the one each
    // callback id of theirs travels in.
    var batchesInFlight = 0, flightOf = {};
    var callbacks = {};
    var nextCallbackId = Math.floor(Math.random() * 1000000000);
    var requestCount = 0;
    var iframe = null;

    // The native side takes the batch with every answer and fetch; while a
    // batch travels in a request it gets none, so the calls made since cannot
    // run before the batch has arrived: they go once its request is answered,
    // or with the answer to one of its calls.
    function takeBatch() {
        if (!pending.length || batchesInFlight)
            return "";
        var text = JSON.stringify(pending);
        pending = [];
        return text;
    }

    // A header carries only visible ASCII: batches with anything else are
    // fetched instead.
    function fitsInHeader(text) {
        return text.length < 4000 && /^[\x20-\x7e]*$/.test(text);
    }

    // The request counter counts pokes only: the native side expects a
    // page's first poke to carry 1 and each next one more, whichever way
    // the page used in between. Batches carry a number of their own ("bn",
    // from 1 in each document): the native side runs a batch once and
    // answers a batch number it has seen again without running it.
    // One batch is on its way at a time. A request that fails (the engine
    // fails a page's requests while a load of its view is pending, and a
    // request that reached the native side may still fail in the page) goes
    // again, as it was (same batch, same numbers), a little later: sooner
    // after a success, at most once a second. The calls made meanwhile wait
    // in the queue: behind a batch, until it is in; behind a poke that goes
    // again, until its fetch takes them (of several failed pokes, the one
    // with the lowest number goes again, so no number is lost).
    var retryDelay = 0, request = null, batchCount = 0, pokeAgain = null, REQUEST_TIMEOUT = 2000;
    function retryLater(send) {
        retryDelay = Math.min(Math.max(retryDelay * 2, 25), 1000);
        setTimeout(send, retryDelay);
    }
    // Batches on their way in requests: the native side has taken a batch in
    // once its request is answered or one of its calls is. Until then no
    // other way signals and no answer takes the queue (a batch sent later
    // could arrive first: a request reaches the native side later than a
    // signal or an answer the page makes after it); the calls wait in the
    // queue.
    function landed(flight) {
        if (!flight || flight.landed)
            return;
        flight.landed = true;
        for (var i = 0; i < flight.ids.length; ++i)
            delete flightOf[flight.ids[i]];
        --batchesInFlight;
        // An answer to one of its calls: the batch is in, whatever becomes
        // of its request; the next request need not wait for it.
        if (request && request.flight === flight)
            request = null;
    }
    function sendRequest(r) {
        var xhr = new XMLHttpRequest();
        xhr.open("HEAD", "/!qav_exec?" + Date.now(), true);
        xhr.setRequestHeader("rc", String(r.rc));
        if (r.batch) {
            xhr.setRequestHeader("cmds", r.batch);
            xhr.setRequestHeader("bn", String(r.number));
        }
        var done = false;
        function failed() {
            if (done)
                return;
            done = true;
            if (r.flight) {
                if (request === r) // else its batch is in
                    retryLater(function () { sendRequest(r); });
            } else if (pokeAgain) {
                if (r.rc < pokeAgain.rc)
                    pokeAgain = r;
            } else {
                pokeAgain = r;
                retryLater(function () {
                    var poke = pokeAgain;
                    pokeAgain = null;
                    sendRequest(poke);
                });
            }
        }
        xhr.onload = function () {
            if (done)
                return;
            if (xhr.status !== 200)
                return failed();
            done = true;
            retryDelay = 0;
            if (!r.flight) {
                // The native side may have taken a higher number already
                // (then this one fetched nothing): the calls still waiting
                // get a poke of their own.
                if (pending.length && !pokeAgain)
                    signal();
                return;
            }
            if (request === r)
                request = null;
            landed(r.flight);
            if (pending.length)
                signal();
        };
        xhr.onerror = xhr.onabort = xhr.ontimeout = failed;
        // The native side answers at once; a request the engine holds (or
        // lost while a load came and went) goes again.
        xhr.timeout = REQUEST_TIMEOUT;
        xhr.send(null);
    }
    function signalXhr(withBatch) {
        var batch = withBatch ? JSON.stringify(pending) : "";
        var r = { rc: requestCount, batch: "", number: 0, flight: null };
        if (batch && fitsInHeader(batch)) {
            if (request)
                return; // the calls go once the batch on its way is in
            r.batch = batch;
            r.number = ++batchCount;
            r.flight = { ids: pending.map(function (entry) { return entry[0]; }), landed: false };
            pending = [];
            for (var i = 0; i < r.flight.ids.length; ++i)
                flightOf[r.flight.ids[i]] = r.flight;
            ++batchesInFlight;
            request = r;
        } else {
            if (pokeAgain)
                return; // its fetch takes these calls too
            r.rc = ++requestCount;
        }
        sendRequest(r);
    }

    function signalIframe() {
        if (!iframe) {
            iframe = document.createElement("iframe");
            iframe.style.display = "none";
            (document.body || document.documentElement).appendChild(iframe);
        }
        iframe.src = "qav://ready";
    }

    // A fragment can be set by other documents than this one, so the native
    // side runs a batch in it only behind the token it gave this document
    // (the engine may offer one as `trellisHashToken`); otherwise it takes
    // the commands from the queue. A signal replaces the page's history
    // entry (it adds none) and differs from the fragment the URL has (the
    // markers alternate), so it is a navigation at any rate. The page's URL
    // is then put back as it was while the engine allows history rewrites
    // (100 per 10 s, shared with the page's own scripts: the bridge takes at
    // most half); beyond that, a fragment of the page's own is put back by
    // another replace, and a bridge fragment stays until the next signal (a
    // reload never keeps one).
    var MAX_HASH_BATCH = 65536;
    var rewrites = [];
    function mayRewriteHistory() {
        var now = Date.now();
        while (rewrites.length && now - rewrites[0] >= 10000)
            rewrites.shift();
        if (rewrites.length >= 50)
            return false;
        rewrites.push(now);
        return true;
    }
    function isBridgeFragment(fragment) {
        var marker = fragment.slice(0, 3);
        return marker === "%01" || marker === "%02";
    }
    function signalHash(withBatch) {
        var href = location.href, at = href.indexOf("#");
        var base = at < 0 ? href : href.slice(0, at);
        var fragment = at < 0 ? "" : href.slice(at + 1);
        var token = global.trellisHashToken;
        var rest = typeof token === "string" ? token : "";
        var marker = "%01";
        if (withBatch && rest) {
            var batch = encodeURIComponent(JSON.stringify(pending));
            if (batch.length <= MAX_HASH_BATCH) {
                pending = [];
                marker = "%02";
                rest += batch;
            }
        }
        if (marker + rest === fragment)
            marker = marker === "%01" ? "%02" : "%01";
        location.replace(base + "#" + marker + rest);
        var own = at >= 0 && !isBridgeFragment(fragment);
        if (location.href === (own ? href : base))
            return;
        if (mayRewriteHistory())
            history.replaceState(history.state, "", own ? href : base);
        else if (own)
            location.replace(href);
    }
    var signals = {
        xhr: function () { signalXhr(false); },
        xhrcmds: function () { signalXhr(true); },
        iframe: signalIframe,
        hash: function () { signalHash(false); },
        hashcmds: function () { signalHash(true); }
    };

    // One signal per burst: it goes out once the calling script is done
    // (a microtask), so every command of the burst rides along, also in the
    // ways that carry the batch. Nothing is sent when an answer took the
    // batch meanwhile. Calls keep the page's order in any mix of ways: the
    // native side takes the signals of the navigation and hash ways in the
    // order they arrive, and a batch that travels in a request is in before
    // another way signals.
    var signalScheduled = false;
    function signal() {
        signalScheduled = false;
        if (!pending.length)
            return;
        var mode = signals[trellis.bridgeMode] ? trellis.bridgeMode : "iframe";
        if (batchesInFlight && mode !== "xhr" && mode !== "xhrcmds")
            return;
        signals[mode]();
    }

    function exec(success, fail, service, action, args) {
        var callbackId = service + (nextCallbackId++);
        if (success || fail)
            callbacks[callbackId] = { success: success, fail: fail };
        pending.push([callbackId, service, action, args || []]);
        if (!signalScheduled) {
            signalScheduled = true;
            Promise.resolve().then(signal);
        }
        return callbackId;
    }

    var execModule = {
        nativeFetchMessages: function () {
            return takeBatch();
        },
        nativeCallback: function (callbackId, status, message, keepCallback) {
            landed(flightOf[callbackId]);
            var entry = callbacks[callbackId];
            if (entry) {
                try {
                    if (status === OK) {
                        if (entry.success) entry.success(message);
                    } else if (status !== NO_RESULT) {
                        if (entry.fail) entry.fail(message);
                    }
                } catch (e) {
                    console.error("Error in callback " + callbackId + ": " + e);
                }
                if (!keepCallback)
                    delete callbacks[callbackId];
            }
            return takeBatch();
        },
        nativeEvalAndFetch: function (func) {
            try {
                func();
            } catch (e) {
                console.error(e);
            }
            return takeBatch();
        }
    };

    function fireDocumentEvent(name, data, bNoDetach) {
        var event = document.createEvent("Events");
        event.initEvent(name, false, false);
        if (data) {
            for (var key in data) {
                if (Object.prototype.hasOwnProperty.call(data, key))
                    event[key] = data[key];
            }
        }
        if (bNoDetach) {
            document.dispatchEvent(event);
        } else {
            // Detached: the native side's evaluation returns before the
            // listeners run.
            setTimeout(function () { document.dispatchEvent(event); }, 0);
        }
    }

    var trellis = global.trellis = {
        // The fastest on WebKitGTK (the signal is caught in the page and the
        // batch goes along with it); any of the others may be picked at any
        // time.
        bridgeMode: "iframe",
        exec: exec,
        fireDocumentEvent: fireDocumentEvent,
        require: function (name) {
            if (name === "trellis/exec")
                return execModule;
            throw new Error("Unknown module: " + name);
        }
    };

    // Nothing native fires "deviceready": the bridge is ready once this
    // script has run. The event is sticky: a listener added after it fired
    // (by a script that loads later) is still called, on a later turn.
    var deviceReady = false;
    var addEventListener = document.addEventListener;
    document.addEventListener = function (name, listener) {
        addEventListener.apply(document, arguments);
        if (name === "deviceready" && deviceReady && listener) {
            setTimeout(function () {
                var event = document.createEvent("Events");
                event.initEvent(name, false, false);
                if (typeof listener === "function")
                    listener.call(document, event);
                else if (typeof listener.handleEvent === "function")
                    listener.handleEvent(event);
            }, 0);
        }
    };
    deviceReady = true;
    fireDocumentEvent("deviceready", null, true);
})(window);
