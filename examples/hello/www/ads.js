// SPDX-License-Identifier: MIT
// Advertising: a banner at the bottom, beside the page, and an interstitial
// on demand. The desktop serves test ads only (no ad network is reached).
// `window.adsDemo` keeps what the page heard for whoever drives the page.
(function () {
    "use strict";

    var demo = window.adsDemo = { events: [], resizes: 0, answers: [] };

    function exec(action, args) {
        trellis.exec(function () { demo.answers.push(action + " ok"); },
            function (message) { demo.answers.push(action + " failed: " + message); },
            "AdMob", action, args || []);
    }

    function note(text) {
        var item = document.createElement("li");
        item.textContent = text;
        document.getElementById("ad-events").appendChild(item);
    }

    ["onAdLoaded", "onAdFailLoad", "onAdPresent", "onAdDismiss", "onAdLeaveApp"].forEach(function (name) {
        document.addEventListener(name, function (event) {
            var entry = name + " " + event.adType + (name === "onAdFailLoad" ? " (" + event.error + ": " + event.reason + ")" : "");
            demo.events.push(entry);
            note(entry);
        }, false);
    });

    window.addEventListener("resize", function () {
        demo.resizes++;
        document.getElementById("ad-size").textContent = window.innerWidth + " x " + window.innerHeight;
    }, false);

    document.addEventListener("deviceready", function () {
        // Bottom centre, side by side: the page gives the banner its room
        // and stays below the status bar.
        exec("createBanner", [{ adId: "example-banner", position: 8, overlap: false, offsetTopBar: true, autoShow: true }]);
    }, false);

    function on(id, handler) {
        document.getElementById(id).addEventListener("click", handler, false);
    }
    on("ad-show", function () { exec("showBanner", [8]); });
    on("ad-hide", function () { exec("hideBanner"); });
    on("ad-interstitial", function () {
        exec("prepareInterstitial", [{ adId: "example-interstitial", autoShow: true }]);
    });
})();
