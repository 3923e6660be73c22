#pragma once

#include <cstdint>
#include <string>

#include <FL/Fl_Gl_Window.H>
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
    void draw() override {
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

// An OpenGL widget's X window. The application draws and presents; FLTK's own flush would make the
// context current and swap.
class CGLView : public Fl_Gl_Window {
public:
    CGLView(CFltkMainWindow* owner, int x, int y, int width, int height);
    void draw() override {}
    void flush() override {}
    int handle(int event) override;

private:
    CFltkMainWindow* owner;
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

// What a control's callback posts: its identifier and the notification of its kind.
struct CommandSource {
    CFltkMainWindow* owner = nullptr;
    int32_t identifier = 0;
    int32_t notification = 0;
};

// The FLTK callback of a control; `data` is its CommandSource.
void PostCommand(Fl_Widget*, void* data);
