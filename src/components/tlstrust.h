#pragma once

#include "components/ftpendpoint.h"
#include "components/ftptrust.h"

#include <QString>

#include <curl/curl.h>

namespace hoister {

// Sets up TLS for an ftpes:// or ftps:// connection: the login and every data connection
// protected, the certificate checked against the system's store (and the cafile setting's
// authorities) and against the host name, the TLS session reused for the data connections.
// Nothing here or anywhere else turns a check off.
//
// TLS 1.3 is offered only when tls13 is set: with it, libcurl 7.88 often fails to resume the
// session on the data connections (the server's tickets arrive after the handshake, on
// connections it only writes to), so a server that requires reuse refuses uploads at random and
// every other one costs a full handshake per file. The client falls back to TLS 1.3 for a
// server that will not speak TLS 1.2.
void applytlstrust(CURL* easy, const ftpendpoint& endpoint, const ftptrust& trust,
                   bool tls13 = false);

// A failure of TLS itself in words a user can act on; empty for any other failure.
QString tlsfailuretext(CURL* easy, CURLcode code, const QString& detail,
                       const ftpendpoint& endpoint, const ftptrust& trust);

} // namespace hoister
