// Main window of the native window layer on FLTK 1.3 / X11: the hooks of the toolkit's core and the
// pacing of redraws.
// Pairs with fltk_views.cpp (the FLTK widgets and their events), fltk_picture_transfer.cpp (pictures to
// the X server), fltk_application_handler.cpp (the pump that dispatches what the views post) and the
// platform-neutral rules in gui/main_window_core.cpp.
//
// [X] main window, hidden until Show(null); a close request follows the close rule
// [X] push button, label, check box, text edit, slider, combo box; their notifications as
//     Command/Notify messages
// [X] image view: picture at its own size at the top-left, selection frame; mouse and keys
// [X] OpenGL view (double-buffered RGBA, 8 bits per colour, depth buffer): current from its creation
//     on, also on a hidden window; MakeGLCurrent, SwapGLBuffers
// [X] redraws of pictures and label texts coalesced to one per redraw interval; the latest always shows
// [X] modifier keys from the physical keyboard state
// [X] records of other windows refused; geometry clamped to what X takes, OpenGL views to the screen's size
// [X] no X display: construction reports the class registration failure, MakeMainWindow returns null
//     and MainWindowFailure says why
// [X] X errors reported on standard error instead of ending the program; a lost connection ends it
//     with one line saying so
// [ ] widgets inside other widgets
//
// Known issues:
// - A widget given a parent widget is placed at the parent's position in the main window: FLTK's plain
//   widgets cannot hold children.
// - Window classes have no FLTK counterpart: registering opens the X display, unregistering does
//   nothing.
// - The slider's range is not limited to 16 bits.
// - The layer ignores SIGPIPE once it opens the display (unless the program set its own handling), so
//   that a server that goes away is reported as a lost connection.

#include "gui/fltk/fltk_main_window.h"

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Input.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include "gui/fltk/fltk_picture_transfer.h"
#include "gui/fltk/fltk_views.h"
#include "gui/message_queue.h"

namespace {

std::vector<CFltkMainWindow*>& LiveWindows()
{
    static std::vector<CFltkMainWindow*> windows;
    return windows;
}

std::chrono::steady_clock::time_point lastRedraw{};

// Why the X display could not be opened, for MainWindowFailure.
std::string& ConnectionFailure()
{
    static std::string text;
    return text;
}

// A failed X request is reported and the program goes on; Xlib's and FLTK's own handlers would end it.
int ReportXError(Display* display, XErrorEvent* error)
{
    char text[160] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "X error: %s (request %d.%d, resource 0x%lx)\n", text, error->request_code, error->minor_code,
                 error->resourceid);
    return 0;
}

// A lost connection cannot be recovered from: Xlib ends the process when this returns, so it says why
// and ends it itself, without the exit handlers that might use the connection again.
int ReportLostConnection(Display* display)
{
    std::printf("error: lost the connection to the X server of display %s\n", DisplayString(display));
    std::fflush(stdout);
    std::_Exit(1);
}

void InstallXErrorHandlers()
{
    XSetErrorHandler(ReportXError);
    XSetIOErrorHandler(ReportLostConnection);
    // A write to a server that has gone away would otherwise end the process by SIGPIPE before Xlib
    // could report the lost connection. Left alone when the program set its own disposition.
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, nullptr);
    }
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
    CPictureTransfer transfer;  // image views: the shown part of the picture on its way to the server
};

CFltkMainWindow::CFltkMainWindow(int32_t x, int32_t y, int32_t width, int32_t height, const char* title)
{
    LiveWindows().push_back(this);
    if (!CountWindow())
        return;
    // Without a window manager the client area is placed where asked; a negative position is moved on
    // screen, as the frame would be.
    const NativeBox box = ClampedBox(std::max(x, 0), std::max(y, 0), width, height, 1);
    window = new CMainWindowView(this, box.x, box.y, box.width, box.height, title);
}

CFltkMainWindow::~CFltkMainWindow()
{
    ReleaseWidgets();
    states.clear();
    pendingRedraws.clear();
    delete window;
    window = nullptr;
    UncountWindow();
    std::erase(LiveWindows(), this);
}

void CFltkMainWindow::Post(const WindowMessage& message)
{
    MessageQueue().Post(this, message);
}

bool CFltkMainWindow::RegisterWindowClass(WindowClass windowClass)
{
    if (windowClass == WindowClass::ImageWindow)
        return true;
    if (fl_display == nullptr) {
        const char* name = std::getenv("DISPLAY");
        if (name == nullptr || *name == '\0') {
            ConnectionFailure() = "DISPLAY is not set";
            return false;
        }
        // Before the connection exists, so that a server that goes away during the set-up is reported
        // too.
        InstallXErrorHandlers();
        Display* display = XOpenDisplay(nullptr);
        if (display == nullptr) {
            ConnectionFailure() = std::string("cannot connect to the X server of display ") + name;
            return false;
        }
        fl_open_display(display);
    }
    // Again after FLTK's set-up, which may install handlers of its own.
    InstallXErrorHandlers();
    return true;
}

// The display stays open for the rest of the process: FLTK keeps state on it that outlives windows.
bool CFltkMainWindow::UnregisterWindowClass(WindowClass)
{
    return true;
}

CFltkMainWindow::NativeState* CFltkMainWindow::StateOf(const Widget& widget)
{
    auto found = states.find(&widget);
    return found != states.end() ? found->second.get() : nullptr;
}

const char* CFltkMainWindow::CreateNativeWidget(Widget& widget, int32_t identifier, const WidgetRequest& request)
{
    if (window == nullptr)
        return "";
    int64_t requestX = request.x;
    int64_t requestY = request.y;
    if (request.parent != nullptr && request.parent->handle != nullptr) {
        const auto* parentView = static_cast<const Fl_Widget*>(request.parent->handle);
        requestX += parentView->x();
        requestY += parentView->y();
    }
    // An OpenGL view is an X window, which cannot be empty.
    const NativeBox box =
        ClampedBox(requestX, requestY, request.width, request.height, widget.kind == WidgetKind::GL ? 1 : 0);
    const int x = box.x;
    const int y = box.y;
    const int width = box.width;
    const int height = box.height;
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
            view = new CImageView(this, x, y, width, height);
            break;
        case WidgetKind::Button: {
            auto* button = new CClipped<Fl_Button>(x, y, width, height);
            button->copy_label(request.text);
            connect(button, Notification::ButtonClicked);
            view = button;
            break;
        }
        case WidgetKind::Label: {
            auto* label = new CLabelView(x, y, width, height);
            state->text = request.text;
            label->SetShownText(state->text);
            view = label;
            break;
        }
        case WidgetKind::CheckBox: {
            auto* checkBox = new CClipped<Fl_Check_Button>(x, y, width, height);
            checkBox->copy_label(request.text);
            checkBox->value(request.checked ? 1 : 0);
            connect(checkBox, Notification::ButtonClicked);
            view = checkBox;
            break;
        }
        case WidgetKind::TextEdit: {
            auto* edit = new CClipped<Fl_Input>(x, y, width, height);
            edit->value(request.text);
            edit->when(FL_WHEN_CHANGED);
            connect(edit, Notification::EditChange);
            view = edit;
            break;
        }
        case WidgetKind::Slider: {
            auto* slider = new CSliderView(this, identifier, x, y, width, height);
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
            auto* choice = new CComboView(x, y, width, height);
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
            // Its buffers are as large as its window, and GL cannot make them at X's largest sizes; no
            // more of it than the screen's size can show at once.
            auto* gl = new CGLView(this, x, y, std::min(width, DisplayWidth(fl_display, fl_screen)),
                                   std::min(height, DisplayHeight(fl_display, fl_screen)));
            if (const char* failure = gl->Failure()) {
                delete gl;
                return failure;
            }
            window->add(gl);
            if (window->shown())
                gl->show();
            // Current from its creation on, on the hidden window of its visual until it has its own.
            gl->MakeCurrent();
            view = gl;
            break;
        }
    }
    if (view == nullptr)
        return "";
    if (widget.kind != WidgetKind::GL)
        window->add(view);
    if (window->shown())
        view->redraw();
    state->view = view;
    widget.handle = view;
    states.emplace(&widget, std::move(state));
    if (widget.kind == WidgetKind::GL)
        currentGL = &widget;
    return nullptr;
}

void CFltkMainWindow::DestroyNativeWidget(Widget& widget)
{
    auto found = states.find(&widget);
    if (found == states.end())
        return;
    if (currentGL == &widget)
        currentGL = nullptr;
    std::erase(pendingRedraws, &widget);
    Fl_Widget* view = found->second->view;
    if (view != nullptr) {
        if (window != nullptr)
            window->remove(view);
        delete view;
    }
    widget.handle = nullptr;
    states.erase(found);
}

void CFltkMainWindow::GetNativeText(Widget& widget, char* buffer, int32_t capacity)
{
    NativeState* state = StateOf(widget);
    if (state == nullptr)
        return;
    const char* text = "";
    switch (widget.kind) {
        case WidgetKind::Label:
            text = state->text.c_str();
            break;
        case WidgetKind::TextEdit:
            text = static_cast<Fl_Input*>(state->view)->value();
            break;
        default:
            text = state->view->label() != nullptr ? state->view->label() : "";
            break;
    }
    const size_t length = std::min(std::strlen(text), static_cast<size_t>(capacity - 1));
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

void CFltkMainWindow::SetNativeText(Widget& widget, const char* text)
{
    NativeState* found = StateOf(widget);
    if (found == nullptr)
        return;
    NativeState& state = *found;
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

int32_t CFltkMainWindow::GetNativeValue(Widget& widget)
{
    NativeState* found = StateOf(widget);
    if (found == nullptr)
        return 0;
    NativeState& state = *found;
    switch (widget.kind) {
        case WidgetKind::CheckBox:
            return static_cast<Fl_Check_Button*>(state.view)->value() != 0 ? 1 : 0;
        case WidgetKind::Slider:
            return static_cast<int32_t>(std::lround(static_cast<Fl_Slider*>(state.view)->value()));
        case WidgetKind::ComboBox:
            return static_cast<Fl_Choice*>(state.view)->value();
        default:
            return 0;
    }
}

void CFltkMainWindow::SetNativeValue(Widget& widget, int32_t value)
{
    NativeState* found = StateOf(widget);
    if (found == nullptr)
        return;
    NativeState& state = *found;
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

void CFltkMainWindow::SwapNativeBuffers(Widget& widget)
{
    if (NativeState* state = StateOf(widget))
        static_cast<CGLView*>(state->view)->SwapBuffers();
}

void CFltkMainWindow::MakeNativeCurrent(Widget& widget)
{
    NativeState* state = StateOf(widget);
    if (state == nullptr)
        return;
    currentGL = &widget;
    static_cast<CGLView*>(state->view)->MakeCurrent();
}

void CFltkMainWindow::ShowNative(Widget* widget)
{
    if (window == nullptr)
        return;
    if (widget == nullptr) {
        window->show();
        window->redraw();
        // The current OpenGL view moves from the hidden window to its own.
        if (currentGL != nullptr)
            MakeNativeCurrent(*currentGL);
        return;
    }
    auto found = states.find(widget);
    if (found == states.end())
        return;
    Fl_Widget* view = found->second->view;
    if (widget->kind == WidgetKind::GL && !window->shown())
        view->set_visible();
    else
        view->show();
    view->redraw();
}

void CFltkMainWindow::HideNative(Widget* widget)
{
    if (window == nullptr)
        return;
    if (widget == nullptr) {
        window->hide();
        return;
    }
    auto found = states.find(widget);
    if (found != states.end())
        found->second->view->hide();
}

// The view took the focus at the press already (HandlePointerEvent), before later keys were read.
void CFltkMainWindow::FocusNative(Widget&)
{}

void CFltkMainWindow::InvalidateWidget(Widget& widget)
{
    auto found = states.find(&widget);
    if (found == states.end() || found->second->redrawPending)
        return;
    found->second->redrawPending = true;
    pendingRedraws.push_back(&widget);
}

void CFltkMainWindow::InvalidateBox(Widget& widget, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    NativeState* state = StateOf(widget);
    if (state == nullptr)
        return;
    Fl_Widget* view = state->view;
    // One more column and row than asked: the box includes its right and bottom edge pixels in the
    // frame of a selection that just shrank. Limited to the view, so that a large picture's corners
    // never make a box beyond what X takes.
    const int64_t boxLeft = std::max<int64_t>(left, 0);
    const int64_t boxTop = std::max<int64_t>(top, 0);
    const int64_t boxRight = std::min<int64_t>(int64_t{right} + 1, view->w());
    const int64_t boxBottom = std::min<int64_t>(int64_t{bottom} + 1, view->h());
    if (boxRight <= boxLeft || boxBottom <= boxTop)
        return;
    view->damage(FL_DAMAGE_ALL, view->x() + static_cast<int>(boxLeft), view->y() + static_cast<int>(boxTop),
                 static_cast<int>(boxRight - boxLeft), static_cast<int>(boxBottom - boxTop));
}

void CFltkMainWindow::PaintPicture(Widget& widget, const uint8_t* pixels)
{
    NativeState* state = StateOf(widget);
    if (state == nullptr || window == nullptr)
        return;
    Fl_Widget* view = state->view;
    // Only the part of the picture that the view and the window show is sent: from the view's top-left
    // corner, or the window's when the view starts left of or above it, to the nearer of the picture's,
    // the view's and the window's right and bottom edges.
    const int left = std::max(0, -view->x());
    const int top = std::max(0, -view->y());
    const int right = std::min({widget.pictureWidth, view->w(), window->w() - view->x()});
    const int bottom = std::min({widget.pictureHeight, view->h(), window->h() - view->y()});
    if (right <= left || bottom <= top)
        return;
    fl_push_clip(view->x() + left, view->y() + top, right - left, bottom - top);
    state->transfer.Paint(pixels, widget.pictureWidth, widget.pictureHeight, left, top, right - left, bottom - top,
                          view->x() + left, view->y() + top);
    fl_pop_clip();
}

void CFltkMainWindow::ApplyPendingRedraws()
{
    for (Widget* widget : pendingRedraws) {
        NativeState* found = StateOf(*widget);
        if (found == nullptr)
            continue;
        NativeState& state = *found;
        state.redrawPending = false;
        if (widget->kind == WidgetKind::Label)
            static_cast<CLabelView*>(state.view)->SetShownText(state.text);
        else
            state.view->redraw();
    }
    pendingRedraws.clear();
}

bool CFltkMainWindow::ApplyDueRedraws()
{
    const auto now = std::chrono::steady_clock::now();
    if (now - lastRedraw < kRedrawInterval)
        return false;
    bool any = false;
    for (CFltkMainWindow* window : LiveWindows()) {
        if (window->pendingRedraws.empty())
            continue;
        window->ApplyPendingRedraws();
        any = true;
    }
    if (any)
        lastRedraw = now;
    return any;
}

int32_t CFltkMainWindow::GetModifierKeys()
{
    if (fl_display == nullptr)
        return 0;
    int32_t keys = 0;
    if (Fl::get_key(FL_Shift_L) || Fl::get_key(FL_Shift_R))
        keys |= 1;
    if (Fl::get_key(FL_Control_L) || Fl::get_key(FL_Control_R))
        keys |= 2;
    if (Fl::get_key(FL_Alt_L) || Fl::get_key(FL_Alt_R))
        keys |= 4;
    return keys;
}

CMainWindowInterface* MakeMainWindow(int32_t x, int32_t y, int32_t width, int32_t height, const char* title)
{
    ConnectionFailure().clear();
    auto* window = new CFltkMainWindow(x, y, width, height, title);
    if (window->NativeWindow() == nullptr) {
        delete window;
        SetMainWindowFailure(ConnectionFailure().empty() ? "the window could not be created"
                                                         : ConnectionFailure().c_str());
        return nullptr;
    }
    SetMainWindowFailure("");
    return window;
}
