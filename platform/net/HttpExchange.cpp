// SPDX-License-Identifier: MIT
#include "platform/net/HttpExchange.h"

#include "platform/foundation/AsciiText.h"
#include "platform/foundation/CallbackGuard.h"
#include "platform/foundation/GObjectPtr.h"
#include "platform/net/Url.h"

#include <algorithm>
#include <condition_variable>
#include <libsoup/soup.h>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using OwnedError = std::unique_ptr<GError, GErrorFree>;

// How often a caller's cancel flag is looked at during an exchange.
constexpr auto kCancelPollInterval = std::chrono::milliseconds(50);

// A blocking libsoup call stops only through its GCancellable: the watchdog
// cancels it, from a thread of its own, at the deadline, when the connection
// is not made in time, or once the caller's flag is raised. Not movable: its
// thread and the message's signal handler hold its address.
class Watchdog {
public:
    enum class Reason { None, TimedOut, Cancelled };

    Watchdog(GCancellable* cancellable, const HttpExchangeLimits& limits)
        : m_cancellable(cancellable)
        , m_deadline(limits.deadline)
        , m_connectDeadline(
              limits.connectTimeout ? std::min(limits.deadline, SteadyClock::now() + *limits.connectTimeout)
                                    : limits.deadline)
        , m_cancelled(limits.cancelled)
        , m_thread([this] { watch(); })
    {
    }
    ~Watchdog() { stop(); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // The connection is made: from now on only the deadline counts.
    void connected()
    {
        std::lock_guard lock(m_mutex);
        m_connected = true;
    }

    // Ends the watch (joins its thread): why it cancelled the exchange, if
    // it did. A cancellation that races the exchange's own end is reported
    // too; callers look at it only when the exchange ended cancelled.
    Reason stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return m_reason;
    }

private:
    void watch()
    {
        {
            std::unique_lock lock(m_mutex);
            while (!m_done) {
                const auto now = SteadyClock::now();
                if (m_cancelled && m_cancelled->load()) {
                    m_reason = Reason::Cancelled;
                    break;
                }
                const auto until = m_connected ? m_deadline : m_connectDeadline;
                if (now >= until) {
                    m_reason = Reason::TimedOut;
                    break;
                }
                m_wake.wait_until(lock, m_cancelled ? std::min(until, now + kCancelPollInterval) : until);
            }
        }
        if (m_reason != Reason::None)
            g_cancellable_cancel(m_cancellable);
    }

    GCancellable* m_cancellable;
    const SteadyClock::time_point m_deadline;
    const SteadyClock::time_point m_connectDeadline;
    const std::atomic<bool>* m_cancelled;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done { false };
    bool m_connected { false };
    Reason m_reason { Reason::None };
    std::thread m_thread; // last: starts once the rest is set
};

void onNetworkEvent(SoupMessage*, GSocketClientEvent event, GIOStream*, gpointer data)
{
    guardCallback("HttpExchange network-event", [&] {
        if (event == G_SOCKET_CLIENT_COMPLETE)
            static_cast<Watchdog*>(data)->connected();
    });
}

HttpExchangeResult failedExchange(HttpExchangeFailure kind, std::string message)
{
    HttpExchangeResult result;
    result.failure = kind;
    result.message = std::move(message);
    return result;
}

// A failed libsoup or GIO call: a cancellation is the watchdog's doing (a
// time limit or the caller's flag); everything else keeps the library's words.
HttpExchangeResult failedExchange(OwnedError error, Watchdog& watchdog)
{
    if (!error)
        return failedExchange(HttpExchangeFailure::Failed, "the request failed");
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        if (watchdog.stop() == Watchdog::Reason::Cancelled)
            return failedExchange(HttpExchangeFailure::Cancelled, "the request was cancelled");
        return failedExchange(HttpExchangeFailure::TimedOut, "the request timed out");
    }
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
        return failedExchange(HttpExchangeFailure::TimedOut, "the request timed out");
    return failedExchange(HttpExchangeFailure::Failed, error->message);
}

void setRequestHeaders(SoupMessage* message, const HttpExchangeRequest& request)
{
    auto* headers = soup_message_get_request_headers(message);
    if (request.method == "POST") {
        GBytes* body = g_bytes_new(request.body.data(), request.body.size());
        soup_message_set_request_body_from_bytes(message, "application/x-www-form-urlencoded", body);
        g_bytes_unref(body);
    }
    if (request.userAgent)
        soup_message_headers_replace(headers, "User-Agent", request.userAgent->c_str());
    // A header of the caller's replaces one of ours; two of the caller's
    // with one name are both sent.
    for (const auto& [name, value] : request.headers)
        soup_message_headers_remove(headers, name.c_str());
    for (const auto& [name, value] : request.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
}

// The redirect's target, resolved against the request's URL; empty when the
// answer is no redirect or its Location is not a URL.
std::string redirectTarget(SoupMessage* message, const std::string& requestUrl)
{
    const auto status = soup_message_get_status(message);
    const char* location = soup_message_headers_get_one(soup_message_get_response_headers(message), "Location");
    if (status < 300 || status >= 400 || !location || !*location)
        return {};
    auto base = Url::parse(requestUrl);
    auto target = base ? Url::parse(location, *base) : std::nullopt;
    return target ? target->absoluteString() : std::string();
}

} // namespace

HttpExchangeResult performHttpExchange(const HttpExchangeRequest& request, const HttpExchangeLimits& limits)
{
    if (limits.cancelled && limits.cancelled->load())
        return failedExchange(HttpExchangeFailure::Cancelled, "the request was cancelled");
    std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(
        g_uri_parse(request.url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr), g_uri_unref);
    if (!uri)
        return failedExchange(HttpExchangeFailure::Failed, "the address is not a valid URL");
    const auto scheme = asciiLowercase(g_uri_get_scheme(uri.get()));
    const char* host = g_uri_get_host(uri.get());
    if (scheme != "http" && scheme != "https")
        return failedExchange(HttpExchangeFailure::UnsupportedScheme, "the address is not http or https");
    if (!host || !*host)
        return failedExchange(HttpExchangeFailure::Failed, "the address has no host");

    auto session = GObjectPtr<SoupSession>::adopt(soup_session_new());
    // The deadline is the only time limit: no idle limit of the library's.
    soup_session_set_timeout(session.get(), 0);
    auto message = GObjectPtr<SoupMessage>::adopt(soup_message_new_from_uri(request.method.c_str(), uri.get()));
    soup_message_set_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
    setRequestHeaders(message.get(), request);

    auto cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    std::optional<Watchdog> watchdog;
    try {
        watchdog.emplace(cancellable.get(), limits);
    } catch (const std::system_error& error) {
        return failedExchange(HttpExchangeFailure::Failed, std::string("the request could not be started: ") + error.what());
    }
    // Disconnected before the watchdog goes: the message may outlive it.
    const gulong networkEvents
        = g_signal_connect(message.get(), "network-event", G_CALLBACK(onNetworkEvent), &*watchdog);
    struct Disconnect {
        SoupMessage* message;
        gulong handler;
        ~Disconnect() { g_signal_handler_disconnect(message, handler); }
    } disconnect { message.get(), networkEvents };

    GError* sendError = nullptr;
    auto stream = GObjectPtr<GInputStream>::adopt(soup_session_send(session.get(), message.get(), cancellable.get(), &sendError));
    if (!stream)
        return failedExchange(OwnedError(sendError), *watchdog);
    // Closes the body; a transfer ended early is cancelled first, so the
    // connection is dropped rather than read to its end.
    struct Close {
        GInputStream* stream;
        GCancellable* cancellable;
        bool complete { false };
        ~Close()
        {
            if (!complete)
                g_cancellable_cancel(cancellable);
            g_input_stream_close(stream, nullptr, nullptr);
        }
    } close { stream.get(), cancellable.get() };

    HttpExchangeResult result;
    result.status = soup_message_get_status(message.get());
    auto* responseHeaders = soup_message_get_response_headers(message.get());
    if (const char* type = soup_message_headers_get_one(responseHeaders, "Content-Type"))
        result.contentType = type;
    result.location = redirectTarget(message.get(), request.url);
    if (!result.location.empty())
        return result; // a redirect's own body is of no use
    const goffset announced = soup_message_headers_get_encoding(responseHeaders) == SOUP_ENCODING_CONTENT_LENGTH
        ? soup_message_headers_get_content_length(responseHeaders)
        : 0;
    if (announced > 0 && static_cast<std::size_t>(announced) > limits.maxBytes)
        return failedExchange(HttpExchangeFailure::TooLarge, "the answer is larger than allowed");
    char buffer[16 * 1024];
    for (;;) {
        GError* readError = nullptr;
        const gssize read = g_input_stream_read(stream.get(), buffer, sizeof buffer, cancellable.get(), &readError);
        if (read < 0)
            return failedExchange(OwnedError(readError), *watchdog);
        if (read == 0)
            break;
        if (result.body.size() + static_cast<std::size_t>(read) > limits.maxBytes)
            return failedExchange(HttpExchangeFailure::TooLarge, "the answer is larger than allowed");
        result.body.append(buffer, static_cast<std::size_t>(read));
    }
    close.complete = true;
    return result;
}

} // namespace platform
