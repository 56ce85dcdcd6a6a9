#pragma once

#include "components/ftpendpoint.h"

#include <QString>

namespace hoister {

// A transfer whose data connection the server refused over TLS: "522" (vsftpd: "SSL connection
// failed: session reuse required") or "425" (ProFTPD: "Unable to build data connection:
// Operation not permitted", when the data connection did not resume the login's TLS session).
// What failed, then the server's reply, which says why; empty for any other reply or a
// connection without TLS.
QString tlsdatarefusaltext(const ftpendpoint& endpoint, const QString& reply, const QString& what);

// Whether a failure text is one of those: a run that sees several says once what to try.
bool istlsdatarefusal(const QString& failure);

} // namespace hoister
