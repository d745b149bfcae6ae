// SPDX-License-Identifier: MIT
// The page side of the sharing plugin (window.plugins.socialsharing) and the
// example's sharing section. `hello.sharing` keeps each answer as
// "<action>:ok:<value>" or "<action>:error:<message>" in `answers`.
(function () {
    "use strict";

    function exec(action, args, success, error) {
        trellis.exec(success, error, "SocialSharing", action, args);
    }
    function list(fileOrFileArray) {
        return fileOrFileArray === undefined || fileOrFileArray === null ? null : [].concat(fileOrFileArray);
    }
    function orNull(value) {
        return value === undefined ? null : value;
    }

    window.plugins = window.plugins || {};
    window.plugins.socialsharing = {
        // Where the share sheet points on a large screen: "x,y,width,height",
        // or "-1,-1,-1,-1" for the default place.
        iPadPopupCoordinates: function () { return "-1,-1,-1,-1"; },
        setIPadPopupCoordinates: function (coordinates) { exec("setIPadPopupCoordinates", [coordinates]); },
        available: function (callback) {
            exec("available", [], function (answer) { callback(answer === 1 || answer === true); });
        },
        share: function (message, subject, fileOrFileArray, url, success, error) {
            exec("share", [orNull(message), orNull(subject), list(fileOrFileArray), orNull(url)], success, error);
        },
        shareVia: function (via, message, subject, fileOrFileArray, url, success, error) {
            exec("shareVia", [orNull(message), orNull(subject), list(fileOrFileArray), orNull(url), via], success, error);
        },
        canShareVia: function (via, message, subject, fileOrFileArray, url, success, error) {
            exec("canShareVia", [orNull(message), orNull(subject), list(fileOrFileArray), orNull(url), via], success, error);
        },
        shareViaTwitter: function (message, file, url, success, error) {
            exec("shareViaTwitter", [orNull(message), null, list(file), orNull(url)], success, error);
        },
        shareViaFacebook: function (message, fileOrFileArray, url, success, error) {
            exec("shareViaFacebook", [orNull(message), null, list(fileOrFileArray), orNull(url)], success, error);
        },
        shareViaFacebookWithPasteMessageHint: function (message, fileOrFileArray, url, hint, success, error) {
            exec("shareViaFacebookWithPasteMessageHint", [orNull(message), null, list(fileOrFileArray), orNull(url), orNull(hint)],
                success, error);
        },
        shareViaWhatsApp: function (message, file, url, success, error) {
            exec("shareViaWhatsApp", [orNull(message), null, list(file), orNull(url)], success, error);
        },
        shareViaSMS: function (options, phonenumbers, success, error) {
            var opts = typeof options === "string" ? { message: options } : options;
            exec("shareViaSMS", [orNull(opts), orNull(phonenumbers)], success, error);
        },
        canShareViaEmail: function (success, error) { exec("canShareViaEmail", [], success, error); },
        shareViaEmail: function (message, subject, toArray, ccArray, bccArray, fileArray, success, error) {
            exec("shareViaEmail", [orNull(message), orNull(subject), orNull(toArray), orNull(ccArray), orNull(bccArray),
                orNull(fileArray)], success, error);
        },
        saveToPhotoAlbum: function (fileOrFileArray, success, error) {
            exec("saveToPhotoAlbum", [list(fileOrFileArray)], success, error);
        }
    };

    // --- The example's section ------------------------------------------------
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
