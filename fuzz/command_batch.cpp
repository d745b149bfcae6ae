// SPDX-License-Identifier: MIT
// Feeds arbitrary batch text to a scripted host through the bridge's entry
// ways (direct enqueue, the navigation bridge's fetch, the hash bridge with
// the text percent-escaped) and runs everything to the end: background
// parsing, plugin actions, result delivery and the page's chained replies.
#include "TRLCommandDelegate.h"
#include "TRLCommandDelegateImpl.h"
#include "TRLCommandQueue.h"
#include "TRLPlugin.h"
#include "TRLRuntime.h"
#include "TRLSettings.h"
#include "TRLViewController.h"
#include "platform/loop/ManualMainLoop.h"
#include "platform/loop/ManualWorkQueue.h"
#include "platform/net/UrlLoadingSystem.h"
#include "platform/scripted/ScriptedWebView.h"
#include "platform/services/LocalPhotoLibrary.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace trellis;

namespace {

// Drops all log lines.
class DiscardingLog final : public platform::Log {
public:
    void write(std::string_view) override { }
};

// Actions reachable from batch text through the service name "Fuzz": immediate results,
// kept-callback results sent from the background queue, page evaluation, a clock step and a throw.
class FuzzPlugin : public TRLPlugin {
public:
    FuzzPlugin(TRLRuntime& runtime, std::shared_ptr<platform::WebView> webView)
        : TRLPlugin(runtime, std::move(webView))
    {
    }

    const TRLPluginActionTable& actions() const override
    {
        // The table is built once per process and shared across fuzz runs.
        static const auto table = TRLPluginActionTable::of<FuzzPlugin>({
            { "echo", &FuzzPlugin::echo },
            { "keep", &FuzzPlugin::keep },
            { "eval", &FuzzPlugin::eval },
            { "slow", &FuzzPlugin::slow },
            { "fail", &FuzzPlugin::fail },
        });
        return table;
    }

    // Sends two results to one callback id: OK with the first argument, then a multipart result of
    // all the arguments.
    void echo(const TRLInvokedUrlCommand& command)
    {
        auto delegate = commandDelegate();
        if (!delegate)
            return;
        auto message = command.argumentAtIndex(0);
        delegate->sendPluginResult(TRLPluginResult(TRLPluginResultStatusOK, message), command.callbackId());
        // Reads argument 1 with a string class and default only to run that path; the value is
        // unused.
        auto defaulted = command.argumentAtIndex(1, Value("x"), TRLArgumentClass::String);
        delegate->sendPluginResult(TRLPluginResult::messageAsMultipart(1, command.arguments()), command.callbackId());
        (void)defaulted;
    }
    // Sends an error result carrying the method name with keepCallback set, from the background
    // queue.
    void keep(const TRLInvokedUrlCommand& command)
    {
        auto delegate = commandDelegate();
        if (!delegate)
            return;
        auto result = TRLPluginResult::messageAsString(TRLPluginResultStatusError, command.methodName());
        result.setKeepCallback(true);
        // The weak pointer lets the background task skip the send if the delegate is gone by the
        // time it runs.
        std::weak_ptr<TRLCommandDelegate> weak = delegate;
        auto id = command.callbackId();
        delegate->runInBackground([weak, result, id] {
            if (auto d = weak.lock())
                d->sendPluginResult(result, id);
        });
    }
    void eval(const TRLInvokedUrlCommand& command)
    {
        if (auto delegate = commandDelegate())
            delegate->evalJs(command.argumentAtIndex(0, Value(""), TRLArgumentClass::String).get<std::string>());
    }
    // The cast holds here because the platform's clock is the FakeClock made in the entry
    // function; this advances it by 5 ms.
    void slow(const TRLInvokedUrlCommand&)
    {
        static_cast<platform::FakeClock&>(runtime().platform().clock).advance(0.005);
    }
    // Throws, to run the command path's handling of a failing action.
    void fail(const TRLInvokedUrlCommand&) { throw std::runtime_error("fuzz"); }
};

} // namespace

// Byte 0 is the mode and the rest is the text: mode % 4 picks the entry path, bit 0x10 makes the
// page echo the text and bit 0x20 drops the host before the final drain.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t mode = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    platform::FakeClock clock;
    platform::ManualMainLoop mainLoop(clock);
    platform::ManualWorkQueue backgroundQueue;
    DiscardingLog log;
    platform::NotificationCenter notifications;
    platform::UserDefaults defaults("/nonexistent/trellis-fuzz-defaults.json");
    platform::Bundle bundle("/nonexistent/trellis-fuzz-bundle");
    platform::AppFolders folders("/nonexistent/trellis-fuzz-home");
    platform::FakeDevice device;
    platform::FakeApplication application;
    platform::ScriptedWebEngine webEngine(mainLoop, defaults);
    platform::UrlLoadingSystem urlLoading(backgroundQueue);
    platform::LocalPhotoLibrary photoLibrary(backgroundQueue);
    // Holds references to the locals above; the inner scope ends the runtime and host before any
    // of them is destroyed.
    platform::Platform platform { mainLoop, backgroundQueue, clock, log, notifications, defaults, bundle, folders,
        device, application, webEngine, urlLoading, photoLibrary };
    {
        TRLRuntime runtime(platform);
        runtime.pluginClasses().add<FuzzPlugin>("FuzzPlugin");
        auto host = TRLViewController::create(runtime);
        // "Ghost" names an unregistered class, so commands for it take the missing-plugin path.
        host->configure(
            { { "Fuzz", "FuzzPlugin" }, { "Ghost", "NoSuchClass" } }, std::make_shared<TRLSettings>(), nullptr);
        auto webView = platform::ScriptedWebView::create(mainLoop, defaults, {}, "UA");
        host->setWebView(webView);

        // The page hands the same text back a few times, then nothing.
        int replies = 0;
        // replies++ runs on every call; with mode 0x11 the first four evaluations return the text
        // and the fifth onward return "".
        webView->setEvaluator([&](const std::string&) -> std::optional<std::string> {
            return replies++ < 4 && (mode & 0x10) ? text : std::string();
        });

        switch (mode % 4) {
        case 0:
            host->commandQueue()->enqueueCommandBatch(text);
            host->commandQueue()->executePending();
            break;
        case 1:
            // Only the navigation is sent; the commands come from the page's evaluator, which is
            // empty unless bit 0x10 is set.
            host->handleBridgeNavigation(platform::UrlRequest(*platform::Url::parse("qav://ready")));
            break;
        case 2:
            // Parsing may fail on the escaped fragment, and then this mode does nothing.
            if (auto url
                = platform::Url::parse("file:///www/index.html#%02" + platform::percentEscapeQueryComponent(text)))
                host->handleBridgeNavigation(platform::UrlRequest(*url));
            break;
        case 3:
            // Only posts work; it runs when the loop below turns.
            host->commandQueue()->postEnqueueAndExecute(text);
            host->commandQueue()->postXhrExecBridgePoke(1);
            break;
        }
        // Draining starts a thread, so only when there is background work.
        auto drain = [&] {
            if (backgroundQueue.pendingCount())
                backgroundQueue.drain();
        };
        // At most 8 turns bound the page's chained replies; the loop stops early once a main-loop
        // run reports false and no background work is pending.
        for (int turn = 0; turn < 8; ++turn) {
            drain();
            if (!mainLoop.runUntilIdle() && backgroundQueue.pendingCount() == 0)
                break;
        }
        // Queued background work then runs after the host is gone.
        if (mode & 0x20)
            host.reset();
        drain();
        mainLoop.runUntilIdle();
        // Clears the evaluator, which captures replies and text by reference, before those locals
        // leave scope.
        webView->setEvaluator({});
    }
    return 0;
}
