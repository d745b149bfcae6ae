// SPDX-License-Identifier: MIT
// The Facebook section: log in, the login status and the token's user, a
// Graph call and log out. `window.hello.facebook` keeps what the page heard.
(function () {
    "use strict";

    var state = window.hello.facebook = { status: null, userID: null, token: null, graph: null, error: null, answers: 0 };

    function call(action, args, success) {
        trellis.exec(function (message) {
            state.answers++;
            state.error = null;
            success(message);
        }, function (error) {
            state.answers++;
            state.error = String(error);
            show();
        }, "Facebook", action, args);
    }

    function show() {
        var line = state.status === "connected"
            ? "Logged in as user " + (state.userID || "?")
            : "Not logged in";
        if (state.error)
            line += " \u2014 " + state.error;
        document.getElementById("fb-state").textContent = line;
        document.getElementById("fb-result").textContent = state.graph ? JSON.stringify(state.graph, null, 1) : "";
    }

    function took(status) {
        state.status = status.status;
        state.userID = status.authResponse ? status.authResponse.userID : null;
        if (state.status === "connected") {
            // The token itself stays in the page; only its presence is shown.
            call("getAccessToken", [], function (token) { state.token = token; show(); });
        } else {
            state.token = null;
        }
        show();
    }

    function status() { call("getLoginStatus", [], took); }

    var actions = {
        "fb-login": function () { call("login", ["public_profile", "email"], took); },
        "fb-status": status,
        "fb-graph": function () { call("graphApi", ["me?fields=id,name", []], function (result) { state.graph = result; show(); }); },
        "fb-logout": function () { call("logout", [], function () { state.graph = null; status(); }); }
    };
    Object.keys(actions).forEach(function (id) {
        document.getElementById(id).addEventListener("click", actions[id], false);
    });
    document.addEventListener("deviceready", status, false);
})();
