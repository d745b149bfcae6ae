// SPDX-License-Identifier: MIT
#include "BuiltinPlugins.h"

#include "TRLHandleOpenURL.h"
#include "TRLLocalStorage.h"
#include "TRLPluginClassTable.h"
#include "plugins/inappbrowser/TRLInAppBrowser.h"
#include "plugins/facebook/FacebookConnectPlugin.h"
#include "plugins/ads/TRLAdMobPlugin.h"
#include "plugins/screen/TRLDevice.h"
#include "plugins/screen/TRLSplashScreen.h"
#include "plugins/screen/TRLStatusBar.h"
#include "plugins/sharing/SocialSharing.h"

namespace trellis {

void registerBuiltinPlugins(TRLPluginClassTable& table, const BuiltinServices& services)
{
    // Each name given here is the one config.xml maps a service to. Two classes register
    // themselves through their own registerClass, and the last registration also receives the
    // social SDK, which may be empty. A new built-in plugin needs a line here under its class
    // name.
    TRLLocalStorage::registerClass(table);
    TRLHandleOpenURL::registerClass(table);
    table.add<TRLDevice>("TRLDevice");
    table.add<TRLAdMobPlugin>("TRLAdMobPlugin");
    table.add<TRLInAppBrowser>("TRLInAppBrowser");
    table.add<TRLSplashScreen>("TRLSplashScreen");
    table.add<TRLStatusBar>("TRLStatusBar");
    table.add<SocialSharing>("SocialSharing");
    FacebookConnectPlugin::registerClass(table, services.socialSdk);
}

} // namespace trellis
