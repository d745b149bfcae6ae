// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

namespace social {
class SocialSdk;
}

namespace trellis {

class TRLPluginClassTable;

// The vendor SDKs the application's plugins stand on; an absent one is
// made by its plugin class when first needed.
struct BuiltinServices {
    std::shared_ptr<social::SocialSdk> socialSdk;
};

// Registers every plugin class the application contains under its class
// name (the name config.xml maps services to). Call once, before the first
// host starts.
void registerBuiltinPlugins(TRLPluginClassTable& table, const BuiltinServices& services = {});

} // namespace trellis
