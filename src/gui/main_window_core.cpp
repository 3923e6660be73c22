#include "gui/main_window_core.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "gui/main_window_event_interface.h"
#include "gui/message_queue.h"
#include "gui/message_report.h"
#include "gui/picture.h"
#include "gui/picture_rows.h"
#include "image/pixel_image.h"

namespace {

int32_t openWindowCount = 0;
int32_t closedWindowCount = 0;

std::string& MainWindowFailureText()
{
    static std::string text;
    return text;
}

bool HasText(WidgetKind kind)
{
    return kind == WidgetKind::Button || kind == WidgetKind::Label || kind == WidgetKind::CheckBox ||
           kind == WidgetKind::TextEdit;
}

bool HasValue(WidgetKind kind)
{
    return kind == WidgetKind::CheckBox || kind == WidgetKind::Slider || kind == WidgetKind::ComboBox;
}

bool InsidePicture(const Widget& widget, int32_t x, int32_t y)
{
    return x >= 0 && x < widget.pictureWidth && y >= 0 && y < widget.pictureHeight;
}

}  // namespace

void SetMainWindowFailure(const char* reason)
{
    MainWindowFailureText() = reason != nullptr ? reason : "";
}

const char* MainWindowFailure()
{
    return MainWindowFailureText().c_str();
}

CMainWindowCore::~CMainWindowCore()
{
    MessageQueue().Forget(this);
}

int32_t CMainWindowCore::OpenWindowCount()
{
    return openWindowCount;
}
int32_t CMainWindowCore::ClosedWindowCount()
{
    return closedWindowCount;
}

bool CMainWindowCore::CountWindow()
{
    if (openWindowCount == 0) {
        if (!RegisterWindowClass(WindowClass::MainWindow)) {
            ReportCreationError("Failed To Register The MainWindow Class.");
            return false;
        }
        if (!RegisterWindowClass(WindowClass::ImageWindow)) {
            ReportCreationError("Failed To Register The Image Window Class.");
            // The first class stays registered while no window is counted; the next construction
            // registers both again, which the platform layer must accept.
            return false;
        }
    }
    ++openWindowCount;
    counted = true;
    return true;
}

void CMainWindowCore::ReleaseWidgets()
{
    for (auto widget = widgets.rbegin(); widget != widgets.rend(); ++widget)
        DestroyNativeWidget(**widget);
    widgets.clear();
}

void CMainWindowCore::UncountWindow()
{
    MessageQueue().Forget(this);
    if (closed) {
        --closedWindowCount;
        closed = false;
    }
    // A window whose registration failed was never counted, so it takes nothing away.
    if (!counted)
        return;
    counted = false;
    --openWindowCount;
    if (openWindowCount == 0) {
        if (!UnregisterWindowClass(WindowClass::MainWindow) || !UnregisterWindowClass(WindowClass::ImageWindow))
            ReportShutdownError("Could Not Unregister Class.");
    }
}

void CMainWindowCore::PictureResized(Widget&)
{}

void CMainWindowCore::PostQuit()
{
    MessageQueue().PostQuit();
}

Widget* CMainWindowCore::CreateWidget(WidgetKind kind, const WidgetRequest& request, const char* failureMessage)
{
    // A parent of another window would place the widget by that window's geometry.
    if (request.parent != nullptr && !Owns(request.parent)) {
        ReportCreationError(failureMessage);
        return nullptr;
    }
    auto widget = std::make_unique<Widget>();
    widget->kind = kind;
    const int32_t identifier = static_cast<int32_t>(widgets.size()) + 1;
    if (const char* failure = CreateNativeWidget(*widget, identifier, request)) {
        ReportCreationError(*failure != '\0' ? failure : failureMessage);
        return nullptr;
    }
    widget->index = static_cast<int32_t>(widgets.size());
    widgets.push_back(std::move(widget));
    return widgets.back().get();
}

Widget* CMainWindowCore::CreateImageWidget(int32_t x, int32_t y, int32_t width, int32_t height, Widget* parent)
{
    WidgetRequest request{.x = x, .y = y, .width = width, .height = height, .parent = parent};
    return CreateWidget(WidgetKind::Image, request, "Couldn't create image window.");
}

Widget* CMainWindowCore::CreateButton(int32_t x, int32_t y, int32_t width, int32_t height, const char* text,
                                      Widget* parent)
{
    WidgetRequest request{.x = x, .y = y, .width = width, .height = height, .text = text ? text : "", .parent = parent};
    return CreateWidget(WidgetKind::Button, request, "Couldn't create button.");
}

Widget* CMainWindowCore::CreateLabel(int32_t x, int32_t y, int32_t width, int32_t height, const char* text,
                                     Widget* parent)
{
    WidgetRequest request{.x = x, .y = y, .width = width, .height = height, .text = text ? text : "", .parent = parent};
    return CreateWidget(WidgetKind::Label, request, "Couldn't create label.");
}

Widget* CMainWindowCore::CreateCheckBox(int32_t x, int32_t y, int32_t width, int32_t height, const char* text,
                                        bool checked, Widget* parent)
{
    WidgetRequest request{.x = x,
                          .y = y,
                          .width = width,
                          .height = height,
                          .text = text ? text : "",
                          .checked = checked,
                          .parent = parent};
    return CreateWidget(WidgetKind::CheckBox, request, "Couldn't create check box.");
}

Widget* CMainWindowCore::CreateTextEdit(int32_t x, int32_t y, int32_t width, int32_t height, const char* text,
                                        Widget* parent)
{
    WidgetRequest request{.x = x, .y = y, .width = width, .height = height, .text = text ? text : "", .parent = parent};
    return CreateWidget(WidgetKind::TextEdit, request, "Couldn't create text edit.");
}

Widget* CMainWindowCore::CreateSlider(int32_t x, int32_t y, int32_t width, int32_t height, int32_t minimum,
                                      int32_t maximum, int32_t step, int32_t position, Widget* parent)
{
    WidgetRequest request{.x = x,
                          .y = y,
                          .width = width,
                          .height = height,
                          .minimum = minimum,
                          .maximum = maximum,
                          .step = step,
                          .position = position,
                          .parent = parent};
    return CreateWidget(WidgetKind::Slider, request, "Couldn't create slider.");
}

Widget* CMainWindowCore::CreateComboBox(int32_t x, int32_t y, int32_t width, int32_t height, int32_t itemCount,
                                        const char* const* items, int32_t selection, Widget* parent)
{
    WidgetRequest request{.x = x,
                          .y = y,
                          .width = width,
                          .height = height,
                          .itemCount = items != nullptr ? std::max(itemCount, 0) : 0,
                          .items = items,
                          .selection = selection,
                          .parent = parent};
    return CreateWidget(WidgetKind::ComboBox, request, "Couldn't create combo box.");
}

Widget* CMainWindowCore::CreateGLWidget(int32_t x, int32_t y, int32_t width, int32_t height, Widget* parent)
{
    WidgetRequest request{.x = x, .y = y, .width = width, .height = height, .parent = parent};
    return CreateWidget(WidgetKind::GL, request, "Couldn't create image window.");
}

bool CMainWindowCore::GetWidgetText(Widget* widget, char* buffer, int32_t capacity)
{
    if (!Owns(widget) || !HasText(widget->kind))
        return false;
    if (buffer != nullptr && capacity > 0)
        GetNativeText(*widget, buffer, capacity);
    return true;
}

bool CMainWindowCore::SetWidgetText(Widget* widget, const char* text)
{
    if (!Owns(widget) || !HasText(widget->kind))
        return false;
    SetNativeText(*widget, text != nullptr ? text : "");
    return true;
}

bool CMainWindowCore::SetWidgetImage(Widget* widget, const CPixelImage* image)
{
    if (!Owns(widget) || widget->kind != WidgetKind::Image)
        return false;
    // An image whose buffer is missing or shorter than its size says is refused, so no byte outside it is
    // ever read.
    if (image == nullptr || !CanConvertPicture(*image))
        return false;
    if (image->width != widget->pictureWidth || image->height != widget->pictureHeight) {
        // The old picture goes before the new one is made, so that the two are never held at once.
        widget->savedPixels = {};
        widget->bitmapPixels = {};
        widget->pictureWidth = 0;
        widget->pictureHeight = 0;
        try {
            widget->savedPixels.resize(PictureByteCount(image->width, image->height));
        } catch (const std::bad_alloc&) {
            // The widget shows no picture until one fits in memory.
            ReportCreationError("Couldn't create DIB.");
            InvalidateWidget(*widget);
            return false;
        }
        widget->pictureWidth = image->width;
        widget->pictureHeight = image->height;
        PictureResized(*widget);
    }
    // Converted at the call, so later changes of the image never show. Same size, same storage: nothing
    // is allocated.
    if (!widget->savedPixels.empty())
        ConvertPicture(*image, widget->savedPixels.data());
    InvalidateWidget(*widget);
    return true;
}

bool CMainWindowCore::GetWidgetValue(Widget* widget, int32_t* value)
{
    if (!Owns(widget) || !HasValue(widget->kind))
        return false;
    const int32_t current = GetNativeValue(*widget);
    if (value != nullptr)
        *value = current;
    return true;
}

bool CMainWindowCore::SetWidgetValue(Widget* widget, int32_t value)
{
    if (!Owns(widget) || !HasValue(widget->kind))
        return false;
    SetNativeValue(*widget, widget->kind == WidgetKind::CheckBox ? (value != 0 ? 1 : 0) : value);
    return true;
}

bool CMainWindowCore::SwapGLBuffers(Widget* widget)
{
    if (!Owns(widget) || widget->kind != WidgetKind::GL)
        return false;
    SwapNativeBuffers(*widget);
    return true;
}

bool CMainWindowCore::MakeGLCurrent(Widget* widget)
{
    if (!Owns(widget) || widget->kind != WidgetKind::GL)
        return false;
    MakeNativeCurrent(*widget);
    return true;
}

void CMainWindowCore::Show(Widget* widget)
{
    if (widget == nullptr || Owns(widget))
        ShowNative(widget);
}

void CMainWindowCore::Hide(Widget* widget)
{
    if (widget == nullptr || Owns(widget))
        HideNative(widget);
}

bool CMainWindowCore::TakesPointer(const Widget* widget)
{
    return widget != nullptr && (widget->kind == WidgetKind::Image || widget->kind == WidgetKind::GL);
}

bool CMainWindowCore::Owns(const Widget* widget) const
{
    return widget != nullptr && widget->index >= 0 && static_cast<size_t>(widget->index) < widgets.size() &&
           widgets[static_cast<size_t>(widget->index)].get() == widget;
}

void CMainWindowCore::SetEventHandler(CMainWindowEventInterface* receiver)
{
    eventHandler = receiver;
}

Widget* CMainWindowCore::FindWidget(const void* handle) const
{
    if (handle == nullptr)
        return nullptr;
    for (const auto& widget : widgets)
        if (widget->handle == handle)
            return widget.get();
    return nullptr;
}

Widget* CMainWindowCore::ControlAt(int32_t identifier) const
{
    if (identifier < 1 || static_cast<size_t>(identifier) > widgets.size())
        return nullptr;
    return widgets[static_cast<size_t>(identifier) - 1].get();
}

void CMainWindowCore::ApplyCloseRule()
{
    ++closedWindowCount;
    closed = true;
    if (closedWindowCount >= openWindowCount)
        PostQuit();
    else
        HideNative(nullptr);
}

void CMainWindowCore::HandleCommand(const WindowMessage& message, MessageResult& result)
{
    Widget* control = ControlAt(message.identifier);
    if (control == nullptr)
        return;
    switch (control->kind) {
        case WidgetKind::Button:
            if (eventHandler)
                eventHandler->ButtonClicked(control);
            break;
        case WidgetKind::CheckBox: {
            const int32_t state = GetNativeValue(*control) != 0 ? 1 : 0;
            if (eventHandler)
                eventHandler->ValueChanged(control, state);
            break;
        }
        case WidgetKind::TextEdit:
            if (message.notification != Notification::EditChange)
                return;
            if (eventHandler)
                eventHandler->ValueChanged(control, -1);
            break;
        case WidgetKind::ComboBox: {
            if (message.notification != Notification::ComboSelectionChange)
                return;
            const int32_t selection = GetNativeValue(*control);
            if (eventHandler)
                eventHandler->ValueChanged(control, selection);
            break;
        }
        default:
            return;
    }
    result = MessageResult::Handled;
}

NativeBox ClampedBox(int64_t x, int64_t y, int64_t width, int64_t height, int32_t minimumSize)
{
    constexpr int64_t kSmallest = -32768;
    constexpr int64_t kLargest = 32767;
    NativeBox box;
    box.x = static_cast<int32_t>(std::clamp(x, kSmallest, kLargest - minimumSize));
    box.y = static_cast<int32_t>(std::clamp(y, kSmallest, kLargest - minimumSize));
    box.width = static_cast<int32_t>(std::clamp<int64_t>(width, minimumSize, std::min(kLargest, kLargest - box.x)));
    box.height = static_cast<int32_t>(std::clamp<int64_t>(height, minimumSize, std::min(kLargest, kLargest - box.y)));
    return box;
}

int8_t TranslateKey(const char* characters, int32_t characterCount)
{
    return characterCount == 1 ? static_cast<int8_t>(characters[0]) : 0;
}

MessageResult CMainWindowCore::HandleMessage(const WindowMessage& message)
{
    Widget* widget = FindWidget(message.target);
    MessageResult result = MessageResult::Default;
    const int32_t x = message.x;
    const int32_t y = message.y;
    switch (message.kind) {
        case MessageKind::Paint:
            if (widget != nullptr && widget->kind == WidgetKind::Image && widget->pictureWidth > 0 &&
                widget->pictureHeight > 0) {
                PaintImage(*widget);
                result = MessageResult::Handled;
            }
            break;
        case MessageKind::Close:
            ApplyCloseRule();
            result = MessageResult::Handled;
            break;
        case MessageKind::Activate:
            result = MessageResult::Handled;
            break;
        case MessageKind::Notify: {
            Widget* control = ControlAt(message.identifier);
            if (control != nullptr && control->kind == WidgetKind::Slider) {
                if (message.notification == Notification::CustomDraw) {
                    const int32_t position = GetNativeValue(*control);
                    if (eventHandler)
                        eventHandler->ValueChanged(control, position);
                }
                result = MessageResult::Handled;
            }
            break;
        }
        case MessageKind::Command:
            HandleCommand(message, result);
            break;
        case MessageKind::KeyDown:
            if (TakesPointer(widget) && eventHandler)
                eventHandler->KeyDown(widget, TranslateKey(message.characters, message.characterCount));
            break;
        case MessageKind::KeyUp:
            if (TakesPointer(widget) && eventHandler)
                eventHandler->KeyUp(widget, TranslateKey(message.characters, message.characterCount));
            break;
        case MessageKind::MouseMove:
            if (!TakesPointer(widget))
                break;
            if (widget->kind == WidgetKind::Image)
                SelectionMove(*widget, x, y);
            if (eventHandler)
                eventHandler->MouseMove(widget, x, y);
            break;
        case MessageKind::LeftButtonDown:
        case MessageKind::RightButtonDown:
        case MessageKind::MiddleButtonDown: {
            if (!TakesPointer(widget))
                break;
            const int32_t button = message.kind == MessageKind::LeftButtonDown    ? 0
                                   : message.kind == MessageKind::RightButtonDown ? 1
                                                                                  : 2;
            if (button == 0 && widget->kind == WidgetKind::Image)
                SelectionPress(*widget, x, y);
            if (eventHandler)
                eventHandler->MouseDown(widget, button, x, y);
            FocusNative(*widget);
            break;
        }
        case MessageKind::LeftButtonUp:
        case MessageKind::RightButtonUp:
        case MessageKind::MiddleButtonUp: {
            if (!TakesPointer(widget))
                break;
            const int32_t button = message.kind == MessageKind::LeftButtonUp    ? 0
                                   : message.kind == MessageKind::RightButtonUp ? 1
                                                                                : 2;
            if (button == 0 && widget->kind == WidgetKind::Image)
                SelectionRelease(*widget);
            if (eventHandler)
                eventHandler->MouseUp(widget, button, x, y);
            break;
        }
        case MessageKind::Other:
            break;
    }
    return result;
}

void CMainWindowCore::SelectionPress(Widget& widget, int32_t x, int32_t y)
{
    if (widget.selecting) {
        widget.selecting = false;
        widget.bitmapPixels = {};
        return;
    }
    widget.anchorX = widget.currentX = x;
    widget.anchorY = widget.currentY = y;
    widget.selecting = InsidePicture(widget, x, y);
}

void CMainWindowCore::SelectionMove(Widget& widget, int32_t x, int32_t y)
{
    if (!widget.selecting || !InsidePicture(widget, x, y))
        return;
    const int32_t oldX = widget.currentX;
    const int32_t oldY = widget.currentY;
    widget.currentX = x;
    widget.currentY = y;
    InvalidateBox(widget, std::min(widget.anchorX, x), std::min(widget.anchorY, y), std::max(widget.anchorX, x),
                  std::max(widget.anchorY, y));
    InvalidateBox(widget, std::min(widget.anchorX, oldX), std::min(widget.anchorY, oldY),
                  std::max(widget.anchorX, oldX), std::max(widget.anchorY, oldY));
}

void CMainWindowCore::SelectionRelease(Widget& widget)
{
    if (!widget.selecting)
        return;
    widget.selecting = false;
    widget.bitmapPixels = {};
    if (eventHandler) {
        if (widget.currentX == widget.anchorX && widget.currentY == widget.anchorY)
            eventHandler->PointSelected(&widget, widget.anchorX, widget.anchorY);
        else
            eventHandler->RegionSelected(
                &widget, std::min(widget.anchorX, widget.currentX), std::min(widget.anchorY, widget.currentY),
                std::max(widget.anchorX, widget.currentX), std::max(widget.anchorY, widget.currentY));
    }
    // The paint step draws from savedPixels while no frame is shown, so a repaint removes the frame.
    InvalidateWidget(widget);
}

void CMainWindowCore::PaintImage(Widget& widget)
{
    const bool framed = widget.selecting && (widget.currentX != widget.anchorX || widget.currentY != widget.anchorY);
    if (!framed) {
        PaintPicture(widget, widget.savedPixels.data());
        return;
    }
    // The frame goes into a second buffer so savedPixels always stays the clean picture. The buffer keeps
    // its size from frame to frame, so a drag allocates only once; it goes when the drag ends.
    widget.bitmapPixels.resize(widget.savedPixels.size());
    CopyPictureBytes(widget.savedPixels.data(), widget.bitmapPixels.data(), widget.savedPixels.size());
    DrawSelectionFrame(widget.bitmapPixels.data(), widget.pictureWidth, widget.pictureHeight,
                       std::min(widget.anchorX, widget.currentX), std::min(widget.anchorY, widget.currentY),
                       std::max(widget.anchorX, widget.currentX), std::max(widget.anchorY, widget.currentY));
    PaintPicture(widget, widget.bitmapPixels.data());
}
