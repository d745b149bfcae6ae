// SPDX-License-Identifier: MIT
// The plugin's dialogs: the native share and message dialogs where the
// social SDK has them, the service's web dialogs otherwise.
#include "FacebookConnectPlugin.h"
#include "TRLCommandDelegate.h"
#include "TRLRuntime.h"
#include "platform/net/Url.h"
#include "sdk/social/DesktopSocialSdk.h"

namespace trellis {

namespace {

// The answer for a share dialog that ends with the "cancel" gesture and for a web dialog whose
// result is not Completed.
constexpr const char* kUserCancelled = "User cancelled.";
constexpr const char* kDialogFailed = "Error completing dialog.";

// Gives the value of the first parameter with that name, or the empty text when there is none, so
// a missing key and an empty value look the same to the callers below.
std::string text(const social::DialogParameters& parameters, std::string_view name)
{
    for (const auto& [key, value] : parameters) {
        if (key == name)
            return value;
    }
    return {};
}

// Empty text gives no URL without asking the parser, so a missing "link" or "picture" becomes an
// absent URL.
std::optional<platform::Url> urlFrom(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    return platform::Url::parse(text);
}

// The link comes from "link" for the message dialog and from "href" for the share dialog; the
// other four fields use fixed names.
social::LinkShareParams linkShareParams(const social::DialogParameters& parameters, std::string_view linkName)
{
    social::LinkShareParams params;
    params.link = urlFrom(text(parameters, linkName));
    params.name = text(parameters, "name");
    params.caption = text(parameters, "caption");
    params.picture = urlFrom(text(parameters, "picture"));
    params.description = text(parameters, "description");
    return params;
}

} // namespace

// --- Dialogs ---------------------------------------------------------------------------------

void FacebookConnectPlugin::showDialog(const TRLInvokedUrlCommand& command)
{
    // Each dialog answers the call that opened it, also while another is up.
    const std::optional<std::string> callbackId = command.callbackId();
    // Stored before the arguments are checked, so a rejected call also replaces the kept id; every
    // answer below uses the local copy instead.
    m_dialogCallbackId = callbackId;
    const auto& arguments = command.arguments();
    // Only the last argument is read as the options object; any earlier arguments are ignored.
    if (!arguments.is_array() || arguments.empty() || !arguments.back().is_object()) {
        sendError(kInvalidArguments, callbackId);
        return;
    }
    Value options = arguments.back();
    if (!options.contains("method") || !options["method"].is_string()) {
        sendError(kInvalidArguments, callbackId);
        return;
    }
    const std::string method = options["method"].get<std::string>();
    // Removed so that the method name does not also go to the dialog as a parameter.
    options.erase("method");

    social::DialogParameters parameters;
    for (const auto& [name, value] : options.items()) {
        if (value.is_string()) {
            parameters.emplace_back(name, value.get<std::string>());
        } else if ((value.is_array() || value.is_object())) {
            // Written compactly, with non-ASCII text left as it is and invalid UTF-8 replaced
            // instead of throwing; for example {"to":[1,2]} becomes the parameter "to" with the
            // text "[1,2]".
            parameters.emplace_back(name, value.dump(-1, ' ', false, Value::error_handler_t::replace));
        } else {
            // Only arrays and objects are JSON documents.
            sendError(kDialogFailed, callbackId);
            // A number, boolean or null option fails the whole call before any dialog is opened.
            return;
        }
    }

    // The message dialog has no web fallback: when it cannot be presented, the call ends with an
    // error.
    if (method == "send") {
        auto params = linkShareParams(parameters, "link");
        if (!m_sdk->canPresentMessageDialog(params)) {
            sendError("Messaging unavailable.", callbackId);
            return;
        }
        // Only the link reaches the dialog; the other fields were used only in the availability
        // check.
        m_sdk->presentMessageDialog(urlFrom(text(parameters, "link")),
            [weak = weakSelf(), callbackId](Value results, std::optional<social::Error> error) {
                auto self = weak.lock();
                // The handler keeps the plugin weakly, so an answer that arrives after the plugin
                // is gone is dropped.
                if (!self)
                    return;
                self->onMain([self, callbackId, results = std::move(results), error = std::move(error)] {
                    if (error) {
                        self->runtime().log().format("Error messaging link: {}", error->localizedDescription);
                        self->sendError("Error messaging link.", callbackId);
                        return;
                    }
                    self->send(TRLPluginResult::messageAsDictionary(TRLPluginResultStatusOK, results), callbackId);
                });
            });
        return;
    }
    // When the native share dialog is unavailable, control falls through to the web dialog with
    // the same parameters.
    if (method == "share" || method == "share_open_graph") {
        auto params = linkShareParams(parameters, "href");
        if (m_sdk->canPresentShareDialog(params)) {
            m_sdk->presentShareDialog(
                params.link, [weak = weakSelf(), callbackId](Value results, std::optional<social::Error> error) {
                    auto self = weak.lock();
                    if (!self)
                        return;
                    self->onMain([self, callbackId, results = std::move(results), error = std::move(error)] {
                        // The cancel gesture is checked before the error, so a cancelled share
                        // reports the cancellation even if an error came with it.
                        if (results.is_object() && results.contains("completionGesture")
                            && results["completionGesture"] == "cancel")
                            self->sendError(kUserCancelled, callbackId);
                        else if (error)
                            self->sendError("Error: " + error->description, callbackId);
                        else
                            self->send(
                                TRLPluginResult::messageAsDictionary(TRLPluginResultStatusOK, results), callbackId);
                    });
                });
            return;
        }
    }
    presentWebDialog(method, parameters, callbackId);
}

void FacebookConnectPlugin::presentWebDialog(
    const std::string& method, const social::DialogParameters& parameters, const std::optional<std::string>& callbackId)
{
    // Runs with whatever session is active, which may be one that is not logged in.
    m_sdk->presentWebDialogModally(m_sdk->activeSession(), method, parameters,
        [weak = weakSelf(), callbackId](
            social::WebDialogResult result, std::optional<platform::Url> url, std::optional<social::Error> error) {
            auto self = weak.lock();
            if (!self)
                return;
            self->onMain([self, callbackId, result, url = std::move(url), error = std::move(error)] {
                // The error is checked first, then any result other than Completed counts as a
                // cancellation; only a completed dialog sends its result URL's query, and an empty
                // object when there is no URL or no query.
                if (error) {
                    // The page hears the short text; the log names the cause
                    // (a service address that is not allowed among them).
                    self->runtime().log().format("FacebookConnect: the dialog failed: {}", error->description);
                    self->sendError(kDialogFailed, callbackId);
                } else if (result != social::WebDialogResult::Completed)
                    self->sendError(kUserCancelled, callbackId);
                else
                    self->send(TRLPluginResult::messageAsDictionary(TRLPluginResultStatusOK,
                                   parseURLParams(url && url->query() ? *url->query() : std::string())),
                        callbackId);
            });
        });
}

// For example, "a=1&b[]=2&b[]=3" gives {"a":"1","b":["2","3"]}, and all values stay text.
Value FacebookConnectPlugin::parseURLParams(std::string_view query)
{
    Value params = Value::object();
    if (query.empty())
        return params;
    std::size_t start = 0;
    // An empty piece is still parsed, so "a=1&" also stores the empty key with the empty value.
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos)
            end = query.size();
        std::string_view piece = query.substr(start, end - start);
        start = end + 1;

        std::size_t equals = piece.find('=');
        // A piece without "=" is all key, with an empty value.
        std::string_view rawKey = piece.substr(0, equals);
        std::string_view rawValue;
        if (equals != std::string_view::npos) {
            rawValue = piece.substr(equals + 1);
            // The value ends at a second "=": "k=a=b" stores "a" under "k".
            rawValue = rawValue.substr(0, rawValue.find('='));
        }
        // A piece whose escapes do not decode keeps its raw text.
        std::string key = platform::percentDecode(rawKey).value_or(std::string(rawKey));
        std::string value = platform::percentDecode(rawValue).value_or(std::string(rawValue));

        // "^(.+)\[(.*)\]$": the name is everything before the last bracket pair.
        std::size_t open = key.size() >= 3 && key.back() == ']' ? key.rfind('[') : std::string::npos;
        if (open != std::string::npos && open > 0) {
            std::string name = key.substr(0, open);
            auto& slot = params[name];
            // A plain value stored earlier under the same name is replaced: "b=1&b[]=2" gives
            // "b":["2"].
            if (!slot.is_array())
                slot = Value::array();
            slot.push_back(value);
        } else {
            // A repeated plain key keeps only its last value.
            params[key] = value;
        }
        if (end == query.size())
            break;
    }
    return params;
}

} // namespace trellis
