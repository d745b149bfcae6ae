// SPDX-License-Identifier: MIT
// Decodes arbitrary bytes as lenient base64 and checks the decoder against
// the encoder: the output length follows from the alphabet characters seen,
// and re-encoding the output then decoding it again gives the same bytes.
#include "TRLJSON.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    trellis::Bytes decoded = trellis::TRLBase64DecodeBytes(data, size);

    std::size_t alphabet = 0;
    for (std::size_t at = 0; at < size; ++at) {
        std::uint8_t c = data[at];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/')
            ++alphabet;
    }
    std::size_t expected = alphabet / 4 * 3 + (alphabet % 4 >= 2 ? alphabet % 4 - 1 : 0);
    if (decoded.size() != expected)
        __builtin_trap();

    std::string encoded = trellis::trl_base64EncodedString(decoded);
    if (encoded.size() != (decoded.size() + 2) / 3 * 4)
        __builtin_trap();
    if (trellis::trl_dataFromBase64String(encoded) != decoded)
        __builtin_trap();
    return 0;
}
