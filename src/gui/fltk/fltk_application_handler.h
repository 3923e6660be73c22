#pragma once

#include "gui/application_handler_interface.h"
#include "gui/message_report.h"

// Application handler on FLTK: pumps FLTK's events without waiting, brings due redraws of the windows to
// the screen, and dispatches the toolkit's message queue.
class CFltkApplicationHandler : public CApplicationHandlerInterface {
public:
    CFltkApplicationHandler();
    bool PollEvents() override;
    void Prepare() override;

private:
    // Failure reports as FLTK's message boxes while the handler lives.
    CNativeMessageReporter reporter;
};
