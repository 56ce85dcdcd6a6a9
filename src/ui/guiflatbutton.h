#pragma once

#include <QString>

class QPushButton;
class QWidget;

namespace hoister {

// The program's flat push buttons: a thin frame instead of the bevel, caption in Verdana 8.25 pt
// in the system's button-text colour, arrow pointer. The main window and the status dialog share
// the look.
QPushButton* makeflatbutton(const QString& objectname, const QString& caption, QWidget* parent);

} // namespace hoister
