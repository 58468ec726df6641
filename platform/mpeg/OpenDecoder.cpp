#include "Decoder.h"

#include "MpegDecoder.h"
#include "MpegElement.h"
#include "MpegErrors.h"

#include <utility>

namespace platform::mpeg {

MediaError openDecoder(const std::string& element, std::unique_ptr<Decoder>& out)
{
    if (!hasMpegExtension(element))
        return kUnsupportedExtension;
    auto decoder = std::make_unique<MpegDecoder>();
    if (const MediaError error = decoder->open(element); error != kMediaOk)
        return error;
    out = std::move(decoder);
    return kMediaOk;
}

} // namespace platform::mpeg
