// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// The "open in another application" menu for a file. Main thread only.
class DocumentInteraction {
public:
    // Whether an application was started with the file.
    using Completion = std::function<void(bool opened)>;

    virtual ~DocumentInteraction() = default;
    // Offers the file to the applications that can open it (`typeIdentifier`
    // names its kind, "" when unknown). False, and `done` dropped, when no
    // menu could be shown. Otherwise `done` runs once, on the main thread,
    // after this call has returned: when the chosen application has been
    // started with the file, or the menu closed without one. The file must
    // stay until then.
    virtual bool presentOpenInMenu(
        const std::filesystem::path& file, const std::string& typeIdentifier, Completion done) = 0;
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
    std::vector<Completion> completions; // for the test to finish each offer

    bool presentOpenInMenu(const std::filesystem::path& file, const std::string& typeIdentifier, Completion done) override
    {
        if (refuse)
            return false;
        offers.push_back({ file, typeIdentifier });
        completions.push_back(std::move(done));
        return true;
    }
};

} // namespace platform
