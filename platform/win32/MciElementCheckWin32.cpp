#include "platform/win32/MciElementCheckWin32.h"

#include "platform/win32/WindowsApi.h"

namespace platform::win32 {

namespace {

// The code for a failure of the system's file calls, kMediaOk for one left to MCI.
MediaError refusalFor(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
        return MCIERR_FILE_NOT_FOUND;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_ACCESS_DENIED:
        return MCIERR_FILE_READ;
    default:
        return kMediaOk;
    }
}

} // namespace

MediaError mciElementRefusal(const std::string& element, MciElementIdentity* identity)
{
    if (element.empty())
        return kMediaOk;
    const DWORD attributes = GetFileAttributesA(element.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return refusalFor(GetLastError());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return MCIERR_FILE_NOT_FOUND;

    // The sharing of the devices' own opens: the MPEG device's file reader and the wave
    // device's mmioOpen both read and let others read, never write.
    const HANDLE file = CreateFileA(element.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return refusalFor(GetLastError());
    MediaError refusal = kMediaOk;
    LARGE_INTEGER size{};
    if (GetFileType(file) != FILE_TYPE_DISK)
        refusal = MCIERR_INVALID_FILE;
    else if (GetFileSizeEx(file, &size) && size.QuadPart == 0)
        refusal = MCIERR_INVALID_FILE;
    BY_HANDLE_FILE_INFORMATION info{};
    if (refusal == kMediaOk && identity != nullptr && GetFileInformationByHandle(file, &info)) {
        const auto join = [](DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; };
        *identity = {info.dwVolumeSerialNumber, join(info.nFileIndexHigh, info.nFileIndexLow),
                     join(info.nFileSizeHigh, info.nFileSizeLow),
                     join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)};
    }
    CloseHandle(file);
    return refusal;
}

} // namespace platform::win32
