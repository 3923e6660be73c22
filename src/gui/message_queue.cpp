#include "gui/message_queue.h"

#include <algorithm>

#include "gui/main_window_core.h"

int8_t TranslateKey(const char* characters, int32_t characterCount) {
    return characterCount == 1 ? static_cast<int8_t>(characters[0]) : 0;
}

void CMessageQueue::Post(CMainWindowCore* window, const WindowMessage& message) {
    if (window != nullptr) entries.push_back({window, message});
}

void CMessageQueue::PostQuit() { entries.push_back({nullptr, {}}); }

bool CMessageQueue::Dispatch() {
    size_t waiting = entries.size();
    while (waiting > 0 && !entries.empty()) {
        const Entry entry = entries.front();
        entries.pop_front();
        --waiting;
        if (entry.window == nullptr) return true;
        entry.window->HandleMessage(entry.message);
        // A handler may have destroyed windows; Forget has then removed their entries, so the count of
        // messages still to take cannot exceed what is left.
        waiting = std::min(waiting, entries.size());
    }
    if (!entries.empty() && entries.front().window == nullptr) {
        entries.pop_front();
        return true;
    }
    return false;
}

void CMessageQueue::Forget(const CMainWindowCore* window) {
    std::erase_if(entries, [window](const Entry& entry) { return entry.window == window; });
}

CMessageQueue& MessageQueue() {
    static CMessageQueue queue;
    return queue;
}
