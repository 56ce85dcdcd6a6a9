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
void applytlstrust(CURL* easy, const ftpendpoint& endpoint, const ftptrust& trust);

// A failure of TLS itself in words a user can act on; empty for any other failure.
QString tlsfailuretext(CURL* easy, CURLcode code, const QString& detail,
                       const ftpendpoint& endpoint, const ftptrust& trust);

} // namespace hoister
