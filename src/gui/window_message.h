#pragma once

#include <cstdint>

// A platform message, reduced to what the toolkit's dispatch rules look at. A platform layer turns its
// native events into these and hands them to CMainWindowCore::HandleMessage.
enum class MessageKind : int32_t {
    Paint,
    Close,
    Activate,
    Notify,   // a control's notification header: identifier and notification code
    Command,  // a control's command: identifier and notification code
    KeyDown,
    KeyUp,
    MouseMove,
    LeftButtonDown,
    LeftButtonUp,
    RightButtonDown,
    RightButtonUp,
    MiddleButtonDown,
    MiddleButtonUp,
    Other,
};

// Notification codes the dispatch rules distinguish.
namespace Notification {
inline constexpr int32_t ButtonClicked = 0;
inline constexpr int32_t ComboSelectionChange = 1;
inline constexpr int32_t EditChange = 0x300;
inline constexpr int32_t CustomDraw = -12;
}  // namespace Notification

struct WindowMessage {
    MessageKind kind = MessageKind::Other;
    // The native window the message is for: a widget's handle or the main window's.
    const void* target = nullptr;
    // Command and Notify: the control identifier (widget index + 1) and the notification code.
    int32_t identifier = 0;
    int32_t notification = 0;
    // Mouse messages: the position in the target's client area.
    int32_t x = 0;
    int32_t y = 0;
    // Key messages: the characters the key gives with the keyboard state of the message.
    char characters[2] = {0, 0};
    int32_t characterCount = 0;
};

// What a message's handling answers: handled (the platform's result 0) or left to the platform's default.
enum class MessageResult { Handled, Default };
