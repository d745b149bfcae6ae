// SPDX-License-Identifier: MIT
#include "platform/foundation/MimeTypes.h"

#include <gio/gio.h>

namespace platform {

std::optional<std::string> mimeTypeForFileExtension(std::string_view extension)
{
    // A NUL would cut the name short at c_str() and a slash would turn it into a path, so both,
    // like an empty extension, answer none.
    if (extension.empty() || extension.find('\0') != std::string_view::npos
        || extension.find('/') != std::string_view::npos)
        return std::nullopt;
    // The guess rests on the file name alone: no data and a zero size are passed.
    const std::string name = "file." + std::string(extension);
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
    if (!type)
        return std::nullopt;
    std::optional<std::string> mimeType;
    // An unknown extension comes back as the uncertain generic type.
    if (!uncertain && !g_content_type_is_unknown(type)) {
        if (gchar* mime = g_content_type_get_mime_type(type)) {
            mimeType = mime;
            g_free(mime);
        }
    }
    g_free(type);
    return mimeType;
}

} // namespace platform
