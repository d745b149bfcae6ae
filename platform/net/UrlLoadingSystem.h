// SPDX-License-Identifier: MIT
#pragma once

#include "platform/loop/WorkQueue.h"
#include "platform/net/UrlProtocol.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// What a collected load ended with: the response head (when one came), the
// body, and the failure (none when the load finished).
struct UrlLoadResult {
    std::optional<UrlResponse> response;
    CacheStoragePolicy cacheStoragePolicy { CacheStoragePolicy::Allowed };
    std::string data;
    std::optional<Error> error;
};

// A load in progress. `cancel` stops it: the handler gets `stopLoading` (on
// a loading thread) and the client hears nothing more. Dropping the handle
// does not cancel the load.
class UrlLoadHandle {
public:
    virtual ~UrlLoadHandle() = default;
    virtual void cancel() = 0;
};

// The URL loading system of one application run: every request that a web
// view or a plugin makes goes through it.
//
// - Protocol handler classes are registered for the whole run; for each
//   request (those registered when the load starts) they are asked, newest
//   registration first, whether they take it
//   (`canInitWithRequest`). The first that does makes the load object.
// - A request no handler takes goes to the default loader: "file:" URLs are
//   read from disk, "data:" URLs decoded; any other scheme fails with
//   `kUrlErrorUnsupportedUrl` (this system has no network loader: the web
//   engine loads http(s) itself).
// - Loads are asynchronous: the handler question and `startLoading` run as a
//   task on the loading queue (the background work queue), never inside
//   `load`; the client hears of the load on loading threads.
// Any thread may call any operation.
class UrlLoadingSystem {
public:
    explicit UrlLoadingSystem(WorkQueue& loadingQueue);
    UrlLoadingSystem(const UrlLoadingSystem&) = delete;
    UrlLoadingSystem& operator=(const UrlLoadingSystem&) = delete;

    void registerClass(std::shared_ptr<UrlProtocolClass> protocolClass);
    void unregisterClass(const std::shared_ptr<UrlProtocolClass>& protocolClass);

    // Whether some loader handles the request: a registered handler class
    // takes it (asked on the calling thread), or its scheme is one the system
    // knows ("file", "data", and "http"/"https", which the web engine loads).
    bool canHandleRequest(const UrlRequest& request) const;

    // Starts a load reporting to `client`.
    std::shared_ptr<UrlLoadHandle> load(UrlRequest request, std::shared_ptr<UrlProtocolClient> client);
    // As `load`, but the handler question and `startLoading` run inside the
    // call, on the calling thread (a handler that answers at once is heard
    // of before the call returns). For requests whose handlers answer
    // without blocking (the exec bridge's): it saves the trip to a loading
    // thread and back. Stopping a load still goes to the loading queue.
    std::shared_ptr<UrlLoadHandle> loadOnCallingThread(UrlRequest request, std::shared_ptr<UrlProtocolClient> client);
    // Starts a load and collects it: `completion` gets the result once, on a
    // loading thread, when the load has finished or failed.
    std::shared_ptr<UrlLoadHandle> fetch(UrlRequest request, std::function<void(UrlLoadResult)> completion);

private:
    std::vector<std::shared_ptr<UrlProtocolClass>> registeredClasses() const;

    WorkQueue& m_loadingQueue;
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<UrlProtocolClass>> m_classes; // oldest first
};

inline constexpr long kUrlErrorUnsupportedUrl = -1002;
inline constexpr long kUrlErrorBadUrl = -1000;
inline constexpr long kUrlErrorFileDoesNotExist = -1100;
inline constexpr long kUrlErrorCannotOpenFile = -3000;

} // namespace platform
