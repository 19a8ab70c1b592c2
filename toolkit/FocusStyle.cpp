#include "toolkit/FocusStyle.h"

#include <QPainter>
#include <QStyleOption>
#include <algorithm>

namespace toolkit {

namespace {

// The frame over a control that has the focus, inside its rectangle.
void DrawFocusFrame(const QStyleOption* option, QPainter* painter) {
    if (!(option->state & QStyle::State_HasFocus) || option->rect.isEmpty()) {
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    QPen pen(option->palette.color(QPalette::Active, QPalette::Highlight), FocusFrameWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // A pen of width 2 on a rectangle inset by 1 covers the outer two pixels exactly.
    painter->drawRect(QRectF(option->rect).adjusted(1, 1, -1, -1));
    painter->restore();
}

}  // namespace

FocusStyle::FocusStyle() = default;

void FocusStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                               QPainter* painter, const QWidget* widget) const {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    // A line edit paints its whole face as this panel (the field inside a combo box or a
    // spin box is marked with its box).
    const QWidget* box = widget ? widget->parentWidget() : nullptr;
    if (element == PE_PanelLineEdit && widget && widget->inherits("QLineEdit") &&
        !(box && (box->inherits("QComboBox") || box->inherits("QAbstractSpinBox")))) {
        DrawFocusFrame(option, painter);
    }
}

void FocusStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    QProxyStyle::drawControl(element, option, painter, widget);
    switch (element) {
        case CE_PushButton:
        case CE_CheckBox:
        case CE_RadioButton:
        case CE_TabBarTab:
        case CE_ShapedFrame:  // text views, lists and tables
            DrawFocusFrame(option, painter);
            break;
        default:
            break;
    }
}

int FocusStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                            const QWidget* widget) const {
    const int value = QProxyStyle::pixelMetric(metric, option, widget);
    if (metric == PM_DefaultFrameWidth && widget && widget->inherits("QAbstractScrollArea")) {
        return std::max(value, FocusFrameWidth);
    }
    return value;
}

void FocusStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                    QPainter* painter, const QWidget* widget) const {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (control == CC_ComboBox || control == CC_SpinBox) {
        DrawFocusFrame(option, painter);
    }
}

}  // namespace toolkit
