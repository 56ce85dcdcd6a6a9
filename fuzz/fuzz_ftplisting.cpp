// A directory listing as a server sends it, read as MLSD and as LIST. Every entry read has a name
// that is one line, never empty, "." or ".."; a size of -1 (not said) or more; and the same text
// reads the same twice.

#include "components/ftplisting.h"
#include "fuzzcheck.h"

#include <QByteArray>

using hoister::parselisting;
using hoister::remoteentry;
using hoister::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray body = hoister::fuzz::bytesof(data, size).toByteArray();
    for (const bool mlsd : {true, false}) {
        std::vector<remoteentry> first;
        std::vector<remoteentry> second;
        const bool whole = parselisting(body, mlsd, first);
        require(parselisting(body, mlsd, second) == whole && first.size() == second.size(),
                "a listing reads the same twice");
        for (const remoteentry& entry : first) {
            require(!entry.name.isEmpty() && entry.name != QStringLiteral(".") &&
                        entry.name != QStringLiteral(".."),
                    "an entry has a name of its own");
            require(!entry.name.contains(u'\n') && !entry.name.contains(u'\r'),
                    "an entry's name is one line");
            require(entry.size >= -1, "a size is -1 or more");
        }
    }
    return 0;
}
