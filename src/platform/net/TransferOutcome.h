// net, inside the module: what a finished transfer means for its caller. The HTTP
// thread gathers the facts of a transfer (libcurl's code and what the callbacks
// saw); Classify turns them, by one table, into the Result and a sentence that names
// what failed and how to fix it. Pure functions, any thread.
#pragma once
#include <curl/curl.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/net/WebRequest.h"

namespace plat {

// Everything a transfer leaves behind for its caller, written once by whoever ends
// it and handed to the main thread with the finished request.
struct TransferOutcome {
    WebRequest::Result result = WebRequest::Result::InProgress;
    long code = 0;
    std::string error;
    std::string sha;          // lowercase hex, when computeSha256 and it succeeded
    int64_t resumedFrom = 0;  // first byte this transfer received
    bool overLimit = false;   // the body exceeded maxBodyBytes
};

// What the transfer ended with, as the classifier needs it.
struct TransferFacts {
    CURLcode rc = CURLE_OK;
    long code = 0;            // HTTP status
    std::string url;
    std::string host;         // for messages
    std::string where;        // "host:port" for messages
    std::string detail;       // libcurl's error text
    std::string caFile;       // the CA bundle trusted ("" = the system's)
    std::string redirectUrl;  // the last Location seen
    int64_t contentLength = -1;
    int64_t downloaded = 0;
    int64_t maxBodyBytes = 0;
    std::filesystem::path downloadTo;
    int64_t resumeFrom = 0;   // bytes in the file when the transfer started
    bool badRange = false;    // a 206 whose range does not continue the file
    std::string createError;  // the sink could not create or continue the file
    bool overLimit = false;
    int writeErrno = 0;
    bool stalled = false;
    long stallBytesPerSecond = 0;
    double stallWindowSeconds = 0;  // already scaled
};

// The Result and error sentence of a finished transfer (result, code, error and
// overLimit are set; the rest is left to the caller).
TransferOutcome Classify(const TransferFacts& f);

// The one sentence for a request ended by its caller.
std::string AbortedText(const std::string& url);

}  // namespace plat
