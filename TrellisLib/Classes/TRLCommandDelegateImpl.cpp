// SPDX-License-Identifier: MIT
#include "TRLCommandDelegateImpl.h"

#include "TRLCommandQueue.h"
#include "TRLPluginResult.h"
#include "TRLRuntime.h"
#include "TRLSettings.h"
#include "TRLViewController.h"
#include "TRLWhitelist.h"
#include "platform/ui/WebView.h"

namespace trellis {

namespace {

// Sets a flag for a scope and restores its earlier value on every way out.
class FlagScope {
public:
    // Nesting keeps the outer value: an inner scope restores true, not false.
    explicit FlagScope(bool& flag)
        : m_flag(flag)
        , m_previous(flag)
    {
        m_flag = true;
    }
    ~FlagScope() { m_flag = m_previous; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
    bool m_previous;
};

} // namespace

std::shared_ptr<TRLCommandDelegateImpl> TRLCommandDelegateImpl::create(
    TRLRuntime& runtime, std::weak_ptr<TRLViewController> host, std::weak_ptr<TRLCommandQueue> queue)
{
    // The constructor is private, so std::make_shared cannot reach it. The object must live in a
    // shared_ptr because evalJsHelper takes weak_from_this.
    return std::shared_ptr<TRLCommandDelegateImpl>(
        new TRLCommandDelegateImpl(runtime, std::move(host), std::move(queue)));
}

TRLCommandDelegateImpl::TRLCommandDelegateImpl(
    TRLRuntime& runtime, std::weak_ptr<TRLViewController> host, std::weak_ptr<TRLCommandQueue> queue)
    : m_runtime(runtime)
    , m_viewController(std::move(host))
    , m_commandQueue(std::move(queue))
{
}

std::optional<std::filesystem::path> TRLCommandDelegateImpl::pathForResource(std::string_view path) const
{
    auto host = m_viewController.lock();
    // Without a host the folder falls back to "www".
    const std::string www = host ? host->wwwFolderName() : std::string("www");
    std::string_view fileName = path;
    std::string_view subfolder;
    // The path is split at the last slash. "img/a/b.png" asks for "b.png" in "www/img/a", while
    // "/b.png" and "b.png" both ask for "b.png" in "www".
    if (auto slash = path.rfind('/'); slash != std::string_view::npos) {
        fileName = path.substr(slash + 1);
        subfolder = path.substr(0, slash);
        // A leading "/" gives an empty first piece, which joins to nothing.
        while (subfolder.starts_with('/'))
            subfolder.remove_prefix(1);
    }
    const std::string folder = subfolder.empty() ? www : fmt::format("{}/{}", www, subfolder);
    // The bundle refuses names and folders that would lead outside it.
    return m_runtime.platform().bundle.pathForResource(fileName, "", folder);
}

std::shared_ptr<TRLPlugin> TRLCommandDelegateImpl::getCommandInstance(std::string_view serviceName)
{
    auto host = m_viewController.lock();
    return host ? host->getCommandInstance(serviceName) : nullptr;
}

bool TRLCommandDelegateImpl::isValidCallbackId(const std::optional<std::string>& callbackId)
{
    // Every allowed character is ASCII, so the byte length is the UTF-16 length
    // of any id that can pass.
    if (!callbackId || callbackId->size() > 100)
        return false;
    // Example: "cb.12_x-y" passes. "a b" and "a/b" fail at the space or slash, and an id of 101
    // characters fails on length.
    for (char c : *callbackId) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.'
            || c == '_' || c == '-';
        if (!allowed)
            return false;
    }
    return true;
}

void TRLCommandDelegateImpl::sendPluginResult(
    const TRLPluginResult& result, const std::optional<std::string>& callbackId)
{
    // This check comes before validation, because "INVALID" would itself pass validation and then
    // be delivered.
    if (callbackId && *callbackId == "INVALID")
        return;
    if (!isValidCallbackId(callbackId)) {
        m_runtime.log().write("Invalid callback id received by sendPluginResult");
        return;
    }
    // A message with no JSON form has been logged by the writer; the page
    // still gets its callback, with a null message.
    auto message = result.argumentsAsJSON(m_runtime.log());
    // The answer is the id's last unless the plugin keeps the callback, so answerReachesItsPage
    // forgets the id only in that case.
    evalJsHelper(fmt::format(kTRLNativeCallbackFormat, *callbackId, result.status(),
                     message ? std::string_view(*message) : std::string_view("null"), result.keepCallback() ? 1 : 0),
        AnswerTo { *callbackId, !result.keepCallback() });
}

bool TRLCommandDelegateImpl::answerReachesItsPage(const AnswerTo& answer, std::uint64_t shownDocument)
{
    auto queue = m_commandQueue.lock();
    // With the queue gone nothing records pages, so the answer goes out.
    if (!queue)
        return true;
    const auto document = queue->documentOfCallback(answer.callbackId);
    // The id is forgotten before the page test, so a dropped last answer still frees its entry.
    if (answer.last)
        queue->forgetCallback(answer.callbackId);
    // An id the queue does not know, never recorded or pruned, is delivered rather than dropped.
    if (!document || *document == shownDocument)
        return true;
    // One line per page that is gone, its other answers counted.
    m_runtime.pageLines()->write("answer of a page that is gone", fmt::format("{}", *document),
        fmt::format("Dropped the result for callback id '{}': the page that sent the command is gone",
            platform::loggable(answer.callbackId)));
    return false;
}

void TRLCommandDelegateImpl::evalJsHelper2(const std::string& script, const std::optional<AnswerTo>& answer)
{
    auto host = m_viewController.lock();
    // Without a host or web view, the script and any answer are dropped without a log line.
    if (!host || !host->webView())
        return;
    // The document is read before evaluating, so the batch the page returns is tagged with the
    // page that was shown when the script went in.
    const auto document = host->webView()->documentGeneration();
    if (answer && !answerReachesItsPage(*answer, document))
        return;
    auto& clock = m_runtime.platform().clock;
    const double start = clock.monotonicSeconds();
    // The page answers its pending batch; nothing waits for it (an engine
    // that evaluates synchronously answers inside the call).
    host->webView()->evaluateJavaScript(script, [weakQueue = m_commandQueue, document](std::string batch) {
        if (auto queue = weakQueue.lock()) {
            queue->enqueuePageBatch(batch, document);
            // When the queue is already running, as with a synchronous answer inside an action,
            // executePending returns at once and the outer run picks up the batch.
            queue->executePending();
        }
    });
    // An answer delivered inside an action is no part of the action's time.
    if (auto queue = m_commandQueue.lock(); queue && queue->currentlyExecuting())
        queue->excludeFromActionTime(clock.monotonicSeconds() - start);
}

void TRLCommandDelegateImpl::evalJsHelper(std::string script, std::optional<AnswerTo> answer)
{
    auto& loop = m_runtime.platform().mainLoop;
    // An immediate run needs all three conditions: the main thread, replies not deferred, and the
    // queue inside an action. Anything else is posted.
    if (loop.isMainThread() && !m_delayResponses) {
        auto queue = m_commandQueue.lock();
        if (queue && queue->currentlyExecuting()) {
            evalJsHelper2(script, answer);
            return;
        }
    }
    // The posted task holds the delegate weakly, so a task that outlives it does nothing.
    loop.post([weakSelf = weak_from_this(), script = std::move(script), answer = std::move(answer)] {
        if (auto self = weakSelf.lock())
            self->evalJsHelper2(script, answer);
    });
}

void TRLCommandDelegateImpl::evalJs(const std::string& script)
{
    evalJs(script, true);
}

void TRLCommandDelegateImpl::evalJs(const std::string& script, bool scheduledOnRunLoop)
{
    // The unscheduled path skips the thread and deferral checks, so its caller must already be on
    // the main thread.
    auto wrapped = fmt::format(kTRLNativeEvalAndFetchFormat, script);
    if (scheduledOnRunLoop)
        evalJsHelper(std::move(wrapped));
    else
        evalJsHelper2(wrapped);
}

void TRLCommandDelegateImpl::flushCommandQueueWithDelayedJs()
{
    auto queue = m_commandQueue.lock();
    if (!queue)
        return;
    // Actions run here send replies through evalJsHelper, which sees the flag and posts them. If
    // the queue is already running, executePending returns at once and the flag simply flips back.
    FlagScope delayed(m_delayResponses);
    queue->executePending();
}

void TRLCommandDelegateImpl::runInBackground(platform::Task task)
{
    m_runtime.platform().backgroundQueue.submit(std::move(task));
}

std::string TRLCommandDelegateImpl::userAgent()
{
    auto host = m_viewController.lock();
    // Empty when the host is gone.
    return host ? host->userAgent() : std::string();
}

bool TRLCommandDelegateImpl::URLIsWhitelisted(const platform::Url& url)
{
    auto host = m_viewController.lock();
    auto whitelist = host ? host->whitelist() : nullptr;
    // With no host or no access list, nothing is whitelisted.
    if (!whitelist)
        return false;
    // A scheme the list does not govern passes without consulting the list.
    if (!whitelist->schemeIsAllowed(url.scheme()))
        return true;
    return whitelist->URLIsAllowed(url, false);
}

std::shared_ptr<TRLSettings> TRLCommandDelegateImpl::settings()
{
    auto host = m_viewController.lock();
    return host ? host->settings() : nullptr;
}

} // namespace trellis
