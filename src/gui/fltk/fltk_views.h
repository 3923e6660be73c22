#pragma once

#include <cstdint>
#include <string>

#include <FL/Fl_Choice.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>

#include "gui/window_message.h"

class CFltkMainWindow;

// The FLTK views of a main window and its widgets. Each turns its FLTK events into WindowMessages for
// its owner's queue; the dispatch rules live in CMainWindowCore.

WindowMessage MessageFor(MessageKind kind, const void* target);

// Limits drawing to a widget's box less the boxes of the visible siblings created after it, for the
// lifetime of the object, so a widget that redraws never paints over one in front of it (the later a
// widget is created, the higher it stands). OpenGL views are X windows of their own and are kept clear
// by the X server.
class CSiblingClip {
public:
    explicit CSiblingClip(const Fl_Widget* widget);
    ~CSiblingClip();
    CSiblingClip(const CSiblingClip&) = delete;
    CSiblingClip& operator=(const CSiblingClip&) = delete;
};

// A standard FLTK control that keeps to its place under the widgets created after it.
template <class Control>
class CClipped : public Control {
public:
    using Control::Control;

protected:
    void draw() override
    {
        CSiblingClip clip(this);
        Control::draw();
    }
};

// The top-level window: its close request becomes a Close message; FLTK's close on Escape is ignored.
class CMainWindowView : public Fl_Window {
public:
    CMainWindowView(CFltkMainWindow* owner, int x, int y, int width, int height, const char* title);

private:
    static void OnClose(Fl_Widget*, void* data);

    CFltkMainWindow* owner;
    std::string title;
};

// Shows an image widget's picture; painting goes through the owner's dispatch rules.
class CImageView : public Fl_Widget {
public:
    CImageView(CFltkMainWindow* owner, int x, int y, int width, int height);
    void draw() override;
    int handle(int event) override;

private:
    CFltkMainWindow* owner;
};

// An OpenGL widget's X window with a rendering context of its own. The context is made at creation and
// kept for the view's life: while the view has no X window (its main window is not shown) it is current
// on a hidden window of the same visual, so the application can use it at once. The application draws
// and presents; FLTK never draws into the view.
class CGLView : public Fl_Window {
public:
    CGLView(CFltkMainWindow* owner, int x, int y, int width, int height);
    ~CGLView() override;

    // Null after a successful creation, else the failure message.
    const char* Failure() const { return failure; }
    // Makes the context current on the view's X window, or on the hidden one while there is none.
    void MakeCurrent();
    void SwapBuffers();

    void show() override;
    void hide() override;
    void draw() override {}
    void flush() override {}
    int handle(int event) override;

private:
    // Moves the context off the view's X window before it goes away.
    void LeaveWindow();

    CFltkMainWindow* owner;
    void* context = nullptr;  // the GLXContext
    const char* failure = nullptr;
};

// A label: left-aligned text from the top-left corner, wrapped at word boundaries, without FLTK's
// symbols and shortcut underlines.
class CLabelView : public Fl_Widget {
public:
    CLabelView(int x, int y, int width, int height);
    void SetShownText(const std::string& text);
    void draw() override;

private:
    std::string shown;
};

// A horizontal slider with tick marks below its track; every redraw notifies the position.
class CSliderView : public Fl_Slider {
public:
    CSliderView(CFltkMainWindow* owner, int32_t identifier, int x, int y, int width, int height);

    int32_t tickStep = 1;

    void draw() override;
    int handle(int event) override;

private:
    void DrawTicks(int sliderHeight);

    CFltkMainWindow* owner;
    int32_t identifier;
};

class CComboList;

// A combo box. Its list opens in a window of its own that takes the pointer and the keys while it is
// open; it runs no loop of its own, so the application's PollEvents keeps returning meanwhile.
class CComboView : public CClipped<Fl_Choice> {
public:
    CComboView(int x, int y, int width, int height);
    ~CComboView() override;
    int handle(int event) override;

    // Closes the list and selects `index` (notifying the change, as a pick of the user's); -1 keeps
    // the selection.
    void Pick(int index);
    void CloseList();

private:
    void OpenList();

    CComboList* list = nullptr;
};

// What a control's callback posts: its identifier and the notification of its kind.
struct CommandSource {
    CFltkMainWindow* owner = nullptr;
    int32_t identifier = 0;
    int32_t notification = 0;
};

// The FLTK callback of a control; `data` is its CommandSource.
void PostCommand(Fl_Widget*, void* data);
