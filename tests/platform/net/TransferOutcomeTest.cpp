/*
 * Checks, without any network, how the facts of a finished transfer are turned into a result and
 * an error sentence. A table gives each case a libcurl code and a small change to a common set of
 * facts; one test applies the change, calls Classify and compares the outcome with the table. The
 * sentences are compared in full, so any change of wording in the classifier has to be made here
 * too.
 */
#include "platform/net/TransferOutcome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

using namespace plat;
using R = WebRequest::Result;

namespace {

// Gives each text its own recognisable value, so that a full sentence shows which field it was
// built from. `host` has no port and `where` has one: the sentence for an unknown host uses the
// first, the one for a refused connection the second.
TransferFacts Base() {
    TransferFacts f;
    f.url = "http://cdn.example:8080/res/a.bundle";
    f.host = "cdn.example";
    f.where = "cdn.example:8080";
    // A fixed text that makes it visible which sentences quote libcurl, such as the time-out, and
    // which do not, such as the stall.
    f.detail = "what libcurl said";
    f.maxBodyBytes = 1000;
    f.downloadTo = "/data/a.bundle";
    f.stallBytesPerSecond = 100;
    // A fraction on purpose: the stall sentence has to print it as "1.5 s" and not round it.
    f.stallWindowSeconds = 1.5;
    return f;
}

// One row of the table. `facts` changes only what differs from Base(), and `error` is the whole
// sentence, empty on success.
struct Case {
    const char* name;
    CURLcode rc;
    std::function<void(TransferFacts&)> facts;
    R result;
    const char* error;
};

// Several rows share a code and pin which fact wins. For a write error a bad range comes before a
// file that could not be created, and that comes before the size limit; the losing fact is set as
// well in those rows. An abort by the callback is a connection error when the transfer stalled,
// and otherwise a plain abort. Even CURLE_OK is not enough for success: 7 bytes where 10 were
// announced is a data error.
const Case kCases[] = {
    {"complete body", CURLE_OK, [](TransferFacts& f) { f.contentLength = 10, f.downloaded = 10; }, R::Success, ""},
    {"unknown length", CURLE_OK, [](TransferFacts& f) { f.downloaded = 10; }, R::Success, ""},
    {"body shorter than announced", CURLE_OK, [](TransferFacts& f) { f.contentLength = 10, f.downloaded = 7; },
     R::DataProcessingError, "Body of http://cdn.example:8080/res/a.bundle has 7 bytes where 10 were announced"},
    {"error status", CURLE_HTTP_RETURNED_ERROR, [](TransferFacts& f) { f.code = 404; }, R::ProtocolError,
     "HTTP 404 from http://cdn.example:8080/res/a.bundle"},
    {"range not continuing the file", CURLE_WRITE_ERROR,
     [](TransferFacts& f) { f.badRange = true, f.resumeFrom = 50, f.createError = "ignored"; },
     R::DataProcessingError,
     "cdn.example:8080 answered a range of http://cdn.example:8080/res/a.bundle that does not start at byte 50, "
     "where the file on disk ends; the file is removed, so that the next attempt starts over"},
    {"file not created", CURLE_WRITE_ERROR,
     [](TransferFacts& f) { f.createError = "Could not create it", f.overLimit = true; }, R::DataProcessingError,
     "Could not create it"},
    {"body over the limit", CURLE_WRITE_ERROR, [](TransferFacts& f) { f.overLimit = true; },
     R::DataProcessingError,
     "Body of http://cdn.example:8080/res/a.bundle exceeds the limit of 1000 bytes; the transfer was cut off"},
    {"disk full", CURLE_WRITE_ERROR, [](TransferFacts& f) { f.writeErrno = ENOSPC; }, R::DataProcessingError,
     "Could not write the body of http://cdn.example:8080/res/a.bundle to /data/a.bundle: No space left on "
     "device. Check the free disk space."},
    {"stalled", CURLE_ABORTED_BY_CALLBACK, [](TransferFacts& f) { f.stalled = true; }, R::ConnectionError,
     "Transfer from http://cdn.example:8080/res/a.bundle stalled: fewer than 100 bytes/s for 1.5 s. Check the "
     "network connection and the server at cdn.example:8080."},
    {"aborted", CURLE_ABORTED_BY_CALLBACK, [](TransferFacts&) {}, R::Aborted,
     "Request to http://cdn.example:8080/res/a.bundle was aborted"},
    {"unknown host", CURLE_COULDNT_RESOLVE_HOST, [](TransferFacts&) {}, R::ConnectionError,
     "Could not resolve host cdn.example (what libcurl said). Check the domain name and the network connection."},
    {"refused", CURLE_COULDNT_CONNECT, [](TransferFacts&) {}, R::ConnectionError,
     "Could not connect to cdn.example:8080 (what libcurl said). Check that the server is running and the "
     "address and port are right."},
    {"timed out", CURLE_OPERATION_TIMEDOUT, [](TransferFacts&) {}, R::ConnectionError,
     "Request to http://cdn.example:8080/res/a.bundle timed out (what libcurl said). Check the network "
     "connection and the server at cdn.example:8080."},
    {"closed early", CURLE_PARTIAL_FILE, [](TransferFacts&) {}, R::ConnectionError,
     "Connection to cdn.example:8080 closed before the whole body of http://cdn.example:8080/res/a.bundle "
     "arrived (what libcurl said). Check the network connection and the server."},
    {"reset on receive", CURLE_RECV_ERROR, [](TransferFacts&) {}, R::ConnectionError,
     "Connection to cdn.example:8080 was reset or closed without an answer (what libcurl said). Check the "
     "network connection and the server."},
    {"reset on send", CURLE_SEND_ERROR, [](TransferFacts&) {}, R::ConnectionError,
     "Connection to cdn.example:8080 was reset or closed without an answer (what libcurl said). Check the "
     "network connection and the server."},
    {"no answer", CURLE_GOT_NOTHING, [](TransferFacts&) {}, R::ConnectionError,
     "Connection to cdn.example:8080 was reset or closed without an answer (what libcurl said). Check the "
     "network connection and the server."},
    {"untrusted peer, system CAs", CURLE_PEER_FAILED_VERIFICATION, [](TransferFacts&) {}, R::ConnectionError,
     "Secure connection to cdn.example:8080 failed: what libcurl said. Check the server's certificate and the "
     "system's CA certificates."},
    {"handshake failed, own CA file", CURLE_SSL_CONNECT_ERROR, [](TransferFacts& f) { f.caFile = "/etc/ca.pem"; },
     R::ConnectionError,
     "Secure connection to cdn.example:8080 failed: what libcurl said. Check the server's certificate and the CA "
     "file /etc/ca.pem."},
    {"bad CA file", CURLE_SSL_CACERT_BADFILE, [](TransferFacts& f) { f.caFile = "/etc/ca.pem"; },
     R::ConnectionError,
     "Secure connection to cdn.example:8080 failed: what libcurl said. Check the server's certificate and the CA "
     "file /etc/ca.pem."},
    {"bad client certificate", CURLE_SSL_CERTPROBLEM, [](TransferFacts&) {}, R::ConnectionError,
     "Secure connection to cdn.example:8080 failed: what libcurl said. Check the server's certificate and the "
     "system's CA certificates."},
    {"refused redirect", CURLE_UNSUPPORTED_PROTOCOL, [](TransferFacts& f) { f.redirectUrl = "ftp://x/a"; },
     R::ConnectionError,
     "http://cdn.example:8080/res/a.bundle redirected to ftp://x/a, which is refused: a secure request stays on "
     "HTTPS and no request leaves HTTP(S). Check the server's redirect."},
    {"unsupported scheme", CURLE_UNSUPPORTED_PROTOCOL, [](TransferFacts&) {}, R::ConnectionError,
     "Malformed or unsupported URL \"http://cdn.example:8080/res/a.bundle\" (what libcurl said). Check the "
     "configured address."},
    {"malformed URL", CURLE_URL_MALFORMAT, [](TransferFacts&) {}, R::ConnectionError,
     "Malformed or unsupported URL \"http://cdn.example:8080/res/a.bundle\" (what libcurl said). Check the "
     "configured address."},
    {"any other code", CURLE_TOO_MANY_REDIRECTS, [](TransferFacts&) {}, R::ConnectionError,
     "Request to http://cdn.example:8080/res/a.bundle failed: what libcurl said. Check the network connection "
     "and the server at cdn.example:8080."},
};

// The name of the case goes into the trace, as all rows run through the same few lines and a
// failure would otherwise not say which row it belongs to.
TEST(TransferOutcome, EachCodeAndFactEndsAsItsKindWithItsSentence) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Made anew for each row, so that a flag set by one row does not decide the next.
        TransferFacts f = Base();
        f.rc = c.rc;
        // Runs before Classify and after the code is set, so a row could still adjust any fact,
        // the code included.
        c.facts(f);
        TransferOutcome out = Classify(f);
        EXPECT_EQ(out.result, c.result) << WebRequestResultName(out.result);
        EXPECT_EQ(out.error, c.error);
        // The status and the limit flag are handed on as they were, whatever the result. In "file
        // not created" the flag stays true although the sentence speaks of the file.
        EXPECT_EQ(out.code, f.code);
        EXPECT_EQ(out.overLimit, f.overLimit);
    }
}

}  // namespace
