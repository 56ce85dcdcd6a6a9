// Writes one server profile into hoister.dat with the project's own profile store and cipher, so
// the benchmark can run `hoister --go --profile NAME` without the profile editor.
//
//   benchprofile DATA_DIR NAME SERVER PORT USER PASSWORD DEFAULT_DIR
//
// The record is appended after the existing ones. The cipher key is the one the settings file
// names (or the default), read the same way Hoister reads it, so run this with the same
// XDG_CONFIG_HOME as Hoister.
#include "components/cipher.h"
#include "profiles/profilestore.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 8) {
        std::fprintf(stderr, "usage: benchprofile DATA_DIR NAME SERVER PORT USER PASSWORD DEFAULT_DIR\n");
        return 2;
    }
    const auto port = hoister::profilerec::portfromtext(args.at(4));
    if (!port) {
        std::fprintf(stderr, "benchprofile: bad port\n");
        return 2;
    }
    hoister::profiledata data;
    data.profilename = args.at(2);
    data.server = args.at(3);
    data.port = *port;
    data.username = args.at(5);
    data.password = args.at(6);
    data.defaultdir = args.at(7);

    const auto rec = hoister::profilestore::seal(data, hoister::cipher::cipherkey());
    if (!rec) {
        std::fprintf(stderr, "benchprofile: a text cannot be stored in Windows-1252\n");
        return 1;
    }
    hoister::profilestore store;
    if (!store.open(args.at(1))) {
        std::fprintf(stderr, "benchprofile: %s\n", qPrintable(store.errortext()));
        return 1;
    }
    const qint32 n = hoister::profilestore::recordcount(store.length()) + 1;
    if (!store.write(n, *rec)) {
        std::fprintf(stderr, "benchprofile: %s\n", qPrintable(store.errortext()));
        return 1;
    }
    const auto back = store.findprofile(data.profilename);
    store.close();
    if (!back || back->password != data.password || back->port != data.port) {
        std::fprintf(stderr, "benchprofile: the profile does not read back as written\n");
        return 1;
    }
    return 0;
}
