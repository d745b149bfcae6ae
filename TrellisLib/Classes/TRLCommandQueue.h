// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Value.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace trellis {

class TRLInvokedUrlCommand;
class TRLRuntime;
class TRLViewController;

// Batches of this many UTF-16 units or more are parsed on the background queue.
inline constexpr std::size_t kTRLBackgroundParseUnits = 4096;
// A run yields to the main loop after an entry when work is left and more
// than this has passed since the run began (monotonic clock).
inline constexpr double kTRLExecutionSliceSeconds = 0.008;
// How many callback ids the queue remembers the documents of.
inline constexpr std::size_t kTRLRememberedCallbacks = 65536;
// A page action taking longer than this is reported.
inline constexpr double kTRLThreadWarningMilliseconds = 10.0;

// The fetch script: answers the page's pending command batch as text.
inline constexpr const char* kTRLFetchMessagesScript = "trellis.require('trellis/exec').nativeFetchMessages()";

// UTF-16 units of UTF-8 text (characters outside the BMP count two). Counts
// no further than `limit`.
std::size_t TRLUtf16Length(std::string_view utf8, std::size_t limit = SIZE_MAX);

// The native end of the bridge's inbound road. Keeps command batches in
// arrival order, parses them (large ones on the background queue), and runs
// their entries one by one on the main thread, each by calling the plugin
// action the entry names. Owned by its host; reaches the web view and the
// command delegate only through the host (weak).
//
// Main thread only, except the `post...` operations, which any thread may
// call (the request interceptor's XHR bridge): they post the work to the
// main loop without waiting.
class TRLCommandQueue : public std::enable_shared_from_this<TRLCommandQueue> {
public:
    static std::shared_ptr<TRLCommandQueue> create(TRLRuntime& runtime, std::weak_ptr<TRLViewController> host);
    ~TRLCommandQueue();
    TRLCommandQueue(const TRLCommandQueue&) = delete;
    TRLCommandQueue& operator=(const TRLCommandQueue&) = delete;

    // True exactly while a run of `executePending` is in progress.
    bool currentlyExecuting() const { return m_running; }
    // Drops the link to the host: fetches find no page, entries find no plugin.
    void dispose();
    bool isDisposed() const { return m_disposed; }
    // The next poke must carry 1 (a new page started).
    void resetRequestId() { m_lastCommandQueueFlushRequestId = 0; }
    std::int64_t lastRequestId() const { return m_lastCommandQueueFlushRequestId; }

    // Appends the batch in its arrival place and parses it; does not run the
    // queue. Empty text appends nothing. `document`: the web view's
    // documentGeneration() of the page that sent it (none: the one shown now).
    void enqueueCommandBatch(std::string_view batch, std::optional<std::uint64_t> document = std::nullopt);
    // A batch the page numbered (from 1 in each document): enqueued as
    // above unless the queue has taken that number, or a later one, from the
    // same document already (the page sends a batch again when its request
    // failed in the page, although it may have arrived).
    void enqueueNumberedBatch(std::string_view batch, std::optional<std::uint64_t> document, std::int64_t number);
    // A batch the page handed back (the answer of a fetch or of another
    // evaluation, asked for while `document` was shown): enqueued as above
    // when the page shown is trusted with commands, else logged and dropped
    // (any document may queue commands and wait for a fetch or an answer).
    void enqueuePageBatch(std::string_view batch, std::uint64_t document);
    // The request-counter gate: accepted when (some counter was accepted
    // since the last reset, or the counter is 1) and the counter is larger
    // than the last accepted one; then fetch and run.
    void processXhrExecBridgePoke(std::int64_t requestId);
    // Evaluates the fetch script and enqueues its answer; does not run the queue.
    void fetchCommandsFromJs();
    // Runs queued entries in order. Returns at once while a run is in progress
    // (that run takes up what was added). Ends when the queue is empty, when
    // the head batch is still being parsed (its parser resumes the queue),
    // or after an entry past the 8 ms slice with work left (a new run is
    // posted).
    void executePending();
    // Finds the plugin and calls the action; true when the action was called.
    // An action that takes more than 10 ms is reported ("THREAD WARNING");
    // time handed to `excludeFromActionTime` meanwhile is not counted.
    bool execute(const TRLInvokedUrlCommand& command);
    // Time spent inside the running action on something other than the
    // action's own work (delivering its answer to the page, and whatever the
    // page and the main loop run meanwhile).
    void excludeFromActionTime(double seconds) { m_excludedSeconds += seconds; }

    // --- Any thread (XHR exec bridge) -----------------------------------------
    void postEnqueueAndExecute(std::string batch);
    void postXhrExecBridgePoke(std::int64_t requestId);

    // The document whose command carried a callback id, while the queue
    // remembers it (none for an id no command it ran carried). Remembered
    // are the ids of commands run, until their last answer (`forgetCallback`),
    // at most kTRLRememberedCallbacks of them: past that, ids of the current
    // document go first (their answers go through either way), then all.
    std::optional<std::uint64_t> documentOfCallback(const std::string& callbackId) const;
    void forgetCallback(const std::string& callbackId) { m_callbackDocuments.erase(callbackId); }
    // The web view's documentGeneration(); none without a view.
    std::optional<std::uint64_t> currentDocument() const;

    // Batches queued (parsed or still parsing); for tests.
    std::size_t pendingBatchCount() const { return m_queue.size(); }

private:
    struct BatchHolder;
    class RunScope;

    TRLCommandQueue(TRLRuntime& runtime, std::weak_ptr<TRLViewController> host);
    void runEntry(platform::Value&& entry, std::uint64_t document);
    void rememberCallback(const std::string& callbackId, std::uint64_t document);
    void postExecutePending();
    // Safe from any thread; does nothing once the queue is gone.
    static void postExecutePending(TRLRuntime& runtime, std::weak_ptr<TRLCommandQueue> weakQueue);

    TRLRuntime& m_runtime;
    std::int64_t m_lastCommandQueueFlushRequestId { 0 };
    // The last batch number taken, and the document it came from.
    std::int64_t m_lastBatchNumber { 0 };
    std::uint64_t m_batchNumberDocument { 0 };
    std::weak_ptr<TRLViewController> m_viewController;
    std::deque<std::shared_ptr<BatchHolder>> m_queue;
    std::unordered_map<std::string, std::uint64_t> m_callbackDocuments;
    double m_startExecutionTime { 0 };
    double m_excludedSeconds { 0 };
    bool m_running { false };
    bool m_disposed { false };
};

} // namespace trellis
