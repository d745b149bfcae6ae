// SPDX-License-Identifier: MIT
#include "BuiltinPlugins.h"

#include "TRLDevice.h"
#include "TRLPluginClassTable.h"

namespace trellis {

void registerBuiltinPlugins(TRLPluginClassTable& table)
{
    table.add<TRLDevice>("TRLDevice");
}

}  // namespace trellis
