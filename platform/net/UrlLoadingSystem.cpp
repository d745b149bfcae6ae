// SPDX-License-Identifier: MIT
#include "platform/net/UrlLoadingSystem.h"

#include "platform/net/DefaultUrlProtocol.h"

#include <algorithm>
#include <utility>

namespace platform {

namespace {

// Stands between a handler and the caller's client: forwards in order,
// drops everything after the end or a cancel, and keeps the handler alive
// until then. The handler is released on the loading queue, never inside
// one of its own calls.
class LoadState final : public UrlProtocolClient, public UrlLoadHandle, public std::enable_shared_from_this<LoadState> {
public:
    // Keeps only a reference to the queue, so the queue must outlive every load state and every
    // task that it posts.
    LoadState(WorkQueue& queue, std::shared_ptr<UrlProtocolClient> client)
        : m_queue(queue)
        , m_client(std::move(client))
    {
    }

    // Returns false when the load was cancelled before it started.
    bool attach(std::shared_ptr<UrlProtocol> protocol)
    {
        // Cancel and attach share the mutex. If cancel has already run, the protocol is not stored
        // and the caller skips startLoading. The handler can still call this state as its client,
        // but those calls go nowhere because m_ended stays true.
        std::lock_guard lock(m_mutex);
        if (m_ended)
            return false;
        m_protocol = std::move(protocol);
        return true;
    }

    void didReceiveResponse(const UrlResponse& response, CacheStoragePolicy policy) override
    {
        // The client is fetched under the lock but called outside it. That lets a client call
        // cancel from inside a callback without deadlocking on m_mutex.
        if (auto client = live(false))
            client->didReceiveResponse(response, policy);
    }
    void didLoadData(const std::string& data) override
    {
        if (auto client = live(false))
            client->didLoadData(data);
    }
    void didFinishLoading() override
    {
        // live(true) marks the load ended before the client is called. A later didFailWithError or
        // a second didFinishLoading then finds m_ended set and is dropped.
        if (auto client = live(true))
            client->didFinishLoading();
    }
    void didFailWithError(const Error& error) override
    {
        if (auto client = live(true))
            client->didFailWithError(error);
    }

    // Cancel is idempotent: only the first call, or a cancel before any finish or fail, does
    // anything. It releases the client at once, so that client hears nothing more.
    void cancel() override
    {
        std::shared_ptr<UrlProtocol> protocol;
        {
            std::lock_guard lock(m_mutex);
            if (m_ended)
                return;
            m_ended = true;
            m_client.reset();
            protocol = std::move(m_protocol);
        }
        // protocol is null when cancel came before attach. In that case nothing is stopped,
        // because startLoading will not run. The task's copy of the pointer keeps the handler
        // alive until stopLoading returns.
        if (protocol)
            m_queue.submit([protocol] { protocol->stopLoading(); });
    }

private:
    // The client while the load is live; `ending` ends the load.
    std::shared_ptr<UrlProtocolClient> live(bool ending)
    {
        std::lock_guard lock(m_mutex);
        if (m_ended)
            return nullptr;
        auto client = m_client;
        if (ending) {
            m_ended = true;
            m_client.reset();
            // The handler reference moves into an empty task. It is released when that task is
            // destroyed on the loading queue, not here, where the handler may be inside its own
            // didFinishLoading or didFailWithError call.
            if (m_protocol)
                m_queue.submit([protocol = std::move(m_protocol)] {});
        }
        return client;
    }

    WorkQueue& m_queue;
    std::mutex m_mutex;
    // Set once, by the first finish, failure or cancel, and never cleared.
    bool m_ended { false };
    std::shared_ptr<UrlProtocolClient> m_client;
    std::shared_ptr<UrlProtocol> m_protocol;
};

// Buffers one load into a UrlLoadResult and hands it to the completion on finish or failure.
class CollectingClient final : public UrlProtocolClient {
public:
    explicit CollectingClient(std::function<void(UrlLoadResult)> completion)
        : m_completion(std::move(completion))
    {
    }

    void didReceiveResponse(const UrlResponse& response, CacheStoragePolicy policy) override
    {
        m_result.response = response;
        m_result.cacheStoragePolicy = policy;
    }
    // Chunks are appended in arrival order; "ab" then "c" gives "abc".
    void didLoadData(const std::string& data) override { m_result.data += data; }
    void didFinishLoading() override { complete(); }
    void didFailWithError(const Error& error) override
    {
        // A response head received earlier stays in the result alongside the error.
        m_result.error = error;
        complete();
    }

private:
    void complete()
    {
        // std::exchange empties m_completion before the call, so a second finish or failure finds
        // nothing to call.
        if (auto completion = std::exchange(m_completion, nullptr))
            completion(std::move(m_result));
    }

    std::function<void(UrlLoadResult)> m_completion;
    UrlLoadResult m_result;
};

} // namespace

UrlLoadingSystem::UrlLoadingSystem(WorkQueue& loadingQueue)
    : m_loadingQueue(loadingQueue)
{
}

void UrlLoadingSystem::registerClass(std::shared_ptr<UrlProtocolClass> protocolClass)
{
    // Null classes are ignored. The same class registered twice is stored twice.
    if (!protocolClass)
        return;
    std::lock_guard lock(m_mutex);
    m_classes.push_back(std::move(protocolClass));
}

void UrlLoadingSystem::unregisterClass(const std::shared_ptr<UrlProtocolClass>& protocolClass)
{
    std::lock_guard lock(m_mutex);
    // Removes every entry equal to this pointer, duplicates included.
    std::erase(m_classes, protocolClass);
}

std::vector<std::shared_ptr<UrlProtocolClass>> UrlLoadingSystem::registeredClasses() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy, so callers iterate without holding the lock, and later (un)registrations do
    // not affect them.
    return m_classes;
}

bool UrlLoadingSystem::canHandleRequest(const UrlRequest& request) const
{
    auto classes = registeredClasses();
    // Reverse order asks the newest registration first.
    for (auto it = classes.rbegin(); it != classes.rend(); ++it) {
        if ((*it)->canInitWithRequest(request))
            return true;
    }
    // The scheme is lower-cased, so "HTTPS:" counts as https. http(s) reports true even though
    // this system has no loader for it.
    auto scheme = request.url.schemeLowercased();
    return DefaultUrlProtocol::handlesScheme(scheme) || scheme == "http" || scheme == "https";
}

namespace {

// Asks `classes` (newest last) for the request and starts the load.
void startLoad(const std::vector<std::shared_ptr<UrlProtocolClass>>& classes, const std::shared_ptr<LoadState>& state,
    UrlRequest request)
{
    std::shared_ptr<UrlProtocol> protocol;
    // The search stops at the first class that both takes the request and returns a non-null
    // protocol. That class gets the canonical form of the request; a null protocol falls through
    // to older classes.
    for (auto it = classes.rbegin(); it != classes.rend() && !protocol; ++it) {
        if ((*it)->canInitWithRequest(request))
            protocol = (*it)->makeProtocol((*it)->canonicalRequestForRequest(request), state);
    }
    // The default loader receives the request as given, not a canonical form.
    if (!protocol)
        protocol = std::make_shared<DefaultUrlProtocol>(std::move(request), state);
    // The protocol reports to the state, never directly to the client.
    if (state->attach(protocol))
        protocol->startLoading();
}

} // namespace

std::shared_ptr<UrlLoadHandle> UrlLoadingSystem::load(UrlRequest request, std::shared_ptr<UrlProtocolClient> client)
{
    // The handle is returned before the task runs. A cancel in between makes attach fail, so
    // startLoading never runs.
    auto state = std::make_shared<LoadState>(m_loadingQueue, std::move(client));
    // The handler classes registered now are asked on the loading thread;
    // the task does not refer to the loading system itself.
    m_loadingQueue.submit([classes = registeredClasses(), state, request = std::move(request)]() mutable {
        startLoad(classes, state, std::move(request));
    });
    return state;
}

std::shared_ptr<UrlLoadHandle> UrlLoadingSystem::loadOnCallingThread(
    UrlRequest request, std::shared_ptr<UrlProtocolClient> client)
{
    auto state = std::make_shared<LoadState>(m_loadingQueue, std::move(client));
    // Everything up to startLoading happens inside this call, with the snapshot taken now.
    startLoad(registeredClasses(), state, std::move(request));
    return state;
}

std::shared_ptr<UrlLoadHandle> UrlLoadingSystem::fetch(
    UrlRequest request, std::function<void(UrlLoadResult)> completion)
{
    // The collecting client is owned by the load state, so dropping the returned handle does not
    // lose the result.
    return load(std::move(request), std::make_shared<CollectingClient>(std::move(completion)));
}

} // namespace platform
