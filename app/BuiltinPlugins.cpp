// SPDX-License-Identifier: MIT
#include "BuiltinPlugins.h"

#include "TRLPluginClassTable.h"
#include "plugins/screen/TRLDevice.h"

namespace trellis {

void registerBuiltinPlugins(TRLPluginClassTable& table)
{
    table.add<TRLDevice>("TRLDevice");
}

} // namespace trellis
