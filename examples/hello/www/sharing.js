// SPDX-License-Identifier: MIT
// The example's sharing section, over window.plugins.socialsharing
// (socialsharing.js). `hello.sharing` keeps each answer as
// "<action>:ok:<value>" or "<action>:error:<message>" in `answers`.
(function () {
    "use strict";

    var sharing = window.hello.sharing = { answers: [] };
    var social = window.plugins.socialsharing;

    function record(action) {
        function show(line) {
            sharing.answers.push(line);
            document.getElementById("sharing-answer").textContent = line;
        }
        return [
            function (value) { show(action + ":ok:" + JSON.stringify(value === undefined ? null : value)); },
            function (message) { show(action + ":error:" + message); }
        ];
    }

    sharing.shareText = function () {
        var answer = record("share");
        social.share("Hello from Trellis", "A greeting", null, "https://example.org/hello", answer[0], answer[1]);
    };
    sharing.shareImage = function () {
        var answer = record("share");
        social.share("A picture from the app", null, ["www/img/share.png"], null, answer[0], answer[1]);
    };
    sharing.mail = function () {
        var answer = record("mail");
        social.shareViaEmail("<p>Hello from <b>Trellis</b></p>", "Hello", ["someone@example.org"], null, null,
            ["www/img/share.png"], answer[0], answer[1]);
    };
    sharing.saveImage = function () {
        var answer = record("album");
        social.saveToPhotoAlbum(["www/img/share.png"], answer[0], answer[1]);
    };

    Array.prototype.forEach.call(document.querySelectorAll("button[data-share]"), function (button) {
        button.addEventListener("click", function () { sharing[button.getAttribute("data-share")](); }, false);
    });
})();
