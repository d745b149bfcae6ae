// SPDX-License-Identifier: MIT
#include "TRLPluginClassTable.h"

#include "TRLPlugin.h"

namespace trellis {

void TRLPluginClassTable::add(std::string className, Factory factory)
{
    // Re-adding a name replaces its factory, but the type-to-name map is untouched here.
    m_factories.insert_or_assign(std::move(className), std::move(factory));
}

std::shared_ptr<TRLPlugin> TRLPluginClassTable::create(
    std::string_view className, TRLRuntime& runtime, std::shared_ptr<platform::WebView> webView) const
{
    auto it = m_factories.find(className);
    // A name registered with an empty factory is treated like an unknown one.
    if (it == m_factories.end() || !it->second)
        return nullptr;
    return it->second(runtime, std::move(webView));
}

std::vector<std::string> TRLPluginClassTable::classNames() const
{
    std::vector<std::string> names;
    // Map order makes the names sorted.
    for (const auto& [name, factory] : m_factories)
        names.push_back(name);
    return names;
}

std::optional<std::string> TRLPluginClassTable::classNameOf(const TRLPlugin& plugin) const
{
    // `typeid` of a polymorphic reference gives the dynamic type, so an unregistered subclass of a
    // registered class yields none.
    auto it = m_names.find(std::type_index(typeid(plugin)));
    if (it == m_names.end())
        return std::nullopt;
    return it->second;
}

} // namespace trellis
