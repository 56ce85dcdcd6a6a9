#pragma once

#include <QString>

namespace hoister {

// Text helpers that split local paths and turn them into remote ones. The local separator is
// "/"; ":" is an ordinary name character.

// The text up to and including the last "/"; "" when there is none.
QString dirpart(const QString& path);
// The text after the last "/": the whole text without one, "" when it ends in "/".
QString filepart(const QString& path);
// The part of dir below the source directory searchdir, found by length alone: the last
// dir.size() - searchdir.size() characters; "" when dir is not longer.
QString relativepart(const QString& dir, const QString& searchdir);
// The remote form of a path below the remote root. Local paths already separate with "/", and
// "\" is an ordinary character of a POSIX name (a directory "a\b" is one directory on the
// server too), so the path is kept as it is.
QString slashpath(const QString& path);
// The source directory as a run uses it: with its closing "/", except that an empty text stays
// empty, so that it fails the directory check instead of naming the root of the file system.
QString withslash(const QString& dir);

} // namespace hoister
