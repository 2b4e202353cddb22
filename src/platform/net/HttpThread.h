// net, inside the module: the HTTP threads as the request side sees them. A few
// threads (half the cores, at most 6) each run their transfers on a libcurl multi
// handle, with sink workers for bodies that go to a file or a hash in more than one
// chunk (small ones are finished on the transfer thread); they are made on first use
// and ended by Shutdown. Requests
// go in with Submit; finished ones come back through TakeFinished, each with its
// outcome written. Every function here is for the main thread.
#pragma once
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/RequestState.h"

namespace plat::httpthread {

using StatePtr = std::shared_ptr<WebRequest::State>;

// True while the threads exist.
bool Running();
// Hands a request to the threads (made now if need be).
void Submit(StatePtr s);
// Queues a request that never reaches the thread as finished (made now if need be).
void PostFinished(StatePtr s);
// A request was aborted: the thread drops its transfer or queue place soon. No-op
// when the thread is not running.
void NoteAbort();
// Requests finished since the last call, swapped into `out` (which must be empty);
// nothing when the thread is not running. The main thread is woken once for each
// batch (Engine::WakeIdle), not for each request.
void TakeFinished(std::vector<StatePtr>& out);
// Requests handed in and not yet finished.
int InFlight();
// Ends the thread: requests not yet delivered end as aborted, and a download file
// that is not kept for resuming is removed.
void Shutdown();
// The CA bundle for transfers that start afterwards, kept across a shutdown.
void SetCaFile(std::string caFile);

}  // namespace plat::httpthread
