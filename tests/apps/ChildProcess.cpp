/*
 * Starts a program with its three standard streams on pipes and collects its output while the
 * caller goes on. Two reader threads append to the buffers under one mutex and signal the
 * condition variable that WaitForOutput sleeps on. Wait reaps the child, then joins the readers,
 * so the buffers are complete when it returns an exit code.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace apptest {

ChildProcess::ChildProcess(std::string program, std::vector<std::string> args) {
    int in[2], out[2], err[2];
    // Close-on-exec keeps the original pipe ends out of the new program; the copies dup2 makes
    // lack the flag and survive. A leaked write end would delay end-of-file.
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) return;
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer into the strings, so they are taken after the vector has stopped growing,
    // and before fork so the child need not allocate.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    _pid = ::fork();
    if (_pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    _in = in[1];
    if (_pid < 0) {
        ::close(out[0]);
        ::close(err[0]);
        return;
    }
    ::signal(SIGPIPE, SIG_IGN);
    _outThread = std::thread([this, fd = out[0]] { Reader(fd, &_out); });
    _errThread = std::thread([this, fd = err[0]] { Reader(fd, &_err); });
}

ChildProcess::~ChildProcess() {
    if (_pid > 0 && !_reaped) {
        Kill(SIGKILL);
        Wait(30);
    }
    CloseStdin();
    if (_outThread.joinable()) _outThread.join();
    if (_errThread.joinable()) _errThread.join();
}

void ChildProcess::Reader(int fd, std::string* out) {
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Locked after the blocking read, so a silent child does not block Stdout or Stderr.
        std::lock_guard lock(_mutex);
        out->append(buf, size_t(n));
        _cv.notify_all();
    }
    ::close(fd);
}

void ChildProcess::WriteStdin(const std::string& text) {
    if (_in >= 0) (void)!::write(_in, text.data(), text.size());
}

void ChildProcess::CloseStdin() {
    if (_in >= 0) ::close(_in);
    _in = -1;
}

bool ChildProcess::WaitForOutput(const std::string& text, double seconds, bool onStderr) {
    std::unique_lock lock(_mutex);
    // Searches the whole buffer, so text that arrived before the call counts too.
    return _cv.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
        return (onStderr ? _err : _out).find(text) != std::string::npos;
    });
}

int ChildProcess::Wait(double seconds) {
    if (_pid <= 0) return -1;
    if (_reaped) return _exit;
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(_pid, &status, WNOHANG);
        if (r == _pid) {
            _reaped = true;
            // Death by SIGKILL (9) gives 137; 127 can mean that execv failed.
            _exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= until) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The output is complete once the pipes are closed.
    if (_outThread.joinable()) _outThread.join();
    if (_errThread.joinable()) _errThread.join();
    return _exit;
}

void ChildProcess::Kill(int sig) {
    // After reaping, the system may give the pid to another process.
    if (_pid > 0 && !_reaped) ::kill(_pid, sig);
}

std::string ChildProcess::Stdout() const {
    std::lock_guard lock(_mutex);
    return _out;
}
std::string ChildProcess::Stderr() const {
    std::lock_guard lock(_mutex);
    return _err;
}

}  // namespace apptest
