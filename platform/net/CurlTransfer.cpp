/*
 * Runs one blocking libcurl transfer and turns its outcome into data, a response and an NSError. A
 * file URL is checked by localFileProblem before libcurl is even loaded. An easy handle is then
 * set up with the limits, the body sink appendBody and the cancel check checkCancelled, performed,
 * and read back for the final URL, the status and the media type. libcurl polls both the task's
 * cancelled flag and the process-wide exiting() flag at each progress report, so either one ends
 * the transfer early.
 */
#include "platform/net/CurlTransfer.h"

#include <memory>
#include <string>

#include "platform/LocalFileCheck.h"
#include "platform/net/CurlLibrary.h"

namespace platform::net {

namespace {

// The system's connection timeout of a request.
constexpr long kTimeoutSeconds = 60;
constexpr long kMaxRedirects = 16;

struct Body {
    foundation::Data bytes;
    bool tooLong = false;
};

// Answering fewer bytes than given makes libcurl end the transfer.
size_t appendBody(char* bytes, size_t size, size_t count, void* userdata) {
    auto* body = static_cast<Body*>(userdata);
    const size_t length = size * count;
    // Written as a subtraction so the sum cannot overflow; the stored size never exceeds the
    // maximum, so the difference never goes below zero. With 67,108,000 of the 67,108,864 allowed
    // bytes stored, a 1,000-byte chunk exceeds the 864 left, sets tooLong and ends the transfer.
    if (length > kURLSessionMaximumBodyBytes - body->bytes.size()) {
        body->tooLong = true;
        return 0;
    }
    body->bytes.insert(body->bytes.end(), bytes, bytes + length);
    return length;
}

// Any nonzero answer aborts the transfer with CURLE_ABORTED_BY_CALLBACK; the byte counts are not
// used.
int checkCancelled(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(userdata)->load() || exiting().load() ? 1 : 0;
}

// Maps libcurl's result codes onto the URL session error codes; any code not listed becomes
// NSURLErrorUnknown.
int64_t errorCode(CURLcode code) {
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL: return NSURLErrorUnsupportedURL;
        case CURLE_URL_MALFORMAT: return NSURLErrorBadURL;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return NSURLErrorCannotFindHost;
        case CURLE_COULDNT_CONNECT: return NSURLErrorCannotConnectToHost;
        case CURLE_OPERATION_TIMEDOUT: return NSURLErrorTimedOut;
        case CURLE_TOO_MANY_REDIRECTS: return NSURLErrorHTTPTooManyRedirects;
        case CURLE_FILE_COULDNT_READ_FILE: return NSURLErrorFileDoesNotExist;
        case CURLE_ABORTED_BY_CALLBACK: return NSURLErrorCancelled;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE: return NSURLErrorSecureConnectionFailed;
        case CURLE_WEIRD_SERVER_REPLY: return NSURLErrorBadServerResponse;
        case CURLE_FILESIZE_EXCEEDED: return NSURLErrorDataLengthExceedsMaximum;
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR: return NSURLErrorNetworkConnectionLost;
        default: return NSURLErrorUnknown;
    }
}

using CurlHandle = std::unique_ptr<CURL, void (*)(CURL*)>;

TransferResult failure(int64_t code, std::string description) {
    return {std::nullopt, std::nullopt, NSError{NSURLErrorDomain, code, std::move(description)}};
}

}  // namespace

NSError cancelledError() { return NSError{NSURLErrorDomain, NSURLErrorCancelled, "cancelled"}; }

std::atomic<bool>& exiting() {
    static std::atomic<bool> flag{false};
    return flag;
}

TransferResult performTransfer(const foundation::URL& url, const std::atomic<bool>& cancelled, long lowSpeedSeconds,
                               long timeoutSeconds) {
    if (url.isFileURL()) {
        // Checked before libcurl is loaded, so a file problem is reported even where libcurl is
        // unavailable.
        if (auto problem = localFileProblem(url.path())) return {std::nullopt, std::nullopt, std::move(*problem)};
    }
    std::string unavailable;
    const CurlLibrary* lib = curlLibrary(&unavailable);
    if (!lib) return failure(NSURLErrorUnknown, unavailable);
    // Declared before the handle: libcurl keeps pointers to both until the
    // handle is cleaned up.
    Body body;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CurlHandle curl(lib->easyInit(), lib->easyCleanup);
    if (!curl) return failure(NSURLErrorUnknown, "out of memory");
    CURL* h = curl.get();
    lib->easySetopt(h, CURLOPT_URL, url.absoluteString().c_str());
    // NOSIGNAL keeps libcurl from using signals for its timeouts, which a process running
    // transfers on several threads needs.
    lib->easySetopt(h, CURLOPT_NOSIGNAL, 1L);
    lib->easySetopt(h, CURLOPT_PROTOCOLS_STR, "http,https,file");
    lib->easySetopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    lib->easySetopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    lib->easySetopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    lib->easySetopt(h, CURLOPT_CONNECTTIMEOUT, kTimeoutSeconds);
    lib->easySetopt(h, CURLOPT_LOW_SPEED_LIMIT, kURLSessionLowSpeedBytesPerSecond);
    lib->easySetopt(h, CURLOPT_LOW_SPEED_TIME, lowSpeedSeconds);
    lib->easySetopt(h, CURLOPT_TIMEOUT, timeoutSeconds);
    // An empty string offers every encoding libcurl supports and has libcurl decode the body, so
    // appendBody receives decoded bytes.
    lib->easySetopt(h, CURLOPT_ACCEPT_ENCODING, "");
    // Refuses a body whose announced size is too large before any of it arrives; appendBody covers
    // bodies that announce no size.
    lib->easySetopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(kURLSessionMaximumBodyBytes));
    lib->easySetopt(h, CURLOPT_USERAGENT, "Corvessa URLSession");
    lib->easySetopt(h, CURLOPT_WRITEFUNCTION, &appendBody);
    lib->easySetopt(h, CURLOPT_WRITEDATA, &body);
    // Progress reports, and with them checkCancelled, run only while NOPROGRESS is off.
    lib->easySetopt(h, CURLOPT_NOPROGRESS, 0L);
    lib->easySetopt(h, CURLOPT_XFERINFOFUNCTION, &checkCancelled);
    lib->easySetopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(&cancelled));
    lib->easySetopt(h, CURLOPT_ERRORBUFFER, errorBuffer);

    CURLcode code = lib->easyPerform(h);
    // A cancel wins over whatever libcurl returned, even a finished transfer.
    if (cancelled.load()) return {std::nullopt, std::nullopt, cancelledError()};
    // Checked before the result code: the short write makes libcurl return a write error, which
    // errorCode would report as unknown.
    if (body.tooLong) return failure(NSURLErrorDataLengthExceedsMaximum, "The resource exceeds the maximum size.");
    if (code != CURLE_OK) return failure(errorCode(code), errorBuffer[0] ? errorBuffer : lib->easyStrerror(code));

    URLResponse response{url, 0, std::nullopt};
    const char* effective = nullptr;
    if (lib->easyGetinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
        if (auto parsed = foundation::URL::parse(effective)) response.url = *parsed;
    }
    long status = 0;
    // The status stays 0 when libcurl has none, as for file URLs.
    if (lib->easyGetinfo(h, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) response.statusCode = status;
    const char* contentType = nullptr;
    if (lib->easyGetinfo(h, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType) {
        // The media type without its parameters ("image/png; q=1" -> "image/png").
        std::string type(contentType);
        type = type.substr(0, type.find(';'));
        while (!type.empty() && type.back() == ' ') type.pop_back();
        response.mimeType = std::move(type);
    }
    return {std::move(body.bytes), std::move(response), std::nullopt};
}

}  // namespace platform::net
