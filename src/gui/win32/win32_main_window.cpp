// Main window of the native window layer on Win32.
// Pairs with win32_application_handler.cpp (the PeekMessage pump that dispatches to the window procedure
// here) and with the platform-neutral rules in gui/main_window_core.cpp, which it feeds with
// WindowMessages made from the native ones.
//
// [X] window classes "MainWindow" and "ImageWindow" (own device contexts), registered for the first
//     counted window and unregistered after the last
// [X] main window with caption, system menu and minimise box, placed by its client area, hidden until
//     Show(null); the creation parameter in the user-data slot; a close request follows the close rule
// [X] push button, label, check box, text edit, track bar, drop-down combo box, each with identifier
//     index + 1; their WM_COMMAND and WM_NOTIFY notifications
// [X] image window: a 24-bit DIB section in a memory device context, drawn with BitBlt at the top-left
//     at the picture's own size; the selection frame; mouse and keys
// [X] OpenGL window: double-buffered RGBA pixel format with 24 colour and 32 depth bits, its own context,
//     current after creation, MakeGLCurrent, SwapGLBuffers
// [X] geometry clamped to the signed 16-bit plane, OpenGL views to the screen's size; a slider's whole
//     int range on a track bar of at most 65535 steps, its tick spacing and page size inside that
// [X] teardown in reverse creation order, the main window last, each failure reported
// [X] MakeMainWindow returns null when the main window cannot be made, and MainWindowFailure says why
// [X] modifier keys from the physical keyboard state (GetAsyncKeyState)
// [ ] a check box inside another widget is not reached through the main window's identifiers; its
//     state is read and set as if it sat in the main window
//
// Known issues:
// - SetWidgetImage makes the bitmap section of a new size, but the picture is converted and written into
//   it when it is painted: the core converts only the last of several pictures given between two paints.
//   A bitmap that could not be made is reported once per size.
// - The combo box is created with a height of twice its width, which is the extent of its open list; the
//   height argument is not used.

#include "gui/win32/win32_main_window.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gui/message_report.h"
#include "gui/picture.h"
#include "gui/picture_rows.h"

struct CWin32MainWindow::NativeState {
    HDC windowDC = nullptr;
    HDC memoryDC = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previousBitmap = nullptr;
    void* bitmapPixels = nullptr;
    int32_t bitmapWidth = 0;
    int32_t bitmapHeight = 0;
    // The size whose bitmap could not be made; not tried again until the picture size changes.
    int32_t failedWidth = -1;
    int32_t failedHeight = -1;
    HGLRC glContext = nullptr;
    // A slider's range as given, and the track bar's own range 0..sliderSpan that stands for it. The
    // position last set by the program is kept exactly while the track bar still shows it.
    int32_t sliderLow = 0;
    int64_t sliderRange = 0;
    int32_t sliderSpan = 0;
    int32_t sliderValue = 0;
    LRESULT sliderShown = -1;
};

namespace {

constexpr const char* kMainWindowClass = "MainWindow";
constexpr const char* kImageWindowClass = "ImageWindow";
constexpr DWORD kMainStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kMainExtendedStyle = WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;

HWND WindowOf(const Widget& widget)
{
    return static_cast<HWND>(widget.handle);
}

// Passes the window's messages to the window object that created it, whose address the creation
// parameter carried into the user-data slot.
LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
        return 0;
    }
    auto* owner = reinterpret_cast<CWin32MainWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (owner == nullptr)
        return DefWindowProcA(window, message, wParam, lParam);
    return owner->HandleMessage(window, message, wParam, lParam);
}

// The characters a key gives with the keyboard's present state: at most two.
void TranslateVirtualKey(WPARAM key, WindowMessage& message)
{
    BYTE state[256] = {};
    GetKeyboardState(state);
    const UINT scanCode = MapVirtualKeyA(static_cast<UINT>(key), MAPVK_VK_TO_VSC);
    WORD characters = 0;
    const int count = ToAscii(static_cast<UINT>(key), scanCode, state, &characters, 0);
    message.characterCount = count;
    message.characters[0] = static_cast<char>(characters & 0xFF);
    message.characters[1] = static_cast<char>(characters >> 8);
}

// The box of a new child window: clamped, and for an OpenGL view, whose buffers are as large as its
// window, no larger than the screen, which is the most of it that can show at once.
NativeBox ChildBox(const Widget& widget, int64_t x, int64_t y, int64_t width, int64_t height)
{
    const bool gl = widget.kind == WidgetKind::GL;
    NativeBox box = ClampedBox(x, y, width, height, gl ? 1 : 0);
    if (gl) {
        box.width = std::min(box.width, std::max(GetSystemMetrics(SM_CXVIRTUALSCREEN), 1));
        box.height = std::min(box.height, std::max(GetSystemMetrics(SM_CYVIRTUALSCREEN), 1));
    }
    return box;
}

// A track bar works out its thumb and ticks in its own numbers, which do not hold the distance across
// the whole int range: it gets a range from 0 of at most kLargestTrackSpan, standing for the slider's
// range. Up to that size the two are the same numbers moved by the minimum.
constexpr int64_t kLargestTrackSpan = 65535;

int32_t TrackPosition(const CWin32MainWindow::NativeState& state, int32_t value)
{
    if (state.sliderRange == 0)
        return 0;
    const int64_t offset = int64_t{value} - state.sliderLow;
    return static_cast<int32_t>((offset * state.sliderSpan + state.sliderRange / 2) / state.sliderRange);
}

int32_t SliderValue(const CWin32MainWindow::NativeState& state, LRESULT position)
{
    if (state.sliderSpan == 0)
        return state.sliderLow;
    const int64_t track = std::clamp<int64_t>(position, 0, state.sliderSpan);
    return static_cast<int32_t>(state.sliderLow +
                                (track * state.sliderRange + state.sliderSpan / 2) / state.sliderSpan);
}

// The track bar divides its range by the tick spacing and by the page size: both are kept between 1
// and its range, ticks no closer together than the pixels of the bar's width.
LPARAM TrackSpacing(const CWin32MainWindow::NativeState& state, int32_t step, int32_t width)
{
    const int64_t span = std::max<int64_t>(state.sliderSpan, 1);
    const int64_t range = std::max<int64_t>(state.sliderRange, 1);
    const int64_t asked = (std::clamp<int64_t>(step, 1, range) * span + range - 1) / range;
    return static_cast<LPARAM>(std::clamp<int64_t>(std::max(asked, span / std::max(width, 1)), 1, span));
}

// An index that names no item of the combo box selects nothing, as -1 does.
void SelectItem(HWND combo, int32_t index)
{
    const LRESULT count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
    SendMessageA(combo, CB_SETCURSEL,
                 index >= 0 && index < count ? static_cast<WPARAM>(index) : static_cast<WPARAM>(-1), 0);
}

}  // namespace

CWin32MainWindow::CWin32MainWindow(int32_t x, int32_t y, int32_t width, int32_t height, const char* title)
{
    instance = GetModuleHandleA(nullptr);
    if (!CountWindow())
        return;
    // Placed by its client area; a negative position is moved on screen, as the frame would be. The box
    // is kept inside the signed 16-bit plane, as every child's is.
    const NativeBox box = ClampedBox(std::max(x, 0), std::max(y, 0), width, height, 1);
    RECT outer{box.x, box.y, box.x + box.width, box.y + box.height};
    AdjustWindowRectEx(&outer, kMainStyle, FALSE, kMainExtendedStyle);
    if (outer.top < 0) {
        outer.bottom -= outer.top;
        outer.top = 0;
    }
    if (outer.left < 0) {
        outer.right -= outer.left;
        outer.left = 0;
    }
    HWND created =
        CreateWindowExA(kMainExtendedStyle, kMainWindowClass, title != nullptr ? title : "",
                        kMainStyle | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, outer.left, outer.top, outer.right - outer.left,
                        outer.bottom - outer.top, nullptr, nullptr, instance, this);
    if (created == nullptr) {
        creationError = GetLastError();
        ReportCreationError("Couldn't create window.");
        return;
    }
    handle = created;
    SetForegroundWindow(handle);
    SetFocus(handle);
}

CWin32MainWindow::~CWin32MainWindow()
{
    ReleaseWidgets();
    states.clear();
    if (handle != nullptr) {
        if (!DestroyWindow(handle))
            ReportShutdownError("Could Not Release hWnd.");
        handle = nullptr;
    }
    UncountWindow();
}

bool CWin32MainWindow::RegisterWindowClass(WindowClass windowClass)
{
    WNDCLASSA description{};
    description.style = CS_HREDRAW | CS_VREDRAW;
    description.lpfnWndProc = WindowProc;
    description.hInstance = instance;
    description.hIcon = LoadIconA(nullptr, IDI_WINLOGO);
    description.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    if (windowClass == WindowClass::MainWindow) {
        description.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        description.lpszClassName = kMainWindowClass;
    } else {
        description.style |= CS_OWNDC;
        description.lpszClassName = kImageWindowClass;
    }
    if (RegisterClassA(&description) != 0)
        return true;
    // A class left registered by an earlier failed construction serves as it is.
    return GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

bool CWin32MainWindow::UnregisterWindowClass(WindowClass windowClass)
{
    return UnregisterClassA(windowClass == WindowClass::MainWindow ? kMainWindowClass : kImageWindowClass, instance) !=
           0;
}

HWND__* CWin32MainWindow::ParentOf(const WidgetRequest& request) const
{
    return request.parent != nullptr ? WindowOf(*request.parent) : handle;
}

const char* CWin32MainWindow::CreateNativeWidget(Widget& widget, int32_t identifier, const WidgetRequest& request)
{
    auto state = std::make_unique<NativeState>();
    const char* failure = nullptr;
    if (widget.kind == WidgetKind::Image) {
        failure = CreatePictureWindow(widget, *state, request);
    } else if (widget.kind == WidgetKind::GL) {
        failure = CreateOpenGlWindow(widget, *state, request);
    } else {
        const char* className = "button";
        const char* text = request.text;
        DWORD extendedStyle = 0;
        DWORD style = WS_CHILD | WS_VISIBLE;
        int64_t height = request.height;
        switch (widget.kind) {
            case WidgetKind::Button:
                style |= WS_CLIPSIBLINGS | BS_PUSHBUTTON;
                break;
            case WidgetKind::Label:
                className = "STATIC";
                style |= WS_CLIPSIBLINGS | SS_LEFT;
                break;
            case WidgetKind::CheckBox:
                style |= BS_AUTOCHECKBOX;
                break;
            case WidgetKind::TextEdit:
                className = "Edit";
                extendedStyle = WS_EX_STATICEDGE;
                style |= WS_BORDER;
                break;
            case WidgetKind::Slider:
                className = TRACKBAR_CLASSA;
                text = "Trackbar";
                style |= TBS_AUTOTICKS;
                break;
            case WidgetKind::ComboBox:
                className = "combobox";
                text = "ComboBox";
                style |= WS_VSCROLL | CBS_DROPDOWNLIST;
                height = 2 * int64_t{request.width};
                break;
            default:
                break;
        }
        const NativeBox box = ChildBox(widget, request.x, request.y, request.width, height);
        HWND control = CreateWindowExA(extendedStyle, className, text, style, box.x, box.y, box.width, box.height,
                                       ParentOf(request), reinterpret_cast<HMENU>(static_cast<intptr_t>(identifier)),
                                       instance, this);
        if (control == nullptr)
            return "";
        widget.handle = control;
        if (widget.kind == WidgetKind::Slider) {
            const int32_t low = std::min(request.minimum, request.maximum);
            const int32_t high = std::max(request.minimum, request.maximum);
            state->sliderLow = low;
            state->sliderRange = int64_t{high} - low;
            state->sliderSpan = static_cast<int32_t>(std::min(state->sliderRange, kLargestTrackSpan));
            // The 32-bit range messages; TBM_SETRANGE would cut it to 16 bits.
            SendMessageA(control, TBM_SETRANGEMIN, FALSE, 0);
            SendMessageA(control, TBM_SETRANGEMAX, FALSE, state->sliderSpan);
            const LPARAM spacing = TrackSpacing(*state, request.step, box.width);
            SendMessageA(control, TBM_SETPAGESIZE, 0, spacing);
            SendMessageA(control, TBM_SETTICFREQ, static_cast<WPARAM>(spacing), 0);
            state->sliderValue = std::clamp(request.position, low, high);
            state->sliderShown = TrackPosition(*state, state->sliderValue);
            SendMessageA(control, TBM_SETPOS, TRUE, state->sliderShown);
        } else if (widget.kind == WidgetKind::ComboBox) {
            for (int32_t item = 0; item < request.itemCount; ++item)
                SendMessageA(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(request.items[item]));
            SelectItem(control, request.selection);
        }
        SetWindowPos(control, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        if (widget.kind == WidgetKind::CheckBox)
            CheckDlgButton(handle, identifier, request.checked ? BST_CHECKED : BST_UNCHECKED);
    }
    if (failure != nullptr)
        return failure;
    states[&widget] = std::move(state);
    return nullptr;
}

// The image widget's window and its two device contexts. On a failure what was made is released again.
const char* CWin32MainWindow::CreatePictureWindow(Widget& widget, NativeState& state, const WidgetRequest& request)
{
    const NativeBox box = ChildBox(widget, request.x, request.y, request.width, request.height);
    HWND window = CreateWindowExA(0, kImageWindowClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, box.x, box.y,
                                  box.width, box.height, ParentOf(request), nullptr, instance, this);
    if (window == nullptr)
        return "";
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    state.windowDC = GetDC(window);
    if (state.windowDC == nullptr) {
        DestroyWindow(window);
        return "Couldn't create device context.";
    }
    state.memoryDC = CreateCompatibleDC(state.windowDC);
    if (state.memoryDC == nullptr) {
        ReleaseDC(window, state.windowDC);
        DestroyWindow(window);
        return "Couldn't create compatible device context.";
    }
    widget.handle = window;
    return nullptr;
}

const char* CWin32MainWindow::CreateOpenGlWindow(Widget& widget, NativeState& state, const WidgetRequest& request)
{
    const NativeBox box = ChildBox(widget, request.x, request.y, request.width, request.height);
    HWND window = CreateWindowExA(0, kImageWindowClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, box.x, box.y,
                                  box.width, box.height, ParentOf(request), nullptr, instance, this);
    if (window == nullptr)
        return "";
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    HDC dc = GetDC(window);
    if (dc == nullptr) {
        DestroyWindow(window);
        return "Couldn't create device context.";
    }
    PIXELFORMATDESCRIPTOR format{};
    format.nSize = sizeof format;
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 24;
    format.cDepthBits = 32;
    format.iLayerType = PFD_MAIN_PLANE;
    if (!SetPixelFormat(dc, ChoosePixelFormat(dc, &format), &format)) {
        ReleaseDC(window, dc);
        DestroyWindow(window);
        return "ERROR: SetPixelFormat failed";
    }
    HGLRC context = wglCreateContext(dc);
    if (context == nullptr) {
        ReleaseDC(window, dc);
        DestroyWindow(window);
        return "ERROR: couldn't allocate HGLRC";
    }
    wglMakeCurrent(dc, context);
    state.windowDC = dc;
    state.glContext = context;
    widget.handle = window;
    return nullptr;
}

void CWin32MainWindow::DestroyNativeWidget(Widget& widget)
{
    const auto found = states.find(&widget);
    if (found != states.end()) {
        ReleaseNative(widget, *found->second);
        states.erase(found);
    }
    if (widget.handle != nullptr) {
        if (!DestroyWindow(WindowOf(widget)))
            ReportShutdownError("Could Not Release hWnd.");
        widget.handle = nullptr;
    }
}

void CWin32MainWindow::ReleaseNative(Widget& widget, NativeState& state)
{
    if (widget.kind == WidgetKind::Image) {
        if (state.bitmap != nullptr) {
            SelectObject(state.memoryDC, state.previousBitmap);
            DeleteObject(state.bitmap);
            state.bitmap = nullptr;
        }
        if (state.memoryDC != nullptr && !DeleteDC(state.memoryDC))
            ReportShutdownError("Release Compatible Device Context Failed.");
        if (state.windowDC != nullptr && !ReleaseDC(WindowOf(widget), state.windowDC))
            ReportShutdownError("Release Device Context Failed.");
    } else if (widget.kind == WidgetKind::GL) {
        wglMakeCurrent(nullptr, nullptr);
        if (state.glContext != nullptr && !wglDeleteContext(state.glContext))
            ReportShutdownError("Release Device Context Failed.");
        if (state.windowDC != nullptr && !ReleaseDC(WindowOf(widget), state.windowDC))
            ReportShutdownError("Release Device Context Failed.");
    }
    state = NativeState{};
}

void CWin32MainWindow::GetNativeText(Widget& widget, char* buffer, int32_t capacity)
{
    buffer[0] = '\0';
    GetWindowTextA(WindowOf(widget), buffer, capacity);
}

void CWin32MainWindow::SetNativeText(Widget& widget, const char* text)
{
    SetWindowTextA(WindowOf(widget), text);
}

int32_t CWin32MainWindow::GetNativeValue(Widget& widget)
{
    switch (widget.kind) {
        case WidgetKind::CheckBox:
            return IsDlgButtonChecked(handle, widget.index + 1) == BST_CHECKED ? 1 : 0;
        case WidgetKind::Slider: {
            const auto found = states.find(&widget);
            if (found == states.end())
                return 0;
            const LRESULT position = SendMessageA(WindowOf(widget), TBM_GETPOS, 0, 0);
            return position == found->second->sliderShown ? found->second->sliderValue
                                                          : SliderValue(*found->second, position);
        }
        case WidgetKind::ComboBox:
            return static_cast<int32_t>(SendMessageA(WindowOf(widget), CB_GETCURSEL, 0, 0));
        default:
            return 0;
    }
}

void CWin32MainWindow::SetNativeValue(Widget& widget, int32_t value)
{
    switch (widget.kind) {
        case WidgetKind::CheckBox:
            CheckDlgButton(handle, widget.index + 1, value != 0 ? BST_CHECKED : BST_UNCHECKED);
            break;
        case WidgetKind::Slider: {
            const auto found = states.find(&widget);
            if (found == states.end())
                break;
            NativeState& state = *found->second;
            state.sliderValue =
                static_cast<int32_t>(std::clamp<int64_t>(value, state.sliderLow, state.sliderLow + state.sliderRange));
            state.sliderShown = TrackPosition(state, state.sliderValue);
            SendMessageA(WindowOf(widget), TBM_SETPOS, TRUE, state.sliderShown);
            // Some track bars skip the redraw when the position stays; the redraw, and the event it
            // brings, is to follow every setting.
            InvalidateRect(WindowOf(widget), nullptr, FALSE);
            break;
        }
        case WidgetKind::ComboBox:
            SelectItem(WindowOf(widget), value);
            break;
        default:
            break;
    }
}

void CWin32MainWindow::SwapNativeBuffers(Widget& widget)
{
    const auto found = states.find(&widget);
    if (found != states.end())
        SwapBuffers(found->second->windowDC);
}

void CWin32MainWindow::MakeNativeCurrent(Widget& widget)
{
    const auto found = states.find(&widget);
    if (found != states.end())
        wglMakeCurrent(found->second->windowDC, found->second->glContext);
}

void CWin32MainWindow::ShowNative(Widget* widget)
{
    HWND window = widget != nullptr ? WindowOf(*widget) : handle;
    if (window == nullptr)
        return;
    ShowWindow(window, SW_SHOW);
    InvalidateRect(window, nullptr, FALSE);
}

void CWin32MainWindow::HideNative(Widget* widget)
{
    HWND window = widget != nullptr ? WindowOf(*widget) : handle;
    if (window != nullptr)
        ShowWindow(window, SW_HIDE);
}

void CWin32MainWindow::FocusNative(Widget& widget)
{
    SetFocus(WindowOf(widget));
}

void CWin32MainWindow::InvalidateWidget(Widget& widget)
{
    InvalidateRect(WindowOf(widget), nullptr, FALSE);
}

void CWin32MainWindow::InvalidateBox(Widget& widget, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    const RECT box{left, top, right, bottom};
    InvalidateRect(WindowOf(widget), &box, FALSE);
}

void CWin32MainWindow::PostQuit()
{
    PostQuitMessage(0);
}

int32_t CWin32MainWindow::GetModifierKeys()
{
    int32_t keys = 0;
    if (GetAsyncKeyState(VK_SHIFT) < 0)
        keys += 1;
    if (GetAsyncKeyState(VK_CONTROL) < 0)
        keys += 2;
    if (GetAsyncKeyState(VK_MENU) < 0)
        keys += 4;
    return keys;
}

// Makes the bitmap section match the picture's size. False when there is none to draw into.
bool CWin32MainWindow::FitBitmap(Widget& widget, NativeState& state)
{
    if (state.bitmap != nullptr && state.bitmapWidth == widget.pictureWidth &&
        state.bitmapHeight == widget.pictureHeight)
        return true;
    if (state.bitmap != nullptr) {
        SelectObject(state.memoryDC, state.previousBitmap);
        DeleteObject(state.bitmap);
        state.bitmap = nullptr;
        state.bitmapPixels = nullptr;
        state.bitmapWidth = state.bitmapHeight = 0;
    }
    if (state.failedWidth == widget.pictureWidth && state.failedHeight == widget.pictureHeight)
        return false;

    BITMAPINFO header{};
    header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    header.bmiHeader.biWidth = widget.pictureWidth;
    header.bmiHeader.biHeight = widget.pictureHeight;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 24;
    header.bmiHeader.biCompression = BI_RGB;
    header.bmiHeader.biXPelsPerMeter = 1;
    header.bmiHeader.biYPelsPerMeter = 1;
    void* pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(state.windowDC, &header, DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (bitmap == nullptr || pixels == nullptr) {
        if (bitmap != nullptr)
            DeleteObject(bitmap);
        state.failedWidth = widget.pictureWidth;
        state.failedHeight = widget.pictureHeight;
        ReportCreationError("Couldn't create DIB.");
        return false;
    }
    HGDIOBJ previous = SelectObject(state.memoryDC, bitmap);
    if (previous == nullptr || previous == HGDI_ERROR) {
        DeleteObject(bitmap);
        state.failedWidth = widget.pictureWidth;
        state.failedHeight = widget.pictureHeight;
        ReportCreationError("Couldn't Select Object.");
        return false;
    }
    state.bitmap = bitmap;
    state.previousBitmap = previous;
    state.bitmapPixels = pixels;
    state.bitmapWidth = widget.pictureWidth;
    state.bitmapHeight = widget.pictureHeight;
    state.failedWidth = state.failedHeight = -1;
    return true;
}

void CWin32MainWindow::PictureResized(Widget& widget)
{
    const auto found = states.find(&widget);
    if (found != states.end())
        FitBitmap(widget, *found->second);
}

void CWin32MainWindow::PaintPicture(Widget& widget, const uint8_t* pixels)
{
    HWND window = WindowOf(widget);
    PAINTSTRUCT paint;
    HDC target = BeginPaint(window, &paint);
    const auto found = states.find(&widget);
    if (found != states.end() && FitBitmap(widget, *found->second)) {
        NativeState& state = *found->second;
        // GDI may still be drawing from the section; it must be done before its memory is written.
        GdiFlush();
        CopyPictureBytes(pixels, static_cast<uint8_t*>(state.bitmapPixels),
                         PictureByteCount(widget.pictureWidth, widget.pictureHeight));
        BitBlt(target, 0, 0, widget.pictureWidth, widget.pictureHeight, state.memoryDC, 0, 0, SRCCOPY);
    }
    EndPaint(window, &paint);
}

intptr_t CWin32MainWindow::HandleMessage(HWND__* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    WindowMessage translated;
    translated.target = window;
    const Widget* widget = FindWidget(window);
    switch (message) {
        case WM_PAINT:
            translated.kind = MessageKind::Paint;
            break;
        case WM_CLOSE:
            translated.kind = MessageKind::Close;
            break;
        case WM_ACTIVATE:
            translated.kind = MessageKind::Activate;
            break;
        case WM_NOTIFY:
            if (lParam == 0)
                break;
            translated.kind = MessageKind::Notify;
            translated.identifier = static_cast<int32_t>(wParam);
            translated.notification = static_cast<int32_t>(reinterpret_cast<const NMHDR*>(lParam)->code);
            break;
        case WM_COMMAND:
            translated.kind = MessageKind::Command;
            translated.identifier = LOWORD(wParam);
            translated.notification = HIWORD(wParam);
            break;
        case WM_KEYDOWN:
        case WM_KEYUP:
            translated.kind = message == WM_KEYDOWN ? MessageKind::KeyDown : MessageKind::KeyUp;
            // Translating a dead key changes the keyboard's state, so only keys that become events are.
            if (TakesPointer(widget))
                TranslateVirtualKey(wParam, translated);
            break;
        case WM_MOUSEMOVE:
            translated.kind = MessageKind::MouseMove;
            break;
        case WM_LBUTTONDOWN:
            translated.kind = MessageKind::LeftButtonDown;
            break;
        case WM_LBUTTONUP:
            translated.kind = MessageKind::LeftButtonUp;
            break;
        case WM_RBUTTONDOWN:
            translated.kind = MessageKind::RightButtonDown;
            break;
        case WM_RBUTTONUP:
            translated.kind = MessageKind::RightButtonUp;
            break;
        case WM_MBUTTONDOWN:
            translated.kind = MessageKind::MiddleButtonDown;
            break;
        case WM_MBUTTONUP:
            translated.kind = MessageKind::MiddleButtonUp;
            break;
        default:
            break;
    }
    if (message >= WM_MOUSEFIRST && message <= WM_MBUTTONUP) {
        translated.x = static_cast<int16_t>(LOWORD(lParam));
        translated.y = static_cast<int16_t>(HIWORD(lParam));
    }
    if (translated.kind != MessageKind::Other && HandleMessage(translated) == MessageResult::Handled)
        return 0;
    return DefWindowProcA(window, message, wParam, lParam);
}

CMainWindowInterface* MakeMainWindow(int32_t x, int32_t y, int32_t width, int32_t height, const char* title)
{
    auto* window = new CWin32MainWindow(x, y, width, height, title);
    if (window->NativeWindow() == nullptr) {
        // The system's error code says why, when the native window itself failed (1406 without a desktop);
        // a failed class registration leaves none.
        char reason[64] = "the window could not be created";
        if (window->CreationError() != 0)
            std::snprintf(reason, sizeof reason, "the window could not be created (system error %lu)",
                          window->CreationError());
        delete window;
        SetMainWindowFailure(reason);
        return nullptr;
    }
    SetMainWindowFailure("");
    return window;
}
