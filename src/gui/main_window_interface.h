#pragma once

#include <cstdint>

class CPixelImage;
class CMainWindowEventInterface;
struct Widget;

// The application's top-level window and the owner of its widgets. Positions are relative to the client
// area of the parent; a null parent is the main window itself. Operations on a widget of a kind that does
// not support them, or on a null widget, return false and do nothing.
class CMainWindowInterface {
public:
    virtual ~CMainWindowInterface() {}
    virtual Widget* CreateImageWidget(int32_t x, int32_t y, int32_t width, int32_t height, Widget* parent) = 0;
    virtual Widget* CreateButton(int32_t x, int32_t y, int32_t width, int32_t height, const char* text,
                                 Widget* parent) = 0;
    virtual Widget* CreateLabel(int32_t x, int32_t y, int32_t width, int32_t height, const char* text,
                                Widget* parent) = 0;
    virtual Widget* CreateCheckBox(int32_t x, int32_t y, int32_t width, int32_t height, const char* text, bool checked,
                                   Widget* parent) = 0;
    virtual Widget* CreateTextEdit(int32_t x, int32_t y, int32_t width, int32_t height, const char* text,
                                   Widget* parent) = 0;
    virtual Widget* CreateSlider(int32_t x, int32_t y, int32_t width, int32_t height, int32_t minimum, int32_t maximum,
                                 int32_t step, int32_t position, Widget* parent) = 0;
    virtual Widget* CreateComboBox(int32_t x, int32_t y, int32_t width, int32_t height, int32_t itemCount,
                                   const char* const* items, int32_t selection, Widget* parent) = 0;
    virtual Widget* CreateGLWidget(int32_t x, int32_t y, int32_t width, int32_t height, Widget* parent) = 0;
    virtual bool GetWidgetText(Widget* widget, char* buffer, int32_t capacity) = 0;
    virtual bool SetWidgetText(Widget* widget, const char* text) = 0;
    virtual bool SetWidgetImage(Widget* widget, const CPixelImage* image) = 0;
    virtual bool GetWidgetValue(Widget* widget, int32_t* value) = 0;
    virtual bool SetWidgetValue(Widget* widget, int32_t value) = 0;
    virtual bool SwapGLBuffers(Widget* widget) = 0;
    virtual bool MakeGLCurrent(Widget* widget) = 0;
    // A null widget means the main window.
    virtual void Show(Widget* widget) = 0;
    virtual void Hide(Widget* widget) = 0;
    // 1 Shift, 2 Control, 4 Alt, summed.
    virtual int32_t GetModifierKeys() = 0;
    virtual void SetEventHandler(CMainWindowEventInterface* receiver) = 0;
};

// The platform's main window, hidden until Show(nullptr); x, y, width and height give the client area.
// The caller owns it. Null when the window cannot be made; MainWindowFailure then says why.
CMainWindowInterface* MakeMainWindow(int32_t x, int32_t y, int32_t width, int32_t height, const char* title);

// Why the last MakeMainWindow returned null, as one phrase without a line end (for example "DISPLAY is
// not set"); empty when it made its window.
const char* MainWindowFailure();
