// The font libraries, Xft and fontconfig, loaded when FLTK first draws text: the program's
// window draws none, so they and what they pull in (FreeType, libpng, brotli, expat, zlib)
// are loaded only for the first error box, and a run that shows none never maps them. FLTK's
// archive calls the functions defined here, which the program's link takes in place of the
// libraries' own (it names neither library); each forwards to the library's function, which it
// looks up the first time it is called (the library is opened with the first of them).

#include <X11/Xft/Xft.h>
#include <fontconfig/fontconfig.h>

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

// A library the program cannot draw its box without: it is a dependency of the package, so
// one that is missing or lacks a function is a broken installation.
[[noreturn]] void brokenInstallation(const char* what)
{
    std::fprintf(stderr, "cannot load the font libraries: %s\n", what);
    std::abort();
}

// Kept until the process ends: FLTK holds its fonts as long.
void* openLibrary(const char* name)
{
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        brokenInstallation(dlerror());
    return library;
}

void* fontconfig()
{
    static void* const library = openLibrary("libfontconfig.so.1");
    return library;
}

void* xft()
{
    static void* const library = openLibrary("libXft.so.2");
    return library;
}

// The library's own `name`: the function that `Function`, defined below, stands in for.
template <auto Function>
auto real(void* library, const char* name)
{
    auto* function = reinterpret_cast<decltype(Function)>(dlsym(library, name));
    if (!function)
        brokenInstallation(name);
    return function;
}

} // namespace

extern "C" {

FcBool FcInit()
{
    static const auto function = real<&::FcInit>(fontconfig(), "FcInit");
    return function();
}

void FcMatrixRotate(FcMatrix* m, double c, double s)
{
    static const auto function = real<&::FcMatrixRotate>(fontconfig(), "FcMatrixRotate");
    function(m, c, s);
}

FcBool FcPatternAddDouble(FcPattern* p, const char* object, double d)
{
    static const auto function = real<&::FcPatternAddDouble>(fontconfig(), "FcPatternAddDouble");
    return function(p, object, d);
}

FcBool FcPatternAddInteger(FcPattern* p, const char* object, int i)
{
    static const auto function = real<&::FcPatternAddInteger>(fontconfig(), "FcPatternAddInteger");
    return function(p, object, i);
}

FcBool FcPatternAddMatrix(FcPattern* p, const char* object, const FcMatrix* s)
{
    static const auto function = real<&::FcPatternAddMatrix>(fontconfig(), "FcPatternAddMatrix");
    return function(p, object, s);
}

FcBool FcPatternAddString(FcPattern* p, const char* object, const FcChar8* s)
{
    static const auto function = real<&::FcPatternAddString>(fontconfig(), "FcPatternAddString");
    return function(p, object, s);
}

FcPattern* FcPatternCreate()
{
    static const auto function = real<&::FcPatternCreate>(fontconfig(), "FcPatternCreate");
    return function();
}

void FcPatternDestroy(FcPattern* p)
{
    static const auto function = real<&::FcPatternDestroy>(fontconfig(), "FcPatternDestroy");
    function(p);
}

FcResult FcPatternGetDouble(const FcPattern* p, const char* object, int n, double* d)
{
    static const auto function = real<&::FcPatternGetDouble>(fontconfig(), "FcPatternGetDouble");
    return function(p, object, n, d);
}

FcBool FcUtf8Len(const FcChar8* string, int len, int* nchar, int* wchar)
{
    static const auto function = real<&::FcUtf8Len>(fontconfig(), "FcUtf8Len");
    return function(string, len, nchar, wchar);
}

int FcUtf8ToUcs4(const FcChar8* src, FcChar32* dst, int len)
{
    static const auto function = real<&::FcUtf8ToUcs4>(fontconfig(), "FcUtf8ToUcs4");
    return function(src, dst, len);
}

void XftDrawChange(XftDraw* draw, Drawable drawable)
{
    static const auto function = real<&::XftDrawChange>(xft(), "XftDrawChange");
    function(draw, drawable);
}

XftDraw* XftDrawCreate(Display* dpy, Drawable drawable, Visual* visual, Colormap colormap)
{
    static const auto function = real<&::XftDrawCreate>(xft(), "XftDrawCreate");
    return function(dpy, drawable, visual, colormap);
}

Bool XftDrawSetClip(XftDraw* draw, Region r)
{
    static const auto function = real<&::XftDrawSetClip>(xft(), "XftDrawSetClip");
    return function(draw, r);
}

void XftDrawString32(XftDraw* draw, const XftColor* color, XftFont* font, int x, int y,
                     const FcChar32* string, int len)
{
    static const auto function = real<&::XftDrawString32>(xft(), "XftDrawString32");
    function(draw, color, font, x, y, string, len);
}

FcPattern* XftFontMatch(Display* dpy, int screen, const FcPattern* pattern, FcResult* result)
{
    static const auto function = real<&::XftFontMatch>(xft(), "XftFontMatch");
    return function(dpy, screen, pattern, result);
}

XftFont* XftFontOpenPattern(Display* dpy, FcPattern* pattern)
{
    static const auto function = real<&::XftFontOpenPattern>(xft(), "XftFontOpenPattern");
    return function(dpy, pattern);
}

XftFont* XftFontOpenXlfd(Display* dpy, int screen, const char* xlfd)
{
    static const auto function = real<&::XftFontOpenXlfd>(xft(), "XftFontOpenXlfd");
    return function(dpy, screen, xlfd);
}

// Xft's own does the same: the pattern of the arguments, matched, and the match opened.
XftFont* XftFontOpen(Display* dpy, int screen, ...)
{
    static const auto build = real<&::FcPatternVaBuild>(fontconfig(), "FcPatternVaBuild");
    std::va_list arguments;
    va_start(arguments, screen);
    FcPattern* pattern = build(nullptr, arguments);
    va_end(arguments);
    if (!pattern)
        return nullptr;
    FcResult result = FcResultNoMatch;
    FcPattern* match = XftFontMatch(dpy, screen, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return nullptr;
    XftFont* font = XftFontOpenPattern(dpy, match);
    if (!font)
        FcPatternDestroy(match); // an open font owns its pattern; a failed open does not
    return font;
}

void XftTextExtents32(Display* dpy, XftFont* font, const FcChar32* string, int len,
                      XGlyphInfo* extents)
{
    static const auto function = real<&::XftTextExtents32>(xft(), "XftTextExtents32");
    function(dpy, font, string, len, extents);
}

} // extern "C"
