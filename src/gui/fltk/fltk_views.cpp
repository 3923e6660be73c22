// Views of the native window layer on FLTK 1.3 / X11: the FLTK widgets of a main window and the
// translation of their events into WindowMessages.
// Pairs with fltk_main_window.cpp, which creates the views and receives what they post.
//
// [X] main window: a close request follows the close rule; Escape, which FLTK turns into a close, is
//     ignored
// [X] image and OpenGL views: mouse buttons, moves and keys as messages, positions in the view
// [X] a press gives the view the keyboard focus before the keys that follow it are read
// [X] labels: left-aligned, wrapping, from the top-left; nothing laid out below the window's edge
// [X] slider with tick marks every step; every redraw notifies the position
// [X] widgets redraw behind those created after them (clipped like overlapping child windows)
//
// Known issues:
// - Button and check box texts keep FLTK's label conventions ('&' underlines, a leading '@' a symbol).

#include "gui/fltk/fltk_views.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xutil.h>

#include "gui/fltk/fltk_main_window.h"

namespace {

constexpr int kTickArea = 8;

// Keys give their characters at the press; a release is reported with those of its own key's press.
std::unordered_map<int, std::array<char, 2>>& PressedKeys() {
    static std::unordered_map<int, std::array<char, 2>> keys;
    return keys;
}

// Mouse and key events of image and OpenGL views. `originX`, `originY` turn FLTK's event position into
// the view's own coordinates.
int HandlePointerEvent(CFltkMainWindow* owner, Fl_Widget* view, int event, int originX, int originY) {
    auto post = [&](MessageKind kind) {
        WindowMessage message = MessageFor(kind, view);
        message.x = Fl::event_x() - originX;
        message.y = Fl::event_y() - originY;
        owner->Post(message);
    };
    switch (event) {
        case FL_ENTER:
        case FL_LEAVE:
        case FL_FOCUS:
        case FL_UNFOCUS:
            return 1;
        case FL_PUSH:
            // The press gives the view the keyboard focus at once, so keys typed right after it reach it.
            if (Fl::focus() != view) Fl::focus(view);
            switch (Fl::event_button()) {
                case FL_LEFT_MOUSE: post(MessageKind::LeftButtonDown); break;
                case FL_RIGHT_MOUSE: post(MessageKind::RightButtonDown); break;
                case FL_MIDDLE_MOUSE: post(MessageKind::MiddleButtonDown); break;
                default: break;
            }
            return 1;
        case FL_RELEASE:
            switch (Fl::event_button()) {
                case FL_LEFT_MOUSE: post(MessageKind::LeftButtonUp); break;
                case FL_RIGHT_MOUSE: post(MessageKind::RightButtonUp); break;
                case FL_MIDDLE_MOUSE: post(MessageKind::MiddleButtonUp); break;
                default: break;
            }
            return 1;
        case FL_MOVE:
        case FL_DRAG:
            post(MessageKind::MouseMove);
            return 1;
        case FL_KEYDOWN:
        case FL_KEYUP: {
            if (Fl::focus() != view) return 0;
            WindowMessage message = MessageFor(event == FL_KEYDOWN ? MessageKind::KeyDown : MessageKind::KeyUp, view);
            std::array<char, 2> characters{0, 0};
            if (event == FL_KEYDOWN) {
                const int length = Fl::event_length();
                if (length >= 1) characters[0] = Fl::event_text()[0];
                if (length >= 2) characters[1] = Fl::event_text()[1];
                message.characterCount = std::min(length, 2);
                PressedKeys()[Fl::event_key()] = characters;
            } else {
                auto pressed = PressedKeys().find(Fl::event_key());
                if (pressed != PressedKeys().end()) {
                    characters = pressed->second;
                    PressedKeys().erase(pressed);
                }
                message.characterCount = characters[0] == 0 ? 0 : (characters[1] == 0 ? 1 : 2);
            }
            message.characters[0] = characters[0];
            message.characters[1] = characters[1];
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

WindowMessage MessageFor(MessageKind kind, const void* target) {
    WindowMessage message;
    message.kind = kind;
    message.target = target;
    return message;
}

CSiblingClip::CSiblingClip(const Fl_Widget* widget) {
    Region region = XCreateRegion();
    XRectangle box{static_cast<short>(widget->x()), static_cast<short>(widget->y()),
                   static_cast<unsigned short>(widget->w()), static_cast<unsigned short>(widget->h())};
    XUnionRectWithRegion(&box, region, region);
    if (const Fl_Group* parent = widget->parent()) {
        Region above = XCreateRegion();
        for (int i = parent->find(widget) + 1; i < parent->children(); ++i) {
            Fl_Widget* sibling = parent->child(i);
            if (!sibling->visible() || sibling->as_window() != nullptr) continue;
            XRectangle covered{static_cast<short>(sibling->x()), static_cast<short>(sibling->y()),
                               static_cast<unsigned short>(sibling->w()), static_cast<unsigned short>(sibling->h())};
            XUnionRectWithRegion(&covered, above, above);
        }
        XSubtractRegion(region, above, region);
        XDestroyRegion(above);
    }
    if (Fl_Region current = fl_clip_region()) XIntersectRegion(region, current, region);
    // The new top of FLTK's clip stack owns the region and frees it when popped.
    fl_push_no_clip();
    fl_clip_region(region);
}

CSiblingClip::~CSiblingClip() { fl_pop_clip(); }

CMainWindowView::CMainWindowView(CFltkMainWindow* owner, int x, int y, int width, int height, const char* title)
    : Fl_Window(x, y, width, height), owner(owner), title(title != nullptr ? title : "") {
    end();
    label(this->title.c_str());
    callback(OnClose, this);
}

void CMainWindowView::OnClose(Fl_Widget*, void* data) {
    auto* self = static_cast<CMainWindowView*>(data);
    // FLTK closes a window on an otherwise unused Escape key; only a real close request counts.
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    self->owner->Post(MessageFor(MessageKind::Close, self));
}

CImageView::CImageView(CFltkMainWindow* owner, int x, int y, int width, int height)
    : Fl_Widget(x, y, width, height), owner(owner) {
    box(FL_NO_BOX);
}

void CImageView::draw() {
    // Nothing is painted before the first picture, nor beyond the picture.
    CSiblingClip clip(this);
    owner->HandleMessage(MessageFor(MessageKind::Paint, this));
}

int CImageView::handle(int event) { return HandlePointerEvent(owner, this, event, x(), y()); }

CGLView::CGLView(CFltkMainWindow* owner, int x, int y, int width, int height)
    : Fl_Gl_Window(x, y, width, height), owner(owner) {
    mode(FL_RGB | FL_DOUBLE | FL_DEPTH);
    end();
}

int CGLView::handle(int event) {
    const int taken = HandlePointerEvent(owner, this, event, 0, 0);
    return taken != 0 ? taken : Fl_Gl_Window::handle(event);
}

CLabelView::CLabelView(int x, int y, int width, int height) : Fl_Widget(x, y, width, height) {
    box(FL_FLAT_BOX);
    color(FL_BACKGROUND_COLOR);
}

void CLabelView::SetShownText(const std::string& text) {
    shown = text;
    redraw();
}

void CLabelView::draw() {
    CSiblingClip clip(this);
    draw_box();
    fl_font(labelfont(), labelsize());
    fl_color(labelcolor());
    // A label may reach past the window's edge; lines below what can be seen are not laid out.
    int bottom = y() + h();
    if (const Fl_Window* owner = window()) bottom = std::min(bottom, owner->h());
    fl_push_clip(x(), y(), w(), h());
    const Fl_Align align = static_cast<Fl_Align>(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_WRAP | FL_ALIGN_INSIDE);
    int top = y();
    size_t start = 0;
    std::string line;
    while (start < shown.size() && top < bottom) {
        size_t end = shown.find('\n', start);
        if (end == std::string::npos) end = shown.size();
        line.assign(shown, start, end - start);
        start = end + 1;
        if (line.empty()) {
            top += fl_height();
            continue;
        }
        // A line that fits and has no tab or control character is drawn as it is, which saves FLTK's
        // word-by-word layout; the others go through it: no symbols, no underlined shortcuts, long
        // lines wrapped at word boundaries.
        const bool plain = std::none_of(line.begin(), line.end(),
                                        [](char c) { return static_cast<unsigned char>(c) < 0x20; });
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
    : Fl_Slider(FL_HOR_NICE_SLIDER, x, y, width, height, nullptr), owner(owner), identifier(identifier) {}

void CSliderView::draw() {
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

int CSliderView::handle(int event) {
    return Fl_Slider::handle(event, x(), y(), w(), std::max(h() - kTickArea, 1));
}

void CSliderView::DrawTicks(int sliderHeight) {
    const double low = std::min(minimum(), maximum());
    const double high = std::max(minimum(), maximum());
    if (high <= low) return;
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

void PostCommand(Fl_Widget*, void* data) {
    const auto* source = static_cast<const CommandSource*>(data);
    WindowMessage message = MessageFor(MessageKind::Command, source->owner->NativeWindow());
    message.identifier = source->identifier;
    message.notification = source->notification;
    source->owner->Post(message);
}
