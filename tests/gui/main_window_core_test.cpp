/*
 * Tests the window logic of CMainWindowCore without a window system. A fake window derived from it
 * answers the native hooks by writing to one global log and keeping texts and values in arrays.
 * The tests create widgets, hand messages mostly straight to HandleMessage, and compare the log,
 * the error reports and the events a recording receiver got. The log, the message queue and the
 * counts of open and closed windows outlive a single test, so the fixture resets the first two and
 * checks that the counts are back at zero.
 */
#include "gui/main_window_core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/message_queue.h"
#include "gui/message_report.h"
#include "gui/picture.h"
#include "image/pixel_image.h"
#include "recording_receiver.h"

namespace {

// Shared record of what the fake windows asked of their "platform".
struct PlatformLog {
    std::vector<std::string> calls;
    bool failMainClass = false;
    bool failImageClass = false;
    bool failUnregister = false;
    // Makes one creation fail: CreateNativeWidget hands this pointer back as the reason and sets
    // it to null in the same step, so the creation after it succeeds again.
    const char* failCreation = nullptr;  // returned by the next creation when set
};

// Global rather than a member of the fake, because windows write to it in their constructor and
// destructor and the tests read it after a window is gone.
PlatformLog platform;

// A main window whose native steps only record what they were asked; values live in the fake.
class CFakeWindow : public CMainWindowCore {
public:
    // CountWindow has to be called from this constructor and not from the base's: only here do
    // virtual calls reach the fake's RegisterWindowClass. When it returns false, nativeWindow
    // stays false and the object lives on as an uncounted window.
    explicit CFakeWindow(bool quitThroughQueue = false) : quitThroughQueue(quitThroughQueue)
    {
        if (CountWindow())
            nativeWindow = true;
    }
    ~CFakeWindow() override
    {
        // Both calls lead to hooks overridden here, so they must run before the base destructor,
        // where those overrides can no longer be reached. Widgets go first, while the window
        // classes are still registered.
        ReleaseWidgets();
        UncountWindow();
    }

    int32_t GetModifierKeys() override { return 0; }

    bool nativeWindow = false;
    bool hidden = false;
    int quitRequests = 0;
    // Indexed by a widget's identifier, which is its index plus one, as is texts. Entry 0 stays
    // unused, and a test window has room for identifiers up to 31.
    int32_t values[32] = {};
    std::vector<std::string> texts = std::vector<std::string>(32);
    std::vector<std::string> invalidated;
    std::vector<Widget*> focused;
    std::vector<std::vector<uint8_t>> painted;
    // Starts at 1 so that no handle is null. The numbers are unique within one window only; two
    // fake windows hand out the same ones.
    int nextHandle = 1;

    // Calls HandleMessage directly, past the queue, and returns its answer. A null target stands
    // for the main window, whose own address then serves as the target.
    MessageResult Send(MessageKind kind, const Widget* target, int32_t x = 0, int32_t y = 0)
    {
        WindowMessage message;
        message.kind = kind;
        message.target = target != nullptr ? target->handle : this;
        message.x = x;
        message.y = y;
        return HandleMessage(message);
    }
    MessageResult SendControl(MessageKind kind, int32_t identifier, int32_t notification)
    {
        WindowMessage message;
        message.kind = kind;
        message.target = this;
        message.identifier = identifier;
        message.notification = notification;
        return HandleMessage(message);
    }

protected:
    bool RegisterWindowClass(WindowClass windowClass) override
    {
        const bool main = windowClass == WindowClass::MainWindow;
        platform.calls.push_back(main ? "register MainWindow" : "register ImageWindow");
        return main ? !platform.failMainClass : !platform.failImageClass;
    }
    bool UnregisterWindowClass(WindowClass windowClass) override
    {
        platform.calls.push_back(windowClass == WindowClass::MainWindow ? "unregister MainWindow"
                                                                        : "unregister ImageWindow");
        return !platform.failUnregister;
    }
    // Returns null for success or the reason for a failure. The log entry comes first, so a failed
    // attempt shows the identifier it would have had; the handle, text and value are set only on
    // success.
    const char* CreateNativeWidget(Widget& widget, int32_t identifier, const WidgetRequest& request) override
    {
        platform.calls.push_back("create " + std::to_string(static_cast<int>(widget.kind)) + " id " +
                                 std::to_string(identifier));
        if (const char* failure = std::exchange(platform.failCreation, nullptr))
            return failure;
        widget.handle = reinterpret_cast<void*>(static_cast<intptr_t>(nextHandle++));
        texts[identifier] = request.text;
        values[identifier] = widget.kind == WidgetKind::CheckBox ? request.checked
                             : widget.kind == WidgetKind::Slider ? request.position
                                                                 : request.selection;
        return nullptr;
    }
    void DestroyNativeWidget(Widget& widget) override
    {
        platform.calls.push_back("destroy " + std::to_string(widget.index));
    }
    void GetNativeText(Widget& widget, char* buffer, int32_t capacity) override
    {
        // strncpy writes no terminator when the text fills the space, so the last byte is set by
        // hand. With a capacity of 5, "0123456789" becomes "0123" and the terminator. The capacity
        // must be at least 1.
        std::strncpy(buffer, texts[widget.index + 1].c_str(), capacity - 1);
        buffer[capacity - 1] = '\0';
    }
    void SetNativeText(Widget& widget, const char* text) override { texts[widget.index + 1] = text; }
    int32_t GetNativeValue(Widget& widget) override { return values[widget.index + 1]; }
    void SetNativeValue(Widget& widget, int32_t value) override { values[widget.index + 1] = value; }
    void SwapNativeBuffers(Widget& widget) override
    {
        platform.calls.push_back("swap " + std::to_string(widget.index));
    }
    void MakeNativeCurrent(Widget& widget) override
    {
        platform.calls.push_back("current " + std::to_string(widget.index));
    }
    void ShowNative(Widget* widget) override { platform.calls.push_back(widget ? "show widget" : "show window"); }
    void HideNative(Widget* widget) override
    {
        if (widget == nullptr)
            hidden = true;
        platform.calls.push_back(widget ? "hide widget" : "hide window");
    }
    void FocusNative(Widget& widget) override { focused.push_back(&widget); }
    void InvalidateWidget(Widget&) override { invalidated.push_back("all"); }
    void InvalidateBox(Widget&, int32_t left, int32_t top, int32_t right, int32_t bottom) override
    {
        invalidated.push_back(std::to_string(left) + "," + std::to_string(top) + "-" + std::to_string(right) + "," +
                              std::to_string(bottom));
    }
    void PaintPicture(Widget& widget, const uint8_t* pixels) override
    {
        // Copies the frame, so that later paints and new pictures leave the recorded ones
        // unchanged. The length comes from the widget's picture size, which must therefore match
        // the pixels passed.
        painted.emplace_back(pixels, pixels + PictureByteCount(widget.pictureWidth, widget.pictureHeight));
    }
    // Counts the request, and lets the base queue it only when the test asked for that, so the
    // other close tests leave no quit request in the process's queue.
    void PostQuit() override
    {
        ++quitRequests;
        if (quitThroughQueue)
            CMainWindowCore::PostQuit();
    }

private:
    bool quitThroughQueue;
};

struct Report {
    std::string caption;
    std::string text;
    MessageIcon icon;
};

// TearDown expects all windows to be gone when it checks the counts, so tests keep them in local
// scopes and SelectionTest destroys its own first.
class MainWindowCoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform = PlatformLog{};
        previous = SetMessageReporter([this](const char* caption, const char* text, MessageIcon icon) {
            reports.push_back({caption, text, icon});
        });
        MessageQueue().Clear();
    }
    void TearDown() override
    {
        SetMessageReporter(previous);
        MessageQueue().Clear();
        EXPECT_EQ(CMainWindowCore::OpenWindowCount(), 0);
        EXPECT_EQ(CMainWindowCore::ClosedWindowCount(), 0);
    }

    std::vector<Report> reports;
    MessageReporter previous;
};

// An identifier is the place in the widget list plus one, and a failed creation adds nothing to
// the list. Identifier 3 is therefore tried three times: by the check box, by the GL widget, and
// by the slider, which keeps it at index 2.
TEST_F(MainWindowCoreTest, IdentifiersFollowTheListWithoutGapsAfterAFailure)
{
    CFakeWindow window;
    Widget* image = window.CreateImageWidget(0, 0, 10, 10, nullptr);
    Widget* button = window.CreateButton(0, 0, 10, 10, "OK", nullptr);
    platform.failCreation = "";
    EXPECT_EQ(window.CreateCheckBox(0, 0, 10, 10, "x", true, nullptr), nullptr);
    platform.failCreation = "ERROR: SetPixelFormat failed";
    EXPECT_EQ(window.CreateGLWidget(0, 0, 10, 10, nullptr), nullptr);
    Widget* slider = window.CreateSlider(0, 0, 10, 10, 0, 10, 1, 3, nullptr);

    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->index, 0);
    EXPECT_EQ(button->index, 1);
    EXPECT_EQ(slider->index, 2);
    // The image widget holds a place, so the button is identifier 2; the failed creations take none.
    EXPECT_EQ(platform.calls,
              (std::vector<std::string>{"register MainWindow", "register ImageWindow", "create 0 id 1", "create 1 id 2",
                                        "create 3 id 3", "create 7 id 3", "create 5 id 3"}));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].caption, "ERROR");
    EXPECT_EQ(reports[0].text, "Couldn't create check box.");
    EXPECT_EQ(reports[0].icon, MessageIcon::Warning);
    // The reason given by the native step is the report's text here, in place of a general
    // sentence about the widget.
    EXPECT_EQ(reports[1].text, "ERROR: SetPixelFormat failed");
    EXPECT_EQ(window.FindWidget(button->handle), button);
    EXPECT_EQ(window.FindWidget(&window), nullptr);
}

TEST_F(MainWindowCoreTest, OperationsCheckTheKindAndANullWidgetTouchesNothing)
{
    CFakeWindow window;
    Widget* image = window.CreateImageWidget(0, 0, 10, 10, nullptr);
    Widget* label = window.CreateLabel(0, 0, 10, 10, "0123456789", nullptr);
    Widget* check = window.CreateCheckBox(0, 0, 10, 10, "c", false, nullptr);
    Widget* slider = window.CreateSlider(0, 0, 10, 10, 0, 100, 10, 40, nullptr);
    Widget* gl = window.CreateGLWidget(0, 0, 10, 10, nullptr);
    const char* items[] = {"a", "b", "c"};
    Widget* combo = window.CreateComboBox(0, 0, 10, 10, 3, items, 1, nullptr);
    CPixelImage picture(2, 2, Gray, false);
    // Drops the creation entries, so that the empty check below speaks for the refused operations
    // alone. The text and value hooks log nothing; for those the return value and the untouched
    // buffer and value are the evidence.
    platform.calls.clear();

    char buffer[8] = "keep";
    int32_t value = 77;
    // The cast gives the list one element type, Widget*; a bare nullptr among them would keep the
    // loop from compiling.
    for (Widget* widget : {static_cast<Widget*>(nullptr), image, slider, combo, gl}) {
        SCOPED_TRACE(widget ? static_cast<int>(widget->kind) : -1);
        EXPECT_FALSE(window.GetWidgetText(widget, buffer, sizeof buffer));
        EXPECT_FALSE(window.SetWidgetText(widget, "x"));
        EXPECT_STREQ(buffer, "keep");
    }
    for (Widget* widget : {static_cast<Widget*>(nullptr), image, label, gl}) {
        EXPECT_FALSE(window.GetWidgetValue(widget, &value));
        EXPECT_FALSE(window.SetWidgetValue(widget, 1));
        EXPECT_EQ(value, 77);
    }
    for (Widget* widget : {static_cast<Widget*>(nullptr), label, check, gl})
        EXPECT_FALSE(window.SetWidgetImage(widget, &picture));
    for (Widget* widget : {static_cast<Widget*>(nullptr), image, label}) {
        EXPECT_FALSE(window.SwapGLBuffers(widget));
        EXPECT_FALSE(window.MakeGLCurrent(widget));
    }
    EXPECT_TRUE(platform.calls.empty());

    // Supported kinds: a capacity of 5 gives four characters and the terminator.
    EXPECT_TRUE(window.GetWidgetText(label, buffer, 5));
    EXPECT_STREQ(buffer, "0123");
    EXPECT_TRUE(window.SetWidgetValue(check, 5));
    EXPECT_TRUE(window.GetWidgetValue(check, &value));
    // The check box was given 5 and reads back as 1: its value is reduced to checked or unchecked,
    // whereas the fake stores whatever number it is handed.
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(window.GetWidgetValue(combo, &value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(window.SwapGLBuffers(gl));
    EXPECT_TRUE(window.MakeGLCurrent(gl));
    window.Show(nullptr);
    window.Hide(label);
    EXPECT_EQ(platform.calls, (std::vector<std::string>{"swap 4", "current 4", "show window", "hide widget"}));
    EXPECT_TRUE(window.SetWidgetImage(image, &picture));
    EXPECT_FALSE(window.SetWidgetImage(image, nullptr));
}

// A record of another window, of every kind, is refused by every operation and reaches no native hook.
TEST_F(MainWindowCoreTest, AnotherWindowsWidgetTouchesNothing)
{
    // Both windows count indices and handles from the same start, so the refusal must rest on
    // whose record the pointer is, not on its index or handle.
    CFakeWindow window;
    CFakeWindow other;
    window.CreateButton(0, 0, 10, 10, "own", nullptr);  // so that index 0 is taken here too
    const char* items[] = {"a"};
    std::vector<Widget*> foreign = {
        other.CreateImageWidget(0, 0, 10, 10, nullptr),           other.CreateLabel(0, 0, 10, 10, "l", nullptr),
        other.CreateCheckBox(0, 0, 10, 10, "c", true, nullptr),   other.CreateSlider(0, 0, 10, 10, 0, 9, 1, 3, nullptr),
        other.CreateComboBox(0, 0, 10, 10, 1, items, 0, nullptr), other.CreateGLWidget(0, 0, 10, 10, nullptr)};
    CPixelImage picture(2, 2, Gray, false);
    platform.calls.clear();
    for (Widget* widget : foreign) {
        SCOPED_TRACE(static_cast<int>(widget->kind));
        char buffer[8] = "keep";
        int32_t value = 77;
        EXPECT_FALSE(window.GetWidgetText(widget, buffer, sizeof buffer));
        EXPECT_FALSE(window.SetWidgetText(widget, "x"));
        EXPECT_FALSE(window.GetWidgetValue(widget, &value));
        EXPECT_FALSE(window.SetWidgetValue(widget, 1));
        EXPECT_FALSE(window.SetWidgetImage(widget, &picture));
        EXPECT_FALSE(window.SwapGLBuffers(widget));
        EXPECT_FALSE(window.MakeGLCurrent(widget));
        window.Show(widget);
        window.Hide(widget);
        EXPECT_STREQ(buffer, "keep");
        EXPECT_EQ(value, 77);
        // Nor can it be the parent of a new widget.
        EXPECT_EQ(window.CreateButton(0, 0, 1, 1, "b", widget), nullptr);
    }
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty log.
    EXPECT_TRUE(platform.calls.empty()) << platform.calls.front();
    EXPECT_EQ(foreign[0]->pictureWidth, 0);
    // Only the refused creations are reported, one for each foreign parent; the other refused
    // calls answer false or do nothing, without a report.
    EXPECT_EQ(reports.size(), foreign.size());
}

TEST_F(MainWindowCoreTest, PictureBufferIsKeptWhileTheSizeStays)
{
    CFakeWindow window;
    Widget* image = window.CreateImageWidget(0, 0, 10, 10, nullptr);
    CPixelImage first(5, 3, Rgb, false);
    std::memset(first.pixels, 9, first.PixelByteCount());
    ASSERT_TRUE(window.SetWidgetImage(image, &first));
    EXPECT_EQ(image->pictureWidth, 5);
    // Rows take three bytes a pixel and are padded to a multiple of four: 5 pixels need 15 bytes,
    // stored as 16, and 3 rows make 48. Below, 4 pixels fill 12 bytes exactly, giving 36.
    EXPECT_EQ(image->savedPixels.size(), 48u);
    const uint8_t* buffer = image->savedPixels.data();
    CPixelImage second(5, 3, Gray, false);
    std::memset(second.pixels, 4, second.PixelByteCount());
    ASSERT_TRUE(window.SetWidgetImage(image, &second));
    // The same address shows that the buffer was reused although the source changed from Rgb to
    // Gray: both are stored in the same form, so only the size matters.
    EXPECT_EQ(image->savedPixels.data(), buffer);
    EXPECT_EQ(image->savedPixels[0], 4);
    // The picture is converted at the call: a change of the image afterwards does not show.
    std::memset(second.pixels, 8, second.PixelByteCount());
    window.Send(MessageKind::Paint, image);
    EXPECT_EQ(image->savedPixels[0], 4);
    CPixelImage third(4, 3, Rgb, false);
    ASSERT_TRUE(window.SetWidgetImage(image, &third));
    EXPECT_EQ(image->savedPixels.size(), 36u);
    // A picture without its pixels is refused and leaves the shown one.
    CPixelImage hollow(8, 8, Rgb, true);
    EXPECT_FALSE(window.SetWidgetImage(image, &hollow));
    EXPECT_EQ(image->pictureWidth, 4);
}

TEST_F(MainWindowCoreTest, ControlNotificationsAndTheirResults)
{
    CFakeWindow window;
    CRecordingReceiver receiver;
    window.CreateImageWidget(0, 0, 10, 10, nullptr);             // 1
    window.CreateButton(0, 0, 10, 10, "b", nullptr);             // 2
    window.CreateCheckBox(0, 0, 10, 10, "c", true, nullptr);     // 3
    window.CreateTextEdit(0, 0, 10, 10, "t", nullptr);           // 4
    window.CreateSlider(0, 0, 10, 10, 0, 100, 10, 40, nullptr);  // 5
    const char* items[] = {"a", "b"};
    window.CreateComboBox(0, 0, 10, 10, 2, items, -1, nullptr);  // 6
    window.CreateLabel(0, 0, 10, 10, "l", nullptr);              // 7

    using K = MessageKind;
    // One message and what must come of it. Identifiers count from 1 and events name the index, so
    // a click on identifier 2 is reported as ButtonClicked 1.
    struct Row {
        const char* name;
        MessageKind kind;
        int32_t identifier;
        int32_t notification;
        MessageResult result;
        const char* event;  // null: none
    };
    // The check box was created checked and reports 1, the slider stands at 40, and the combo box
    // was created with selection -1 and reports that. An edit change carries -1 as well.
    const Row rows[] = {
        {"identifier 0", K::Command, 0, 0, MessageResult::Default, nullptr},
        {"beyond the list", K::Command, 8, 0, MessageResult::Default, nullptr},
        {"negative", K::Notify, -3, Notification::CustomDraw, MessageResult::Default, nullptr},
        {"image widget has no commands", K::Command, 1, 0, MessageResult::Default, nullptr},
        {"label", K::Command, 7, 0, MessageResult::Default, nullptr},
        {"button", K::Command, 2, Notification::ButtonClicked, MessageResult::Handled, "ButtonClicked 1"},
        {"check box", K::Command, 3, Notification::ButtonClicked, MessageResult::Handled, "ValueChanged 2 1"},
        {"edit change", K::Command, 4, Notification::EditChange, MessageResult::Handled, "ValueChanged 3 -1"},
        {"edit other notification", K::Command, 4, 0x100, MessageResult::Default, nullptr},
        {"combo pick", K::Command, 6, Notification::ComboSelectionChange, MessageResult::Handled, "ValueChanged 5 -1"},
        {"combo other notification", K::Command, 6, 3, MessageResult::Default, nullptr},
        {"slider command", K::Command, 5, 0, MessageResult::Default, nullptr},
        {"slider redraw", K::Notify, 5, Notification::CustomDraw, MessageResult::Handled, "ValueChanged 4 40"},
        {"slider other notification", K::Notify, 5, -2, MessageResult::Handled, nullptr},
        {"notify for a button", K::Notify, 2, Notification::CustomDraw, MessageResult::Default, nullptr},
    };
    // The result must not depend on a receiver: without one the same messages are still handled,
    // only the events are missing.
    for (bool withReceiver : {true, false}) {
        window.SetEventHandler(withReceiver ? &receiver : nullptr);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (withReceiver ? "" : ", no receiver"));
            receiver.events.clear();
            EXPECT_EQ(window.SendControl(row.kind, row.identifier, row.notification), row.result);
            if (row.event != nullptr && withReceiver)
                EXPECT_EQ(receiver.events, std::vector<std::string>{row.event});
            else
                EXPECT_TRUE(receiver.events.empty());
        }
    }
}

TEST_F(MainWindowCoreTest, PointerAndKeyMessagesReachOnlyImageAndGlWidgets)
{
    CFakeWindow window;
    CRecordingReceiver receiver;
    window.SetEventHandler(&receiver);
    Widget* gl = window.CreateGLWidget(0, 0, 10, 10, nullptr);
    Widget* button = window.CreateButton(0, 0, 10, 10, "b", nullptr);

    using K = MessageKind;
    // The second number in a press or release event is the button: 0 left, 1 right, 2 middle.
    // Coordinates are passed on unchanged, including the negative -5.
    EXPECT_EQ(window.Send(K::RightButtonDown, gl, 3, 4), MessageResult::Default);
    EXPECT_EQ(window.Send(K::RightButtonUp, gl, 3, 4), MessageResult::Default);
    window.Send(K::MiddleButtonDown, gl, -5, 6);
    window.Send(K::MiddleButtonUp, gl, -5, 6);
    window.Send(K::LeftButtonDown, gl, 1, 1);
    window.Send(K::MouseMove, gl, 9, 9);
    window.Send(K::LeftButtonUp, gl, 9, 9);
    WindowMessage key;
    key.kind = K::KeyDown;
    key.target = gl->handle;
    key.characters[0] = 'q';
    // One character is a key, 'q' giving 113. The release below carries a count of 2 and is still
    // reported, with key 0.
    key.characterCount = 1;
    window.HandleMessage(key);
    key.kind = K::KeyUp;
    key.characterCount = 2;  // two characters give no key
    window.HandleMessage(key);
    // The main window itself and a standard control send nothing.
    for (const Widget* target : {static_cast<const Widget*>(nullptr), static_cast<const Widget*>(button)}) {
        for (K kind : {K::LeftButtonDown, K::LeftButtonUp, K::MouseMove, K::KeyDown, K::Paint})
            EXPECT_EQ(window.Send(kind, target), MessageResult::Default);
    }
    EXPECT_EQ(receiver.events, (std::vector<std::string>{"MouseDown 0 1 3 4", "MouseUp 0 1 3 4", "MouseDown 0 2 -5 6",
                                                         "MouseUp 0 2 -5 6", "MouseDown 0 0 1 1", "MouseMove 0 9 9",
                                                         "MouseUp 0 0 9 9", "KeyDown 0 113", "KeyUp 0 0"}));
    // Every press gives the widget the focus; a GL widget starts no selection.
    EXPECT_EQ(window.focused, (std::vector<Widget*>{gl, gl, gl}));
    EXPECT_FALSE(gl->selecting);
    EXPECT_EQ(window.Send(K::Activate, nullptr), MessageResult::Handled);
    EXPECT_EQ(window.Send(K::Other, gl), MessageResult::Default);
}

// The picture is 50 by 40 in a widget of 100 by 100, so a test can point inside the widget and yet
// outside the picture.
class SelectionTest : public MainWindowCoreTest {
protected:
    void SetUp() override
    {
        // The window already exists at this point, as it is built with the fixture's members. Its
        // registration entries are therefore wiped here, and no other test may leave a
        // registration failure flag set, because the reset comes too late for this window.
        MainWindowCoreTest::SetUp();
        window.SetEventHandler(&receiver);
        image = window.CreateImageWidget(0, 0, 100, 100, nullptr);
        CPixelImage picture(50, 40, Gray, false);
        std::memset(picture.pixels, 0, picture.PixelByteCount());
        window.SetWidgetImage(image, &picture);
        window.invalidated.clear();
    }
    void TearDown() override
    {
        storage.reset();
        MainWindowCoreTest::TearDown();
    }
    void Send(MessageKind kind, int32_t x = 0, int32_t y = 0) { window.Send(kind, image, x, y); }

    // Torn down before the base fixture checks the counters.
    std::optional<CFakeWindow> storage;
    // Members are initialised in the order of declaration, so storage must stand before this
    // reference. After TearDown has emptied storage the reference must not be used.
    CFakeWindow& window = storage.emplace();
    CRecordingReceiver receiver;
    Widget* image = nullptr;
};

// The region is given as left, top, right, bottom whichever way the drag went: from 10,20 to 40,5
// it is 10 5 40 20. A press and release on one spot gives a point instead. Either event comes
// before the MouseUp.
TEST_F(SelectionTest, ClickGivesPointAndDragGivesRegion)
{
    Send(MessageKind::LeftButtonDown, 7, 9);
    Send(MessageKind::LeftButtonUp, 7, 9);
    Send(MessageKind::LeftButtonDown, 10, 20);
    Send(MessageKind::MouseMove, 40, 5);
    Send(MessageKind::MouseMove, 60, 2);  // outside the picture: the corner stays
    Send(MessageKind::LeftButtonUp, 60, 2);
    EXPECT_EQ(receiver.events, (std::vector<std::string>{"MouseDown 0 0 7 9", "PointSelected 0 7 9", "MouseUp 0 0 7 9",
                                                         "MouseDown 0 0 10 20", "MouseMove 0 40 5", "MouseMove 0 60 2",
                                                         "RegionSelected 0 10 5 40 20", "MouseUp 0 0 60 2"}));
    // The new box and the old one are invalidated on the move; each release repaints the whole widget.
    EXPECT_EQ(window.invalidated, (std::vector<std::string>{"all", "10,5-40,20", "10,20-10,20", "all"}));
    EXPECT_FALSE(image->selecting);
}

TEST_F(SelectionTest, PressOutsideOrSecondPressStartsNoSelection)
{
    Send(MessageKind::LeftButtonDown, 50, 10);  // x = width is outside
    EXPECT_FALSE(image->selecting);
    Send(MessageKind::LeftButtonUp, 50, 10);
    Send(MessageKind::LeftButtonDown, 1, 1);
    Send(MessageKind::MouseMove, 5, 5);
    Send(MessageKind::LeftButtonDown, 8, 8);  // the release was lost: the drag is abandoned
    EXPECT_FALSE(image->selecting);
    // This release follows the abandoned drag and must select neither a point nor a region.
    Send(MessageKind::LeftButtonUp, 8, 8);
    Send(MessageKind::LeftButtonDown, 2, 3);  // the next press starts anew
    EXPECT_TRUE(image->selecting);
    EXPECT_TRUE(receiver.Matching("PointSelected").empty());
    EXPECT_TRUE(receiver.Matching("RegionSelected").empty());

    // Without a receiver the selection is tracked all the same.
    window.SetEventHandler(nullptr);
    Send(MessageKind::MouseMove, 4, 6);
    EXPECT_EQ(image->currentX, 4);
    Send(MessageKind::LeftButtonUp);
    EXPECT_FALSE(image->selecting);
}

TEST_F(SelectionTest, FrameIsPaintedOnlyWhileTheCornerHasMovedAndOverANewPicture)
{
    Send(MessageKind::LeftButtonDown, 10, 20);
    // The corner still equals the press point, so the painted frame must be the stored picture
    // itself with nothing drawn on it.
    EXPECT_EQ(window.Send(MessageKind::Paint, image), MessageResult::Handled);
    const std::vector<uint8_t> clean(image->savedPixels);
    EXPECT_EQ(window.painted.back(), clean);
    Send(MessageKind::MouseMove, 14, 23);
    // A new picture during the drag keeps the selection; the frame is drawn over it.
    CPixelImage picture(50, 40, Gray, false);
    std::memset(picture.pixels, 100, picture.PixelByteCount());
    window.SetWidgetImage(image, &picture);
    EXPECT_TRUE(image->selecting);
    window.Send(MessageKind::Paint, image);
    EXPECT_EQ(image->savedPixels[0], 100);  // the paint brought the new picture in
    std::vector<uint8_t> expected(image->savedPixels);
    // The expected frame is made by DrawSelectionFrame on a copy, from 10,20 to 14,23. This shows
    // where and over what the frame is drawn, not what it looks like.
    DrawSelectionFrame(expected.data(), 50, 40, 10, 20, 14, 23);
    EXPECT_EQ(window.painted.back(), expected);
    EXPECT_EQ(image->savedPixels[0], 100);  // the clean copy has no frame
    Send(MessageKind::LeftButtonUp);
    window.Send(MessageKind::Paint, image);
    EXPECT_EQ(window.painted.back(), image->savedPixels);

    // An image widget without a picture paints nothing.
    Widget* empty = window.CreateImageWidget(0, 0, 10, 10, nullptr);
    EXPECT_EQ(window.Send(MessageKind::Paint, empty), MessageResult::Default);
}

// Closing hides a window as long as another one is open and not yet closed; closing the last one
// leaves it visible and asks to quit instead.
TEST_F(MainWindowCoreTest, CloseRuleWithOneAndTwoWindows)
{
    {
        CFakeWindow only;
        EXPECT_EQ(only.Send(MessageKind::Close, nullptr), MessageResult::Handled);
        EXPECT_EQ(only.quitRequests, 1);
        EXPECT_FALSE(only.hidden);
        EXPECT_TRUE(only.IsClosed());
    }
    {
        CFakeWindow first;
        CFakeWindow second;
        first.Send(MessageKind::Close, nullptr);
        EXPECT_TRUE(first.hidden);
        EXPECT_EQ(first.quitRequests, 0);
        EXPECT_EQ(CMainWindowCore::ClosedWindowCount(), 1);
        second.Send(MessageKind::Close, nullptr);
        EXPECT_EQ(second.quitRequests, 1);
        EXPECT_FALSE(second.hidden);
    }
    {
        // A closed window that goes away leaves the count right for the ones that stay.
        CFakeWindow staying;
        {
            CFakeWindow leaving;
            leaving.Send(MessageKind::Close, nullptr);
        }
        // The destroyed window takes itself out of the closed count. If its 1 stayed behind, the
        // count would no longer agree with the single open window, on which the close below
        // depends.
        EXPECT_EQ(CMainWindowCore::ClosedWindowCount(), 0);
        staying.Send(MessageKind::Close, nullptr);
        EXPECT_EQ(staying.quitRequests, 1);
    }
}

TEST_F(MainWindowCoreTest, ClassesAreRegisteredForTheFirstWindowAndUnregisteredAfterTheLast)
{
    {
        // Only the step of the open count from 0 to 1 registers the classes, and only the step
        // back to 0 unregisters them; the second window and the end of the first leave the log as
        // it is.
        auto first = std::make_unique<CFakeWindow>();
        auto second = std::make_unique<CFakeWindow>();
        EXPECT_EQ(CMainWindowCore::OpenWindowCount(), 2);
        first.reset();
        EXPECT_EQ(platform.calls, (std::vector<std::string>{"register MainWindow", "register ImageWindow"}));
    }
    EXPECT_EQ(platform.calls, (std::vector<std::string>{"register MainWindow", "register ImageWindow",
                                                        "unregister MainWindow", "unregister ImageWindow"}));
    platform.calls.clear();
    {
        CFakeWindow again;
    }
    EXPECT_EQ(platform.calls.front(), "register MainWindow");
    EXPECT_TRUE(reports.empty());
}

TEST_F(MainWindowCoreTest, FailedRegistrationIsReportedAndLeavesTheWindowUncounted)
{
    struct Row {
        const char* name;
        bool failMain;
        const char* message;
    };
    for (const Row& row : {Row{"main class", true, "Failed To Register The MainWindow Class."},
                           Row{"image class", false, "Failed To Register The Image Window Class."}}) {
        SCOPED_TRACE(row.name);
        reports.clear();
        platform.failMainClass = row.failMain;
        platform.failImageClass = !row.failMain;
        {
            CFakeWindow failed;
            EXPECT_FALSE(failed.nativeWindow);
            EXPECT_EQ(CMainWindowCore::OpenWindowCount(), 0);
            // The failed window is still alive while the next one registers. Being declared first,
            // it is also destroyed last, so its UncountWindow runs with the count already at 0 and
            // must not lower it.
            platform.failMainClass = platform.failImageClass = false;
            // The next window registers and is counted; the failed one's teardown takes nothing away.
            CFakeWindow good;
            EXPECT_EQ(CMainWindowCore::OpenWindowCount(), 1);
        }
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].caption, "ERROR");
        EXPECT_EQ(reports[0].text, row.message);
    }
    platform.failUnregister = true;
    reports.clear();
    {
        CFakeWindow window;
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].caption, "SHUTDOWN ERROR");
    EXPECT_EQ(reports[0].text, "Could Not Unregister Class.");
    EXPECT_EQ(reports[0].icon, MessageIcon::Information);
    EXPECT_EQ(platform.calls.back(), "unregister MainWindow");  // the second class is not tried
}

TEST_F(MainWindowCoreTest, TeardownReleasesWidgetsLastCreatedFirst)
{
    {
        CFakeWindow window;
        window.CreateButton(0, 0, 1, 1, "", nullptr);
        window.CreateLabel(0, 0, 1, 1, "", nullptr);
        window.CreateImageWidget(0, 0, 1, 1, nullptr);
        // Leaves only the teardown in the log. The indices are 0 to 2 in the order of creation, so
        // destruction has to log 2, 1, 0 and then the classes.
        platform.calls.clear();
    }
    EXPECT_EQ(platform.calls, (std::vector<std::string>{"destroy 2", "destroy 1", "destroy 0", "unregister MainWindow",
                                                        "unregister ImageWindow"}));
}

// A close request goes out through the process's queue: the next dispatch meets the quit request.
TEST_F(MainWindowCoreTest, CloseRequestPostsTheQuitRequestToTheQueue)
{
    CFakeWindow window(true);
    WindowMessage close;
    close.kind = MessageKind::Close;
    close.target = &window;
    MessageQueue().Post(&window, close);
    // One Dispatch handles the close message, whose handling posts the quit request, and takes
    // that out as well: the result is true and the queue is empty afterwards.
    EXPECT_TRUE(MessageQueue().Dispatch());
    EXPECT_EQ(window.quitRequests, 1);
    EXPECT_EQ(MessageQueue().Size(), 0u);

    // Messages for a window that goes away are dropped with it.
    {
        CFakeWindow other;
        // The message still names the first window as its target. It is dropped with the other
        // window because that one was passed as Post's first argument.
        MessageQueue().Post(&other, close);
    }
    EXPECT_EQ(MessageQueue().Size(), 0u);
}

TEST(KeyTranslation, OneCharacterOrZero)
{
    const char text[2] = {'x', 'y'};
    EXPECT_EQ(TranslateKey(text, 1), 'x');
    EXPECT_EQ(TranslateKey(text, 0), 0);
    EXPECT_EQ(TranslateKey(text, 2), 0);
    const char high[1] = {static_cast<char>(0xE9)};
    // The byte is read as signed: 0xE9 is 233, which becomes 233 - 256 = -23, whether or not plain
    // char is signed.
    EXPECT_EQ(TranslateKey(high, 1), static_cast<int8_t>(-23));
}

}  // namespace
