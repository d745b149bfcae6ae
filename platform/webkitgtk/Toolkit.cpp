// SPDX-License-Identifier: MIT
#include "platform/webkitgtk/Toolkit.h"

#include <gtk/gtk.h>

namespace platform {

bool initializeToolkit(int* argc, char*** argv)
{
    return gtk_init_check(argc, argv);
}

}  // namespace platform
