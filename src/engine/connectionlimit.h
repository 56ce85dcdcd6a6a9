#pragma once

#include <QString>

namespace hoister {

// Whether a failure names the server's limit of connections: a login refused (421, 530) or a
// data channel refused (425) because too many are open from this address or for this user
// ("421 Too many connections from the same IP address.", "530 Sorry, the maximum number of
// clients (4) from your host are already connected."). A connection that meets it is given up
// and its files go to the others; the files themselves are not at fault.
bool isconnectionlimit(const QString& failure);

} // namespace hoister
