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

// True while the default reporter is installed.
bool HasDefaultMessageReporter();

// A native layer's reporter for as long as this object lives; each layer's application handler holds
// one. It takes the place of the default reporter and gives it back at destruction; a reporter that
// someone else installed (a test's, another handler's) stays in place and is never removed by it.
class CNativeMessageReporter {
public:
    explicit CNativeMessageReporter(MessageReporter reporter);
    ~CNativeMessageReporter();
    CNativeMessageReporter(const CNativeMessageReporter&) = delete;
    CNativeMessageReporter& operator=(const CNativeMessageReporter&) = delete;

private:
    bool installed = false;
};

void ReportCreationError(const char* text);
void ReportShutdownError(const char* text);
