#pragma once

#include "gui/application_handler_interface.h"
#include "gui/message_report.h"

// Application handler on Win32: makes the common controls available and pumps the thread's message
// queue without waiting.
class CWin32ApplicationHandler : public CApplicationHandlerInterface {
public:
    CWin32ApplicationHandler();
    bool PollEvents() override;
    void Prepare() override;

private:
    // Failure reports as modal message boxes while the handler lives.
    CNativeMessageReporter reporter;
};
