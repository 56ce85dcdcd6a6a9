#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QAction;
class QLabel;

namespace hoister {

class watchbatches;

// The main window's Watch: while its command is checked, the source directory is published as
// its files change, each batch a run of its own as Go makes it (the console's --watch does the
// same with the same batches), and the status line says that it watches and how the last batch
// ended. Unchecked, or destroyed with the window, it watches nothing.
class guiwatch final : public QObject {
    Q_OBJECT
public:
    struct hooks {
        std::function<QString()> directory; // the source directory as the window shows it
        std::function<bool()> busy;         // a run is under way
        std::function<void()> run;          // makes one run, as Go does
        std::function<QString()> countline; // the last run's count line
        // The window follows the state; the status line is to be shown while it holds a text
        // (the state, or why the watch ended).
        std::function<void(bool)> watching;
    };
    // toggle: the checkable command; line: the status line.
    guiwatch(QAction& toggle, QLabel& line, hooks calls, QObject* parent = nullptr);
    ~guiwatch() override;

    bool watching() const { return batches_ != nullptr; }

private:
    void turn(bool on);
    void publish();
    void show(const QString& text);

    QAction& toggle_;
    QLabel& line_;
    hooks calls_;
    QString top_;
    std::unique_ptr<watchbatches> batches_;
    // A batch that came due during another run waits for its end.
    QTimer retry_;
};

} // namespace hoister
