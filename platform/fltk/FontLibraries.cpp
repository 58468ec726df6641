// The font libraries, Xft and fontconfig, loaded when FLTK first draws text: the program's
// window draws none, so they and what they pull in (FreeType, libpng, brotli, expat, zlib)
// are loaded only for the first error box, and a run that shows none never maps them. FLTK's
// archive calls the functions defined here, which the program's link takes in place of the
// libraries' own (it names neither library); each forwards to the library's function, looked
// up once, on the UI thread, the first time any of them is called.

#include <X11/Xft/Xft.h>
#include <fontconfig/fontconfig.h>

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

struct FontLibraries {
    decltype(&::FcInit) init;
    decltype(&::FcMatrixRotate) matrixRotate;
    decltype(&::FcPatternAddDouble) patternAddDouble;
    decltype(&::FcPatternAddInteger) patternAddInteger;
    decltype(&::FcPatternAddMatrix) patternAddMatrix;
    decltype(&::FcPatternAddString) patternAddString;
    decltype(&::FcPatternCreate) patternCreate;
    decltype(&::FcPatternDestroy) patternDestroy;
    decltype(&::FcPatternGetDouble) patternGetDouble;
    decltype(&::FcPatternVaBuild) patternVaBuild;
    decltype(&::FcUtf8Len) utf8Len;
    decltype(&::FcUtf8ToUcs4) utf8ToUcs4;
    decltype(&::XftDrawChange) drawChange;
    decltype(&::XftDrawCreate) drawCreate;
    decltype(&::XftDrawSetClip) drawSetClip;
    decltype(&::XftDrawString32) drawString32;
    decltype(&::XftFontMatch) fontMatch;
    decltype(&::XftFontOpenPattern) fontOpenPattern;
    decltype(&::XftFontOpenXlfd) fontOpenXlfd;
    decltype(&::XftTextExtents32) textExtents32;
};

// A library the program cannot draw its box without: it is a dependency of the package, so
// one that is missing or lacks a function is a broken installation.
[[noreturn]] void brokenInstallation(const char* what)
{
    std::fprintf(stderr, "cannot load the font libraries: %s\n", what);
    std::abort();
}

void* openLibrary(const char* name)
{
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        brokenInstallation(dlerror());
    return library; // kept until the process ends: FLTK holds its fonts as long
}

template <typename Function>
void find(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (!function)
        brokenInstallation(name);
}

FontLibraries load()
{
    void* fc = openLibrary("libfontconfig.so.1");
    void* xft = openLibrary("libXft.so.2");
    FontLibraries f{};
    find(fc, "FcInit", f.init);
    find(fc, "FcMatrixRotate", f.matrixRotate);
    find(fc, "FcPatternAddDouble", f.patternAddDouble);
    find(fc, "FcPatternAddInteger", f.patternAddInteger);
    find(fc, "FcPatternAddMatrix", f.patternAddMatrix);
    find(fc, "FcPatternAddString", f.patternAddString);
    find(fc, "FcPatternCreate", f.patternCreate);
    find(fc, "FcPatternDestroy", f.patternDestroy);
    find(fc, "FcPatternGetDouble", f.patternGetDouble);
    find(fc, "FcPatternVaBuild", f.patternVaBuild);
    find(fc, "FcUtf8Len", f.utf8Len);
    find(fc, "FcUtf8ToUcs4", f.utf8ToUcs4);
    find(xft, "XftDrawChange", f.drawChange);
    find(xft, "XftDrawCreate", f.drawCreate);
    find(xft, "XftDrawSetClip", f.drawSetClip);
    find(xft, "XftDrawString32", f.drawString32);
    find(xft, "XftFontMatch", f.fontMatch);
    find(xft, "XftFontOpenPattern", f.fontOpenPattern);
    find(xft, "XftFontOpenXlfd", f.fontOpenXlfd);
    find(xft, "XftTextExtents32", f.textExtents32);
    return f;
}

const FontLibraries& fonts()
{
    static const FontLibraries libraries = load();
    return libraries;
}

} // namespace

extern "C" {

FcBool FcInit()
{
    return fonts().init();
}

void FcMatrixRotate(FcMatrix* m, double c, double s)
{
    fonts().matrixRotate(m, c, s);
}

FcBool FcPatternAddDouble(FcPattern* p, const char* object, double d)
{
    return fonts().patternAddDouble(p, object, d);
}

FcBool FcPatternAddInteger(FcPattern* p, const char* object, int i)
{
    return fonts().patternAddInteger(p, object, i);
}

FcBool FcPatternAddMatrix(FcPattern* p, const char* object, const FcMatrix* s)
{
    return fonts().patternAddMatrix(p, object, s);
}

FcBool FcPatternAddString(FcPattern* p, const char* object, const FcChar8* s)
{
    return fonts().patternAddString(p, object, s);
}

FcPattern* FcPatternCreate()
{
    return fonts().patternCreate();
}

void FcPatternDestroy(FcPattern* p)
{
    fonts().patternDestroy(p);
}

FcResult FcPatternGetDouble(const FcPattern* p, const char* object, int n, double* d)
{
    return fonts().patternGetDouble(p, object, n, d);
}

FcBool FcUtf8Len(const FcChar8* string, int len, int* nchar, int* wchar)
{
    return fonts().utf8Len(string, len, nchar, wchar);
}

int FcUtf8ToUcs4(const FcChar8* src, FcChar32* dst, int len)
{
    return fonts().utf8ToUcs4(src, dst, len);
}

void XftDrawChange(XftDraw* draw, Drawable drawable)
{
    fonts().drawChange(draw, drawable);
}

XftDraw* XftDrawCreate(Display* dpy, Drawable drawable, Visual* visual, Colormap colormap)
{
    return fonts().drawCreate(dpy, drawable, visual, colormap);
}

Bool XftDrawSetClip(XftDraw* draw, Region r)
{
    return fonts().drawSetClip(draw, r);
}

void XftDrawString32(XftDraw* draw, const XftColor* color, XftFont* font, int x, int y,
                     const FcChar32* string, int len)
{
    fonts().drawString32(draw, color, font, x, y, string, len);
}

FcPattern* XftFontMatch(Display* dpy, int screen, const FcPattern* pattern, FcResult* result)
{
    return fonts().fontMatch(dpy, screen, pattern, result);
}

XftFont* XftFontOpenPattern(Display* dpy, FcPattern* pattern)
{
    return fonts().fontOpenPattern(dpy, pattern);
}

XftFont* XftFontOpenXlfd(Display* dpy, int screen, const char* xlfd)
{
    return fonts().fontOpenXlfd(dpy, screen, xlfd);
}

// Xft's own does the same: the pattern of the arguments, matched, and the match opened.
XftFont* XftFontOpen(Display* dpy, int screen, ...)
{
    std::va_list arguments;
    va_start(arguments, screen);
    FcPattern* pattern = fonts().patternVaBuild(nullptr, arguments);
    va_end(arguments);
    if (!pattern)
        return nullptr;
    FcResult result = FcResultNoMatch;
    FcPattern* match = fonts().fontMatch(dpy, screen, pattern, &result);
    fonts().patternDestroy(pattern);
    if (!match)
        return nullptr;
    XftFont* font = fonts().fontOpenPattern(dpy, match);
    if (!font)
        fonts().patternDestroy(match); // an open font owns its pattern; a failed open does not
    return font;
}

void XftTextExtents32(Display* dpy, XftFont* font, const FcChar32* string, int len,
                      XGlyphInfo* extents)
{
    fonts().textExtents32(dpy, font, string, len, extents);
}

} // extern "C"
