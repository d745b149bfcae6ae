// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace platform {
class WebView;
}

namespace trellis {

class TRLPlugin;
class TRLRuntime;

// The plugin classes the program contains, each reachable by its class name
// (the name config.xml maps a service to). The application registers its
// plugin classes at start-up, tests register their own; the host's registry
// creates plugins through it. Fill it before the first host starts; after
// that it is only read (main thread).
class TRLPluginClassTable {
public:
    using Factory = std::function<std::shared_ptr<TRLPlugin>(TRLRuntime&, std::shared_ptr<platform::WebView>)>;

    // Registers (or replaces) a class. A factory may answer nullptr: the
    // creation failed.
    void add(std::string className, Factory factory);
    // Registers a plugin class constructed as T(TRLRuntime&, std::shared_ptr<platform::WebView>).
    template <typename T> void add(std::string className)
    {
        m_names.insert_or_assign(std::type_index(typeid(T)), className);
        add(std::move(className), [](TRLRuntime& runtime, std::shared_ptr<platform::WebView> webView) {
            return std::shared_ptr<TRLPlugin>(std::make_shared<T>(runtime, std::move(webView)));
        });
    }

    // Registers a plugin class of type T made by `factory` (for classes whose
    // constructor takes more than the runtime and the web view).
    template <typename T> void add(std::string className, Factory factory)
    {
        m_names.insert_or_assign(std::type_index(typeid(T)), className);
        add(std::move(className), std::move(factory));
    }

    bool contains(std::string_view className) const { return m_factories.find(className) != m_factories.end(); }
    // Every registered class name, sorted.
    std::vector<std::string> classNames() const;
    // A new plugin of the class for the web view; nullptr when there is no such
    // class or its creation failed.
    std::shared_ptr<TRLPlugin> create(
        std::string_view className, TRLRuntime& runtime, std::shared_ptr<platform::WebView> webView) const;
    // The class name a plugin object was registered under with add<T>();
    // none for a class the table does not know by type.
    std::optional<std::string> classNameOf(const TRLPlugin& plugin) const;

private:
    std::map<std::string, Factory, std::less<>> m_factories;
    std::map<std::type_index, std::string> m_names;
};

} // namespace trellis
