#pragma once

class QLabel;
class QLineEdit;
class QListWidget;

namespace hoister {
class frmoptions;
}

namespace hoister::modsettings {

// The program's version (hoisterversion.h), "1.4" say, into the update checker, "version  1.4" into
// the About box's label.
void setversion(frmoptions& options, QLabel& aboutversion);

// Fills the options and the main window's run fields from the settings store, section
// "Hoister". At the first value that does not load, the defaults replace the options and the
// source directory; the pattern and the profile selection stay as they are then. No message.
void loadsettings(frmoptions& options, QLineEdit& searchdir, QLineEdit& pattern, QListWidget& list);

// Writes all nine values. False, after a message box, when the store could not be written.
bool savesettings(const frmoptions& options, const QLineEdit& searchdir, const QLineEdit& pattern,
                  const QListWidget& list);

} // namespace hoister::modsettings
