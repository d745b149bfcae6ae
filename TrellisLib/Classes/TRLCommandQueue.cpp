// SPDX-License-Identifier: MIT
#include "TRLCommandQueue.h"

#include "TRLCommandDelegate.h"
#include "TRLInvokedUrlCommand.h"
#include "TRLJSON.h"
#include "TRLPlugin.h"
#include "TRLRuntime.h"
#include "TRLViewController.h"
#include "platform/ui/WebView.h"

#include <exception>
#include <mutex>
#include <utility>

namespace trellis {

// Counts the UTF-16 code units of UTF-8 text without decoding it. Continuation bytes add nothing,
// a four-byte lead adds 2 and any other lead adds 1, so "a", a three-byte character and a
// four-byte one total 4. Counting stops once the total reaches limit, so the result can pass limit
// by one when a pair crosses it; enqueueCommandBatch only compares it with the limit.
std::size_t TRLUtf16Length(std::string_view utf8, std::size_t limit)
{
    std::size_t units = 0;
    for (unsigned char byte : utf8) {
        if ((byte & 0xC0) == 0x80)
            continue; // continuation byte
        units += byte >= 0xF0 ? 2 : 1; // four-byte sequences are surrogate pairs
        if (units >= limit)
            return units;
    }
    return units;
}

// One batch in its arrival place. The background parser fills it under the
// lock; afterwards only the main thread touches the batch.
struct TRLCommandQueue::BatchHolder {
    // A batch is Parsing until fill runs, then Ready if it holds a non-empty array, else Done. A
    // Ready batch turns Done when its last entry is taken.
    enum class State { Parsing, Ready, Done };

    // Guards state and batch while fill may run on the background thread.
    std::mutex mutex;
    State state { State::Parsing };
    std::uint64_t document { 0 }; // the page that sent it
    platform::Value batch;
    // Index of the next entry to run. It survives a time-slice break, so the next run resumes in
    // the middle of the batch.
    std::size_t next { 0 };

    void fill(std::optional<platform::Value> parsed)
    {
        std::lock_guard lock(mutex);
        if (parsed && parsed->is_array() && !parsed->empty()) {
            batch = std::move(*parsed);
            state = State::Ready;
        } else {
            // Unparsable, not an array, or no entries: nothing to run, and it
            // must not hold up the batches behind it.
            state = State::Done;
        }
    }
};

// Marks a run in progress; restores the idle state on every way out.
class TRLCommandQueue::RunScope {
public:
    // The start time is the base of executePending's time slice. The destructor clears both values
    // even when the run returns early or unwinds.
    explicit RunScope(TRLCommandQueue& queue)
        : m_queue(queue)
    {
        m_queue.m_running = true;
        m_queue.m_startExecutionTime = queue.m_runtime.platform().clock.monotonicSeconds();
    }
    ~RunScope()
    {
        m_queue.m_running = false;
        m_queue.m_startExecutionTime = 0;
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    TRLCommandQueue& m_queue;
};

std::shared_ptr<TRLCommandQueue> TRLCommandQueue::create(TRLRuntime& runtime, std::weak_ptr<TRLViewController> host)
{
    // The constructor is private, and the queue hands weak_from_this to posted tasks, so the queue
    // must be owned by a shared_ptr.
    return std::shared_ptr<TRLCommandQueue>(new TRLCommandQueue(runtime, std::move(host)));
}

TRLCommandQueue::TRLCommandQueue(TRLRuntime& runtime, std::weak_ptr<TRLViewController> host)
    : m_runtime(runtime)
    , m_viewController(std::move(host))
{
}

TRLCommandQueue::~TRLCommandQueue() = default;

void TRLCommandQueue::dispose()
{
    m_disposed = true;
    // Dropping the host makes currentDocument empty and leaves execute without a plugin to call.
    m_viewController.reset();
}

std::optional<std::uint64_t> TRLCommandQueue::currentDocument() const
{
    auto host = m_viewController.lock();
    if (!host || !host->webView())
        return std::nullopt;
    // This is the number that a callback's recorded page and a numbered batch's page are compared
    // against.
    return host->webView()->documentGeneration();
}

std::optional<std::uint64_t> TRLCommandQueue::documentOfCallback(const std::string& callbackId) const
{
    auto found = m_callbackDocuments.find(callbackId);
    if (found == m_callbackDocuments.end())
        return std::nullopt;
    return found->second;
}

void TRLCommandQueue::rememberCallback(const std::string& callbackId, std::uint64_t document)
{
    // Pruning happens only when the table is full and the id is new; a known id is just re-tagged.
    // Entries of the shown page go first, and losing them costs nothing, because an unknown id is
    // delivered just like one whose page is shown. If half the limit or more still remain, the
    // whole table is cleared.
    if (m_callbackDocuments.size() >= kTRLRememberedCallbacks && !m_callbackDocuments.contains(callbackId)) {
        const auto current = currentDocument();
        std::erase_if(m_callbackDocuments, [&](const auto& entry) { return entry.second == current; });
        if (m_callbackDocuments.size() >= kTRLRememberedCallbacks / 2)
            m_callbackDocuments.clear();
    }
    m_callbackDocuments[callbackId] = document;
}

void TRLCommandQueue::enqueueCommandBatch(std::string_view text, std::optional<std::uint64_t> document)
{
    // Empty text adds no batch.
    if (text.empty())
        return;
    auto holder = std::make_shared<BatchHolder>();
    holder->document = document ? *document : currentDocument().value_or(0);
    // The batch is queued before it is parsed, so batches run in arrival order even while a large
    // one parses in the background and a later small one is already ready.
    m_queue.push_back(holder);
    // Text under the limit is parsed inline, so its holder is Ready or Done before return; nothing
    // is run here.
    if (TRLUtf16Length(text, kTRLBackgroundParseUnits) < kTRLBackgroundParseUnits) {
        holder->fill(trl_JSONObject(text, m_runtime.log()));
        return;
    }
    auto& runtime = m_runtime;
    m_runtime.platform().backgroundQueue.submit(
        [weakQueue = weak_from_this(), holder, text = std::string(text), &runtime] {
            if (weakQueue.expired())
                return;
            holder->fill(trl_JSONObject(text, runtime.log()));
            postExecutePending(runtime, weakQueue);
        });
}

void TRLCommandQueue::enqueueNumberedBatch(
    std::string_view text, std::optional<std::uint64_t> document, std::int64_t number)
{
    const std::uint64_t from = document ? *document : currentDocument().value_or(0);
    // Numbers count per page, and a new document resets the last number. Example: from document 5,
    // numbers 1, 2, 2, 1, 3 queue three batches, and then number 1 from document 6 queues again. A
    // number of 0 or below never runs.
    if (from != m_batchNumberDocument) {
        m_batchNumberDocument = from;
        m_lastBatchNumber = 0;
    }
    if (number <= m_lastBatchNumber)
        return; // ran already
    // The number is used up even when the text is empty and adds no batch.
    m_lastBatchNumber = number;
    enqueueCommandBatch(text, from);
}

void TRLCommandQueue::enqueuePageBatch(std::string_view text, std::uint64_t document)
{
    if (text.empty())
        return;
    // A batch is refused only when the host is present and reports that the page is not trusted.
    if (auto host = m_viewController.lock(); host && !host->pageIsTrustedWithCommands()) {
        auto origin = host->webView() ? host->webView()->documentOrigin() : std::nullopt;
        // The key is the web view and document, so repeated drops from one page make one line with
        // a count.
        m_runtime.pageLines()->write("untrusted page " + origin.value_or("unknown"),
            fmt::format("{}/{}", static_cast<const void*>(host->webView().get()), document),
            fmt::format("Commands of a page not trusted with commands dropped (origin '{}')",
                platform::loggable(origin.value_or("unknown"))));
        return;
    }
    enqueueCommandBatch(text, document);
}

void TRLCommandQueue::processXhrExecBridgePoke(std::int64_t requestId)
{
    const auto last = m_lastCommandQueueFlushRequestId;
    // Ids must rise, and the first one accepted must be 1. With last at 0, id 5 is ignored and id
    // 1 is taken. After that, id 3 is taken despite the gap, and then 2 is ignored.
    if (!((last != 0 || requestId == 1) && requestId > last))
        return;
    m_lastCommandQueueFlushRequestId = requestId;
    // The fetch may answer synchronously and only enqueue its batch, so the run that follows picks
    // it up.
    fetchCommandsFromJs();
    executePending();
}

void TRLCommandQueue::fetchCommandsFromJs()
{
    auto host = m_viewController.lock();
    if (!host || !host->webView())
        return;
    // Nothing waits for the page's answer: an engine that evaluates
    // synchronously answers inside the call (the caller runs the batch);
    // a later answer runs its batch itself.
    auto inCall = std::make_shared<bool>(true);
    host->webView()->evaluateJavaScript(kTRLFetchMessagesScript,
        [weakQueue = weak_from_this(), inCall, document = host->webView()->documentGeneration()](std::string batch) {
            auto queue = weakQueue.lock();
            if (!queue)
                return;
            queue->enqueuePageBatch(batch, document);
            if (!*inCall)
                queue->executePending();
        });
    *inCall = false;
}

void TRLCommandQueue::postExecutePending()
{
    postExecutePending(m_runtime, weak_from_this());
}

void TRLCommandQueue::postExecutePending(TRLRuntime& runtime, std::weak_ptr<TRLCommandQueue> weakQueue)
{
    runtime.platform().mainLoop.post([weakQueue = std::move(weakQueue)] {
        if (auto queue = weakQueue.lock())
            queue->executePending();
    });
}

void TRLCommandQueue::executePending()
{
    // Re-entry guard: a batch enqueued from inside an action waits for this loop instead of
    // starting a nested one.
    if (m_running)
        return;
    // Keeps the queue alive in case a plugin action releases its last owner.
    auto keepAlive = shared_from_this();
    RunScope run(*this);
    auto& clock = m_runtime.platform().clock;
    while (!m_queue.empty()) {
        auto holder = m_queue.front();
        {
            std::lock_guard lock(holder->mutex);
            if (holder->state == BatchHolder::State::Parsing)
                return; // its parser posts a new run
        }
        if (holder->state == BatchHolder::State::Ready) {
            auto& entries = holder->batch;
            while (holder->next < entries.size()) {
                // next advances before the entry runs, so an entry is never taken twice.
                auto entry = std::move(entries[holder->next++]);
                // The batch leaves the queue before its last entry runs, so the slice check below
                // sees an empty queue and posts no needless run. Example: with three entries, next
                // goes 1, 2, 3, and the pop comes with the third.
                if (holder->next == entries.size()) {
                    holder->state = BatchHolder::State::Done;
                    m_queue.pop_front();
                }
                runEntry(std::move(entry), holder->document);
                // This check follows each entry. If work remains and the run has outlasted the
                // slice, a new run is posted and this one yields; a sliced batch stays at the
                // front and resumes at next.
                if (!m_queue.empty() && clock.monotonicSeconds() - m_startExecutionTime > kTRLExecutionSliceSeconds) {
                    postExecutePending();
                    return;
                }
            }
        }
        // Removes a Done batch (empty or unparsable) here. The front test stops a Ready batch,
        // already popped at its last entry, from taking its successor along.
        if (!m_queue.empty() && m_queue.front() == holder)
            m_queue.pop_front();
    }
}

void TRLCommandQueue::runEntry(platform::Value&& entry, std::uint64_t document)
{
    TRLInvokedUrlCommand::EntryError error {};
    auto command = TRLInvokedUrlCommand::commandFromJson(std::move(entry), &error);
    if (!command) {
        if (error == TRLInvokedUrlCommand::EntryError::MissingNames)
            m_runtime.log().write("ERROR: Classname and/or methodName not found for command.");
        else
            m_runtime.log().write(
                "ERROR: Skipping a malformed command entry (expected [callbackId, service, action, [arguments]]).");
        // A bad entry is skipped, and the rest of the batch still runs.
        return;
    }
    // The callback is recorded before the action runs, so a result sent from inside the action
    // already finds its page.
    if (const auto& callbackId = command->callbackId())
        rememberCallback(*callbackId, document);
    execute(*command);
}

bool TRLCommandQueue::execute(const TRLInvokedUrlCommand& command)
{
    auto& log = m_runtime.log();
    std::shared_ptr<TRLPlugin> plugin;
    if (auto host = m_viewController.lock()) {
        // The plugin is looked up through the host's delegate; a missing host or delegate counts
        // as not found.
        if (auto delegate = host->commandDelegate())
            plugin = delegate->getCommandInstance(command.className());
    }
    if (!plugin) {
        log.format("ERROR: Plugin '{}' not found, or is not a TRLPlugin. Check your plugin mapping in config.xml.",
            command.className());
        return false;
    }
    auto& clock = m_runtime.platform().clock;
    const double start = clock.monotonicSeconds();
    // Excluded seconds counted so far are set aside and restored afterwards, so this action
    // measures only its own exclusions. Example: an action of 30 ms that spent 20 ms delivering
    // answers counts as 10 ms.
    const double excludedBefore = std::exchange(m_excludedSeconds, 0.0);
    bool called = false;
    if (auto* action = plugin->actions().find(command.methodName())) {
        called = true;
        // An exception from the action is logged and swallowed, so the run goes on to the next
        // entry, and the action still counts as called.
        try {
            (*action)(*plugin, command);
        } catch (const std::exception& exception) {
            log.format(
                "ERROR: Plugin '{}' failed in '{}:': {}", command.className(), command.methodName(), exception.what());
        } catch (...) {
            log.format("ERROR: Plugin '{}' failed in '{}:'", command.className(), command.methodName());
        }
    } else {
        log.format("ERROR: Method '{}:' not defined in Plugin '{}'", command.methodName(), command.className());
    }
    const double elapsed
        = (clock.monotonicSeconds() - start - std::exchange(m_excludedSeconds, excludedBefore)) * 1000.0;
    if (elapsed > kTRLThreadWarningMilliseconds)
        log.format("THREAD WARNING: ['{}'] took '{:f}' ms. Plugin should use a background thread.", command.className(),
            elapsed);
    // True only when the action existed and was invoked, whatever its outcome.
    return called;
}

void TRLCommandQueue::postEnqueueAndExecute(std::string batch)
{
    // The enqueue is posted before the run. With no document given, the batch is tagged with the
    // page shown at that later turn.
    m_runtime.platform().mainLoop.post([weakQueue = weak_from_this(), batch = std::move(batch)] {
        if (auto queue = weakQueue.lock())
            queue->enqueueCommandBatch(batch);
    });
    postExecutePending();
}

void TRLCommandQueue::postXhrExecBridgePoke(std::int64_t requestId)
{
    // The poke is handled on a later turn of the main loop; a queue that is gone ignores it.
    m_runtime.platform().mainLoop.post([weakQueue = weak_from_this(), requestId] {
        if (auto queue = weakQueue.lock())
            queue->processXhrExecBridgePoke(requestId);
    });
}

} // namespace trellis
