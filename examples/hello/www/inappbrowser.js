// SPDX-License-Identifier: MIT
// The in-app browser: opens browser-page.html in the browser window, runs a
// script and adds a style there, and lists the events the page hears.
// `window.iab` keeps the state for whoever drives the page.
(function () {
    "use strict";

    var iab = window.iab = { events: [], scriptResult: null, styleInjected: false, open: false };

    function note(text) {
        var item = document.createElement("li");
        item.textContent = text;
        document.getElementById("iab-events").appendChild(item);
    }

    function onEvent(event) {
        // "open" answers once with no value before the browser's events.
        if (!event || typeof event !== "object")
            return;
        iab.events.push(event.type);
        if (event.type === "exit")
            iab.open = false;
        note(event.type + (event.url ? " " + event.url.replace(/^.*\//, "") : "")
            + (event.message ? ": " + event.message : ""));
    }

    iab.openPage = function () {
        iab.open = true;
        trellis.exec(onEvent, onEvent, "InAppBrowser", "open",
            ["browser-page.html", "_blank", "location=yes,closebuttoncaption=Close"]);
    };

    iab.injectScript = function () {
        trellis.exec(function (values) {
            iab.scriptResult = values[0];
            note("script answered " + JSON.stringify(values[0]));
        }, function (e) { note("script failed: " + e); }, "InAppBrowser", "injectScriptCode",
            ["document.getElementById('product').textContent = 6 * 7; 6 * 7"]);
    };

    iab.injectStyle = function () {
        trellis.exec(function () {
            iab.styleInjected = true;
            note("style added");
        }, function (e) { note("style failed: " + e); }, "InAppBrowser", "injectStyleCode",
            ["body { background: #1f7a4d !important; color: #ffffff !important; }"]);
    };

    iab.close = function () {
        trellis.exec(null, null, "InAppBrowser", "close", []);
    };

    document.addEventListener("deviceready", function () {
        [["iab-open", iab.openPage], ["iab-script", iab.injectScript], ["iab-style", iab.injectStyle],
            ["iab-close", iab.close]].forEach(function (pair) {
            document.getElementById(pair[0]).addEventListener("click", pair[1], false);
        });
    }, false);
})();
