#pragma once

#include <curl/curl.h>

#include <memory>

namespace hoister {

// Owners of libcurl's handles and lists, so that every path out of a scope frees them.
struct curleasycleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct curlmulticleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct curlslistcleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using curleasy = std::unique_ptr<CURL, curleasycleanup>;
using curlmulti = std::unique_ptr<CURLM, curlmulticleanup>;
using curlslist = std::unique_ptr<curl_slist, curlslistcleanup>;

} // namespace hoister
