// SPDX-License-Identifier: MIT
// The bridge and the access list in WebKitGTK: lone surrogates in a batch,
// IPv6 hosts in access entries, the time an action is charged with.
#include "AppRun.h"

#include <libsoup/soup.h>
#include <string>

namespace trellis::test {

namespace {

// An HTTP server on the IPv6 loopback address answering every request with
// one small page; runs on the main context.
class Ipv6PageServer {
public:
    explicit Ipv6PageServer(std::string page)
        : m_page(std::move(page))
        , m_server(soup_server_new(nullptr, nullptr))
    {
        soup_server_add_handler(
            m_server, nullptr,
            [](SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
                const auto& page = static_cast<Ipv6PageServer*>(data)->m_page;
                soup_server_message_set_status(message, 200, nullptr);
                soup_server_message_set_response(message, "text/html", SOUP_MEMORY_COPY, page.data(), page.size());
            },
            this, nullptr);
        GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV6);
        GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
        GError* error = nullptr;
        if (soup_server_listen(m_server, address, SoupServerListenOptions(0), &error)) {
            GSList* uris = soup_server_get_uris(m_server);
            if (uris)
                m_port = g_uri_get_port(static_cast<GUri*>(uris->data));
            g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
        } else {
            g_clear_error(&error);
        }
        g_object_unref(address);
        g_object_unref(loopback);
    }
    ~Ipv6PageServer() { g_object_unref(m_server); }
    Ipv6PageServer(const Ipv6PageServer&) = delete;
    Ipv6PageServer& operator=(const Ipv6PageServer&) = delete;

    int port() const { return m_port; }

private:
    std::string m_page;
    SoupServer* m_server;
    int m_port { 0 };
};

} // namespace

TEST_F(EndToEndTest, ALoneSurrogateCostsOnlyItsOwnString)
{
    AppRun run(exampleBundle());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    ASSERT_TRUE(run.waitForScript("hello.answers", "1"));
    // One batch: the first command's argument is a lone surrogate, which
    // JSON.stringify writes as an escape.
    for (const char* mode : { "xhr", "xhrcmds", "hashcmds" }) {
        SCOPED_TRACE(mode);
        run.evaluate(std::string("window.got = []; trellis.bridgeMode = '") + mode
            + "'; trellis.exec(function () { got.push(1); }, null, 'Device', 'getDeviceInfo', ['\\ud83d']);"
              "trellis.exec(function () { got.push(2); }, null, 'Device', 'getDeviceInfo', []); 1");
        EXPECT_TRUE(run.waitForScript("got.length", "2"));
        EXPECT_FALSE(run.log().containsSubstring("JSONObject error"));
    }
}

TEST_F(EndToEndTest, AnIpv6AccessEntryLetsItsHostIn)
{
    Ipv6PageServer server("<html><head><title>v6</title></head><body>v6</body></html>");
    ASSERT_GT(server.port(), 0);
    const std::string origin = "http://[::1]:" + std::to_string(server.port());
    TestBundle bundle(TestBundle::config("<access origin=\"" + origin + "\" />"),
        { { "index.html", "<html><body>start</body></html>" } });
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    EXPECT_FALSE(run.log().containsSubstring("is not valid beyond"));

    run.evaluate("location.href = '" + origin + "/page.html'; 1");
    EXPECT_TRUE(spinUntil([&] { return run.pageLoads() == 2; }));
    EXPECT_TRUE(run.waitForScript("document.title", "v6"));
    EXPECT_FALSE(run.log().containsSubstring("ERROR whitelist rejection"));
}

TEST_F(EndToEndTest, ABurstOfCallsSendsOneSignalInEveryWay)
{
    AppRun run(exampleBundle());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    ASSERT_TRUE(run.waitForScript("hello.answers", "1"));
    run.evaluate("window.sent = 0; var send = XMLHttpRequest.prototype.send;"
                 "XMLHttpRequest.prototype.send = function () { sent++; return send.apply(this, arguments); }; 1");
    for (const char* mode : { "xhr", "xhrcmds", "hashcmds" }) {
        SCOPED_TRACE(mode);
        run.evaluate(std::string("sent = 0; window.got = 0; trellis.bridgeMode = '") + mode
            + "'; for (var i = 0; i < 100; i++)"
              "  trellis.exec(function () { got++; }, null, 'Device', 'getDeviceInfo', []); 1");
        EXPECT_TRUE(run.waitForScript("got", "100"));
        EXPECT_EQ(run.evaluate("sent"), std::string(mode) == "hashcmds" ? "0" : "1");
    }
    EXPECT_EQ(run.evaluate("location.href.indexOf('#') < 0"), "true");
}

TEST_F(EndToEndTest, AnActionIsNotChargedWithThePagesTimeOverItsAnswer)
{
    AppRun run(exampleBundle());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    ASSERT_TRUE(run.waitForScript("hello.answers", "1"));
    run.log().clear();
    // The device plugin answers at once; the page's callback then takes
    // 200 ms. A loaded machine may make the action itself slow enough for a
    // warning, but never as slow as the page's callback.
    run.evaluate("window.done = false; trellis.bridgeMode = 'xhr'; trellis.exec(function () {"
                 "  var t = Date.now(); while (Date.now() - t < 200) {} done = true; }, null,"
                 "  'Device', 'getDeviceInfo', []); 1");
    ASSERT_TRUE(run.waitForScript("done"));
    for (const auto& line : run.log().lines()) {
        const auto took = line.find("took '");
        if (line.starts_with("THREAD WARNING") && took != std::string::npos) {
            EXPECT_LT(std::stod(line.substr(took + 6)), 200.0) << line;
        }
    }
}

} // namespace trellis::test
