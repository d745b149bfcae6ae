// SPDX-License-Identifier: MIT
#pragma once

#include "TRLSettings.h"
#include "platform/foundation/Log.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trellis {

// Where the XML reader stopped on malformed input (line from 1, column from 1).
struct TRLConfigParseError {
    long line = 0;
    long column = 0;
    std::string reason; // the XML reader's words for what is wrong
};

// Reads config.xml (event-driven, one pass) into the plugin map, the settings
// dictionary, the access origins, the start page and the start-up plugin list.
// Element and attribute names are compared exactly; the elements are found at
// any depth, namespaces are not processed and character data is ignored.
//
// One reader serves one reading: make it, call parseFile or parseText once,
// then take its results. Main thread only.
class TRLConfigParser {
public:
    TRLConfigParser();
    TRLConfigParser(const TRLConfigParser&) = delete;
    TRLConfigParser& operator=(const TRLConfigParser&) = delete;

    // Reads the file. A file that cannot be read logs "Failed to initialize
    // XML parser." and answers false with no parseError (nothing is
    // collected). Otherwise as parseText.
    bool parseFile(const std::filesystem::path& file, platform::Log& log);
    // Parses the whole text. Malformed XML logs "config.xml parse error line
    // %ld col %ld", sets parseError and answers false; what was collected
    // before the error stays. The host treats a parse error as fatal.
    //
    // Entity declarations (internal or external) are refused as malformed
    // input, so no entity can expand or pull in outside content.
    bool parseText(std::string_view text, platform::Log& log);

    // Lower-cased service name -> plugin class name (case kept).
    const std::map<std::string, std::string>& pluginsDict() const { return m_pluginsDict; }
    std::map<std::string, std::string>& pluginsDict() { return m_pluginsDict; }
    // The settings dictionary the host keeps as its own.
    const std::shared_ptr<TRLSettings>& settings() const { return m_settings; }
    // "file:///*", "content:///*", "data:///*", then the access origins in
    // document order.
    const std::vector<std::string>& whitelistHosts() const { return m_whitelistHosts; }
    // The src of the last content element; none when there was none (or the
    // last one had no src).
    const std::optional<std::string>& startPage() const { return m_startPage; }
    // Lower-cased feature names, once per qualifying param, in document order.
    const std::vector<std::string>& startupPluginNames() const { return m_startupPluginNames; }
    const std::optional<TRLConfigParseError>& parseError() const { return m_parseError; }
    // The id attribute of the first widget element (the app's id); none
    // without one.
    const std::optional<std::string>& widgetId() const { return m_widgetId; }

    // The reader's element events, in document order. `attributes` holds the
    // element's attributes as written.
    using Attributes = std::map<std::string, std::string, std::less<>>;
    void didStartElement(std::string_view elementName, const Attributes& attributes);
    void didEndElement(std::string_view elementName);

private:
    std::optional<std::string> m_featureName;
    std::map<std::string, std::string> m_pluginsDict;
    std::shared_ptr<TRLSettings> m_settings;
    std::vector<std::string> m_whitelistHosts;
    std::optional<std::string> m_startPage;
    std::vector<std::string> m_startupPluginNames;
    std::optional<TRLConfigParseError> m_parseError;
    std::optional<std::string> m_widgetId;
    bool m_sawWidget { false };
};

} // namespace trellis
