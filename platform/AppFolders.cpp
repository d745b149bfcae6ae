// SPDX-License-Identifier: MIT
#include "platform/AppFolders.h"

#include <system_error>

namespace platform {

AppFolders::AppFolders(std::filesystem::path home)
    : m_home(std::move(home))
{
    // A folder that cannot be made shows up later as a failed file operation.
    std::error_code error;
    for (const auto& folder : { library(), documents(), temporary() })
        std::filesystem::create_directories(folder, error);
}

} // namespace platform
