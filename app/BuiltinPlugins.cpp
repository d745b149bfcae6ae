// SPDX-License-Identifier: MIT
#include "BuiltinPlugins.h"

#include "TRLHandleOpenURL.h"
#include "TRLLocalStorage.h"
#include "TRLPluginClassTable.h"
#include "plugins/facebook/FacebookConnectPlugin.h"
#include "plugins/screen/TRLDevice.h"

namespace trellis {

void registerBuiltinPlugins(TRLPluginClassTable& table, const BuiltinServices& services)
{
    TRLLocalStorage::registerClass(table);
    TRLHandleOpenURL::registerClass(table);
    table.add<TRLDevice>("TRLDevice");
    FacebookConnectPlugin::registerClass(table, services.socialSdk);
}

} // namespace trellis
