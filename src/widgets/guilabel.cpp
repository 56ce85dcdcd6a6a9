#include "widgets/guilabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace hoister {

namespace {

// Qt's own interface for a label exposes the accessible name alone once one is set, and no
// action; this one adds the shown text and, for a link, the link role and the press action.
class labelaccessible final : public QAccessibleWidget {
public:
    explicit labelaccessible(guilabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QAccessible::Role role() const override {
        return label()->islink() ? QAccessible::Link : QAccessible::StaticText;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.linked = label()->islink();
        return state;
    }

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name:
            return label()->accessibleName().isEmpty() ? label()->text()
                                                       : label()->accessibleName();
        case QAccessible::Description:
            return label()->spokendescription();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (pressable()) {
            names.prepend(pressAction());
        }
        return names;
    }

    void doAction(const QString& name) override {
        if (name == pressAction()) {
            if (pressable()) {
                label()->activate();
            }
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    guilabel* label() const { return static_cast<guilabel*>(widget()); }
    bool pressable() const { return label()->islink() && label()->isEnabled(); }
};

QAccessibleInterface* labelfactory(const QString& classname, QObject* object) {
    if (object != nullptr && object->isWidgetType() &&
        classname == QLatin1String(guilabel::staticMetaObject.className())) {
        return new labelaccessible(static_cast<guilabel*>(object));
    }
    return nullptr;
}

} // namespace

guilabel::guilabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    static const bool installed = [] {
        QAccessible::installFactory(labelfactory);
        return true;
    }();
    (void)installed;
}

void guilabel::setlink(bool link) {
    link_ = link;
    setFocusPolicy(link ? Qt::StrongFocus : Qt::NoFocus);
}

QString guilabel::spokendescription() const {
    if (!accessibleDescription().isEmpty()) {
        return accessibleDescription();
    }
    return accessibleName().isEmpty() || accessibleName() == text() ? QString() : text();
}

void guilabel::activate() {
    Q_EMIT activated();
}

void guilabel::keyPressEvent(QKeyEvent* event) {
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const int key = event->key();
    if (link_ && plain && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        if (!event->isAutoRepeat()) {
            activate();
        }
        event->accept();
        return;
    }
    // Escape and the rest go on to the window.
    QLabel::keyPressEvent(event);
}

void guilabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    // As the style's buttons do: a focus frame only once the keyboard has moved the focus, so
    // the look is the designed one for the mouse.
    if (link_ && hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        QStylePainter painter(this);
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.backgroundColor = palette().color(QPalette::Window);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
    }
}

} // namespace hoister
