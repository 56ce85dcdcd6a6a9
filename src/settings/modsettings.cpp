/*
 * Passes the option values between the widgets and a runsettings object, which does the reading,
 * checking and writing of the store. Loading first takes a snapshot of the widgets, lets
 * runsettings load over it and puts the result back; saving takes the same snapshot and writes it.
 * The profile list must be filled before loading, since its length bounds the stored row.
 */
#include "settings/modsettings.h"

#include "components/updatechecker.h"
#include "hoisterversion.h"
#include "messages/moderror.h"
#include "settings/frmoptions.h"
#include "settings/runsettings.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

namespace hoister::modsettings {

namespace {

// What the widgets hold, as the store keeps it.
runsettings fromwidgets(const frmoptions& options, const QLineEdit& searchdir,
                        const QLineEdit& pattern, const QListWidget& list) {
    runsettings values;
    values.pause = options.chkpause();
    values.pauselength = options.txtpause();
    values.logging = options.chklogging();
    values.lowercase = options.chkcase();
    values.allfiles = options.chkallfiles();
    values.browser = options.chkbrowser();
    // A greyed box (2) becomes 1 here but 0 in the next line: replacing counts as on unless
    // unticked, deleting needs a real tick.
    values.safereplace = options.chksafereplace() == 0 ? 0 : 1;
    values.deleteremoved = options.chkdeleteremoved() == 1 ? 1 : 0;
    values.connections = options.connections();
    values.directory = searchdir.text();
    values.pattern = pattern.text();
    values.profile = list.currentRow();
    return values;
}

} // namespace

void setversion(frmoptions& options, QLabel& aboutversion) {
    const QString number = QString::fromLatin1(programversion);
    options.checker().setversion(number);
    // The sign position of a non-negative number is a blank.
    aboutversion.setText(QStringLiteral("version ") + QLatin1Char(' ') + number);
}

void loadsettings(frmoptions& options, QLineEdit& searchdir, QLineEdit& pattern,
                  QListWidget& list) {
    // Starts from the widgets because a load that stops early keeps the pattern it holds at that
    // point; a default-built object would put "*.*" over the user's text.
    runsettings values = fromwidgets(options, searchdir, pattern, list);
    const bool loaded = values.load(list.count());
    // Written back even after a stopped load, when values holds the defaults. The pause box goes
    // first, since setting it runs its change handling; the length then follows.
    options.setchkpause(values.pause);
    options.settxtpause(values.pauselength);
    options.setchklogging(values.logging);
    options.setchkcase(values.lowercase);
    options.setchkallfiles(values.allfiles);
    options.setchkbrowser(values.browser);
    options.setchksafereplace(values.safereplace);
    options.setchkdeleteremoved(values.deleteremoved);
    options.setconnections(values.connections);
    searchdir.setText(values.directory);
    pattern.setText(values.pattern);
    // A load that stopped early leaves the selection that filling the list made.
    if (loaded) {
        list.setCurrentRow(values.profile);
    }
}

bool savesettings(const frmoptions& options, const QLineEdit& searchdir, const QLineEdit& pattern,
                  const QListWidget& list) {
    // The snapshot is temporary, so a failed save leaves the widgets as they are and the user can
    // try again.
    if (fromwidgets(options, searchdir, pattern, list).save()) {
        return true;
    }
    moderror::errfile(QStringLiteral("Could not save settings"),
                      QStringLiteral("Hoister could not save its settings to ") +
                          runsettings::storepath() + QLatin1Char('.'));
    return false;
}

} // namespace hoister::modsettings
