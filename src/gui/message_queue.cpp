#include "gui/message_queue.h"

#include <algorithm>

void CMessageQueue::Post(CMessageTargetInterface* target, const WindowMessage& message)
{
    if (target != nullptr)
        entries.push_back({target, message});
}

void CMessageQueue::PostQuit()
{
    entries.push_back({nullptr, {}});
}

bool CMessageQueue::Dispatch()
{
    size_t waiting = entries.size();
    while (waiting > 0 && !entries.empty()) {
        const Entry entry = entries.front();
        entries.pop_front();
        --waiting;
        if (entry.target == nullptr)
            return true;
        entry.target->HandleMessage(entry.message);
        // A handler may have destroyed targets; Forget has then removed their entries, so the count of
        // messages still to take cannot exceed what is left.
        waiting = std::min(waiting, entries.size());
    }
    if (!entries.empty() && entries.front().target == nullptr) {
        entries.pop_front();
        return true;
    }
    return false;
}

void CMessageQueue::Forget(const CMessageTargetInterface* target)
{
    std::erase_if(entries, [target](const Entry& entry) { return entry.target == target; });
}

CMessageQueue& MessageQueue()
{
    static CMessageQueue queue;
    return queue;
}
