#pragma once
// A program run as a child process with pipes on stdin, stdout and stderr, read by
// threads into buffers that the test can wait on (bounded).
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace apptest {

class ChildProcess {
public:
    ChildProcess(std::string program, std::vector<std::string> args);
    ~ChildProcess();  // kills the child when it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return _pid > 0; }
    pid_t Pid() const { return _pid; }
    void WriteStdin(const std::string& text);
    void CloseStdin();
    // Waits until `text` appears on stdout (or stderr with `onStderr`), at most `seconds`.
    bool WaitForOutput(const std::string& text, double seconds, bool onStderr = false);
    // Waits for the exit, at most `seconds`; the exit code, 128+signal, or -1 on time-out.
    int Wait(double seconds);
    void Kill(int sig = SIGKILL);

    std::string Stdout() const;
    std::string Stderr() const;
    std::string Transcript() const { return "--- stdout\n" + Stdout() + "--- stderr\n" + Stderr(); }

private:
    void Reader(int fd, std::string* out);

    pid_t _pid = -1;
    int _in = -1;
    int _exit = -1;
    bool _reaped = false;
    mutable std::mutex _mutex;
    std::condition_variable _cv;
    std::string _out, _err;
    std::thread _outThread, _errThread;
};

}  // namespace apptest
