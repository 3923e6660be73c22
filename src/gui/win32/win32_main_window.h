#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "gui/main_window_core.h"

struct HWND__;
struct HINSTANCE__;

// Main window on Win32. Its window procedure turns the messages of the main window and of the toolkit's
// image and OpenGL child windows into WindowMessages for the rules in CMainWindowCore; the standard
// controls are the platform's own and reach it only through their notifications.
class CWin32MainWindow : public CMainWindowCore {
public:
    CWin32MainWindow(int32_t x, int32_t y, int32_t width, int32_t height, const char* title);
    ~CWin32MainWindow() override;

    int32_t GetModifierKeys() override;

    // The main window's handle; null when its construction failed.
    HWND__* NativeWindow() const { return handle; }

    // A native message for the main window or one of its image and OpenGL windows; returns the
    // message's result.
    using CMainWindowCore::HandleMessage;
    intptr_t HandleMessage(HWND__* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

    struct NativeState;

protected:
    bool RegisterWindowClass(WindowClass windowClass) override;
    bool UnregisterWindowClass(WindowClass windowClass) override;
    const char* CreateNativeWidget(Widget& widget, int32_t identifier, const WidgetRequest& request) override;
    void DestroyNativeWidget(Widget& widget) override;
    void GetNativeText(Widget& widget, char* buffer, int32_t capacity) override;
    void SetNativeText(Widget& widget, const char* text) override;
    int32_t GetNativeValue(Widget& widget) override;
    void SetNativeValue(Widget& widget, int32_t value) override;
    void SwapNativeBuffers(Widget& widget) override;
    void MakeNativeCurrent(Widget& widget) override;
    void ShowNative(Widget* widget) override;
    void HideNative(Widget* widget) override;
    void FocusNative(Widget& widget) override;
    void InvalidateWidget(Widget& widget) override;
    void InvalidateBox(Widget& widget, int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    void PaintPicture(Widget& widget, const uint8_t* pixels) override;
    void PictureResized(Widget& widget) override;
    void PostQuit() override;

private:
    const char* CreatePictureWindow(Widget& widget, NativeState& state, const WidgetRequest& request);
    const char* CreateOpenGlWindow(Widget& widget, NativeState& state, const WidgetRequest& request);
    bool FitBitmap(Widget& widget, NativeState& state);
    void ReleaseNative(Widget& widget, NativeState& state);
    HWND__* ParentOf(const WidgetRequest& request) const;

    HINSTANCE__* instance = nullptr;
    HWND__* handle = nullptr;
    std::unordered_map<const Widget*, std::unique_ptr<NativeState>> states;
};
