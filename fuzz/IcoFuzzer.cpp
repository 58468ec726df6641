// The .ico reader on any bytes: the chosen image within the file and a picture of the size it
// says, or IcoError.
#include "platform/ico/IcoDecoder.h"
#include "platform/ico/IcoError.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::byte> file(reinterpret_cast<const std::byte*>(data), size);
    for (const int wanted : {16, 32}) {
        try {
            const platform::ico::IcoImage chosen =
                platform::ico::chooseIcoImage(file, wanted, wanted);
            if (chosen.bytes.data() < file.data() ||
                chosen.bytes.data() + chosen.bytes.size() > file.data() + file.size())
                std::abort();
            const platform::ico::RgbaImage image = platform::ico::decodeIco(file, wanted);
            if (image.width <= 0 || image.height <= 0 ||
                image.pixels.size() != std::size_t(image.width) * std::size_t(image.height) * 4)
                std::abort();
        } catch (const platform::ico::IcoError&) {
        }
    }
    return 0;
}
