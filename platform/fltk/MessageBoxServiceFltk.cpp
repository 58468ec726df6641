#include "platform/fltk/MessageBoxServiceFltk.h"

#include "platform/fltk/DisplayFltk.h"
#include "platform/fltk/ErrorBoxFltk.h"
#include "platform/fltk/FontLibraries.h"

#include <FL/Fl.H>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace platform::fltk {

MessageBoxServiceFltk::MessageBoxServiceFltk() = default;

MessageBoxServiceFltk::~MessageBoxServiceFltk()
{
    takeDownAll();
    Fl::do_widget_deletion(); // boxes dismissed since the last Fl::wait()
}

void MessageBoxServiceFltk::showError(const std::string& title, const std::string& text,
                                      std::function<void()> dismissed)
{
    if (const auto why = loadFontLibraries()) {
        // No box can be drawn: the text goes to standard error instead, once for as long as
        // the same text comes again and again (a failure repeated each tick), and the box
        // counts as dismissed at once, so that the program carries on as after an OK.
        const std::string line = text + " (no error box: " + *why + ")";
        if (line != lastUndrawn_) {
            std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line.c_str());
            std::fflush(stderr);
            lastUndrawn_ = line;
        }
        dismissed();
        return;
    }
    lastUndrawn_.clear();
    const auto which = open_.insert(open_.end(), OpenBox{nullptr, std::move(dismissed)});
    try {
        which->box = std::make_unique<ErrorBoxFltk>(title, text, [this, which] { dismiss(which); });
        which->box->show();
    } catch (...) {
        open_.erase(which);
        throw;
    }
}

void MessageBoxServiceFltk::dismiss(std::list<OpenBox>::iterator which)
{
    // Called from the box's own callback: FLTK deletes it at the next Fl::wait().
    ErrorBoxFltk* box = which->box.release();
    std::function<void()> dismissed = std::move(which->dismissed);
    open_.erase(which);
    if (box->xWindowGone()) {
        const XErrorsIgnored ignored; // hide() takes down what FLTK made on the dead X window
        box->hide();
    } else {
        box->hide();
    }
    Fl::delete_widget(box);
    dismissed();
}

void MessageBoxServiceFltk::takeDownAll()
{
    std::list<OpenBox> boxes;
    boxes.swap(open_);
    boxes.clear();
}

} // namespace platform::fltk
