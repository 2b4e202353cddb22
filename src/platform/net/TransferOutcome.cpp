/*
 * Turns the facts of an ended transfer into a Result and one sentence for the user. Classify walks
 * kRows from the top, and the first row that fits by libcurl code and condition supplies both the
 * result and the function that words the message. Conditions and message functions work only from
 * the TransferFacts passed in, so a new failure case needs a row and, where no existing one fits,
 * a function of each kind.
 */
#include "platform/net/TransferOutcome.h"

#include <cstring>

#include <fmt/format.h>

namespace plat {

namespace {

using R = WebRequest::Result;
using Facts = TransferFacts;

// The g format drops trailing zeros: 30.0 gives "30 s" and 2.5 gives "2.5 s".
std::string Seconds(double s) { return fmt::format("{:g} s", s); }

// Ends the rows of a code: anything below it with the same code would be unreachable.
bool Always(const Facts&) { return true; }
// A negative length means none was announced, so there is nothing to compare. With 1000 announced,
// 600 received is a mismatch; an announced 0 is still checked.
bool LengthMismatch(const Facts& f) { return f.contentLength >= 0 && f.downloaded != f.contentLength; }
bool BadRange(const Facts& f) { return f.badRange; }
// The text doubles as the flag: when it is not empty, CreateError hands it out unchanged as the
// message.
bool CreateFailed(const Facts& f) { return !f.createError.empty(); }
bool OverLimit(const Facts& f) { return f.overLimit; }
bool Stalled(const Facts& f) { return f.stalled; }
bool Redirected(const Facts& f) { return !f.redirectUrl.empty(); }

std::string None(const Facts&) { return {}; }

std::string ShortBody(const Facts& f) {
    return fmt::format("Body of {0} has {1} bytes where {2} were announced", f.url, f.downloaded, f.contentLength);
}

std::string HttpStatus(const Facts& f) { return fmt::format("HTTP {0} from {1}", f.code, f.url); }

// With 500 bytes on disk the file holds bytes 0 to 499, so the range has to begin at 500, which is
// the number shown. This only words the message; the file is not touched here.
std::string RangeMismatch(const Facts& f) {
    return fmt::format("{0} answered a range of {1} that does not start at byte {2}, where the "
                       "file on disk ends; the file is removed, so that the next attempt starts over",
                       f.where, f.url, f.resumeFrom);
}

std::string CreateError(const Facts& f) { return f.createError; }

std::string BodyTooLong(const Facts& f) {
    return fmt::format("Body of {0} exceeds the limit of {1} bytes; the transfer was cut off", f.url,
                       f.maxBodyBytes);
}

// The error number travels in the facts because errno itself may have been overwritten by the time
// the message is built.
std::string WriteFailed(const Facts& f) {
    return fmt::format("Could not write the body of {0} to {1}: {2}. Check the free disk space.", f.url,
                       f.downloadTo.string(), std::strerror(f.writeErrno));
}

// The window is already scaled, so the text names the time that really applied, not the one in the
// options.
std::string StallText(const Facts& f) {
    return fmt::format("Transfer from {0} stalled: fewer than {1} bytes/s for {2}. Check the network "
                       "connection and the server at {3}.",
                       f.url, f.stallBytesPerSecond, Seconds(f.stallWindowSeconds), f.where);
}

// Shares its sentence with WebRequest::Abort, so an abort reads the same whichever side reports
// it.
std::string Aborted(const Facts& f) { return AbortedText(f.url); }

std::string NoHost(const Facts& f) {
    return fmt::format("Could not resolve host {0} ({1}). Check the domain name and the network connection.",
                       f.host, f.detail);
}

std::string NoConnect(const Facts& f) {
    return fmt::format("Could not connect to {0} ({1}). Check that the server is running and the address "
                       "and port are right.",
                       f.where, f.detail);
}

std::string TimedOut(const Facts& f) {
    return fmt::format("Request to {0} timed out ({1}). Check the network connection and the server at {2}.",
                       f.url, f.detail, f.where);
}

std::string ClosedEarly(const Facts& f) {
    return fmt::format("Connection to {0} closed before the whole body of {1} arrived ({2}). Check the "
                       "network connection and the server.",
                       f.where, f.url, f.detail);
}

std::string Reset(const Facts& f) {
    return fmt::format("Connection to {0} was reset or closed without an answer ({1}). Check the network "
                       "connection and the server.",
                       f.where, f.detail);
}

// Serves four TLS codes. The closing advice depends on which certificates were trusted: a
// configured bundle is named by its path, an empty path means the system's.
std::string BadPeer(const Facts& f) {
    return fmt::format("Secure connection to {0} failed: {1}. Check the server's certificate and {2}.", f.where,
                       f.detail,
                       f.caFile.empty() ? std::string("the system's CA certificates") : "the CA file " + f.caFile);
}

std::string RefusedRedirect(const Facts& f) {
    return fmt::format("{0} redirected to {1}, which is refused: a secure request stays on HTTPS and no "
                       "request leaves HTTP(S). Check the server's redirect.",
                       f.url, f.redirectUrl);
}

std::string BadUrl(const Facts& f) {
    return fmt::format("Malformed or unsupported URL \"{0}\" ({1}). Check the configured address.", f.url,
                       f.detail);
}

std::string Failed(const Facts& f) {
    return fmt::format("Request to {0} failed: {1}. Check the network connection and the server at {2}.", f.url,
                       f.detail, f.where);
}

// The first row whose code matches and whose condition holds decides; a code not
// in the table is a connection failure of the last row.
struct Row {
    CURLcode rc;
    // Asked only after the code has matched.
    bool (*when)(const Facts&);
    R result;
    std::string (*text)(const Facts&);
};

// CURL_LAST is libcurl's end marker for the enum, not an error a transfer ends with, so it is free
// to act as the wildcard.
constexpr CURLcode kAnyOther = CURL_LAST;

// Order matters among rows that share a code. A write error with both badRange and overLimit set
// is reported as the range mismatch, and a callback abort counts as Aborted only when the transfer
// had not stalled. The wildcard row must stay last, since it matches every code.
constexpr Row kRows[] = {
    {CURLE_OK, LengthMismatch, R::DataProcessingError, ShortBody},
    {CURLE_OK, Always, R::Success, None},
    {CURLE_HTTP_RETURNED_ERROR, Always, R::ProtocolError, HttpStatus},
    {CURLE_WRITE_ERROR, BadRange, R::DataProcessingError, RangeMismatch},
    {CURLE_WRITE_ERROR, CreateFailed, R::DataProcessingError, CreateError},
    {CURLE_WRITE_ERROR, OverLimit, R::DataProcessingError, BodyTooLong},
    {CURLE_WRITE_ERROR, Always, R::DataProcessingError, WriteFailed},
    {CURLE_ABORTED_BY_CALLBACK, Stalled, R::ConnectionError, StallText},
    {CURLE_ABORTED_BY_CALLBACK, Always, R::Aborted, Aborted},
    {CURLE_COULDNT_RESOLVE_HOST, Always, R::ConnectionError, NoHost},
    {CURLE_COULDNT_CONNECT, Always, R::ConnectionError, NoConnect},
    {CURLE_OPERATION_TIMEDOUT, Always, R::ConnectionError, TimedOut},
    {CURLE_PARTIAL_FILE, Always, R::ConnectionError, ClosedEarly},
    {CURLE_RECV_ERROR, Always, R::ConnectionError, Reset},
    {CURLE_SEND_ERROR, Always, R::ConnectionError, Reset},
    {CURLE_GOT_NOTHING, Always, R::ConnectionError, Reset},
    {CURLE_PEER_FAILED_VERIFICATION, Always, R::ConnectionError, BadPeer},
    {CURLE_SSL_CONNECT_ERROR, Always, R::ConnectionError, BadPeer},
    {CURLE_SSL_CACERT_BADFILE, Always, R::ConnectionError, BadPeer},
    {CURLE_SSL_CERTPROBLEM, Always, R::ConnectionError, BadPeer},
    {CURLE_UNSUPPORTED_PROTOCOL, Redirected, R::ConnectionError, RefusedRedirect},
    {CURLE_UNSUPPORTED_PROTOCOL, Always, R::ConnectionError, BadUrl},
    {CURLE_URL_MALFORMAT, Always, R::ConnectionError, BadUrl},
    {kAnyOther, Always, R::ConnectionError, Failed},
};

}  // namespace

// The last row accepts everything, so the loop always sets a result and InProgress never leaves
// here. The status code and overLimit are copied whichever row wins, which is why a reader of
// overLimit has to look at the result as well. For example, CURLE_OK with 600 of 1000 bytes fails
// the first row's check and becomes DataProcessingError, even if the status was 200.
TransferOutcome Classify(const TransferFacts& f) {
    TransferOutcome out;
    out.code = f.code;
    out.overLimit = f.overLimit;
    for (const Row& row : kRows) {
        if ((row.rc == f.rc || row.rc == kAnyOther) && row.when(f)) {
            out.result = row.result;
            out.error = row.text(f);
            break;
        }
    }
    return out;
}

std::string AbortedText(const std::string& url) { return fmt::format("Request to {0} was aborted", url); }

}  // namespace plat
