#pragma once

// The toolkit's connection to the platform's event loop. Create it before any window, call Prepare once,
// then PollEvents once per pass of the application's own loop.
class CApplicationHandlerInterface {
public:
    virtual ~CApplicationHandlerInterface() {}
    // Handles every pending event without waiting; true when the quit request was met.
    virtual bool PollEvents() = 0;
    virtual void Prepare() = 0;
};

// The platform's application handler; the caller owns it.
CApplicationHandlerInterface* MakeApplicationHandler();
