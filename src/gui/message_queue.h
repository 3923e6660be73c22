#pragma once

#include <cstddef>
#include <deque>

#include "gui/window_message.h"

// What the queue delivers a message to: a main window, in the toolkit.
class CMessageTargetInterface {
public:
    virtual ~CMessageTargetInterface() {}
    virtual MessageResult HandleMessage(const WindowMessage& message) = 0;
};

// The toolkit's queue of window messages, in arrival order, and the quit request that ends the
// application's loop. One per process; everything runs on the thread that created the windows.
class CMessageQueue {
public:
    void Post(CMessageTargetInterface* target, const WindowMessage& message);
    void PostQuit();

    // Dispatches queued messages in order. Returns true when it met the quit request, which it consumes;
    // what stands behind the quit request stays queued. Messages posted by handlers while this call runs
    // wait for the next call, so a handler that posts on every message cannot keep the call from
    // returning; a quit request posted meanwhile is still reported at once when nothing stands before it.
    bool Dispatch();

    // Drops every message for a target that is going away.
    void Forget(const CMessageTargetInterface* target);

    size_t Size() const { return entries.size(); }
    void Clear() { entries.clear(); }

private:
    struct Entry {
        CMessageTargetInterface* target = nullptr;  // null for the quit request
        WindowMessage message;
    };
    std::deque<Entry> entries;
};

CMessageQueue& MessageQueue();
