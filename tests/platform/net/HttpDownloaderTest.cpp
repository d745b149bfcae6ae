// SPDX-License-Identifier: MIT
// Downloads against a web server on 127.0.0.1 in the test: answers, limits
// and redirects.
#include "platform/net/HttpDownloader.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <mutex>
#include <string>
#include <thread>

namespace {

// A web server on a loopback port, served by a thread of its own:
//   /image.png      200 with a small body
//   /big            200 with 2000 bytes and their length
//   /big-unsized    200 with 2000 bytes in chunks, no length given
//   /slow           never answers
//   /trickle        200, then a small chunk every 50 ms for 3 s
//   /redirect-ok    302 to /image.png
//   /redirect-file  302 to file:///etc/passwd
//   /redirect-bare  302 without Location, and a page of its own
//   /redirect-bad   303 whose Location is no URL, and a page of its own
//   /not-modified   304
//   /missing        404
class LoopbackServer {
public:
    LoopbackServer()
    {
        m_thread = std::thread([this] { serve(); });
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [this] { return m_port != 0 || m_failed; });
    }
    ~LoopbackServer()
    {
        g_main_context_invoke(
            m_context,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            m_loop);
        m_thread.join();
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    bool started() const { return !m_failed; }

private:
    static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer)
    {
        const std::string route = path;
        auto* body = soup_server_message_get_response_body(message);
        if (route == "/image.png") {
            soup_server_message_set_status(message, 200, nullptr);
            soup_message_body_append(body, SOUP_MEMORY_COPY, "PNG-BYTES", 9);
        } else if (route == "/big" || route == "/big-unsized") {
            soup_server_message_set_status(message, 200, nullptr);
            if (route == "/big-unsized")
                soup_message_headers_set_encoding(
                    soup_server_message_get_response_headers(message), SOUP_ENCODING_CHUNKED);
            const std::string chunk(500, 'x');
            for (int i = 0; i < 4; ++i)
                soup_message_body_append(body, SOUP_MEMORY_COPY, chunk.data(), chunk.size());
            soup_message_body_complete(body);
        } else if (route == "/slow") {
            soup_server_message_pause(message);
        } else if (route == "/trickle") {
            soup_server_message_set_status(message, 200, nullptr);
            soup_message_headers_set_encoding(
                soup_server_message_get_response_headers(message), SOUP_ENCODING_CHUNKED);
            trickle(message);
        } else if (route == "/redirect-ok") {
            soup_server_message_set_redirect(message, 302, "/image.png");
        } else if (route == "/redirect-file") {
            soup_server_message_set_redirect(message, 302, "file:///etc/passwd");
        } else if (route == "/redirect-bare" || route == "/redirect-bad") {
            soup_server_message_set_status(message, route == "/redirect-bare" ? 302 : 303, nullptr);
            if (route == "/redirect-bad")
                soup_message_headers_replace(
                    soup_server_message_get_response_headers(message), "Location", "http://[::1");
            soup_message_body_append(body, SOUP_MEMORY_COPY, "<html>moved</html>", 18);
        } else if (route == "/not-modified") {
            soup_server_message_set_status(message, 304, nullptr);
        } else {
            soup_server_message_set_status(message, 404, nullptr);
        }
    }

    // Sends the body a few bytes at a time, never idle for long, until the
    // client goes or 3 s have passed.
    static void trickle(SoupServerMessage* message)
    {
        struct Trickle {
            SoupServerMessage* message;
            int chunksLeft { 60 };
            bool finished { false };
        };
        auto* state = new Trickle { SOUP_SERVER_MESSAGE(g_object_ref(message)) };
        g_signal_connect_swapped(message, "finished", G_CALLBACK(+[](Trickle* trickle) { trickle->finished = true; }),
            state);
        soup_server_message_pause(message);
        GSource* source = g_timeout_source_new(50);
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                auto* trickle = static_cast<Trickle*>(data);
                if (trickle->finished)
                    return G_SOURCE_REMOVE;
                auto* body = soup_server_message_get_response_body(trickle->message);
                if (--trickle->chunksLeft > 0)
                    soup_message_body_append(body, SOUP_MEMORY_STATIC, "xx", 2);
                else
                    soup_message_body_complete(body);
                soup_server_message_unpause(trickle->message);
                return trickle->chunksLeft > 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
            },
            state,
            [](gpointer data) {
                auto* trickle = static_cast<Trickle*>(data);
                g_signal_handlers_disconnect_by_data(trickle->message, trickle);
                g_object_unref(trickle->message);
                delete trickle;
            });
        g_source_attach(source, g_main_context_get_thread_default());
        g_source_unref(source);
    }

    void serve()
    {
        m_context = g_main_context_new();
        g_main_context_push_thread_default(m_context);
        SoupServer* server = soup_server_new(nullptr, nullptr);
        soup_server_add_handler(server, nullptr, handle, nullptr, nullptr);
        GError* error = nullptr;
        guint port = 0;
        if (soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
            GSList* uris = soup_server_get_uris(server);
            if (uris)
                port = static_cast<guint>(g_uri_get_port(static_cast<GUri*>(uris->data)));
            g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
        } else {
            g_error_free(error);
        }
        m_loop = g_main_loop_new(m_context, FALSE);
        {
            std::lock_guard lock(m_mutex);
            m_port = port;
            m_failed = port == 0;
        }
        m_ready.notify_all();
        if (port != 0)
            g_main_loop_run(m_loop);
        soup_server_disconnect(server);
        g_object_unref(server);
        g_main_loop_unref(m_loop);
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    GMainContext* m_context { nullptr };
    GMainLoop* m_loop { nullptr };
    guint m_port { 0 };
    bool m_failed { false };
};

TEST(HttpDownloaderTest, AnswersLimitsAndRedirects)
{
    LoopbackServer server;
    ASSERT_TRUE(server.started());
    // A small size limit keeps the test quick (the application's are 30 s and
    // 50 MiB); only the case that waits on a silent server has a short time
    // limit, so a loaded machine never trips the others.
    constexpr double kAmple = 30;
    struct Case {
        std::string path;
        std::optional<std::string> data;
        long errorCode;
        double timeoutSeconds;
    };
    const Case cases[] = {
        { "/image.png", "PNG-BYTES", 0, kAmple },
        { "/redirect-ok", "PNG-BYTES", 0, kAmple },
        { "/redirect-file", std::nullopt, platform::kDownloadErrorUnsupportedScheme, kAmple },
        // A redirect that is not followed is no answer: not its own page.
        { "/redirect-bare", std::nullopt, platform::kDownloadErrorHttpStatus, kAmple },
        { "/redirect-bad", std::nullopt, platform::kDownloadErrorHttpStatus, kAmple },
        { "/not-modified", std::nullopt, platform::kDownloadErrorHttpStatus, kAmple },
        { "/big", std::nullopt, platform::kDownloadErrorTooLarge, kAmple },
        { "/big-unsized", std::nullopt, platform::kDownloadErrorTooLarge, kAmple },
        { "/slow", std::nullopt, platform::kDownloadErrorTimedOut, 0.5 },
        // The time limit holds for the whole download, not for each wait.
        { "/trickle", std::nullopt, platform::kDownloadErrorTimedOut, 0.5 },
        { "/missing", std::nullopt, platform::kDownloadErrorHttpStatus, kAmple },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        platform::SoupHttpDownloader downloader({ c.timeoutSeconds, 1000 });
        auto result = downloader.download(*platform::Url::parse(server.url(c.path)));
        EXPECT_EQ(result.data, c.data);
        if (c.data) {
            EXPECT_FALSE(result.error);
        } else {
            ASSERT_TRUE(result.error);
            EXPECT_EQ(result.error->code, c.errorCode) << result.error->localizedDescription;
        }
    }
}

TEST(HttpDownloaderTest, OnlyWebSchemesAreFetched)
{
    platform::SoupHttpDownloader downloader;
    for (const char* text : { "file:///etc/passwd", "ftp://127.0.0.1/x", "httpx://127.0.0.1/" }) {
        auto result = downloader.download(*platform::Url::parse(text));
        ASSERT_TRUE(result.error) << text;
        EXPECT_EQ(result.error->code, platform::kDownloadErrorUnsupportedScheme) << text;
    }
}

} // namespace
