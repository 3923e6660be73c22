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
// [X] OpenGL view (FL_RGB | FL_DOUBLE | FL_DEPTH): current after creation, MakeGLCurrent, SwapGLBuffers
// [X] redraws of pictures and label texts coalesced to one per redraw interval; the latest always shows
// [X] modifier keys from the physical keyboard state
// [X] no X display: construction reports the class registration failure, creations fail safely
// [ ] widgets inside other widgets
//
// Known issues:
// - A widget given a parent widget is placed at the parent's position in the main window: FLTK's plain
//   widgets cannot hold children.
// - Window classes have no FLTK counterpart: registering opens the X display, unregistering does
//   nothing.
// - An OpenGL view created before the main window is shown gets its context when the window is shown;
//   until then MakeGLCurrent only records it as the one to make current.
// - FLTK destroys the X windows of a hidden main window and makes them anew when it is shown again;
//   OpenGL views in it may then come back with fresh contexts.
// - A combo box's open list runs FLTK's menu loop: the application's loop waits inside PollEvents
//   until the user picks or dismisses.
// - The slider's range is not limited to 16 bits.

#include "gui/fltk/fltk_main_window.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include "gui/fltk/fltk_picture_transfer.h"
#include "gui/fltk/fltk_views.h"
#include "gui/message_queue.h"

namespace {

std::vector<CFltkMainWindow*>& LiveWindows() {
    static std::vector<CFltkMainWindow*> windows;
    return windows;
}

std::chrono::steady_clock::time_point lastRedraw{};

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

CFltkMainWindow::CFltkMainWindow(int32_t x, int32_t y, int32_t width, int32_t height, const char* title) {
    LiveWindows().push_back(this);
    if (!CountWindow()) return;
    // Without a window manager the client area is placed where asked; a negative position is moved on
    // screen, as the frame would be.
    window = new CMainWindowView(this, std::max(x, 0), std::max(y, 0), std::max(width, 1), std::max(height, 1), title);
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
            auto* choice = new CClipped<Fl_Choice>(x, y, width, height);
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
            auto* gl = new CGLView(this, x, y, std::max(width, 1), std::max(height, 1));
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
    auto* gl = static_cast<CGLView*>(StateOf(widget).view);
    if (gl->shown()) gl->swap_buffers();
}

void CFltkMainWindow::MakeNativeCurrent(Widget& widget) {
    currentGL = &widget;
    auto* gl = static_cast<CGLView*>(StateOf(widget).view);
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
            if (record->kind == WidgetKind::GL && record != currentGL) static_cast<CGLView*>(state->view)->make_current();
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

void CFltkMainWindow::PaintPicture(Widget& widget, const uint8_t* pixels) {
    NativeState& state = StateOf(widget);
    Fl_Widget* view = state.view;
    // Only the part of the picture the view shows is sent.
    const int width = std::min(widget.pictureWidth, view->w());
    const int height = std::min(widget.pictureHeight, view->h());
    if (width <= 0 || height <= 0) return;
    fl_push_clip(view->x(), view->y(), width, height);
    state.transfer.Paint(pixels, widget.pictureWidth, widget.pictureHeight, view->x(), view->y(), width, height);
    fl_pop_clip();
}

void CFltkMainWindow::ApplyPendingRedraws() {
    for (Widget* widget : pendingRedraws) {
        NativeState& state = StateOf(*widget);
        state.redrawPending = false;
        if (widget->kind == WidgetKind::Label)
            static_cast<CLabelView*>(state.view)->SetShownText(state.text);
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
