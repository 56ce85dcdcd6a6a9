#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRect>
#include <QString>

// Helpers of the windows' layout tables (header only: the support library has no widgets).
namespace hoister::testing {

// One row of a layout table: a control by objectName, its class, its container's objectName, its
// caption or text, and its geometry in pixels.
struct controlrow {
    const char* name;
    const char* kind;
    const char* container;
    const char16_t* caption;
    QRect geometry;
};

// What a control shows as its caption: a frame's title, a label's, button's or text box's text,
// a progress bar's drawn text.
inline QString captionof(const QWidget* widget) {
    if (const auto* box = qobject_cast<const QGroupBox*>(widget)) {
        return box->title();
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        return label->text();
    }
    if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
        return button->text();
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        return edit->text();
    }
    if (const auto* bar = qobject_cast<const QProgressBar*>(widget)) {
        return bar->text();
    }
    return {};
}

} // namespace hoister::testing
