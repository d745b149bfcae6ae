// SPDX-License-Identifier: MIT
#pragma once

namespace trellis {

class TRLPluginClassTable;

// Registers every plugin class the application contains under its class
// name (the name config.xml maps services to). Call once, before the first
// host starts.
void registerBuiltinPlugins(TRLPluginClassTable& table);

}  // namespace trellis
