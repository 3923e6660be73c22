/*
 * Routes failure text to one process-wide reporter, or to standard error while that slot is empty.
 * Both report functions fix a caption and icon, then share one choice, made anew at each report.
 * The scoped native reporter fills the same slot, and only when it finds it empty.
 */
#include "gui/message_report.h"

#include <cstdio>
#include <utility>

namespace {

void WriteToStandardError(const char* caption, const char* text, MessageIcon)
{
    std::fprintf(stderr, "%s: %s\n", caption, text);
}

MessageReporter& CurrentReporter()
{
    static MessageReporter reporter;
    return reporter;
}

void Report(const char* caption, const char* text, MessageIcon icon)
{
    const MessageReporter& reporter = CurrentReporter();
    if (reporter)
        reporter(caption, text, icon);
    else
        WriteToStandardError(caption, text, icon);
}

}  // namespace

MessageReporter SetMessageReporter(MessageReporter reporter)
{
    return std::exchange(CurrentReporter(), std::move(reporter));
}

bool HasDefaultMessageReporter()
{
    return !CurrentReporter();
}

CNativeMessageReporter::CNativeMessageReporter(MessageReporter reporter)
{
    // An empty argument leaves installed false, so the destructor then does not touch the slot.
    if (HasDefaultMessageReporter() && reporter) {
        SetMessageReporter(std::move(reporter));
        installed = true;
    }
}

CNativeMessageReporter::~CNativeMessageReporter()
{
    if (installed)
        SetMessageReporter({});
}

void ReportCreationError(const char* text)
{
    Report("ERROR", text, MessageIcon::Warning);
}

void ReportShutdownError(const char* text)
{
    Report("SHUTDOWN ERROR", text, MessageIcon::Information);
}
