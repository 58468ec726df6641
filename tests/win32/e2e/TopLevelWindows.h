#pragma once

#include "platform/win32/WindowsApi.h"

#include <string>

// One line of text about a top-level window, tab-separated, for the end-to-end scripts to parse:
//   hwnd pid image class visible enabled left top width height owner title
// (hwnd and owner in hex; the image is the executable's file name, without its directory).
// A window already gone gives its hwnd and nothing else.
std::string describeWindow(HWND hwnd);

// Whether `hwnd` is a top-level window (a child of the desktop), owned or not.
bool isTopLevel(HWND hwnd);

// Writes one line to standard output and flushes it, so that a reader sees it at once.
void emitLine(const std::string& line);

// Writes "window\t<describeWindow>" for every top-level window there is now; after each dialog
// (class "#32770", a message box among them), "control\t<dialog hwnd>\t<class>\t<text>" for
// each of its controls, so that a box's message and buttons can be read.
void emitAllWindows();
