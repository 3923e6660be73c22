#pragma once

#include "gui/application_handler_interface.h"

// Application handler on Win32: makes the common controls available and pumps the thread's message
// queue without waiting.
class CWin32ApplicationHandler : public CApplicationHandlerInterface {
public:
    CWin32ApplicationHandler();
    ~CWin32ApplicationHandler() override;
    bool PollEvents() override;
    void Prepare() override;
};
