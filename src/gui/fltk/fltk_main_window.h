#pragma once

#include <chrono>
#include <memory>
#include <unordered_map>
#include <vector>

#include "gui/main_window_core.h"

class Fl_Window;

// Main window on FLTK. Every FLTK event of its controls, image and OpenGL views becomes a WindowMessage
// on the toolkit's queue; the dispatch rules live in CMainWindowCore.
class CFltkMainWindow : public CMainWindowCore {
public:
    CFltkMainWindow(int32_t x, int32_t y, int32_t width, int32_t height, const char* title);
    ~CFltkMainWindow() override;

    int32_t GetModifierKeys() override;

    // The FLTK window, or null when its construction failed.
    Fl_Window* NativeWindow() const { return window; }

    // Posts a message for a native view of this window to the toolkit's queue.
    void Post(const WindowMessage& message);

    // Brings the pictures and texts given since the last flush to their views, at most once per
    // redraw interval; called by the application handler before it pumps FLTK's events. True when
    // something was scheduled for drawing.
    static bool ApplyDueRedraws();
    static constexpr std::chrono::milliseconds kRedrawInterval{16};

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

private:
    // The native state of a widget this window created; null for any other record.
    NativeState* StateOf(const Widget& widget);
    void ApplyPendingRedraws();

    Fl_Window* window = nullptr;
    std::unordered_map<const Widget*, std::unique_ptr<NativeState>> states;
    std::vector<Widget*> pendingRedraws;
    // The OpenGL view that is to be current; made current once its window exists.
    Widget* currentGL = nullptr;
};
