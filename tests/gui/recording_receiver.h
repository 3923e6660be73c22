/*
 * Turns each window event callback into one line of text and keeps the lines in arrival order, so
 * that a test can compare a whole sequence or look for one event. Every override hands its name,
 * widget and numbers to one private formatter, which appends to a single public list. A test may
 * read that list, filter it by prefix or clear it between steps.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/main_window_event_interface.h"
#include "gui/widget.h"

// A receiver that writes every event as one line, "Event index args...", widgets named by their index.
class CRecordingReceiver : public CMainWindowEventInterface {
public:
    std::vector<std::string> events;

    void RegionSelected(Widget* widget, int32_t left, int32_t top, int32_t right, int32_t bottom) override
    {
        Add("RegionSelected", widget, {left, top, right, bottom});
    }
    void PointSelected(Widget* widget, int32_t x, int32_t y) override { Add("PointSelected", widget, {x, y}); }
    void MouseDown(Widget* widget, int32_t button, int32_t x, int32_t y) override
    {
        Add("MouseDown", widget, {button, x, y});
    }
    void MouseUp(Widget* widget, int32_t button, int32_t x, int32_t y) override
    {
        Add("MouseUp", widget, {button, x, y});
    }
    void MouseMove(Widget* widget, int32_t x, int32_t y) override { Add("MouseMove", widget, {x, y}); }
    // The key is widened to an int, so it is written as a number: 'a' on widget 1 gives "KeyDown 1
    // 97".
    void KeyDown(Widget* widget, int8_t key) override { Add("KeyDown", widget, {key}); }
    void KeyUp(Widget* widget, int8_t key) override { Add("KeyUp", widget, {key}); }
    void ButtonClicked(Widget* widget) override { Add("ButtonClicked", widget, {}); }
    void ValueChanged(Widget* widget, int32_t value) override { Add("ValueChanged", widget, {value}); }

    // The recorded events whose line starts with `prefix`.
    std::vector<std::string> Matching(const std::string& prefix) const
    {
        std::vector<std::string> found;
        // Searching backwards from position 0 can match only at the start. "ValueChanged 1" also
        // matches widget 10; a trailing space pins the index.
        for (const std::string& event : events)
            if (event.rfind(prefix, 0) == 0)
                found.push_back(event);
        return found;
    }

private:
    void Add(const char* name, Widget* widget, std::initializer_list<int32_t> values)
    {
        std::string line = name;
        line += ' ';
        line += widget != nullptr ? std::to_string(widget->index) : "null";
        for (int32_t value : values)
            line += ' ' + std::to_string(value);
        events.push_back(line);
    }
};
