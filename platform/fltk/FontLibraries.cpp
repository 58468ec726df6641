// The font libraries, Xft and fontconfig, loaded when FLTK first draws text: the program's
// window draws none, so they and what they pull in (FreeType, libpng, brotli, expat, zlib)
// are loaded only for the first error box, and a run that shows none never maps them. FLTK's
// archive calls the functions defined here, which the program's link takes in place of the
// libraries' own (it names neither library); each forwards to the library's function, looked up
// with all the others when loadFontLibraries() loads the libraries. The error boxes call that
// before they draw: a load that fails (descriptors running out, a library missing) leaves the
// box undrawn and the program going, and is tried again for the next box.

#include "platform/fltk/FontLibraries.h"

#include <X11/Xft/Xft.h>
#include <fontconfig/fontconfig.h>

#include <dlfcn.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The libraries' functions that stand behind the ones below, by their own names.
// clang-format off
#define AMBRIX_FONTCONFIG_FUNCTIONS(F)                                                            \
    F(FcInit) F(FcMatrixRotate) F(FcPatternAddDouble) F(FcPatternAddInteger)                      \
    F(FcPatternAddMatrix) F(FcPatternAddString) F(FcPatternCreate) F(FcPatternDestroy)            \
    F(FcPatternGetDouble) F(FcUtf8Len) F(FcUtf8ToUcs4) F(FcPatternVaBuild)
#define AMBRIX_XFT_FUNCTIONS(F)                                                                   \
    F(XftDrawChange) F(XftDrawCreate) F(XftDrawSetClip) F(XftDrawString32) F(XftFontMatch)        \
    F(XftFontOpenPattern) F(XftFontOpenXlfd) F(XftTextExtents32)
// clang-format on

struct Functions {
#define AMBRIX_FIELD(name) decltype(&::name) name = nullptr;
    AMBRIX_FONTCONFIG_FUNCTIONS(AMBRIX_FIELD)
    AMBRIX_XFT_FUNCTIONS(AMBRIX_FIELD)
#undef AMBRIX_FIELD
};

// Filled once, by the first load that succeeds; the libraries then stay until the process
// ends, as FLTK holds its fonts as long.
Functions real;
bool loaded = false;

std::string failure(const std::string& what)
{
    return "cannot load the font libraries: " + what;
}

std::optional<std::string> load()
{
    void* fontconfig = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!fontconfig)
        return failure(dlerror());
    void* xft = dlopen("libXft.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!xft) {
        std::string why = failure(dlerror());
        dlclose(fontconfig);
        return why;
    }
    Functions found;
    const char* missing = nullptr;
#define AMBRIX_LOOK_UP(library, name)                                                              \
    found.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                       \
    if (!found.name && !missing)                                                                   \
        missing = #name;
#define AMBRIX_FROM_FONTCONFIG(name) AMBRIX_LOOK_UP(fontconfig, name)
#define AMBRIX_FROM_XFT(name) AMBRIX_LOOK_UP(xft, name)
    AMBRIX_FONTCONFIG_FUNCTIONS(AMBRIX_FROM_FONTCONFIG)
    AMBRIX_XFT_FUNCTIONS(AMBRIX_FROM_XFT)
#undef AMBRIX_FROM_XFT
#undef AMBRIX_FROM_FONTCONFIG
#undef AMBRIX_LOOK_UP
    if (missing) {
        dlclose(xft);
        dlclose(fontconfig);
        return failure(std::string("no function ") + missing);
    }
    real = found;
    loaded = true;
    return std::nullopt;
}

// The functions, for text that FLTK draws. The boxes have loaded them before they draw; text
// drawn without that, when they cannot be loaded, has no way on.
const Functions& functions()
{
    if (!loaded) {
        if (const auto why = load()) {
            std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, why->c_str());
            std::abort();
        }
    }
    return real;
}

} // namespace

namespace platform::fltk {

std::optional<std::string> loadFontLibraries()
{
    return loaded ? std::nullopt : load();
}

} // namespace platform::fltk

extern "C" {

FcBool FcInit()
{
    const auto function = functions().FcInit;
    return function();
}

void FcMatrixRotate(FcMatrix* m, double c, double s)
{
    const auto function = functions().FcMatrixRotate;
    function(m, c, s);
}

FcBool FcPatternAddDouble(FcPattern* p, const char* object, double d)
{
    const auto function = functions().FcPatternAddDouble;
    return function(p, object, d);
}

FcBool FcPatternAddInteger(FcPattern* p, const char* object, int i)
{
    const auto function = functions().FcPatternAddInteger;
    return function(p, object, i);
}

FcBool FcPatternAddMatrix(FcPattern* p, const char* object, const FcMatrix* s)
{
    const auto function = functions().FcPatternAddMatrix;
    return function(p, object, s);
}

FcBool FcPatternAddString(FcPattern* p, const char* object, const FcChar8* s)
{
    const auto function = functions().FcPatternAddString;
    return function(p, object, s);
}

FcPattern* FcPatternCreate()
{
    const auto function = functions().FcPatternCreate;
    return function();
}

void FcPatternDestroy(FcPattern* p)
{
    const auto function = functions().FcPatternDestroy;
    function(p);
}

FcResult FcPatternGetDouble(const FcPattern* p, const char* object, int n, double* d)
{
    const auto function = functions().FcPatternGetDouble;
    return function(p, object, n, d);
}

FcBool FcUtf8Len(const FcChar8* string, int len, int* nchar, int* wchar)
{
    const auto function = functions().FcUtf8Len;
    return function(string, len, nchar, wchar);
}

int FcUtf8ToUcs4(const FcChar8* src, FcChar32* dst, int len)
{
    const auto function = functions().FcUtf8ToUcs4;
    return function(src, dst, len);
}

void XftDrawChange(XftDraw* draw, Drawable drawable)
{
    const auto function = functions().XftDrawChange;
    function(draw, drawable);
}

XftDraw* XftDrawCreate(Display* dpy, Drawable drawable, Visual* visual, Colormap colormap)
{
    const auto function = functions().XftDrawCreate;
    return function(dpy, drawable, visual, colormap);
}

Bool XftDrawSetClip(XftDraw* draw, Region r)
{
    const auto function = functions().XftDrawSetClip;
    return function(draw, r);
}

void XftDrawString32(XftDraw* draw, const XftColor* color, XftFont* font, int x, int y,
                     const FcChar32* string, int len)
{
    const auto function = functions().XftDrawString32;
    function(draw, color, font, x, y, string, len);
}

FcPattern* XftFontMatch(Display* dpy, int screen, const FcPattern* pattern, FcResult* result)
{
    const auto function = functions().XftFontMatch;
    return function(dpy, screen, pattern, result);
}

XftFont* XftFontOpenPattern(Display* dpy, FcPattern* pattern)
{
    const auto function = functions().XftFontOpenPattern;
    return function(dpy, pattern);
}

XftFont* XftFontOpenXlfd(Display* dpy, int screen, const char* xlfd)
{
    const auto function = functions().XftFontOpenXlfd;
    return function(dpy, screen, xlfd);
}

// Xft's own does the same: the pattern of the arguments, matched, and the match opened.
XftFont* XftFontOpen(Display* dpy, int screen, ...)
{
    const auto build = functions().FcPatternVaBuild;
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
    const auto function = functions().XftTextExtents32;
    function(dpy, font, string, len, extents);
}

} // extern "C"
