#pragma once

// The window style with the keyboard focus plainly visible: the control that has it (a
// button, a check box, a field, a list, a text view, a tab) gets a frame two pixels wide in
// the highlight colour, drawn over the platform style's own faint mark, so that an operator
// driving the windows from the keyboard sees at a glance where a key goes.

#include <QProxyStyle>

namespace toolkit {

class FocusStyle : public QProxyStyle {
public:
    // Wraps the application's default style.
    FocusStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;
    // A text view, list or table keeps a frame as wide as the focus frame: its contents
    // would otherwise cover the frame's inner pixel.
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
};

// The width of the focus frame, in pixels.
constexpr int FocusFrameWidth = 2;

}  // namespace toolkit
