// SPDX-License-Identifier: MIT
// The page side of the sharing plugin: window.plugins.socialsharing. Load it
// after trellis.js. Each call hands its arguments to the "SocialSharing"
// service in the order its action takes them; `success` and `error` get the
// plugin's answer.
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
})();
