// net, inside the module: the state of one request, one part per owner. The main
// thread owns `main`; the HTTP thread owns `http` while the transfer runs; the body
// goes through `sink` (its header says who touches what). Whoever ends the transfer
// writes `outcome` once and publishes the request to the finished queue; the main
// thread takes it from there in the pump, and only then reads it.
#pragma once
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/BodySink.h"
#include "platform/net/TransferOutcome.h"
#include "platform/net/WebRequest.h"

namespace plat {

// Main thread only.
struct RequestDelivery {
    std::weak_ptr<WebRequest> owner;
    bool sent = false;
    bool delivered = false;  // done as the main thread sees it
    bool callbacksRun = false;
    bool abortedByMain = false;
    TransferOutcome done;  // as delivered
    std::string text;
    std::vector<std::function<void(WebRequest&)>> callbacks;
};

// HTTP thread only while in flight; read by whoever completes the transfer.
struct RequestTransfer {
    using Clock = std::chrono::steady_clock;

    RequestTransfer() = default;
    RequestTransfer(const RequestTransfer&) = delete;
    RequestTransfer& operator=(const RequestTransfer&) = delete;
    ~RequestTransfer() {
        if (headerList) curl_slist_free_all(headerList);
        if (easy) curl_easy_cleanup(easy);
    }

    CURL* easy = nullptr;
    bool toFile = false;     // options.downloadTo is set
    bool holdsSlot = false;  // counted in its group's running transfers until published
    struct HttpLane* lane = nullptr;  // the transfer thread that runs it, once started
    int64_t resumeFrom = 0;  // bytes already in the file when the transfer started
    // Set from the headers before the first byte of the body: the file is continued
    // from `appendFrom` (a matching 206) instead of written from 0.
    int64_t appendFrom = 0;
    bool badRange = false;
    bool paused = false;
    CURLcode rc = CURLE_OK;  // how the transfer ended; set before the sink is told
    char errbuf[CURL_ERROR_SIZE] = {};
    bool overLimit = false;
    bool stalled = false;
    Clock::time_point stallWindowStart;
    Clock::time_point lastQueued;
    int64_t stallWindowBytes = 0;
    curl_slist* headerList = nullptr;
    std::string caFile;  // the CA bundle the transfer trusts ("" = the system's), for messages
    long httpCode = 0;
    std::string redirectUrl;
};

struct WebRequest::State {
    // Set at creation, read-only afterwards.
    std::string url;
    WebRequestOptions options;
    std::string host;   // for messages
    std::string where;  // "host:port" for messages
    double scale = 1;

    RequestDelivery main;

    // Shared by all threads.
    std::atomic<int64_t> downloaded{0};
    std::atomic<int64_t> contentLength{-1};
    std::atomic<bool> abortRequested{false};
    std::atomic<bool> started{false};

    RequestTransfer http;
    BodySink sink;
    TransferOutcome outcome;
};

}  // namespace plat
