// SPDX-License-Identifier: MIT
#pragma once

#include "PluginAdapterDelegate.h"
#include "TRLPlugin.h"

#include <memory>
#include <optional>
#include <string>

namespace trellis {

// The plugin base of the advertising plugin. It reaches its host only
// through the four adapter operations; each asks for the adapter anew on
// every call and hands the work to it when one is set, else does it with the
// plugin's own web view, view controller and command delegate (once those
// links are cleared by `dispose`, views are none and events and results are
// dropped). Main thread.
class TRLPluginExt : public TRLPlugin, public PluginAdapterDelegate {
public:
    using TRLPlugin::TRLPlugin;

    const std::shared_ptr<PluginAdapterDelegate>& adapter() const { return m_adapter; }
    void setAdapter(std::shared_ptr<PluginAdapterDelegate> adapter) { m_adapter = std::move(adapter); }

    std::shared_ptr<platform::View> getView() override;
    std::shared_ptr<TRLViewController> getViewController() override;
    // Logs "<target>, <event>, <data>" on both paths. Without an adapter, the
    // page gets, in this order of choice: the window event script for target
    // "window"; the document event script with data for non-empty data; the
    // document event script without data. Event names other than ASCII
    // letters are refused on both paths with a log line (they would be put
    // into the script as they are); `data` must be a JavaScript expression
    // the caller built.
    void fireEvent(const std::optional<std::string>& target, const std::string& event,
        const std::optional<std::string>& data) override;
    void sendPluginResult(const TRLPluginResult& result, const std::optional<std::string>& to) override;

    // The script `fireEvent` evaluates without an adapter (none for a
    // refused event name).
    static std::optional<std::string> eventScript(
        const std::optional<std::string>& target, const std::string& event, const std::optional<std::string>& data);

private:
    std::shared_ptr<PluginAdapterDelegate> m_adapter;
};

} // namespace trellis
