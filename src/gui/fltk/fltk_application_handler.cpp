// Application handler of the native window layer on FLTK 1.3 / X11.
// Pairs with fltk_main_window.cpp, whose windows post their events to the toolkit's message queue
// (gui/message_queue.h) and whose redraws this handler paces.
//
// [X] non-blocking pump: Fl::check() (at most once per millisecond), then the toolkit's queue in order
// [X] quit request consumed; what stands behind it stays queued for the next call
// [X] redraws of new pictures and texts coalesced to one flush per redraw interval
// [X] message boxes through fl_alert / fl_message once a display is open
//
// Known issues:
// - Prepare does nothing: FLTK's controls need no set-up before they are created.

#include "gui/fltk/fltk_application_handler.h"

#include <chrono>
#include <cstdio>

#include <FL/Fl.H>
#include <FL/fl_ask.H>
#include <FL/x.H>

#include "gui/fltk/fltk_main_window.h"
#include "gui/message_queue.h"
#include "gui/message_report.h"

namespace {

void ShowMessageBox(const char* caption, const char* text, MessageIcon icon)
{
    if (fl_display == nullptr) {
        std::fprintf(stderr, "%s: %s\n", caption, text);
        return;
    }
    fl_message_title(caption);
    if (icon == MessageIcon::Warning)
        fl_alert("%s", text);
    else
        fl_message("%s", text);
}

constexpr std::chrono::microseconds kCheckInterval{1000};
std::chrono::steady_clock::time_point lastCheck{};

}  // namespace

CFltkApplicationHandler::CFltkApplicationHandler() : reporter(ShowMessageBox)
{}

void CFltkApplicationHandler::Prepare()
{}

bool CFltkApplicationHandler::PollEvents()
{
    // Reading the X connection costs two system calls, several microseconds; a loop that polls more
    // often than once per millisecond reads it once per millisecond, which no user can tell apart. A due
    // redraw is flushed at once.
    const auto now = std::chrono::steady_clock::now();
    const bool redrawn = CFltkMainWindow::ApplyDueRedraws();
    if (fl_display != nullptr && (redrawn || now - lastCheck >= kCheckInterval)) {
        lastCheck = now;
        Fl::check();
    }
    return MessageQueue().Dispatch();
}

CApplicationHandlerInterface* MakeApplicationHandler()
{
    return new CFltkApplicationHandler();
}
