#pragma once

#include <QLabel>
#include <QString>

class QKeyEvent;
class QPaintEvent;

namespace hoister {

// A label that a screen reader hears whole: its accessible name says what it is ("Version"),
// its description is the text it shows at that moment ("version  1.4"). As a link it also takes
// the keyboard focus, draws the style's focus frame when the focus came from the keyboard, and is
// activated by Enter, Space or an assistive technology's press action; its colours and its
// mouse handling stay with the window that owns it.
class guilabel final : public QLabel {
    Q_OBJECT

public:
    explicit guilabel(const QString& text, QWidget* parent = nullptr);

    void setlink(bool link);
    bool islink() const { return link_; }

    // What a screen reader hears after the name: the accessible description when one is set,
    // otherwise the text, unless the name already says it.
    QString spokendescription() const;

    // Emits activated(), as Enter, Space and the press action do.
    void activate();

Q_SIGNALS:
    void activated();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool link_ = false;
};

} // namespace hoister
