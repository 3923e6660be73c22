// Main window of the native window layer on FLTK 1.3 / X11.
// Pairs with fltk_application_handler.cpp (the pump that dispatches what this file posts) and with the
// platform-neutral rules in gui/main_window_core.cpp, which it feeds with WindowMessages.
//
// [X] main window, hidden until Show(null); a close request follows the close rule
// [X] Escape, which FLTK turns into a close of the window, is ignored
// [X] push button, label (left-aligned, wrapping, top-left), check box, text edit, slider with tick
//     marks, combo box; their notifications as Command/Notify messages
// [X] image view: picture at its own size at the top-left, selection frame; mouse and keys
// [X] OpenGL view (FL_RGB | FL_DOUBLE | FL_DEPTH): current after creation, MakeGLCurrent, SwapGLBuffers
// [X] widgets redraw behind those created after them (clipped like overlapping child windows)
// [X] redraws of pictures and label texts coalesced to one per redraw interval; the latest always shows
// [X] pictures sent to a 24-bit true-colour screen in its own pixel format; other screens through
//     fl_draw_image
// [X] modifier keys from the physical keyboard state
// [X] no X display: construction reports the class registration failure, creations fail safely
// [ ] a widget placed inside another widget is placed at the parent's position in the main window;
//     FLTK's plain widgets cannot hold children
// [ ] window classes have no FLTK counterpart: registering opens the X display, unregistering does
//     nothing
// [X] pictures handed to the X server through shared memory where it can attach it, else sent
//
// Known issues:
// - An OpenGL view created before the main window is shown gets its context when the window is shown;
//   until then MakeGLCurrent only records it as the one to make current.
// - FLTK destroys the X windows of a hidden main window and makes them anew when it is shown again;
//   OpenGL views in it may then come back with fresh contexts.
// - A combo box's open list runs FLTK's menu loop: the application's loop waits inside PollEvents
//   until the user picks or dismisses.
// - Button and check box texts keep FLTK's label conventions ('&' underlines, a leading '@' a symbol).
// - The slider's range is not limited to 16 bits.

#include "gui/fltk/fltk_main_window.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Gl_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "gui/message_queue.h"
#include "gui/picture.h"
#include "gui/picture_rows.h"

namespace {

std::vector<CFltkMainWindow*>& LiveWindows() {
    static std::vector<CFltkMainWindow*> windows;
    return windows;
}

std::chrono::steady_clock::time_point lastRedraw{};

// Keys give their characters at the press; a release is reported with those of its own key's press.
std::unordered_map<int, std::array<char, 2>>& PressedKeys() {
    static std::unordered_map<int, std::array<char, 2>> keys;
    return keys;
}

WindowMessage MessageFor(MessageKind kind, const void* target) {
    WindowMessage message;
    message.kind = kind;
    message.target = target;
    return message;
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

// Limits drawing to the widget's box less the boxes of the visible siblings created after it, so a
// widget that redraws never paints over one in front of it (the later a widget is created, the higher
// it stands). OpenGL views are X windows of their own and are kept clear by the X server.
class SiblingClip {
public:
    explicit SiblingClip(const Fl_Widget* widget) {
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
    ~SiblingClip() { fl_pop_clip(); }

    SiblingClip(const SiblingClip&) = delete;
    SiblingClip& operator=(const SiblingClip&) = delete;
};

// A standard FLTK control that keeps to its place under the widgets created after it.
template <class Control>
class Clipped : public Control {
public:
    using Control::Control;

protected:
    void draw() override {
        SiblingClip clip(this);
        Control::draw();
    }
};

class MainWindowView : public Fl_Window {
public:
    MainWindowView(CFltkMainWindow* owner, int x, int y, int width, int height, const char* title)
        : Fl_Window(x, y, width, height), owner(owner), title(title != nullptr ? title : "") {
        end();
        label(this->title.c_str());
        callback(OnClose, this);
    }

private:
    static void OnClose(Fl_Widget*, void* data) {
        auto* self = static_cast<MainWindowView*>(data);
        // FLTK closes a window on an otherwise unused Escape key; only a real close request counts.
        if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
        self->owner->Post(MessageFor(MessageKind::Close, self));
    }

    CFltkMainWindow* owner;
    std::string title;
};

class ImageView : public Fl_Widget {
public:
    ImageView(CFltkMainWindow* owner, int x, int y, int width, int height)
        : Fl_Widget(x, y, width, height), owner(owner) {
        box(FL_NO_BOX);
    }

    void draw() override {
        // Nothing is painted before the first picture, nor beyond the picture.
        SiblingClip clip(this);
        owner->HandleMessage(MessageFor(MessageKind::Paint, this));
    }

    int handle(int event) override { return HandlePointerEvent(owner, this, event, x(), y()); }

private:
    CFltkMainWindow* owner;
};

class GLView : public Fl_Gl_Window {
public:
    GLView(CFltkMainWindow* owner, int x, int y, int width, int height)
        : Fl_Gl_Window(x, y, width, height), owner(owner) {
        mode(FL_RGB | FL_DOUBLE | FL_DEPTH);
        end();
    }

    // The application draws and presents; FLTK's own flush would make this context current and swap.
    void draw() override {}
    void flush() override {}

    int handle(int event) override {
        const int taken = HandlePointerEvent(owner, this, event, 0, 0);
        return taken != 0 ? taken : Fl_Gl_Window::handle(event);
    }

private:
    CFltkMainWindow* owner;
};

class LabelView : public Fl_Widget {
public:
    LabelView(int x, int y, int width, int height) : Fl_Widget(x, y, width, height) {
        box(FL_FLAT_BOX);
        color(FL_BACKGROUND_COLOR);
    }

    void SetShownText(const std::string& text) {
        shown = text;
        redraw();
    }

    void draw() override {
        SiblingClip clip(this);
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

private:
    std::string shown;
};

constexpr int kTickArea = 8;

class SliderView : public Fl_Slider {
public:
    SliderView(CFltkMainWindow* owner, int32_t identifier, int x, int y, int width, int height)
        : Fl_Slider(FL_HOR_NICE_SLIDER, x, y, width, height, nullptr), owner(owner), identifier(identifier) {}

    int32_t tickStep = 1;

    void draw() override {
        SiblingClip clip(this);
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

    int handle(int event) override {
        return Fl_Slider::handle(event, x(), y(), w(), std::max(h() - kTickArea, 1));
    }

private:
    void DrawTicks(int sliderHeight) {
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

    CFltkMainWindow* owner;
    int32_t identifier;
};

// What a control's callback posts: its identifier and the notification of its kind.
struct CommandSource {
    CFltkMainWindow* owner = nullptr;
    int32_t identifier = 0;
    int32_t notification = 0;
};

void PostCommand(Fl_Widget*, void* data) {
    const auto* source = static_cast<const CommandSource*>(data);
    WindowMessage message = MessageFor(MessageKind::Command, source->owner->NativeWindow());
    message.identifier = source->identifier;
    message.notification = source->notification;
    source->owner->Post(message);
}

}  // namespace

namespace {

// A picture buffer the X server reads through shared memory (MIT-SHM), which spares the copy of the
// pixels through the X connection. The segment is marked for removal as soon as both sides attached
// it, so it goes away with the process whatever happens.
class SharedPicture {
public:
    // Null when the server cannot attach the segment (a remote display, no extension, no memory).
    static std::unique_ptr<SharedPicture> Make(int width, int height);
    ~SharedPicture();

    uint8_t* Row(int y) { return reinterpret_cast<uint8_t*>(image->data) + static_cast<size_t>(y) * image->bytes_per_line; }
    int Width() const { return image->width; }
    int Height() const { return image->height; }
    void Put(int x, int y) {
        XShmPutImage(fl_display, fl_window, fl_gc, image, 0, 0, x, y, static_cast<unsigned>(image->width),
                     static_cast<unsigned>(image->height), False);
    }

private:
    XShmSegmentInfo segment{};
    XImage* image = nullptr;
    bool attached = false;
};

bool attachFailed = false;

int NoteAttachFailure(Display*, XErrorEvent*) {
    attachFailed = true;
    return 0;
}

std::unique_ptr<SharedPicture> SharedPicture::Make(int width, int height) {
    static const bool available = XShmQueryExtension(fl_display) != False;
    static bool refused = false;
    if (!available || refused) return nullptr;
    auto picture = std::unique_ptr<SharedPicture>(new SharedPicture());
    picture->segment.shmid = -1;
    picture->image = XShmCreateImage(fl_display, fl_visual->visual, 24, ZPixmap, nullptr, &picture->segment,
                                     static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (picture->image == nullptr) return nullptr;
    picture->segment.shmid =
        shmget(IPC_PRIVATE, static_cast<size_t>(picture->image->bytes_per_line) * height, IPC_CREAT | 0600);
    if (picture->segment.shmid < 0) return nullptr;
    void* address = shmat(picture->segment.shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) return nullptr;
    picture->segment.shmaddr = static_cast<char*>(address);
    picture->image->data = picture->segment.shmaddr;
    picture->segment.readOnly = False;
    // The server answers a failed attach with an X error; it is caught here instead of FLTK's handler.
    XSync(fl_display, False);
    attachFailed = false;
    int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(NoteAttachFailure);
    const Status status = XShmAttach(fl_display, &picture->segment);
    XSync(fl_display, False);
    XSetErrorHandler(previous);
    shmctl(picture->segment.shmid, IPC_RMID, nullptr);
    if (status == False || attachFailed) {
        refused = true;
        return nullptr;
    }
    picture->attached = true;
    return picture;
}

SharedPicture::~SharedPicture() {
    if (attached) {
        XShmDetach(fl_display, &segment);
        XSync(fl_display, False);
    }
    if (image != nullptr) {
        image->data = nullptr;
        XDestroyImage(image);
    }
    if (segment.shmaddr != nullptr) shmdt(segment.shmaddr);
    if (segment.shmid >= 0 && !attached) shmctl(segment.shmid, IPC_RMID, nullptr);
}

}  // namespace

struct CFltkMainWindow::NativeState {
    Fl_Widget* view = nullptr;
    CommandSource command;
    std::string text;  // the latest text given; what a label shows after its next redraw
    std::vector<std::string> itemTexts;
    std::vector<Fl_Menu_Item> menu;
    int32_t itemCount = 0;
    int32_t minimum = 0;
    int32_t maximum = 0;
    bool redrawPending = false;
    std::vector<uint8_t> screenPixels;  // image views: the shown part in the screen's pixel format
    std::unique_ptr<SharedPicture> shared;  // the same, shared with the X server when it can
};

CFltkMainWindow::CFltkMainWindow(int32_t x, int32_t y, int32_t width, int32_t height, const char* title) {
    LiveWindows().push_back(this);
    if (!CountWindow()) return;
    // Without a window manager the client area is placed where asked; a negative position is moved on
    // screen, as the frame would be.
    window = new MainWindowView(this, std::max(x, 0), std::max(y, 0), std::max(width, 1), std::max(height, 1), title);
}

CFltkMainWindow::~CFltkMainWindow() {
    ReleaseWidgets();
    states.clear();
    pendingRedraws.clear();
    delete window;
    window = nullptr;
    UncountWindow();
    std::erase(LiveWindows(), this);
}

void CFltkMainWindow::Post(const WindowMessage& message) { MessageQueue().Post(this, message); }

bool CFltkMainWindow::RegisterWindowClass(WindowClass windowClass) {
    if (windowClass == WindowClass::ImageWindow || fl_display != nullptr) return true;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    fl_open_display(display);
    return true;
}

// The display stays open for the rest of the process: FLTK keeps state on it that outlives windows.
bool CFltkMainWindow::UnregisterWindowClass(WindowClass) { return true; }

CFltkMainWindow::NativeState& CFltkMainWindow::StateOf(const Widget& widget) { return *states.at(&widget); }

const char* CFltkMainWindow::CreateNativeWidget(Widget& widget, int32_t identifier, const WidgetRequest& request) {
    if (window == nullptr) return "";
    int x = request.x;
    int y = request.y;
    if (request.parent != nullptr && request.parent->handle != nullptr) {
        const auto* parentView = static_cast<const Fl_Widget*>(request.parent->handle);
        x += parentView->x();
        y += parentView->y();
    }
    const int width = std::max(request.width, 0);
    const int height = std::max(request.height, 0);
    auto state = std::make_unique<NativeState>();
    CommandSource* command = &state->command;
    auto connect = [&](Fl_Widget* control, int32_t notification) {
        *command = CommandSource{this, identifier, notification};
        control->callback(PostCommand, command);
    };
    Fl_Group::current(nullptr);
    Fl_Widget* view = nullptr;
    switch (widget.kind) {
        case WidgetKind::Image:
            view = new ImageView(this, x, y, width, height);
            break;
        case WidgetKind::Button: {
            auto* button = new Clipped<Fl_Button>(x, y, width, height);
            button->copy_label(request.text);
            connect(button, Notification::ButtonClicked);
            view = button;
            break;
        }
        case WidgetKind::Label: {
            auto* label = new LabelView(x, y, width, height);
            state->text = request.text;
            label->SetShownText(state->text);
            view = label;
            break;
        }
        case WidgetKind::CheckBox: {
            auto* checkBox = new Clipped<Fl_Check_Button>(x, y, width, height);
            checkBox->copy_label(request.text);
            checkBox->value(request.checked ? 1 : 0);
            connect(checkBox, Notification::ButtonClicked);
            view = checkBox;
            break;
        }
        case WidgetKind::TextEdit: {
            auto* edit = new Clipped<Fl_Input>(x, y, width, height);
            edit->value(request.text);
            edit->when(FL_WHEN_CHANGED);
            connect(edit, Notification::EditChange);
            view = edit;
            break;
        }
        case WidgetKind::Slider: {
            auto* slider = new SliderView(this, identifier, x, y, width, height);
            slider->bounds(request.minimum, request.maximum);
            slider->step(1);
            slider->tickStep = std::max(request.step, 1);
            state->minimum = std::min(request.minimum, request.maximum);
            state->maximum = std::max(request.minimum, request.maximum);
            slider->value(std::clamp(request.position, state->minimum, state->maximum));
            view = slider;
            break;
        }
        case WidgetKind::ComboBox: {
            auto* choice = new Clipped<Fl_Choice>(x, y, width, height);
            state->itemCount = request.itemCount;
            state->itemTexts.reserve(static_cast<size_t>(request.itemCount));
            for (int32_t i = 0; i < request.itemCount; ++i)
                state->itemTexts.emplace_back(request.items[i] != nullptr ? request.items[i] : "");
            // Items are built by hand: FLTK's add() would read '/' as a submenu path.
            state->menu.resize(static_cast<size_t>(request.itemCount) + 1);
            for (int32_t i = 0; i < request.itemCount; ++i) {
                std::memset(&state->menu[i], 0, sizeof(Fl_Menu_Item));
                state->menu[i].text = state->itemTexts[i].c_str();
            }
            std::memset(&state->menu.back(), 0, sizeof(Fl_Menu_Item));
            choice->menu(state->menu.data());
            if (request.selection >= 0 && request.selection < request.itemCount)
                choice->value(request.selection);
            else
                choice->value(static_cast<const Fl_Menu_Item*>(nullptr));
            connect(choice, Notification::ComboSelectionChange);
            view = choice;
            break;
        }
        case WidgetKind::GL: {
            if (!Fl_Gl_Window::can_do(FL_RGB | FL_DOUBLE | FL_DEPTH)) return "ERROR: SetPixelFormat failed";
            auto* gl = new GLView(this, x, y, std::max(width, 1), std::max(height, 1));
            window->add(gl);
            if (window->shown()) {
                gl->show();
                gl->make_current();
                if (gl->context() == nullptr) {
                    window->remove(gl);
                    delete gl;
                    return "ERROR: couldn't allocate HGLRC";
                }
            }
            view = gl;
            break;
        }
    }
    if (view == nullptr) return "";
    if (widget.kind != WidgetKind::GL) window->add(view);
    if (window->shown()) view->redraw();
    state->view = view;
    widget.handle = view;
    states.emplace(&widget, std::move(state));
    if (widget.kind == WidgetKind::GL) currentGL = &widget;
    return nullptr;
}

void CFltkMainWindow::DestroyNativeWidget(Widget& widget) {
    auto found = states.find(&widget);
    if (found == states.end()) return;
    if (currentGL == &widget) currentGL = nullptr;
    std::erase(pendingRedraws, &widget);
    Fl_Widget* view = found->second->view;
    if (view != nullptr) {
        if (window != nullptr) window->remove(view);
        delete view;
    }
    widget.handle = nullptr;
    states.erase(found);
}

void CFltkMainWindow::GetNativeText(Widget& widget, char* buffer, int32_t capacity) {
    NativeState& state = StateOf(widget);
    const char* text = "";
    switch (widget.kind) {
        case WidgetKind::Label: text = state.text.c_str(); break;
        case WidgetKind::TextEdit: text = static_cast<Fl_Input*>(state.view)->value(); break;
        default: text = state.view->label() != nullptr ? state.view->label() : ""; break;
    }
    const size_t length = std::min(std::strlen(text), static_cast<size_t>(capacity - 1));
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

void CFltkMainWindow::SetNativeText(Widget& widget, const char* text) {
    NativeState& state = StateOf(widget);
    switch (widget.kind) {
        case WidgetKind::Label:
            // Kept now, shown at the next due redraw; assigning reuses the string's storage.
            state.text = text;
            InvalidateWidget(widget);
            break;
        case WidgetKind::TextEdit: {
            static_cast<Fl_Input*>(state.view)->value(text);
            // A text set by the program is a change of the text as well.
            WindowMessage message = MessageFor(MessageKind::Command, window);
            message.identifier = widget.index + 1;
            message.notification = Notification::EditChange;
            Post(message);
            break;
        }
        default:
            state.view->copy_label(text);
            state.view->redraw();
            break;
    }
}

int32_t CFltkMainWindow::GetNativeValue(Widget& widget) {
    NativeState& state = StateOf(widget);
    switch (widget.kind) {
        case WidgetKind::CheckBox: return static_cast<Fl_Check_Button*>(state.view)->value() != 0 ? 1 : 0;
        case WidgetKind::Slider: return static_cast<int32_t>(std::lround(static_cast<Fl_Slider*>(state.view)->value()));
        case WidgetKind::ComboBox: return static_cast<Fl_Choice*>(state.view)->value();
        default: return 0;
    }
}

void CFltkMainWindow::SetNativeValue(Widget& widget, int32_t value) {
    NativeState& state = StateOf(widget);
    switch (widget.kind) {
        case WidgetKind::CheckBox:
            static_cast<Fl_Check_Button*>(state.view)->value(value != 0 ? 1 : 0);
            break;
        case WidgetKind::Slider:
            static_cast<Fl_Slider*>(state.view)->value(std::clamp(value, state.minimum, state.maximum));
            // Redrawn even when the position stays, so the receiver hears the position again.
            state.view->redraw();
            break;
        case WidgetKind::ComboBox: {
            auto* choice = static_cast<Fl_Choice*>(state.view);
            if (value >= 0 && value < state.itemCount)
                choice->value(value);
            else
                choice->value(static_cast<const Fl_Menu_Item*>(nullptr));
            choice->redraw();
            break;
        }
        default:
            break;
    }
}

void CFltkMainWindow::SwapNativeBuffers(Widget& widget) {
    auto* gl = static_cast<GLView*>(StateOf(widget).view);
    if (gl->shown()) gl->swap_buffers();
}

void CFltkMainWindow::MakeNativeCurrent(Widget& widget) {
    currentGL = &widget;
    auto* gl = static_cast<GLView*>(StateOf(widget).view);
    if (gl->shown()) gl->make_current();
}

void CFltkMainWindow::ShowNative(Widget* widget) {
    if (window == nullptr) return;
    if (widget == nullptr) {
        window->show();
        window->redraw();
        // OpenGL views created while the window was hidden get their contexts now; the one that is
        // to be current is made current last.
        for (const auto& [record, state] : states)
            if (record->kind == WidgetKind::GL && record != currentGL) static_cast<GLView*>(state->view)->make_current();
        if (currentGL != nullptr) MakeNativeCurrent(*currentGL);
        return;
    }
    auto found = states.find(widget);
    if (found == states.end()) return;
    Fl_Widget* view = found->second->view;
    if (widget->kind == WidgetKind::GL && !window->shown())
        view->set_visible();
    else
        view->show();
    view->redraw();
}

void CFltkMainWindow::HideNative(Widget* widget) {
    if (window == nullptr) return;
    if (widget == nullptr) {
        window->hide();
        return;
    }
    auto found = states.find(widget);
    if (found != states.end()) found->second->view->hide();
}

// The view took the focus at the press already (HandlePointerEvent), before later keys were read.
void CFltkMainWindow::FocusNative(Widget&) {}

void CFltkMainWindow::InvalidateWidget(Widget& widget) {
    auto found = states.find(&widget);
    if (found == states.end() || found->second->redrawPending) return;
    found->second->redrawPending = true;
    pendingRedraws.push_back(&widget);
}

void CFltkMainWindow::InvalidateBox(Widget& widget, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Fl_Widget* view = StateOf(widget).view;
    // One more column and row than asked: the box includes its right and bottom edge pixels in the
    // frame of a selection that just shrank.
    view->damage(FL_DAMAGE_ALL, view->x() + left, view->y() + top, right - left + 1, bottom - top + 1);
}

namespace {

struct PictureSource {
    const uint8_t* pixels;
    int32_t width;
    int32_t height;
    int32_t stride;
};

// Hands FLTK one screen row at a time as R, G, B from the bottom-up B-G-R layout; swapping the outer
// bytes of each pixel turns B, G, R back into R, G, B.
void ReadPictureRow(void* data, int x, int y, int width, uchar* row) {
    const auto* source = static_cast<const PictureSource*>(data);
    const uint8_t* pixel = source->pixels + static_cast<size_t>(source->height - 1 - y) * source->stride + 3 * x;
    SwapPictureRow(pixel, row, static_cast<size_t>(width));
}

}  // namespace

namespace {

// True when the screen takes 32-bit pixels 0x00RRGGBB in little-endian order, which the picture's
// blue, green, red bytes become by adding one zero byte: the common 24-bit true-colour screen.
bool ScreenTakesBlueGreenRedPixels() {
    static const bool takes = [] {
        if (fl_display == nullptr || fl_visual == nullptr) return false;
        const Visual* visual = fl_visual->visual;
        if (fl_visual->depth != 24 || visual->red_mask != 0xff0000 || visual->green_mask != 0xff00 ||
            visual->blue_mask != 0xff || ImageByteOrder(fl_display) != LSBFirst)
            return false;
        int count = 0;
        bool found = false;
        if (XPixmapFormatValues* formats = XListPixmapFormats(fl_display, &count)) {
            for (int i = 0; i < count; ++i)
                if (formats[i].depth == 24) found = formats[i].bits_per_pixel == 32;
            XFree(formats);
        }
        return found;
    }();
    return takes;
}

}  // namespace

void CFltkMainWindow::PaintPicture(Widget& widget, const uint8_t* pixels) {
    Fl_Widget* view = StateOf(widget).view;
    const int width = std::min(widget.pictureWidth, view->w());
    const int height = std::min(widget.pictureHeight, view->h());
    if (width <= 0 || height <= 0) return;
    const int32_t stride = PictureStride(widget.pictureWidth);
    fl_push_clip(view->x(), view->y(), width, height);
    if (ScreenTakesBlueGreenRedPixels()) {
        // One pass into the screen's own pixel format and one transfer, instead of FLTK's row-by-row
        // conversion; only the part of the picture the widget shows is sent.
        NativeState& state = StateOf(widget);
        if (state.shared == nullptr || state.shared->Width() != width || state.shared->Height() != height) {
            state.shared.reset();
            state.shared = SharedPicture::Make(width, height);
        }
        if (state.shared != nullptr) {
            // The server reads the segment when it gets to the request. A later paint that writes into
            // it before then can only bring a newer picture forward; the last one is always read whole.
            for (int y = 0; y < height; ++y)
                ExpandPictureRow(pixels + static_cast<size_t>(widget.pictureHeight - 1 - y) * stride,
                                 state.shared->Row(y), static_cast<size_t>(width));
            state.shared->Put(view->x(), view->y());
            fl_pop_clip();
            return;
        }
        std::vector<uint8_t>& screen = state.screenPixels;
        screen.resize(static_cast<size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y)
            ExpandPictureRow(pixels + static_cast<size_t>(widget.pictureHeight - 1 - y) * stride,
                             screen.data() + static_cast<size_t>(y) * width * 4, static_cast<size_t>(width));
        XImage* image = XCreateImage(fl_display, fl_visual->visual, 24, ZPixmap, 0,
                                     reinterpret_cast<char*>(screen.data()), static_cast<unsigned>(width),
                                     static_cast<unsigned>(height), 32, width * 4);
        if (image != nullptr) {
            XPutImage(fl_display, fl_window, fl_gc, image, 0, 0, view->x(), view->y(), static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
            image->data = nullptr;  // the buffer stays the widget's
            XDestroyImage(image);
        }
    } else {
        PictureSource source{pixels, widget.pictureWidth, widget.pictureHeight, stride};
        fl_draw_image(ReadPictureRow, &source, view->x(), view->y(), width, height, 3);
    }
    fl_pop_clip();
}

void CFltkMainWindow::ApplyPendingRedraws() {
    for (Widget* widget : pendingRedraws) {
        NativeState& state = StateOf(*widget);
        state.redrawPending = false;
        if (widget->kind == WidgetKind::Label)
            static_cast<LabelView*>(state.view)->SetShownText(state.text);
        else
            state.view->redraw();
    }
    pendingRedraws.clear();
}

bool CFltkMainWindow::ApplyDueRedraws() {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastRedraw < kRedrawInterval) return false;
    bool any = false;
    for (CFltkMainWindow* window : LiveWindows()) {
        if (window->pendingRedraws.empty()) continue;
        window->ApplyPendingRedraws();
        any = true;
    }
    if (any) lastRedraw = now;
    return any;
}

int32_t CFltkMainWindow::GetModifierKeys() {
    if (fl_display == nullptr) return 0;
    int32_t keys = 0;
    if (Fl::get_key(FL_Shift_L) || Fl::get_key(FL_Shift_R)) keys |= 1;
    if (Fl::get_key(FL_Control_L) || Fl::get_key(FL_Control_R)) keys |= 2;
    if (Fl::get_key(FL_Alt_L) || Fl::get_key(FL_Alt_R)) keys |= 4;
    return keys;
}

CMainWindowInterface* MakeMainWindow(int32_t x, int32_t y, int32_t width, int32_t height, const char* title) {
    return new CFltkMainWindow(x, y, width, height, title);
}
