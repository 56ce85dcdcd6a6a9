#include "engine/storefile.h"

namespace hoister {

QString partname(const QString& remotename) {
    return u'.' + remotename + QStringLiteral(".hoister-part");
}

storeresult storefile(ftpclient& client, const storejob& job) {
    storeresult done;
    if (!job.safereplace) {
        done.sent = client.upload(job.localpath, job.uploaddir, job.uploadname) == 1;
    } else {
        const QString part = partname(job.remotename);
        if (client.upload(job.localpath, job.uploaddir, part) == 1) {
            // The directory as upload() takes it: "" for the current one, a "/" added where
            // missing.
            const QString dir = job.uploaddir.isEmpty() || job.uploaddir.endsWith(u'/')
                                    ? job.uploaddir
                                    : job.uploaddir + u'/';
            done.sent = client.rename(dir + part, dir + job.remotename) == 1;
            if (!done.sent) {
                done.renamerefused = true;
                done.renameerror = client.lasterror();
                done.sent = client.upload(job.localpath, job.uploaddir, job.uploadname) == 1;
            }
        }
    }
    if (!done.sent) {
        done.error = client.lasterror();
    }
    return done;
}

} // namespace hoister
