#include "platform/win32/ResourcesWin32.h"

#include "platform/win32/WindowsApi.h"

#include <algorithm>
#include <string>

namespace platform::win32 {

std::span<const std::byte> ResourcesWin32::find(std::string_view name) const
{
    // '#' would make the system read the name as a number.
    if (name.empty() || name.front() == '#' ||
        std::any_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
        return {};
    const std::string key(name);
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC info = FindResourceA(module, key.c_str(), RT_RCDATA);
    if (info == nullptr)
        return {};
    HGLOBAL loaded = LoadResource(module, info); // stays mapped as long as the module: never freed
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr)
        return {};
    return {static_cast<const std::byte*>(data), SizeofResource(module, info)};
}

} // namespace platform::win32
