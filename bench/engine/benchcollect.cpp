// Times the collection of a generated tree (the all-files walk and the archive filter, as a run
// makes them) beside `find DIR -type f` in the same run, and prints the ratio and peak memory.
//   benchcollect [files] [directories]      defaults 100000 and 1000
#include "benchtree.h"
#include "engine/filecollection.h"
#include "platform/changedmark.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/wait.h>

namespace {

// The clock covers work() alone, and nanoseconds divided by 1e9 give fractional seconds:
// 250,000,000 ns returns 0.25.
double secondsof(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// The best of three, after one warm-up run that fills the caches.
double best(const std::function<void()>& work) {
    work();
    // A start value far above any real run, so the first timed pass replaces it. The minimum is
    // kept because other load on the machine can only make a pass slower.
    double fastest = 1e9;
    for (int i = 0; i < 3; ++i) {
        fastest = std::min(fastest, secondsof(work));
    }
    return fastest;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int directories = argc > 2 ? std::atoi(argv[2]) : 1000;
    QTemporaryDir dir;
    // atoi returns 0 for text that is not a number, so a mistyped argument ends here too. The
    // directory count must be positive because maketree divides by it.
    if (!dir.isValid() || files <= 0 || directories <= 0) {
        std::fprintf(stderr, "benchcollect: bad arguments or no temporary directory\n");
        return 2;
    }
    std::printf("tree: %d files in %d directories under %s\n", files, directories,
                qPrintable(dir.path()));
    // Flushed so the line shows while a large tree is still being written, even when stdout goes
    // to a pipe.
    std::fflush(stdout);
    const double made = secondsof([&] {
        if (!hoister::bench::maketree(dir.path(), files, directories)) {
            std::fprintf(stderr, "benchcollect: could not write the tree\n");
            std::exit(2);
        }
    });
    std::printf("generated in %.1f s; peak memory before collecting %.1f MiB\n", made,
                hoister::bench::peakmib());

    // The single quotes keep a path with spaces as one shell word, and the discarded output keeps
    // terminal speed out of the figure.
    const QByteArray command = "find '" + QFile::encodeName(dir.path()) + "' -type f > /dev/null";
    const double findtime = best([&] {
        const int status = std::system(command.constData());
        // system() returns -1 when no child could be started and a wait status otherwise, so the
        // exit code may be read only after WIFEXITED holds.
        if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "benchcollect: find failed\n");
            std::exit(2);
        }
    });

    const QString root = dir.path() + u'/';
    size_t collected = 0;
    const double walktime = best([&] {
        // Set anew on each of the four passes; the value of the last one is printed and decides
        // the exit code.
        collected = hoister::collectsourcefiles(root, QStringLiteral("*.*"), false).size();
    });
    std::vector<QString> walked;
    // The list of the last pass stays in walked, which feeds both the filter timing and the
    // marking loop below.
    const double walkonly = best([&] { walked = hoister::allfileswalk(root); });
    const double filteronly = best([&] {
        // Each pass filters its own copy, so no pass starts from a list that an earlier one has
        // changed. Making the copy is part of the measured time.
        std::vector<QString> copy = walked;
        hoister::archivefilter(copy);
    });
    size_t patterned = 0;
    const double patterntime = best([&] {
        patterned = hoister::collectsourcefiles(root, QStringLiteral("*.htm"), false).size();
    });

    std::printf("find -type f:                  %.3f s\n", findtime);
    std::printf("collection, all files (*.*):   %.3f s  %zu files  ratio %.2f\n", walktime,
                collected, walktime / findtime);
    std::printf("  of which the walk alone:     %.3f s\n", walkonly);
    std::printf("  and the archive filter:      %.3f s\n", filteronly);
    std::printf("collection, pattern (*.htm):   %.3f s  %zu files  ratio %.2f\n", patterntime,
                patterned, patterntime / findtime);

    // The steady state of an incremental site: every file marked as sent.
    for (const QString& file : walked) {
        // Marking is not timed, and it has to come after the measurements above because it changes
        // the files they collect.
        hoister::setnormalattributes(file);
    }
    size_t unchanged = 0;
    const double markedtime = best([&] {
        unchanged = hoister::collectsourcefiles(root, QStringLiteral("*.*"), false).size();
    });
    std::printf("collection, all marked (*.*):  %.3f s  %zu files  ratio %.2f\n", markedtime,
                unchanged, markedtime / findtime);
    // The peak is that of this process only; the find children are not counted in it.
    std::printf("peak memory: %.1f MiB\n", hoister::bench::peakmib());
    // Only the count of the first collection decides success. Slow timings do not fail the run,
    // and 2 is kept for a setup that failed.
    return collected == static_cast<size_t>(files) ? 0 : 1;
}
