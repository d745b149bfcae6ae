// SPDX-License-Identifier: MIT
#pragma once

#include "TRLControllerIds.h"
#include "TRLFileOperationQueue.h"
#include "TRLPluginClassTable.h"
#include "TRLRepeatedLines.h"
#include "TRLUserAgentUtil.h"
#include "TRLURLProtocolRegistry.h"
#include "platform/Platform.h"

#include <memory>

namespace trellis {

class TRLTimer;

// One application run of the container: the platform services plus the
// container's process-wide state (named timers, the user-agent lock, the
// plugin classes, the live controller ids, the file operation queue and the
// request interceptor's registry). Owned by the application's main or by a
// test fixture; outlives every host and plugin.
class TRLRuntime {
public:
    explicit TRLRuntime(platform::Platform& platform);
    ~TRLRuntime();
    TRLRuntime(const TRLRuntime&) = delete;
    TRLRuntime& operator=(const TRLRuntime&) = delete;

    platform::Platform& platform() const { return m_platform; }
    platform::Log& log() const { return m_platform.log; }

    TRLTimer& timer() { return *m_timer; }
    TRLUserAgentUtil& userAgentUtil() { return m_userAgentUtil; }

    // The plugin classes of the program (filled before the first host starts).
    TRLPluginClassTable& pluginClasses() { return m_pluginClasses; }
    // The ids of the live host view controllers.
    TRLControllerIds& controllerIds() { return m_controllerIds; }
    // The one serial queue of file maintenance: web storage backup, restore
    // and location fix, and the temporary-directory purge.
    TRLFileOperationQueue& fileOperations() { return m_fileOperations; }
    // The request interceptor's controller registry and access list.
    const std::shared_ptr<TRLURLProtocolRegistry>& urlProtocolRegistry() const { return m_urlProtocolRegistry; }
    // The one counter of the lines pages can cause again and again (a
    // refused bridge signal, a dropped answer): each cause's first line of a
    // page is written, its repeats counted.
    const std::shared_ptr<TRLRepeatedLines>& pageLines() const { return m_pageLines; }

private:
    platform::Platform& m_platform;
    std::unique_ptr<TRLTimer> m_timer;
    TRLUserAgentUtil m_userAgentUtil { m_platform };
    TRLPluginClassTable m_pluginClasses {};
    TRLControllerIds m_controllerIds {};
    TRLFileOperationQueue m_fileOperations { m_platform.backgroundQueue };
    std::shared_ptr<TRLURLProtocolRegistry> m_urlProtocolRegistry { std::make_shared<TRLURLProtocolRegistry>() };
    std::shared_ptr<TRLRepeatedLines> m_pageLines { std::make_shared<TRLRepeatedLines>(m_platform.log) };
};

}  // namespace trellis
