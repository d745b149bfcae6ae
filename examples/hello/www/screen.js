// SPDX-License-Identifier: MIT
// The screen plugins: the page colours the status bar and picks its style,
// hears the bar's visibility and taps, and can show the launch screen again.
// `window.screenDemo` keeps what the page heard.
(function () {
    "use strict";

    var demo = window.screenDemo = { barColor: "#1E5A8C", visible: null, taps: 0 };

    function statusBar(action, args, success) {
        trellis.exec(success || null, null, "StatusBar", action, args || []);
    }

    function showState() {
        var state = demo.visible === null ? "unknown" : (demo.visible ? "shown" : "hidden");
        document.getElementById("statusbar-state").textContent = state + ", " + demo.taps + " taps";
    }

    document.addEventListener("deviceready", function () {
        statusBar("backgroundColorByHexString", [demo.barColor]);
        statusBar("styleLightContent");
        // One kept callback: visibility (true/false) and taps ({type: "tap"}).
        statusBar("_ready", [], function (event) {
            if (event && event.type === "tap")
                demo.taps++;
            else
                demo.visible = event;
            showState();
        });
    }, false);

    Array.prototype.forEach.call(document.querySelectorAll("button[data-statusbar]"), function (button) {
        button.addEventListener("click", function () { statusBar(button.getAttribute("data-statusbar")); });
    });
    document.querySelector("button[data-splash]").addEventListener("click", function () {
        trellis.exec(null, null, "SplashScreen", "show", []);
        setTimeout(function () { trellis.exec(null, null, "SplashScreen", "hide", []); }, 2000);
    });
})();
