/*
 * Compares the resources built into the test executable with the files they come from, and checks
 * that names must match exactly. The icon is also loaded through Windows itself.
 */
#include "platform/win32/ResourcesWin32.h"
#include "platform/win32/WindowsApi.h"

#include "tests/win32/ResourceFile.h"

#include <gtest/gtest.h>

#include <vector>

using platform::win32::ResourcesWin32;

namespace {

std::vector<std::byte> bytesOf(std::span<const std::byte> span)
{
    return {span.begin(), span.end()};
}

TEST(ResourcesWin32, HoldsTheStoredWindowAndTheIconByteForByte)
{
    const ResourcesWin32 resources;
    EXPECT_EQ(bytesOf(resources.find("TFORM1")), resourceFile("Ambrix.dfm"));
    EXPECT_EQ(bytesOf(resources.find("MAINICON")), resourceFile("Ambrix.ico"));
}

TEST(ResourcesWin32, FindsNothingForANameNotWrittenAsStored)
{
    const ResourcesWin32 resources;
    // Near misses: another number, other letter case, a trailing space, and "#10", which the
    // Windows resource functions would read as the integer id 10.
    for (const char* name : {"TFORM2", "tform1", "TForm1", "", "#10", "MAINICON "})
        EXPECT_TRUE(resources.find(name).empty()) << '"' << name << '"';
}

TEST(ResourcesWin32, TheIconIsAlsoTheExecutablesOwnIcon)
{
    HICON icon = LoadIconA(GetModuleHandleA(nullptr), "MAINICON");
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP colour{};
    GetObjectA(info.hbmColor, sizeof colour, &colour);
    EXPECT_EQ(colour.bmWidth, 32);
    EXPECT_EQ(colour.bmHeight, 32);
    // GetIconInfo makes new bitmaps that the caller must delete; the icon from LoadIcon is shared
    // and is not destroyed.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
}

} // namespace
