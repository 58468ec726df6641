#include "platform/win32/IconWin32.h"

#include "platform/ico/IcoDecoder.h"
#include "platform/ico/IcoError.h"

#include <string>

namespace platform::win32 {

namespace {

// The system makes the icon from the chosen image's bytes (bitmap or PNG), scaled to the size
// asked for.
HICON makeIcon(std::span<const std::byte> icoFile, int width, int height)
{
    const ico::IcoImage image = ico::chooseIcoImage(icoFile, width, height);
    // The system reads the image (bitmap header, masks) within the size it is given.
    auto* bits = const_cast<BYTE*>(reinterpret_cast<const BYTE*>(image.bytes.data()));
    HICON icon = CreateIconFromResourceEx(bits, static_cast<DWORD>(image.bytes.size()), TRUE,
                                          0x00030000, width, height, LR_DEFAULTCOLOR);
    if (icon == nullptr)
        throw ico::IcoError("the system cannot read its " + std::to_string(image.width) + "x" +
                            std::to_string(image.height) + " image");
    return icon;
}

} // namespace

IconWin32::IconWin32(std::span<const std::byte> icoFile)
{
    big_ = makeIcon(icoFile, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
    try {
        small_ = makeIcon(icoFile, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON));
    } catch (...) {
        DestroyIcon(big_);
        throw;
    }
}

IconWin32::~IconWin32()
{
    DestroyIcon(small_);
    DestroyIcon(big_);
}

} // namespace platform::win32
