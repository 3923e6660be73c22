#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gui/main_window_interface.h"
#include "gui/message_queue.h"
#include "gui/widget.h"
#include "gui/window_message.h"

// Sets what MainWindowFailure returns; a platform layer's MakeMainWindow calls it with the reason when
// it returns null and with an empty text when it made its window.
void SetMainWindowFailure(const char* reason);

// A widget's box as a native layer makes it: inside the signed 16-bit plane, and at least minimumSize
// wide and high. X takes positions as signed and sizes as unsigned 16-bit numbers, FLTK adds sizes to
// positions in its own 16-bit rectangles, and Win32 windows under Wine become X windows, so no request
// of either layer carries a wrapped number.
struct NativeBox {
    int32_t x, y, width, height;
};
NativeBox ClampedBox(int64_t x, int64_t y, int64_t width, int64_t height, int32_t minimumSize);

// The key a KeyDown or KeyUp event carries: the character when the key gives exactly one, else 0 (no
// character, a dead key, two characters).
int8_t TranslateKey(const char* characters, int32_t characterCount);

// The platform-neutral part of a main window: the widget list and identifiers, the kind checks of every
// operation, the two window counters with the class registration rule, the message dispatch rules, the
// close rule, the picture conversion and the selection of image widgets. A platform layer derives from
// it and supplies the native steps through the protected hooks.
//
// A null Widget, or one that another window created, given to any operation touches nothing and
// returns false; Show and Hide take null for the main window. No operation throws.
class CMainWindowCore : public CMainWindowInterface, public CMessageTargetInterface {
public:
    CMainWindowCore() = default;
    ~CMainWindowCore() override;

    CMainWindowCore(const CMainWindowCore&) = delete;
    CMainWindowCore& operator=(const CMainWindowCore&) = delete;

    Widget* CreateImageWidget(int32_t x, int32_t y, int32_t width, int32_t height, Widget* parent) override;
    Widget* CreateButton(int32_t x, int32_t y, int32_t width, int32_t height, const char* text,
                         Widget* parent) override;
    Widget* CreateLabel(int32_t x, int32_t y, int32_t width, int32_t height, const char* text, Widget* parent) override;
    Widget* CreateCheckBox(int32_t x, int32_t y, int32_t width, int32_t height, const char* text, bool checked,
                           Widget* parent) override;
    Widget* CreateTextEdit(int32_t x, int32_t y, int32_t width, int32_t height, const char* text,
                           Widget* parent) override;
    Widget* CreateSlider(int32_t x, int32_t y, int32_t width, int32_t height, int32_t minimum, int32_t maximum,
                         int32_t step, int32_t position, Widget* parent) override;
    Widget* CreateComboBox(int32_t x, int32_t y, int32_t width, int32_t height, int32_t itemCount,
                           const char* const* items, int32_t selection, Widget* parent) override;
    Widget* CreateGLWidget(int32_t x, int32_t y, int32_t width, int32_t height, Widget* parent) override;
    bool GetWidgetText(Widget* widget, char* buffer, int32_t capacity) override;
    bool SetWidgetText(Widget* widget, const char* text) override;
    bool SetWidgetImage(Widget* widget, const CPixelImage* image) override;
    bool GetWidgetValue(Widget* widget, int32_t* value) override;
    bool SetWidgetValue(Widget* widget, int32_t value) override;
    bool SwapGLBuffers(Widget* widget) override;
    bool MakeGLCurrent(Widget* widget) override;
    void Show(Widget* widget) override;
    void Hide(Widget* widget) override;
    void SetEventHandler(CMainWindowEventInterface* receiver) override;

    // Acts on one message by the dispatch table and returns its result; events go to the receiver.
    MessageResult HandleMessage(const WindowMessage& message) override;

    // The first widget, in creation order, whose native handle is `handle`; null for any other handle.
    Widget* FindWidget(const void* handle) const;

    // True when `widget` is a record this window created.
    bool Owns(const Widget* widget) const;

    bool IsClosed() const { return closed; }

    // Main windows counted at construction and not yet torn down, and those of them the user closed.
    static int32_t OpenWindowCount();
    static int32_t ClosedWindowCount();

protected:
    enum class WindowClass { MainWindow, ImageWindow };

    // Everything a creation operation was given; each kind reads its own fields.
    struct WidgetRequest {
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        int32_t height = 0;
        const char* text = "";
        bool checked = false;
        int32_t minimum = 0;
        int32_t maximum = 0;
        int32_t step = 0;
        int32_t position = 0;
        int32_t itemCount = 0;
        const char* const* items = nullptr;
        int32_t selection = -1;
        Widget* parent = nullptr;
    };

    // Construction step of a derived window: registers the window classes when no window is counted and
    // counts this window. A failed registration is reported and leaves the window uncounted; returns
    // whether the window may go on to create its native window.
    bool CountWindow();
    // Teardown steps: releases the widgets, the last created first, through DestroyNativeWidget; then,
    // after the derived class destroyed its native window, UncountWindow takes this window out of both
    // counters and unregisters the classes when it was the last counted one.
    void ReleaseWidgets();
    void UncountWindow();

    // True for the kinds that get the pointer and the keys: image and OpenGL widgets.
    static bool TakesPointer(const Widget* widget);

    // Native hooks. The core calls them only with records of this window (CreateNativeWidget: the new one)
    // and only for the kinds their operation takes; the comment at each says what it is asked to do. What
    // each means in each layer:
    //
    // Hook                 | FLTK / X11 (fltk_main_window.cpp)          | Win32 (win32_main_window.cpp)
    // ---------------------|--------------------------------------------|----------------------------------------
    // RegisterWindowClass  | MainWindow opens the X display (fails when | RegisterClassA of "MainWindow" or
    //                      | DISPLAY is unset or the server cannot be   | "ImageWindow" (own device contexts);
    //                      | reached); ImageWindow is nothing to do     | a class still registered counts
    // UnregisterWindowClass| nothing: the display stays open            | UnregisterClassA
    // CreateNativeWidget   | an FLTK widget or view in the main window, | a child window of the parent: button,
    //                      | at the parent's position plus its own; the | STATIC, Edit, track bar, combo box; an
    //                      | box kept in the signed 16-bit plane, an    | ImageWindow with its device contexts,
    //                      | OpenGL view within the screen's size       | or with a pixel format and a WGL
    //                      |                                            | context; the box kept as in FLTK
    // DestroyNativeWidget  | removes the view and deletes it            | releases its contexts, DestroyWindow
    // Get/SetNativeText    | a label's text is kept and shown at the    | GetWindowTextA, SetWindowTextA
    //                      | next redraw; setting a text edit's text    |
    //                      | posts its EditChange                       |
    // Get/SetNativeValue   | the check button's, slider's (clamped, and | IsDlgButtonChecked/CheckDlgButton;
    //                      | redrawn) or choice's value                 | TBM_GETPOS/SETPOS, the int range
    //                      |                                            | mapped onto at most 65535 steps (and
    //                      |                                            | a repaint); CB_GETCURSEL/SETCURSEL
    // SwapNativeBuffers    | glXSwapBuffers of the view                 | SwapBuffers of its device context
    // MakeNativeCurrent    | glXMakeCurrent of the view; kept, so that  | wglMakeCurrent
    //                      | it moves to the view's own window at Show  |
    // ShowNative/HideNative| show/hide (an OpenGL view of a hidden      | ShowWindow (and a repaint on show)
    //                      | window is only marked visible)             |
    // FocusNative          | nothing: the view took it at the press     | SetFocus
    // InvalidateWidget     | queued; redrawn by PollEvents at the next  | InvalidateRect of the whole window
    //                      | redraw interval                            |
    // InvalidateBox        | damage of the box, one pixel larger, kept  | InvalidateRect of the box
    //                      | inside the view                            |
    // PaintPicture         | called from the view's draw; the shown     | called in WM_PAINT; the pixels into
    //                      | part through the picture transfer (shared  | the DIB section, BitBlt between
    //                      | memory when the server offers it)          | BeginPaint and EndPaint
    // PictureResized       | the default: nothing                       | makes the DIB section of the new size
    // PostQuit             | the default: the toolkit's message queue   | PostQuitMessage(0)
    // Makes a window class usable, before the first counted window; false when it cannot.
    virtual bool RegisterWindowClass(WindowClass windowClass) = 0;
    // After the last counted window went; false when it fails.
    virtual bool UnregisterWindowClass(WindowClass windowClass) = 0;
    // Creates the native control for a new record (handle is set here). `identifier` is the control
    // identifier the record gets. Returns null on success, else the failure message to report.
    virtual const char* CreateNativeWidget(Widget& widget, int32_t identifier, const WidgetRequest& request) = 0;
    // Releases the control and what it holds; its handle is null afterwards.
    virtual void DestroyNativeWidget(Widget& widget) = 0;
    // The text of a button, label, check box or text edit, cut to capacity - 1 characters and ended with a
    // zero (capacity > 0); and setting it (never null).
    virtual void GetNativeText(Widget& widget, char* buffer, int32_t capacity) = 0;
    virtual void SetNativeText(Widget& widget, const char* text) = 0;
    // Check box state 1 or 0, slider position, or combo box selection (-1 when none).
    virtual int32_t GetNativeValue(Widget& widget) = 0;
    virtual void SetNativeValue(Widget& widget, int32_t value) = 0;
    // An OpenGL widget's buffers swapped, its context made the calling thread's current one.
    virtual void SwapNativeBuffers(Widget& widget) = 0;
    virtual void MakeNativeCurrent(Widget& widget) = 0;
    // Null means the main window.
    virtual void ShowNative(Widget* widget) = 0;
    virtual void HideNative(Widget* widget) = 0;
    // A press in an image or OpenGL widget gives it the keys.
    virtual void FocusNative(Widget& widget) = 0;
    // Schedule a repaint of a widget, or of the box left..right-1 x top..bottom-1 of it.
    virtual void InvalidateWidget(Widget& widget) = 0;
    virtual void InvalidateBox(Widget& widget, int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
    // Puts `pictureWidth` x `pictureHeight` pixels in the screen layout at the widget's top-left corner.
    virtual void PaintPicture(Widget& widget, const uint8_t* pixels) = 0;
    // An image widget's picture size has just changed to `pictureWidth` x `pictureHeight`; a layer that
    // keeps a native bitmap of that size makes it here. The default does nothing.
    virtual void PictureResized(Widget& widget);
    // The quit request of the close rule; the default posts it to the process's message queue.
    virtual void PostQuit();

private:
    Widget* CreateWidget(WidgetKind kind, const WidgetRequest& request, const char* failureMessage);
    void HandleCommand(const WindowMessage& message, MessageResult& result);
    void ApplyCloseRule();
    void SelectionPress(Widget& widget, int32_t x, int32_t y);
    void SelectionMove(Widget& widget, int32_t x, int32_t y);
    void SelectionRelease(Widget& widget);
    void PaintImage(Widget& widget);
    Widget* ControlAt(int32_t identifier) const;

    std::vector<std::unique_ptr<Widget>> widgets;
    CMainWindowEventInterface* eventHandler = nullptr;
    bool closed = false;
    bool counted = false;
};
