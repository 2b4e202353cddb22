#pragma once
#include <concepts>
#include <coroutine>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace plat {

class Engine;
class Component;
struct RoutineRoot;

// A step routine: a coroutine resumed by the frame loop. `co_await` inside it on
//   WaitForSeconds / WaitForSecondsRealtime / NextFrame / EndOfFrame / WaitUntil,
//   another Routine (runs it inline at once; goes on when it ends),
//   a RoutineHandle (a routine started on its own), or anything with IsDone().
// Awaiting what is already so (a condition that holds, work that is done) does not
// suspend. Between frames (the real-time loop's idle passes) a wait is taken up early:
// a wait on work (a RoutineHandle or anything with IsDone: it ends once and stays
// ended) goes on in the pass that finds the work done, so a routine goes through a
// chain of steps whose work is in within one frame; a WaitUntil condition, which may
// come true again and again, ends once a frame at most for a routine, counting the
// frame's own resume.
class Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : _h(h) {}
    Routine(Routine&& o) noexcept : _h(std::exchange(o._h, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            if (_h) _h.destroy();
            _h = std::exchange(o._h, {});
        }
        return *this;
    }
    ~Routine() {
        if (_h) _h.destroy();
    }
    bool Valid() const { return static_cast<bool>(_h); }
    bool Done() const;
    Handle Raw() const { return _h; }

private:
    Handle _h;
};

// Reference to a started routine; done once it ended or was stopped (or its owner died).
class RoutineHandle {
public:
    RoutineHandle() = default;
    explicit RoutineHandle(std::weak_ptr<RoutineRoot> r) : _root(std::move(r)) {}
    bool IsDone() const;
    void Stop();

private:
    std::weak_ptr<RoutineRoot> _root;
};

struct WaitForSeconds {
    double seconds;
};
struct WaitForSecondsRealtime {
    double seconds;
};
struct NextFrame {};
struct EndOfFrame {};
struct WaitUntil {
    std::function<bool()> ready;
};

template <class T>
concept HasIsDone = requires(const T& t) {
    { t.IsDone() } -> std::convertible_to<bool>;
};
template <class T>
concept PointerToIsDone = requires(const T& t) {
    { t->IsDone() } -> std::convertible_to<bool>;
};

namespace detail {
enum class WaitKind { Frame, EndOfFrame };
// "Type on 'object'", for log lines about a routine's owner.
std::string DescribeOwner(const Component* owner);
// Registers `h` to be resumed by the frame loop once `ready` holds.
// `work`: the wait is on work that ends once (see Routine).
void RegisterWait(std::coroutine_handle<> h, const std::weak_ptr<RoutineRoot>& root, WaitKind kind,
                  std::function<bool()> ready, bool work);
double ScaledTime();
void NoteRoutineEnded();
double RealTime();
long FrameCount();

struct WaitAwaiter {
    std::function<bool()> ready;
    WaitKind kind = WaitKind::Frame;
    bool checkNow = true;
    bool work = false;
    bool await_ready() const { return checkNow && ready && ready(); }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) {
        RegisterWait(h, h.promise().root, kind, ready, work);
    }
    void await_resume() const noexcept {}
};
}  // namespace detail

struct RoutineRoot {
    const Component* owner = nullptr;  // outlives the routine: its destruction stops it
    Routine routine;
    bool done = false;
    bool stopped = false;
    long resumedInFrame = -1;  // frame of its last resume: a condition ends once a frame at most
};

struct Routine::promise_type {
    std::weak_ptr<RoutineRoot> root;
    std::coroutine_handle<> continuation;
    bool done = false;

    Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        std::coroutine_handle<> await_suspend(Handle h) noexcept {
            auto& p = h.promise();
            p.done = true;
            auto r = p.root.lock();
            // A nested routine that stopped (it threw, or was stopped) takes its caller along.
            if (p.continuation && !(r && r->stopped)) return p.continuation;
            if (r && !r->stopped) r->done = true;
            detail::NoteRoutineEnded();
            return std::noop_coroutine();
        }
        void await_resume() const noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();

    // Nested routine: runs at once inside the awaiting one.
    struct NestedAwaiter {
        Routine child;
        bool await_ready() const { return !child.Valid() || child.Done(); }
        std::coroutine_handle<> await_suspend(Handle parent) {
            auto& cp = child.Raw().promise();
            cp.root = parent.promise().root;
            cp.continuation = parent;
            return child.Raw();
        }
        void await_resume() const noexcept {}
    };
    NestedAwaiter await_transform(Routine&& r) { return NestedAwaiter{std::move(r)}; }

    detail::WaitAwaiter await_transform(WaitForSeconds w) {
        double until = detail::ScaledTime() + w.seconds;
        return {[until] { return detail::ScaledTime() + 1e-9 >= until; }, detail::WaitKind::Frame, false};
    }
    detail::WaitAwaiter await_transform(WaitForSecondsRealtime w) {
        double until = detail::RealTime() + w.seconds;
        return {[until] { return detail::RealTime() + 1e-9 >= until; }, detail::WaitKind::Frame, false};
    }
    detail::WaitAwaiter await_transform(NextFrame) {
        long f = detail::FrameCount();
        return {[f] { return detail::FrameCount() > f; }, detail::WaitKind::Frame, false};
    }
    detail::WaitAwaiter await_transform(EndOfFrame) { return {[] { return true; }, detail::WaitKind::EndOfFrame, false}; }
    detail::WaitAwaiter await_transform(WaitUntil w) { return {std::move(w.ready), detail::WaitKind::Frame, true}; }
    detail::WaitAwaiter await_transform(RoutineHandle h) {
        return {[h] { return h.IsDone(); }, detail::WaitKind::Frame, true, true};
    }
    template <HasIsDone T>
    detail::WaitAwaiter await_transform(T& t) {
        return {[&t] { return static_cast<bool>(t.IsDone()); }, detail::WaitKind::Frame, true, true};
    }
    template <PointerToIsDone P>
    detail::WaitAwaiter await_transform(P p) {
        return {[p] { return static_cast<bool>(p->IsDone()); }, detail::WaitKind::Frame, true, true};
    }
};

inline bool Routine::Done() const { return !_h || _h.promise().done; }

}  // namespace plat
