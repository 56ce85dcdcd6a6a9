// libcurl's process-wide set-up failing (as when its TLS or SSH library cannot start): connect
// fails at once and says why. This program replaces curl_global_init with one that fails, so
// every test here runs without a working libcurl.
#include "components/ftpclient.h"

#include <curl/curl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using ::testing::HasSubstr;

extern "C" CURLcode curl_global_init(long) {
    return CURLE_FAILED_INIT;
}

namespace {

TEST(curlglobalinit, failedsetupfailsconnectandsayswhy) {
    // SFTP does not go through libcurl.
    for (const QString& server : {u"127.0.0.1"_s, u"ftpes://127.0.0.1"_s}) {
        SCOPED_TRACE(server.toStdString());
        const auto client = hoister::makeftpclient();
        EXPECT_EQ(client->connect(server, u"hoister"_s, u"secret"_s, 2121), 0);
        const std::string error = client->lasterror().toStdString();
        EXPECT_THAT(error, HasSubstr("library could not be started"));
        EXPECT_THAT(error, HasSubstr("libcurl's global set-up failed"));
        EXPECT_EQ(client->changedir(QString()), 0) << "not connected";
    }
}

} // namespace
