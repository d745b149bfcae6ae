// SPDX-License-Identifier: MIT
// Builds an access list from the lines before the first empty line of the
// input and checks every later line, parsed as a URL (or resolved against the
// first URL), against it.
#include "TRLWhitelist.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

class DiscardingLog final : public platform::Log {
public:
    void write(std::string_view line) override { m_bytes += line.size(); }

private:
    size_t m_bytes { 0 };
};

std::vector<std::string> lines(std::string_view text)
{
    std::vector<std::string> out;
    while (!text.empty()) {
        size_t end = text.find('\n');
        out.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t split = input.find("\n\n");
    std::string_view entryText = input.substr(0, split);
    std::string_view urlText = split == std::string_view::npos ? std::string_view() : input.substr(split + 2);

    DiscardingLog log;
    std::vector<std::string> entries { "file:///*", "content:///*", "data:///*" };
    for (auto& entry : lines(entryText))
        entries.push_back(std::move(entry));
    trellis::TRLWhitelist list(entries, log);

    std::optional<platform::Url> base;
    for (const auto& line : lines(urlText)) {
        auto url = platform::Url::parse(line);
        if (!url && base)
            url = base->resolve(line);
        if (!url)
            continue;
        if (!base)
            base = url;
        // Logging must never change the answer.
        if (list.URLIsAllowed(*url, false) != list.URLIsAllowed(*url, true))
            std::abort();
        (void)list.schemeIsAllowed(url->scheme());
        (void)url->path();
        (void)url->lastPathComponent();
        (void)list.errorStringForURL(*url);
    }
    return 0;
}
