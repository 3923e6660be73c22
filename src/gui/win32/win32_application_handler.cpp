// Application handler of the native window layer on Win32.
// Pairs with win32_main_window.cpp, whose window procedure the messages dispatched here reach.
//
// [X] common controls initialised at construction (the track bar class among them)
// [X] non-blocking pump: PeekMessageA with PM_REMOVE, TranslateMessage, DispatchMessageA until the
//     queue is empty
// [X] quit message consumed; what stands behind it stays queued for the next call
// [X] failure reports as modal message boxes without owner window, unless a reporter is already set
//
// Known issues: none.

#include "gui/win32/win32_application_handler.h"

#include <windows.h>

#include <commctrl.h>

#include "gui/message_report.h"

namespace {

void ShowMessageBox(const char* caption, const char* text, MessageIcon icon)
{
    MessageBoxA(nullptr, text, caption, MB_OK | (icon == MessageIcon::Warning ? MB_ICONWARNING : MB_ICONINFORMATION));
}

}  // namespace

CWin32ApplicationHandler::CWin32ApplicationHandler() : reporter(ShowMessageBox)
{
    InitCommonControls();
}

void CWin32ApplicationHandler::Prepare()
{}

bool CWin32ApplicationHandler::PollEvents()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT)
            return true;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return false;
}

CApplicationHandlerInterface* MakeApplicationHandler()
{
    return new CWin32ApplicationHandler();
}
