// SPDX-License-Identifier: MIT
// The desktop social SDK's dialogs: the login dialog (OAuth 2.0, implicit
// flow) and the message, share and other web dialogs, shown through the
// presenter and read from the redirect they end on.
#include "DesktopSocialSdkCore.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>

namespace social {

using namespace desktop;

namespace {

// The code a dialog's redirect carries when the user cancelled it.
constexpr long kUserCancelledDialogCode = 4201;

// Returns the value of the first field with exactly this name. It returns an empty string both
// when the name is absent and when its value is empty, so callers that must tell these apart use
// `has` as well. Because `redirectFields` puts the fragment first, a fragment value wins over a
// query value of the same name.
std::string lookup(const Fields& fields, std::string_view name)
{
    for (const auto& [key, value] : fields) {
        if (key == name)
            return value;
    }
    return {};
}

// True when any field has the name, even with an empty value: "error_code=" makes this true while
// `lookup` returns "".
bool has(const Fields& fields, std::string_view name)
{
    return std::any_of(fields.begin(), fields.end(), [&](const auto& field) { return field.first == name; });
}

// The fields of a redirect: its fragment's and its query's.
Fields redirectFields(const Url& url)
{
    Fields fields = DesktopSocialSdk::parseForm(url.fragment().value_or(""));
    auto query = DesktopSocialSdk::parseForm(url.query().value_or(""));
    // Appending keeps the fragment's fields ahead of the query's. Duplicates are kept side by
    // side, not merged, and `lookup` takes the first one.
    fields.insert(fields.end(), query.begin(), query.end());
    return fields;
}

// Whether the redirect's first "access_token" (fragment before query, as
// `redirectFields` orders them) has escapes that decode: the form reader
// keeps the raw text of a value that does not.
bool tokenEscapesDecode(const Url& url)
{
    // Scans the raw text because `parseForm` keeps the undecoded text when decoding fails, so the
    // decoded field alone cannot show whether its escapes were good. The fragment is scanned
    // before the query, in the same order `lookup` searches.
    for (const auto& part : { url.fragment(), url.query() }) {
        std::string_view text = part ? std::string_view(*part) : std::string_view();
        while (!text.empty()) {
            const auto end = text.find('&');
            const auto piece = text.substr(0, end);
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
            const auto equals = piece.find('=');
            const auto name = piece.substr(0, equals);
            // Names are compared after decoding, falling back to the raw text, as `parseForm`
            // does. So an escaped spelling of the name matches the same field that `lookup` finds.
            if (platform::percentDecode(name).value_or(std::string(name)) != "access_token")
                continue;
            const auto value = equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
            // Only the first matching name decides the result. A name with no '=' has an empty
            // value, which decodes.
            return platform::percentDecode(value).has_value();
        }
    }
    // With no access_token present this returns true and leaves the decision to the caller's other
    // checks.
    return true;
}

// A URL is the redirect when it is the redirect URL, whatever its query and fragment.
std::string withoutQuery(std::string_view text)
{
    return std::string(text.substr(0, text.find_first_of("?#")));
}

bool isDialogName(const std::string& name)
{
    // Accepts 1 to 64 characters drawn from letters, digits, '_' and '.'. This lets the name be
    // placed into the "dialog/<name>" path without escaping: "share" passes, while "../x" or "a/b"
    // fail. The unsigned char parameter keeps `isalnum` defined for bytes above 0x7f.
    return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '.';
    });
}

std::vector<std::string> splitList(const std::string& text)
{
    std::vector<std::string> items;
    std::stringstream stream(text);
    std::string item;
    // Empty items are dropped and nothing is trimmed: "a,,b," gives {"a","b"}, and "a, b" gives
    // {"a"," b"}.
    while (std::getline(stream, item, ',')) {
        if (!item.empty())
            items.push_back(item);
    }
    return items;
}

std::string joinList(const std::vector<std::string>& items)
{
    std::string text;
    for (const auto& item : items)
        text += (text.empty() ? "" : ",") + item;
    return text;
}

bool isWebLink(const std::optional<Url>& link)
{
    if (!link)
        return false;
    auto scheme = link->schemeLowercased();
    // Needs an http or https scheme, compared lowercased so "HTTPS" passes, and a non-empty host.
    // A missing link or a mailto: link is false.
    return (scheme == "https" || scheme == "http") && link->host() && !link->host()->empty();
}

// The end of a message or share dialog as its result dictionary.
void finishLinkDialog(
    std::optional<WebDialogPresenter::Outcome> outcome, std::optional<Error> error, const DialogHandler& handler)
{
    using Kind = WebDialogPresenter::Outcome::Kind;
    // An error from `showDialog` comes with no outcome, so `outcome` is dereferenced only after
    // this check.
    if (error)
        return handler(Value::object(), std::move(error));
    // Closing the window counts as a cancel, not an error.
    if (outcome->kind == Kind::Closed)
        return handler(Value { { "completionGesture", "cancel" } }, std::nullopt);
    // A failed load, or an outcome without a URL, becomes a retryable -1004 carrying the
    // presenter's message.
    if (outcome->kind == Kind::Failed || !outcome->url)
        return handler(Value::object(),
            makeError(ErrorCategory::Retry, -1004, "The dialog could not be loaded.", outcome->message));
    auto fields = redirectFields(*outcome->url);
    if (has(fields, "error_code")) {
        // Only code 4201 is read as the user cancelling. Any other code becomes the error's code,
        // and a non-numeric code gives 0 through `atol`.
        if (std::atol(lookup(fields, "error_code").c_str()) == kUserCancelledDialogCode)
            return handler(Value { { "completionGesture", "cancel" } }, std::nullopt);
        return handler(Value::object(),
            makeError(ErrorCategory::Other, std::atol(lookup(fields, "error_code").c_str()), "The dialog failed.",
                lookup(fields, "error_message")));
    }
    Value results { { "didComplete", true }, { "completionGesture", "post" } };
    // Every redirect field is copied after the defaults. A redirect field named didComplete or
    // completionGesture therefore replaces the default with a string.
    for (const auto& [name, value] : fields)
        results[name] = value;
    handler(results, std::nullopt);
}

} // namespace

std::optional<Url> DesktopSocialSdk::Core::dialogUrl(const std::string& dialog, Fields fields) const
{
    // app_id and redirect_uri go first and display=popup goes last, with the caller's fields in
    // between. For example, "send" with link L gives
    // "<base>dialog/send?app_id=…&redirect_uri=…&link=L&display=popup". A caller field with one of
    // these names is added as a second entry, not a replacement.
    fields.insert(fields.begin(), { { "app_id", settings.appId }, { "redirect_uri", settings.redirectUrl } });
    fields.emplace_back("display", "popup");
    return Url::parse(settings.dialogBaseUrl + "dialog/" + dialog + "?" + HttpClient::formEncode(fields));
}

void DesktopSocialSdk::Core::showDialog(std::optional<Url> url, DialogDone done)
{
    std::optional<Error> refusal;
    // The presenter is checked before the URL, so with no window the error is -1 even for an
    // invalid URL.
    if (!presenter)
        refusal = makeError(ErrorCategory::Other, -1, "There is no window to show the dialog in.");
    else if (!url || !http.allows(*url))
        refusal = notAllowedBase("dialog");
    if (refusal) {
        // Refusals are posted rather than called, so `done` never runs before `showDialog`
        // returns, just as with a real outcome.
        post([done, refusal = *refusal] { done(std::nullopt, refusal); });
        return;
    }
    // Both sides lose their query and fragment, so a redirect carrying a token fragment or error
    // query still matches the configured redirect URL.
    const std::string redirect = withoutQuery(settings.redirectUrl);
    auto isRedirect
        = [redirect](const Url& candidate) { return withoutQuery(candidate.absoluteString()) == redirect; };
    bool shown = presenter->present(
        *url, isRedirect, [weak = weak_from_this(), done](WebDialogPresenter::Outcome outcome) {
            auto core = weak.lock();
            if (core && !core->stopping)
                done(std::move(outcome), std::nullopt);
        });
    // `present` returning false is treated as another dialog already being on screen.
    if (!shown) {
        post([done] { done(std::nullopt, makeError(ErrorCategory::Other, -2, "Another dialog is showing.")); });
    }
}

void DesktopSocialSdk::Core::showLogin(const std::vector<std::string>& permissions, bool rerequest,
    std::function<void(std::optional<Grant>, std::optional<Error>)> done)
{
    // An implicit-flow request: response_type asks for the token and the granted scopes in the
    // redirect, and scope is the comma-joined permissions.
    Fields fields { { "client_id", settings.appId }, { "redirect_uri", settings.redirectUrl },
        { "response_type", "token,granted_scopes" }, { "scope", joinList(permissions) }, { "display", "popup" } };
    // Only a re-request, as `DesktopSession::reauthorize` makes, adds auth_type=rerequest.
    if (rerequest)
        fields.emplace_back("auth_type", "rerequest");
    auto url = Url::parse(settings.dialogBaseUrl + "dialog/oauth?" + HttpClient::formEncode(fields));
    showDialog(url, [this, done](std::optional<WebDialogPresenter::Outcome> outcome, std::optional<Error> error) {
        if (error)
            return done(std::nullopt, std::move(error));
        using Kind = WebDialogPresenter::Outcome::Kind;
        // Closing the login window is reported as UserCancelled with code 4201, the same code a
        // declined login gets.
        if (outcome->kind == Kind::Closed)
            return done(std::nullopt, makeError(ErrorCategory::UserCancelled, 4201, "The login was cancelled."));
        if (outcome->kind == Kind::Failed || !outcome->url)
            return done(std::nullopt,
                makeError(ErrorCategory::Retry, -1004, "The login page could not be loaded.", outcome->message));
        // The wall clock is passed so that `expires_in` becomes an absolute expiration in seconds.
        auto read = readLoginRedirect(*outcome->url, clock.wallSeconds());
        if (auto* grant = std::get_if<Grant>(&read))
            return done(std::move(*grant), std::nullopt);
        return done(std::nullopt, std::get<Error>(std::move(read)));
    });
}

bool DesktopSocialSdk::canPresentMessageDialog(const LinkShareParams& params)
{
    // Needs a window to show in and an http(s) link with a host. The present call itself does not
    // repeat the link check.
    return m_core->presenter && isWebLink(params.link);
}

void DesktopSocialSdk::presentMessageDialog(const std::optional<Url>& link, DialogHandler handler)
{
    // A missing link still opens the dialog, with an empty "link" field.
    auto url = m_core->dialogUrl("send", { { "link", link ? link->absoluteString() : "" } });
    m_core->showDialog(url, [handler](auto outcome, auto error) { finishLinkDialog(outcome, error, handler); });
}

bool DesktopSocialSdk::canPresentShareDialog(const LinkShareParams& params)
{
    return m_core->presenter && isWebLink(params.link);
}

void DesktopSocialSdk::presentShareDialog(const std::optional<Url>& link, DialogHandler handler)
{
    auto url = m_core->dialogUrl("share", { { "href", link ? link->absoluteString() : "" } });
    m_core->showDialog(url, [handler](auto outcome, auto error) { finishLinkDialog(outcome, error, handler); });
}

void DesktopSocialSdk::presentWebDialogModally(
    std::shared_ptr<Session>, const std::string& dialog, const DialogParameters& parameters, WebDialogHandler handler)
{
    using Kind = WebDialogPresenter::Outcome::Kind;
    std::optional<Url> url;
    // Only a valid name gets a URL. Both an invalid name and a URL that fails to parse get the
    // posted BadRequest 100 below.
    if (isDialogName(dialog))
        url = m_core->dialogUrl(dialog, parameters);
    if (!url) {
        m_core->post([handler] {
            handler(WebDialogResult::NotCompleted, std::nullopt,
                makeError(ErrorCategory::BadRequest, 100, "The dialog name is not valid."));
        });
        return;
    }
    m_core->showDialog(url, [handler](std::optional<WebDialogPresenter::Outcome> outcome, std::optional<Error> error) {
        if (error)
            return handler(WebDialogResult::NotCompleted, std::nullopt, std::move(error));
        // Here closing the window is a plain not-completed result, with no error and no URL.
        if (outcome->kind == Kind::Closed)
            return handler(WebDialogResult::NotCompleted, std::nullopt, std::nullopt);
        if (outcome->kind == Kind::Failed || !outcome->url)
            return handler(WebDialogResult::NotCompleted, std::nullopt,
                makeError(ErrorCategory::Retry, -1004, "The dialog could not be loaded.", outcome->message));
        auto fields = redirectFields(*outcome->url);
        if (has(fields, "error_code")) {
            const long code = std::atol(lookup(fields, "error_code").c_str());
            // A user cancel returns the redirect URL but no error. Other codes return both.
            if (code == kUserCancelledDialogCode)
                return handler(WebDialogResult::NotCompleted, outcome->url, std::nullopt);
            return handler(WebDialogResult::NotCompleted, outcome->url,
                makeError(ErrorCategory::Other, code, "The dialog failed.", lookup(fields, "error_message")));
        }
        // Any redirect without error_code counts as completed, even one with no fields at all.
        handler(WebDialogResult::Completed, outcome->url, std::nullopt);
    });
}

std::variant<DesktopSocialSdk::Grant, Error> DesktopSocialSdk::readLoginRedirect(const Url& url, double now)
{
    auto fields = redirectFields(url);
    // A non-empty access_token makes this a grant even when error fields are also present.
    if (auto token = lookup(fields, "access_token"); !token.empty()) {
        // A token goes into an Authorization header and the cache file: only
        // printable ASCII whose escapes decode can be one.
        const bool readable = tokenEscapesDecode(url) && std::all_of(token.begin(), token.end(), [](unsigned char c) { return c > 0x20 && c < 0x7f; });
        if (!readable)
            return makeError(ErrorCategory::Other, -1017, "The login failed.", "the access token could not be read");
        Grant grant;
        grant.token = std::move(token);
        // `atof` gives 0 for a missing or non-numeric value, and "inf" or "nan" fail `isfinite`;
        // in both cases no expiration is set. With now=1000 and expires_in=3600, the expiration is
        // 4600.
        const double expiresIn = std::atof(lookup(fields, "expires_in").c_str());
        if (expiresIn > 0 && std::isfinite(expiresIn))
            grant.expiration = now + expiresIn;
        // Scopes are set only when granted_scopes is present. An empty value gives an empty list,
        // which differs from absent: the session falls back to the asked permissions only when
        // scopes are absent.
        if (has(fields, "granted_scopes"))
            grant.scopes = splitList(lookup(fields, "granted_scopes"));
        return grant;
    }
    // Either denial marker gives UserCancelled 4201.
    if (lookup(fields, "error") == "access_denied" || lookup(fields, "error_reason") == "user_denied")
        return makeError(ErrorCategory::UserCancelled, kUserCancelledDialogCode, "The login was declined.");
    // The detail falls back from error_description to error. The code comes from error_code and is
    // 0 when that field is missing.
    auto description = lookup(fields, "error_description");
    return makeError(ErrorCategory::Other, std::atol(lookup(fields, "error_code").c_str()), "The login failed.",
        description.empty() ? lookup(fields, "error") : description);
}

std::vector<std::pair<std::string, std::string>> DesktopSocialSdk::parseForm(std::string_view text)
{
    Fields fields;
    while (!text.empty()) {
        auto end = text.find('&');
        auto piece = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Empty pieces from "&&", or from a leading or trailing '&', are skipped.
        if (piece.empty())
            continue;
        auto equals = piece.find('=');
        auto name = piece.substr(0, equals);
        // Only the first '=' splits the piece, so "a=b=c" gives value "b=c". A piece with no '='
        // gets an empty value.
        auto value = equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
        // Name and value are decoded separately, and each keeps its raw text when its escapes do
        // not decode.
        fields.emplace_back(platform::percentDecode(name).value_or(std::string(name)),
            platform::percentDecode(value).value_or(std::string(value)));
    }
    return fields;
}

} // namespace social
