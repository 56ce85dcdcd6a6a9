#include "engine/storefile.h"

namespace hoister {

namespace {

const QString partsuffix = QStringLiteral(".hoister-part");

// A store refused because the name begins with ".".
bool dotrefused(const ftpclient& client) {
    return client.lasterror().contains(QStringLiteral("553"));
}

// The directory as upload() takes it: "" for the current one, a "/" added where missing.
QString dirof(const storejob& job) {
    return job.uploaddir.isEmpty() || job.uploaddir.endsWith(u'/') ? job.uploaddir
                                                                   : job.uploaddir + u'/';
}

} // namespace

QString partname(const QString& remotename) {
    return u'.' + remotename + partsuffix;
}

bool ispartname(const QString& name) {
    return name.endsWith(partsuffix) && name.size() > partsuffix.size() + 1;
}

bool removepart(ftpclient& client, const QString& dir, const QString& remotename) {
    // Hoister's own and of no use now; a refusal (none there) changes nothing. A server that
    // refuses dot names got the other spelling.
    if (client.deletefile(dir + partname(remotename)) == 1) {
        return true;
    }
    return dotrefused(client) && client.deletefile(dir + remotename + partsuffix) == 1;
}

storeresult storefile(ftpclient& client, const storejob& job) {
    storeresult done;
    const QString dir = dirof(job);
    QString part = partname(job.remotename);
    bool partshere = job.partleft;
    const auto storepart = [&] {
        if (client.upload(job.localpath, job.uploaddir, part) == 1) {
            return true;
        }
        // Some servers refuse every name beginning with "." (553): the part name without it
        // still keeps a half-sent file from standing under the real name.
        if (!dotrefused(client)) {
            return false;
        }
        part = job.remotename + partsuffix;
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
        if (part == partname(job.remotename)) {
            removepart(client, dir, job.remotename);
        } else {
            client.deletefile(dir + part);
        }
    }
    return done;
}

std::vector<storeresult> storefiles(ftpclient& client, const std::vector<storejob>& jobs) {
    std::vector<storeresult> results;
    results.reserve(jobs.size());
    if (client.batchwindow() <= 1 || jobs.size() <= 1) {
        for (const storejob& job : jobs) {
            results.push_back(storefile(client, job));
        }
        return results;
    }
    std::vector<ftpclient::batchfile> files;
    files.reserve(jobs.size());
    for (const storejob& job : jobs) {
        files.push_back(
            job.safereplace
                ? ftpclient::batchfile{job.localpath, job.uploaddir, partname(job.remotename),
                                       job.remotename}
                : ftpclient::batchfile{job.localpath, job.uploaddir, job.uploadname, QString()});
    }
    std::vector<ftpclient::batchoutcome> outcomes;
    client.uploadbatch(files, outcomes);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const ftpclient::batchoutcome& outcome = outcomes[i];
        storeresult done;
        // The caller learns from it that this server renames.
        done.renamed = jobs[i].safereplace && outcome.renamed;
        done.sent = outcome.stored && (!jobs[i].safereplace || outcome.renamed);
        if (outcome.renamerefused) {
            // As storefile(): said once by the caller, and this file goes in place.
            done.renamerefused = true;
            done.renameerror = outcome.error;
            done.sent =
                client.upload(jobs[i].localpath, jobs[i].uploaddir, jobs[i].uploadname) == 1;
            if (!done.sent) {
                done.error = client.lasterror();
            }
        } else if (!done.sent) {
            done.error = outcome.error;
        }
        // As storefile(): a part file this store or one cut off before left goes.
        if ((jobs[i].partleft || jobs[i].safereplace) &&
            !(jobs[i].safereplace && outcome.renamed)) {
            removepart(client, dirof(jobs[i]), jobs[i].remotename);
        }
        results.push_back(std::move(done));
    }
    return results;
}

} // namespace hoister
