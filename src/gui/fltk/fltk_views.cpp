// Views of the native window layer on FLTK 1.3 / X11: the FLTK widgets of a main window and the
// translation of their events into WindowMessages.
// Pairs with fltk_main_window.cpp, which creates the views and receives what they post.
//
// [X] main window: a close request follows the close rule; Escape, which FLTK turns into a close, is
//     ignored
// [X] image and OpenGL views: mouse buttons, moves and keys as messages, positions in the view
// [X] entering a view is a move to the first position inside it
// [X] keys translated with the keyboard state of their own event, a release with that at the release
// [X] a press gives the view the keyboard focus before the keys that follow it are read
// [X] OpenGL views with GLX contexts of their own, made at creation and kept across hide and show
// [X] combo box lists in a window of their own, without a loop of their own: PollEvents keeps returning
// [X] labels: left-aligned, wrapping, from the top-left; nothing laid out below the window's edge
// [X] slider with tick marks every step; every redraw notifies the position
// [X] widgets redraw behind those created after them (clipped like overlapping child windows)
//
// Known issues:
// - Button and check box texts keep FLTK's label conventions ('&' underlines, a leading '@' a symbol).

#include "gui/fltk/fltk_views.h"

// Fl_X::make_xid, which gives an OpenGL view its X window with the context's visual, is one of FLTK's
// internals.
#define FL_INTERNALS
#include <GL/glx.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xutil.h>

#include "gui/fltk/fltk_main_window.h"

namespace {

constexpr int kTickArea = 8;

// The characters a key event gives, translated with the keyboard state of that event: a release with
// the modifiers held at the release, like a press with those at the press. At most two are kept; the
// count says how many there were.
int KeyCharacters(char (&characters)[2])
{
    characters[0] = characters[1] = 0;
    if (fl_xevent == nullptr || (fl_xevent->type != KeyPress && fl_xevent->type != KeyRelease))
        return 0;
    XKeyEvent key = fl_xevent->xkey;
    char buffer[8] = {};
    KeySym symbol = 0;
    const int count = XLookupString(&key, buffer, sizeof buffer, &symbol, nullptr);
    for (int i = 0; i < std::min(count, 2); ++i)
        characters[i] = buffer[i];
    return std::max(count, 0);
}

// Mouse and key events of image and OpenGL views. `originX`, `originY` turn FLTK's event position into
// the view's own coordinates.
int HandlePointerEvent(CFltkMainWindow* owner, Fl_Widget* view, int event, int originX, int originY)
{
    auto post = [&](MessageKind kind) {
        WindowMessage message = MessageFor(kind, view);
        message.x = Fl::event_x() - originX;
        message.y = Fl::event_y() - originY;
        owner->Post(message);
    };
    switch (event) {
        case FL_ENTER:
            // FLTK reports the first position inside the view as the entry, not as a move.
            post(MessageKind::MouseMove);
            return 1;
        case FL_LEAVE:
        case FL_FOCUS:
        case FL_UNFOCUS:
            return 1;
        case FL_PUSH:
            // The press gives the view the keyboard focus at once, so keys typed right after it reach it.
            if (Fl::focus() != view)
                Fl::focus(view);
            switch (Fl::event_button()) {
                case FL_LEFT_MOUSE:
                    post(MessageKind::LeftButtonDown);
                    break;
                case FL_RIGHT_MOUSE:
                    post(MessageKind::RightButtonDown);
                    break;
                case FL_MIDDLE_MOUSE:
                    post(MessageKind::MiddleButtonDown);
                    break;
                default:
                    break;
            }
            return 1;
        case FL_RELEASE:
            switch (Fl::event_button()) {
                case FL_LEFT_MOUSE:
                    post(MessageKind::LeftButtonUp);
                    break;
                case FL_RIGHT_MOUSE:
                    post(MessageKind::RightButtonUp);
                    break;
                case FL_MIDDLE_MOUSE:
                    post(MessageKind::MiddleButtonUp);
                    break;
                default:
                    break;
            }
            return 1;
        case FL_MOVE:
        case FL_DRAG:
            post(MessageKind::MouseMove);
            return 1;
        case FL_KEYDOWN:
        case FL_KEYUP: {
            if (Fl::focus() != view)
                return 0;
            WindowMessage message = MessageFor(event == FL_KEYDOWN ? MessageKind::KeyDown : MessageKind::KeyUp, view);
            message.characterCount = KeyCharacters(message.characters);
            owner->Post(message);
            // Taken, so that no key a focused view gets falls through to FLTK's own handling (Escape
            // would close the window).
            return 1;
        }
        default:
            return 0;
    }
}

}  // namespace

WindowMessage MessageFor(MessageKind kind, const void* target)
{
    WindowMessage message;
    message.kind = kind;
    message.target = target;
    return message;
}

CSiblingClip::CSiblingClip(const Fl_Widget* widget)
{
    Region region = XCreateRegion();
    XRectangle box{static_cast<short>(widget->x()), static_cast<short>(widget->y()),
                   static_cast<unsigned short>(widget->w()), static_cast<unsigned short>(widget->h())};
    XUnionRectWithRegion(&box, region, region);
    if (const Fl_Group* parent = widget->parent()) {
        Region above = XCreateRegion();
        for (int i = parent->find(widget) + 1; i < parent->children(); ++i) {
            Fl_Widget* sibling = parent->child(i);
            if (!sibling->visible() || sibling->as_window() != nullptr)
                continue;
            XRectangle covered{static_cast<short>(sibling->x()), static_cast<short>(sibling->y()),
                               static_cast<unsigned short>(sibling->w()), static_cast<unsigned short>(sibling->h())};
            XUnionRectWithRegion(&covered, above, above);
        }
        XSubtractRegion(region, above, region);
        XDestroyRegion(above);
    }
    if (Fl_Region current = fl_clip_region())
        XIntersectRegion(region, current, region);
    // The new top of FLTK's clip stack owns the region and frees it when popped.
    fl_push_no_clip();
    fl_clip_region(region);
}

CSiblingClip::~CSiblingClip()
{
    fl_pop_clip();
}

CMainWindowView::CMainWindowView(CFltkMainWindow* owner, int x, int y, int width, int height, const char* title)
    : Fl_Window(x, y, width, height), owner(owner), title(title != nullptr ? title : "")
{
    end();
    label(this->title.c_str());
    callback(OnClose, this);
}

void CMainWindowView::OnClose(Fl_Widget*, void* data)
{
    auto* self = static_cast<CMainWindowView*>(data);
    // FLTK closes a window on an otherwise unused Escape key; only a real close request counts.
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape)
        return;
    self->owner->Post(MessageFor(MessageKind::Close, self));
}

CImageView::CImageView(CFltkMainWindow* owner, int x, int y, int width, int height)
    : Fl_Widget(x, y, width, height), owner(owner)
{
    box(FL_NO_BOX);
}

void CImageView::draw()
{
    // Nothing is painted before the first picture, nor beyond the picture.
    CSiblingClip clip(this);
    owner->HandleMessage(MessageFor(MessageKind::Paint, this));
}

int CImageView::handle(int event)
{
    return HandlePointerEvent(owner, this, event, x(), y());
}

namespace {

// The visual and colour map every OpenGL view is made with: double-buffered RGBA with 8 bits per colour
// and the deepest depth buffer the server offers, 32 bits where it can.
struct GLSetup {
    XVisualInfo* visual = nullptr;
    Colormap colormap = 0;
    // An unmapped window of that visual: the drawable a view's context is current on while the view has
    // no X window of its own.
    Window hidden = 0;
};

const GLSetup* TheGLSetup()
{
    static GLSetup setup;
    static bool tried = false;
    if (!tried && fl_display != nullptr) {
        tried = true;
        for (int depth : {32, 24, 16, 1}) {
            int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8,   GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE,
                                8,        GLX_DEPTH_SIZE,   depth,        None};
            setup.visual = glXChooseVisual(fl_display, fl_screen, attributes);
            if (setup.visual != nullptr)
                break;
        }
        if (setup.visual != nullptr) {
            const Window root = RootWindow(fl_display, fl_screen);
            setup.colormap = XCreateColormap(fl_display, root, setup.visual->visual, AllocNone);
            XSetWindowAttributes attributes{};
            attributes.colormap = setup.colormap;
            attributes.border_pixel = 0;
            setup.hidden = XCreateWindow(fl_display, root, 0, 0, 1, 1, 0, setup.visual->depth, InputOutput,
                                         setup.visual->visual, CWColormap | CWBorderPixel, &attributes);
        }
    }
    return setup.visual != nullptr ? &setup : nullptr;
}

}  // namespace

CGLView::CGLView(CFltkMainWindow* owner, int x, int y, int width, int height)
    : Fl_Window(x, y, width, height), owner(owner)
{
    end();
    box(FL_NO_BOX);
    const GLSetup* setup = TheGLSetup();
    if (setup == nullptr) {
        failure = "ERROR: SetPixelFormat failed";
        return;
    }
    context = glXCreateContext(fl_display, setup->visual, nullptr, True);
    if (context == nullptr) {
        failure = "ERROR: couldn't allocate HGLRC";
        return;
    }
    MakeCurrent();
}

CGLView::~CGLView()
{
    if (context == nullptr)
        return;
    auto* own = static_cast<GLXContext>(context);
    if (glXGetCurrentContext() == own)
        glXMakeCurrent(fl_display, None, nullptr);
    glXDestroyContext(fl_display, own);
}

void CGLView::MakeCurrent()
{
    const GLSetup* setup = TheGLSetup();
    if (context == nullptr || setup == nullptr)
        return;
    glXMakeCurrent(fl_display, shown() ? fl_xid(this) : setup->hidden, static_cast<GLXContext>(context));
}

void CGLView::SwapBuffers()
{
    if (context != nullptr && shown())
        glXSwapBuffers(fl_display, fl_xid(this));
}

void CGLView::show()
{
    // The X window takes the context's visual instead of FLTK's default one.
    if (!shown())
        if (const GLSetup* setup = TheGLSetup())
            Fl_X::make_xid(this, setup->visual, setup->colormap);
    Fl_Window::show();
}

void CGLView::hide()
{
    LeaveWindow();
    Fl_Window::hide();
}

void CGLView::LeaveWindow()
{
    const GLSetup* setup = TheGLSetup();
    if (context == nullptr || setup == nullptr || !shown())
        return;
    if (glXGetCurrentContext() == static_cast<GLXContext>(context) && glXGetCurrentDrawable() == fl_xid(this))
        glXMakeCurrent(fl_display, setup->hidden, static_cast<GLXContext>(context));
}

int CGLView::handle(int event)
{
    const int taken = HandlePointerEvent(owner, this, event, 0, 0);
    return taken != 0 ? taken : Fl_Window::handle(event);
}

CLabelView::CLabelView(int x, int y, int width, int height) : Fl_Widget(x, y, width, height)
{
    box(FL_FLAT_BOX);
    color(FL_BACKGROUND_COLOR);
}

void CLabelView::SetShownText(const std::string& text)
{
    shown = text;
    redraw();
}

void CLabelView::draw()
{
    CSiblingClip clip(this);
    draw_box();
    fl_font(labelfont(), labelsize());
    fl_color(labelcolor());
    // A label may reach past the window's edge; lines below what can be seen are not laid out.
    int bottom = y() + h();
    if (const Fl_Window* owner = window())
        bottom = std::min(bottom, owner->h());
    fl_push_clip(x(), y(), w(), h());
    const Fl_Align align = static_cast<Fl_Align>(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_WRAP | FL_ALIGN_INSIDE);
    int top = y();
    size_t start = 0;
    std::string line;
    while (start < shown.size() && top < bottom) {
        size_t end = shown.find('\n', start);
        if (end == std::string::npos)
            end = shown.size();
        line.assign(shown, start, end - start);
        start = end + 1;
        if (line.empty()) {
            top += fl_height();
            continue;
        }
        // A line that fits and has no tab or control character is drawn as it is, which saves FLTK's
        // word-by-word layout; the others go through it: no symbols, no underlined shortcuts, long
        // lines wrapped at word boundaries.
        const bool plain =
            std::none_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
        if (plain && fl_width(line.c_str(), static_cast<int>(line.size())) <= w()) {
            fl_draw(line.c_str(), static_cast<int>(line.size()), x(), top + fl_height() - fl_descent());
            top += fl_height();
            continue;
        }
        int lineWidth = w();
        int lineHeight = 0;
        fl_measure(line.c_str(), lineWidth, lineHeight, 0);
        fl_draw(line.c_str(), x(), top, w(), lineHeight, align, nullptr, 0);
        top += std::max(lineHeight, fl_height());
    }
    fl_pop_clip();
}

CSliderView::CSliderView(CFltkMainWindow* owner, int32_t identifier, int x, int y, int width, int height)
    : Fl_Slider(FL_HOR_NICE_SLIDER, x, y, width, height, nullptr), owner(owner), identifier(identifier)
{}

void CSliderView::draw()
{
    CSiblingClip clip(this);
    const int sliderHeight = std::max(h() - kTickArea, 1);
    fl_push_clip(x(), y(), w(), h());
    fl_color(color());
    fl_rectf(x(), y() + sliderHeight, w(), h() - sliderHeight);
    Fl_Slider::draw(x(), y(), w(), sliderHeight);
    DrawTicks(sliderHeight);
    fl_pop_clip();
    // Every redraw tells the receiver the position, also an unchanged one.
    WindowMessage message = MessageFor(MessageKind::Notify, this);
    message.identifier = identifier;
    message.notification = Notification::CustomDraw;
    owner->Post(message);
}

int CSliderView::handle(int event)
{
    return Fl_Slider::handle(event, x(), y(), w(), std::max(h() - kTickArea, 1));
}

void CSliderView::DrawTicks(int sliderHeight)
{
    const double low = std::min(minimum(), maximum());
    const double high = std::max(minimum(), maximum());
    if (high <= low)
        return;
    // The knob's travel: Fl_Slider leaves half a knob at either end.
    const int knob = std::max(static_cast<int>(slider_size() * w() + 0.5), sliderHeight / 2);
    const int travelLeft = x() + Fl::box_dx(box()) + knob / 2;
    const int travel = std::max(w() - Fl::box_dw(box()) - knob, 1);
    const double step = std::max(static_cast<double>(tickStep), (high - low) / travel);
    fl_color(FL_FOREGROUND_COLOR);
    const int top = y() + sliderHeight + 1;
    for (double value = low; value <= high + 1e-9; value += step) {
        const double fraction = (value - minimum()) / (maximum() - minimum());
        const int tickX = travelLeft + static_cast<int>(std::lround(fraction * travel));
        fl_yxline(tickX, top, top + kTickArea - 3);
    }
}

void PostCommand(Fl_Widget*, void* data)
{
    const auto* source = static_cast<const CommandSource*>(data);
    WindowMessage message = MessageFor(MessageKind::Command, source->owner->NativeWindow());
    message.identifier = source->identifier;
    message.notification = source->notification;
    source->owner->Post(message);
}

// The open list of a combo box: a borderless window below the box, as wide as it, showing up to as many
// items as fit in twice its width, scrolled to keep the highlighted item in view.
class CComboList : public Fl_Window {
public:
    CComboList(CComboView& combo, int x, int y, int width, int rows, int rowHeight)
        : Fl_Window(x, y, width, rows * rowHeight + 2), combo(combo), rows(rows), rowHeight(rowHeight)
    {
        end();
        set_override();
        set_menu_window();
        count = std::max(combo.size() - 1, 0);
        highlighted = combo.value();
        Scroll(0);
    }

    int handle(int event) override
    {
        const bool inside = Fl::event_x() >= 0 && Fl::event_x() < w() && Fl::event_y() >= 0 && Fl::event_y() < h();
        switch (event) {
            case FL_PUSH:
                // A press outside the list closes it, as a click beside an open menu does.
                if (!inside) {
                    combo.CloseList();
                    return 1;
                }
                Highlight(RowAt());
                return 1;
            case FL_DRAG:
            case FL_MOVE:
                if (inside)
                    Highlight(RowAt());
                return 1;
            case FL_RELEASE:
                // The release of the press that opened the list falls on the box, not on the list.
                if (inside && RowAt() >= 0)
                    combo.Pick(RowAt());
                return 1;
            case FL_MOUSEWHEEL:
                Scroll(Fl::event_dy());
                return 1;
            case FL_KEYBOARD:
            case FL_SHORTCUT:
                switch (Fl::event_key()) {
                    case FL_Up:
                        Highlight(std::max(highlighted - 1, 0));
                        break;
                    case FL_Down:
                        Highlight(std::min(highlighted + 1, count - 1));
                        break;
                    case FL_Home:
                        Highlight(0);
                        break;
                    case FL_End:
                        Highlight(count - 1);
                        break;
                    case FL_Enter:
                    case FL_KP_Enter:
                    case ' ':
                        combo.Pick(highlighted);
                        break;
                    case FL_Escape:
                        combo.CloseList();
                        break;
                    default:
                        break;
                }
                return 1;
            case FL_ENTER:
            case FL_LEAVE:
                return 1;
            default:
                return Fl_Window::handle(event);
        }
    }

    void draw() override
    {
        fl_draw_box(FL_BORDER_BOX, 0, 0, w(), h(), FL_BACKGROUND2_COLOR);
        fl_font(combo.textfont(), combo.textsize());
        const Fl_Menu_Item* items = combo.menu();
        for (int row = 0; row < rows && first + row < count; ++row) {
            const int index = first + row;
            const int top = 1 + row * rowHeight;
            const bool lit = index == highlighted;
            if (lit) {
                fl_color(FL_SELECTION_COLOR);
                fl_rectf(1, top, w() - 2, rowHeight);
            }
            fl_color(lit ? fl_contrast(FL_FOREGROUND_COLOR, FL_SELECTION_COLOR) : FL_FOREGROUND_COLOR);
            const char* text = items[index].label() != nullptr ? items[index].label() : "";
            fl_push_clip(1, top, w() - 2, rowHeight);
            fl_draw(text, static_cast<int>(std::strlen(text)), 4, top + rowHeight - 2 - fl_descent());
            fl_pop_clip();
        }
    }

private:
    int RowAt() const
    {
        const int row = (Fl::event_y() - 1) / rowHeight;
        const int index = first + std::clamp(row, 0, rows - 1);
        return index < count ? index : -1;
    }

    void Highlight(int index)
    {
        if (index < 0 || index >= count)
            return;
        highlighted = index;
        Scroll(0);
        redraw();
    }

    void Scroll(int by)
    {
        first = std::clamp(first + by, 0, std::max(count - rows, 0));
        if (highlighted >= 0 && by == 0) {
            if (highlighted < first)
                first = highlighted;
            if (highlighted >= first + rows)
                first = highlighted - rows + 1;
        }
        redraw();
    }

    CComboView& combo;
    int rows;
    int rowHeight;
    int count = 0;
    int first = 0;
    int highlighted = -1;
};

CComboView::CComboView(int x, int y, int width, int height) : CClipped<Fl_Choice>(x, y, width, height)
{}

CComboView::~CComboView()
{
    if (list == nullptr)
        return;
    if (Fl::grab() == list)
        Fl::grab(nullptr);
    delete list;
    list = nullptr;
}

int CComboView::handle(int event)
{
    // Fl_Choice would open its menu in a loop of its own until the user picks; the list opens instead.
    const bool opens = event == FL_PUSH || (event == FL_KEYBOARD && Fl::event_key() == ' ' &&
                                            (Fl::event_state() & (FL_SHIFT | FL_CTRL | FL_ALT | FL_META)) == 0);
    if (!opens)
        return CClipped<Fl_Choice>::handle(event);
    if (list == nullptr)
        OpenList();
    return 1;
}

void CComboView::OpenList()
{
    const int count = size() - 1;
    Fl_Window* top = window();
    if (count <= 0 || top == nullptr || !top->shown())
        return;
    fl_font(textfont(), textsize());
    const int rowHeight = fl_height() + 4;
    const int rows = std::clamp(2 * w() / rowHeight, 1, count);
    Fl_Group::current(nullptr);
    list = new CComboList(*this, top->x_root() + x(), top->y_root() + y() + h(), w(), rows, rowHeight);
    list->show();
    Fl::grab(list);
}

void CComboView::CloseList()
{
    if (list == nullptr)
        return;
    if (Fl::grab() == list)
        Fl::grab(nullptr);
    list->hide();
    // Deleted once its own event handling, which may have called this, has returned.
    Fl::delete_widget(list);
    list = nullptr;
}

void CComboView::Pick(int index)
{
    CloseList();
    if (index < 0 || index == value())
        return;
    value(index);
    redraw();
    do_callback();
}
