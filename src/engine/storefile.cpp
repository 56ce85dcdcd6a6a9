#include "engine/storefile.h"

namespace hoister {

QString partname(const QString& remotename) {
    return u'.' + remotename + QStringLiteral(".hoister-part");
}

storeresult storefile(ftpclient& client, const storejob& job) {
    storeresult done;
    // The directory as upload() takes it: "" for the current one, a "/" added where missing.
    const QString dir = job.uploaddir.isEmpty() || job.uploaddir.endsWith(u'/')
                            ? job.uploaddir
                            : job.uploaddir + u'/';
    QString part = partname(job.remotename);
    bool partshere = job.partleft;
    const auto storepart = [&] {
        if (client.upload(job.localpath, job.uploaddir, part) == 1) {
            return true;
        }
        // Some servers refuse every name beginning with "." (553): the part name without it
        // still keeps a half-sent file from standing under the real name.
        if (!client.lasterror().contains(QStringLiteral("553"))) {
            return false;
        }
        part = job.remotename + QStringLiteral(".hoister-part");
        return client.upload(job.localpath, job.uploaddir, part) == 1;
    };
    if (!job.safereplace) {
        done.sent = client.upload(job.localpath, job.uploaddir, job.uploadname) == 1;
    } else if (storepart()) {
        done.renamed = client.rename(dir + part, dir + job.remotename) == 1;
        done.sent = done.renamed;
        if (!done.sent) {
            done.renamerefused = true;
            done.renameerror = client.lasterror();
            partshere = true;
            done.sent = client.upload(job.localpath, job.uploaddir, job.uploadname) == 1;
        }
    } else {
        partshere = true; // a store cut off may leave what it wrote
    }
    if (!done.sent) {
        done.error = client.lasterror();
    }
    if (partshere && !done.renamed) {
        // Hoister's own and of no use now; a refusal (none there) changes nothing.
        client.deletefile(dir + part);
    }
    return done;
}

} // namespace hoister
