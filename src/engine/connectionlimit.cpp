/*
 * Asks for both a reply code standing apart from other digits and a telling phrase, so "530 Login
 * incorrect" does not count.
 */
#include "engine/connectionlimit.h"

#include <QRegularExpression>

namespace hoister {

bool isconnectionlimit(const QString& failure) {
    static const QRegularExpression code(QStringLiteral("(^|\\D)(421|425|530)(\\D|$)"));
    static const QRegularExpression words(QStringLiteral("too many|maximum"),
                                          QRegularExpression::CaseInsensitiveOption);
    return code.match(failure).hasMatch() && words.match(failure).hasMatch();
}

} // namespace hoister
