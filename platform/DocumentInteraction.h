// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// The "open in another application" menu for a file. Main thread only.
class DocumentInteraction {
public:
    virtual ~DocumentInteraction() = default;
    // Offers the file to the applications that can open it (`typeIdentifier`
    // names its kind, "" when unknown). False when no menu could be shown.
    // The menu then goes its own way: the caller hears nothing more.
    virtual bool presentOpenInMenu(const std::filesystem::path& file, const std::string& typeIdentifier) = 0;
};

// Test double.
class FakeDocumentInteraction final : public DocumentInteraction {
public:
    struct Offer {
        std::filesystem::path file;
        std::string typeIdentifier;
    };
    bool refuse { false };
    std::vector<Offer> offers;

    bool presentOpenInMenu(const std::filesystem::path& file, const std::string& typeIdentifier) override
    {
        if (refuse)
            return false;
        offers.push_back({ file, typeIdentifier });
        return true;
    }
};

} // namespace platform
