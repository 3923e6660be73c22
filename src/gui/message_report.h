#pragma once

#include <functional>

// Failure reports of the window layer. Creation failures go out with the caption "ERROR" and a warning
// icon, teardown failures with "SHUTDOWN ERROR" and an information icon. The platform layer installs a
// reporter that shows a modal message box; tests install one that records the reports instead.
enum class MessageIcon { Warning, Information };

using MessageReporter = std::function<void(const char* caption, const char* text, MessageIcon icon)>;

// Replaces the reporter and returns the previous one. An empty reporter restores the default, which
// writes "caption: text" to standard error.
MessageReporter SetMessageReporter(MessageReporter reporter);

// True while the default reporter is installed, so a platform layer can put its own in place of it
// without overriding one a test installed.
bool HasDefaultMessageReporter();

void ReportCreationError(const char* text);
void ReportShutdownError(const char* text);
