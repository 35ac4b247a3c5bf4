/*
 * Downloads one small document over HTTPS with libcurl and follows redirects itself, so each new
 * address passes the same test as the first. fetch checks the address, then loops: every hop gets
 * a new curl handle, an empty body and whatever is left of one shared deadline. receive gathers
 * the body and aborts the transfer when it would pass the limit. The loop ends with a 2xx body or
 * an error; a redirect that is accepted merely replaces the URL and goes round again.
 */
#include "system/HTTPSFeed.hpp"

#include "platform/URLParts.hpp"
#include "platform/Uptime.hpp"

#include <curl/curl.h>

#include <cmath>
#include <memory>

namespace bw {
namespace {

struct EasyFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyFree>;

bool curlReady() {
    // A function-local static runs the global initialisation once, even with several threads
    // calling; a failure is remembered too, so later calls report it without a retry.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

// The body of one response, refused past the limit.
struct Body {
    std::string bytes;
    bool tooLarge = false;
};

size_t receive(char* data, size_t size, size_t count, void* context) {
    auto* body = static_cast<Body*>(context);
    const size_t length = size * count;
    // The subtraction cannot wrap, because a chunk is appended only if it fits. With 1048000 bytes
    // held, 576 remain: a chunk of 576 is taken and one of 577 is refused whole.
    if (length > HTTPSFeed::maxFeedBytes - body->bytes.size()) {
        body->tooLarge = true;
        return 0; // ends the transfer with CURLE_WRITE_ERROR
    }
    body->bytes.append(data, length);
    return length;
}

template <class T>
bool set(CURL* handle, CURLoption option, T value) {
    return curl_easy_setopt(handle, option, value) == CURLE_OK;
}

} // namespace

bool HTTPSFeed::valid(const std::optional<std::string>& url) {
    if (!url) return false;
    auto parts = URLParts::parse(*url);
    return parts && parts->scheme == "https" && parts->host && !parts->host->empty() && !parts->user &&
           !parts->password;
}

std::optional<std::string> HTTPSFeed::redirect(const std::string& target) const {
    if (!valid(target)) return std::nullopt;
    return target;
}

Result<std::string, UpdateError> HTTPSFeed::fetch(const std::string& address, const Options& options) {
    if (!valid(address)) return fail(UpdateError(UpdateParseError::unsafeFeed));
    if (!curlReady()) return fail(UpdateError(FeedLoadError{CURLE_FAILED_INIT}));
    const double deadline = systemUptime() + options.timeout;
    const HTTPSFeed policy;
    std::string url = address;

    for (int hop = 0;; ++hop) {
        const double remaining = deadline - systemUptime();
        if (!(remaining > 0)) return fail(UpdateError(FeedLoadError{CURLE_OPERATION_TIMEDOUT}));
        // libcurl reads a timeout of 0 as no timeout at all, so the rest is rounded up and kept at
        // 1 ms or more: 0.0004 s left becomes 1, not 0.
        const long remainingMs = std::max(1L, static_cast<long>(std::ceil(remaining * 1000)));

        Easy easy(curl_easy_init());
        if (!easy) return fail(UpdateError(FeedLoadError{CURLE_FAILED_INIT}));
        CURL* handle = easy.get();
        Body body;
        // One failed option stops the fetch before anything is sent, so a transfer cannot run with
        // part of these limits missing. Following is switched off so that a 3xx response comes
        // back to this loop.
        const bool configured = set(handle, CURLOPT_URL, url.c_str()) && set(handle, CURLOPT_PROTOCOLS_STR, "https") &&
                                set(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https") &&
                                set(handle, CURLOPT_FOLLOWLOCATION, 0L) && set(handle, CURLOPT_HTTPGET, 1L) &&
                                set(handle, CURLOPT_SSL_VERIFYPEER, 1L) && set(handle, CURLOPT_SSL_VERIFYHOST, 2L) &&
                                set(handle, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED)) &&
                                set(handle, CURLOPT_NOSIGNAL, 1L) && set(handle, CURLOPT_TIMEOUT_MS, remainingMs) &&
                                set(handle, CURLOPT_CONNECTTIMEOUT_MS, remainingMs) &&
                                set(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxFeedBytes)) &&
                                set(handle, CURLOPT_WRITEFUNCTION, receive) && set(handle, CURLOPT_WRITEDATA, &body) &&
                                (!options.caFile || (set(handle, CURLOPT_CAINFO, options.caFile->c_str()) &&
                                                     set(handle, CURLOPT_CAPATH, static_cast<const char*>(nullptr))));
        if (!configured) return fail(UpdateError(FeedLoadError{CURLE_FAILED_INIT}));

        const CURLcode result = curl_easy_perform(handle);
        // The size limit shows up in two ways: curl refuses an announced length, or receive stops
        // a body that grew too long. The flag tells the second from other write errors.
        if (result == CURLE_FILESIZE_EXCEEDED || (result == CURLE_WRITE_ERROR && body.tooLarge))
            return fail(UpdateError(UpdateParseError::largeFeed));
        if (result != CURLE_OK) return fail(UpdateError(FeedLoadError{result}));

        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        // Hops 0 to 15 may be followed, which makes 17 requests at most; a redirect answered to
        // the last one falls through to the status check below.
        if (status >= 300 && status < 400 && hop < maxRedirects) {
            const char* location = nullptr;
            curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
            if (location != nullptr) {
                // The location text belongs to the curl handle, which is freed at the end of this
                // pass, so the address is copied into url before continuing.
                if (auto next = policy.redirect(location)) {
                    url = *next;
                    continue;
                }
            }
        }
        // A refused redirect is the final response, and not a feed.
        if (status < 200 || status > 299) return fail(UpdateError(UpdateParseError::unavailable));
        const char* finalURL = nullptr;
        curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &finalURL);
        if (finalURL == nullptr || !valid(std::string(finalURL)))
            return fail(UpdateError(UpdateParseError::unavailable));
        return std::move(body.bytes);
    }
}

} // namespace bw
