#pragma once

#include <cstdint>

struct Widget;

// Receiver of window events. Every event does nothing unless overridden.
// button: 0 left, 1 right, 2 middle. key: one character, or 0 when the key gives none.
class CMainWindowEventInterface {
public:
    virtual ~CMainWindowEventInterface() {}
    virtual void RegionSelected(Widget*, int32_t /*left*/, int32_t /*top*/, int32_t /*right*/, int32_t /*bottom*/) {}
    virtual void PointSelected(Widget*, int32_t /*x*/, int32_t /*y*/) {}
    virtual void MouseDown(Widget*, int32_t /*button*/, int32_t /*x*/, int32_t /*y*/) {}
    virtual void MouseUp(Widget*, int32_t /*button*/, int32_t /*x*/, int32_t /*y*/) {}
    virtual void MouseMove(Widget*, int32_t /*x*/, int32_t /*y*/) {}
    virtual void KeyDown(Widget*, int8_t /*key*/) {}
    virtual void KeyUp(Widget*, int8_t /*key*/) {}
    virtual void ButtonClicked(Widget*) {}
    virtual void ValueChanged(Widget*, int32_t /*value*/) {}
};
