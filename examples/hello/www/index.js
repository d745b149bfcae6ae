// SPDX-License-Identifier: MIT
// Shows the device information and the life-cycle events the page hears.
// `window.hello` keeps the page's state for whoever drives the page.
(function () {
    "use strict";

    var hello = window.hello = { ready: false, device: null, error: null, answers: 0, events: [] };

    function text(id, value) {
        document.getElementById(id).textContent = value;
    }

    function showDevice(info) {
        hello.device = info;
        hello.answers++;
        var list = document.getElementById("device");
        list.textContent = "";
        ["model", "platform", "version", "manufacturer", "trellis", "uuid"].forEach(function (key) {
            var term = document.createElement("dt");
            term.textContent = key;
            var detail = document.createElement("dd");
            detail.textContent = info[key] === undefined ? "" : String(info[key]);
            list.appendChild(term);
            list.appendChild(detail);
        });
        var status = document.getElementById("status");
        status.className = "ready";
        status.textContent = "Connected through " + trellis.bridgeMode + " (" + hello.answers + (hello.answers === 1 ? " answer)" : " answers)");
    }

    function showError(message) {
        hello.error = message;
        var status = document.getElementById("status");
        status.className = "failed";
        status.textContent = "The device did not answer: " + message;
    }

    function askDevice() {
        trellis.exec(showDevice, showError, "Device", "getDeviceInfo", []);
    }

    function logEvent(name) {
        hello.events.push(name);
        var item = document.createElement("li");
        item.textContent = name + " at " + new Date().toLocaleTimeString();
        document.getElementById("events").appendChild(item);
    }

    ["deviceready", "pause", "resume", "active", "resign"].forEach(function (name) {
        document.addEventListener(name, function () { logEvent(name); }, false);
    });

    // The URL the app is opened with: `trellis-run BUNDLE URL`, or a second
    // launch with a URL while the app runs.
    window.handleOpenURL = function (url) {
        logEvent("opened " + url);
    };

    document.addEventListener("deviceready", function () {
        hello.ready = true;
        askDevice();
    }, false);

    Array.prototype.forEach.call(document.querySelectorAll("button[data-mode]"), function (button) {
        button.addEventListener("click", function () {
            trellis.bridgeMode = button.getAttribute("data-mode");
            askDevice();
        }, false);
    });
})();
