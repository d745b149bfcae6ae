// SPDX-License-Identifier: MIT
#include "BuiltinPlugins.h"

#include "TRLHandleOpenURL.h"
#include "TRLLocalStorage.h"
#include "TRLPluginClassTable.h"

#if __has_include("TRLDevice.h")
#include "TRLDevice.h"
#define TRELLIS_HAVE_DEVICE_PLUGIN 1
#endif

namespace trellis {

void registerBuiltinPlugins(TRLPluginClassTable& table)
{
    TRLLocalStorage::registerClass(table);
    TRLHandleOpenURL::registerClass(table);
#ifdef TRELLIS_HAVE_DEVICE_PLUGIN
    table.add<TRLDevice>("TRLDevice");
#endif
}

} // namespace trellis
