#!/usr/bin/env python3
"""The launcher as a user runs it, against curl, on one real HTTP server.

    python3 bench/compare.py            # builds the release preset, runs every workload

One package per workload is built with qelpkg and served by nginx when it is
installed (else by `qelpkg serve`) on loopback. Each round runs, one after the
other, in turn:
  - the whole qel-launcher process with a fresh data folder (a warm one for the
    cached start), timed from process start to its exit and to the game's
    take-over line on stderr;
  - one `curl --parallel --parallel-max 10` process fetching the package's files;
  - ten curl processes, each fetching a tenth of the files, each followed by
    `openssl dgst -sha256` over what it wrote (the ten run at once).
Everything writes below one work folder on the same file system (a tmpfs is
refused). Peak RSS comes from the kernel through /usr/bin/time (for the ten
curl processes: the largest one). Medians over the rounds; peaks are the
largest of the rounds.

Left out: the launcher's time includes its own start-up, the version check and
the module load, which curl does not do; curl's include its process start-up but
no shell. The peers do not verify a signature or rename into a cache. The page
cache is not dropped between rounds, so the server reads from memory for both.
The cached start's peer fetches the configuration and the version file only
(what a start with a complete cache cannot skip).
"""
import argparse
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import threading
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TAKE_OVER = b"[game] the game has taken over"
VERSION = "1.0.0"

WORKLOADS = {
    "small": (2000, 64 << 10, "2,000 x 64 KiB"),
    "large": (20, 50 << 20, "20 x 50 MiB"),
    "cached": (0, 0, "start with a complete cache"),
}


def fs_type(path):
    best, kind = "", "?"
    with open("/proc/mounts") as m:
        for line in m:
            parts = line.split()
            mnt = parts[1]
            if (path == mnt or path.startswith(mnt.rstrip("/") + "/")) and len(mnt) > len(best):
                best, kind = mnt, parts[2]
    return kind


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run(cmd, **kw):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, **kw)


class Server:
    """nginx (when installed) or qelpkg serve over one workload's folder."""

    def __init__(self, root, qelpkg, work, kind):
        self.port = free_port()
        self.kind = kind
        if kind == "nginx":
            conf = os.path.join(work, "nginx.conf")
            tmp = os.path.join(work, "nginx-tmp")
            os.makedirs(tmp, exist_ok=True)
            user = "user root;\n" if os.geteuid() == 0 else ""
            with open(conf, "w") as f:
                f.write(f"""{user}worker_processes 4;
daemon off;
pid {work}/nginx.pid;
error_log {work}/nginx.err warn;
events {{ worker_connections 4096; }}
http {{
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  default_type application/octet-stream;
  client_body_temp_path {tmp}/b; proxy_temp_path {tmp}/p; fastcgi_temp_path {tmp}/f;
  uwsgi_temp_path {tmp}/u; scgi_temp_path {tmp}/s;
  server {{ listen 127.0.0.1:{self.port}; root {root}; }}
}}
""")
            self.proc = subprocess.Popen([shutil.which("nginx"), "-c", conf, "-p", work],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # qelpkg serve serves <platform>/<version>/<file> below its root.
            self.patch = f"http://127.0.0.1:{self.port}/patch"
            self.config = f"http://127.0.0.1:{self.port}/cfg/server-cfg-qel.json"
        else:
            self.proc = subprocess.Popen([qelpkg, "serve", "--root", os.path.join(root, "patch"),
                                          "--port", str(self.port)],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.patch = f"http://127.0.0.1:{self.port}"
            self.config = f"http://127.0.0.1:{self.port}/pc/cfg/server-cfg-qel.json"
        for _ in range(200):
            try:
                socket.create_connection(("127.0.0.1", self.port), 0.1).close()
                return
            except OSError:
                time.sleep(0.02)
        raise SystemExit(f"the {kind} server did not come up on port {self.port}")

    def stop(self):
        self.proc.send_signal(signal.SIGTERM if self.kind != "nginx" else signal.SIGQUIT)
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Workload:
    def __init__(self, name, args, bins):
        count, size, self.label = WORKLOADS[name]
        self.name = name
        self.dir = os.path.join(args.work, name)
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        keys = os.path.join(args.work, "keys")
        if not os.path.exists(os.path.join(keys, "package.key")):
            run([bins["qelpkg"], "keygen", "--out", keys])
        src = os.path.join(args.build, "sample", "input")
        inp = os.path.join(self.dir, "input")
        shutil.copytree(src, inp)
        if count:
            blobs = os.path.join(inp, "Blobs")
            os.makedirs(blobs)
            for i in range(count):
                with open(os.path.join(blobs, f"blob{i:05d}.bin"), "wb") as f:
                    f.write(os.urandom(size))
        self.root = os.path.join(self.dir, "root")
        run([bins["qelpkg"], "build", "--input", inp, "--out", os.path.join(self.root, "patch"),
             "--platform", "android", "--version", VERSION, "--key", os.path.join(keys, "package.key"),
             "--group", "file", "--object", "game_entry"])
        shutil.rmtree(inp)
        self.res = os.path.join(self.dir, "res")
        shutil.copytree(os.path.join(args.build, "resources"), self.res)
        shutil.copy(os.path.join(keys, "package.pub"), os.path.join(self.res, "Keys", "package.pub"))
        self.server = Server(self.root, bins["qelpkg"], self.dir, args.server)
        cfg = open(os.path.join(REPO, "samples", "game", "server-cfg-qel.json")).read()
        cfg = cfg.replace("http://{cdnDomain}/patch", self.server.patch.replace(
            f"127.0.0.1:{self.server.port}", "{cdnDomain}"))
        cfg_dir = os.path.join(self.root, "cfg") if args.server == "nginx" else \
            os.path.join(self.root, "patch", "pc", "cfg")
        os.makedirs(cfg_dir, exist_ok=True)
        with open(os.path.join(cfg_dir, "server-cfg-qel.json"), "w") as f:
            f.write(cfg)
        vdir = os.path.join(self.root, "patch", "android", VERSION)
        if name == "cached":
            self.files = ["MainPkg.version"]
            self.urls = [self.server.config]
        else:
            self.files = sorted(os.listdir(vdir))
            self.urls = []
        self.urls += [f"{self.server.patch}/android/{VERSION}/{n}" for n in self.files]
        self.bytes = sum(os.path.getsize(os.path.join(vdir, n)) for n in self.files)
        self.data = os.path.join(self.dir, "data")
        self.out = os.path.join(self.dir, "curl-out")
        self.launcher = [bins["launcher"], "--config", self.server.config, "--cdn", f"127.0.0.1:{self.server.port}",
                         "--data-dir", self.data, "--resources", self.res, "--language", "en",
                         "--platform", "android"]


class Timed:
    """A process started under /usr/bin/time, which reports the child's peak RSS.

    wait4's own figure cannot be used: the kernel carries the parent's (this
    script's) peak over into the child at exec."""

    n = 0

    def __init__(self, work, cmd, **kw):
        Timed.n += 1
        self.out = os.path.join(work, f"rss-{os.getpid()}-{Timed.n}")
        self.proc = subprocess.Popen(["/usr/bin/time", "-q", "-f", "%M", "-o", self.out] + cmd, **kw)
        self.pid = self.proc.pid

    def rss(self):
        """Peak RSS in MiB, once the process has ended."""
        with open(self.out) as f:
            kib = int(f.read().split()[-1])
        os.unlink(self.out)
        return kib / 1024.0


def vm_rss(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return float("nan")


def launcher_pid(time_pid):
    """The launcher below /usr/bin/time."""
    try:
        with open(f"/proc/{time_pid}/task/{time_pid}/children") as f:
            kids = f.read().split()
        return int(kids[0]) if kids else time_pid
    except OSError:
        return time_pid


def run_launcher(w, fresh):
    if fresh:
        shutil.rmtree(w.data, ignore_errors=True)
    t0 = time.perf_counter()
    timed = Timed(w.dir, w.launcher, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    p = timed.proc
    seen = {"take": None, "rss_after": float("nan"), "log": b""}

    def reader():
        buf = b""
        for chunk in iter(lambda: p.stderr.read1(65536), b""):
            if seen["take"] is None:
                buf += chunk
                if TAKE_OVER in buf:
                    seen["take"] = time.perf_counter() - t0
                    seen["rss_after"] = vm_rss(launcher_pid(p.pid))
            seen["log"] = (seen["log"] + chunk)[-4000:]
    th = threading.Thread(target=reader)
    th.start()
    p.wait()
    t = time.perf_counter() - t0
    th.join()
    rss = timed.rss()
    if p.returncode != 0 or seen["take"] is None:
        sys.stderr.write(seen["log"].decode(errors="replace"))
        raise SystemExit(f"qel-launcher failed ({w.label}): exit code {p.returncode}")
    return {"exit": t, "take": seen["take"], "rss": rss, "rss_after": seen["rss_after"]}


def run_curl_parallel(w):
    shutil.rmtree(w.out, ignore_errors=True)
    os.makedirs(w.out)
    cfg = os.path.join(w.dir, "curl.cfg")
    with open(cfg, "w") as f:
        for i, u in enumerate(w.urls):
            f.write(f'url = "{u}"\noutput = "{w.out}/{i}"\n')
    t0 = time.perf_counter()
    timed = Timed(w.dir, ["curl", "--parallel", "--parallel-max", "10", "--no-progress-meter", "-f", "-K", cfg])
    p = timed.proc
    p.wait()
    t = time.perf_counter() - t0
    rss = timed.rss()
    if p.returncode != 0:
        raise SystemExit(f"curl --parallel failed with {p.returncode}")
    return {"exit": t, "rss": rss}


def run_curl_ten(w):
    shutil.rmtree(w.out, ignore_errors=True)
    os.makedirs(w.out)
    parts = [list(range(i, len(w.urls), 10)) for i in range(min(10, len(w.urls)))]
    t0 = time.perf_counter()
    peaks = []
    curls = {}
    for k, idx in enumerate(parts):
        cmd = ["curl", "--no-progress-meter", "-f"]
        for i in idx:
            cmd += [w.urls[i], "-o", f"{w.out}/{i}"]
        c = Timed(w.dir, cmd)
        curls[c.pid] = (c, idx)
    hashers = {}
    while curls or hashers:
        pid, status = os.waitpid(-1, 0)
        if os.waitstatus_to_exitcode(status) != 0:
            raise SystemExit("a curl or openssl process failed")
        if pid in curls:
            c, idx = curls.pop(pid)
            c.proc.returncode = 0  # reaped above
            peaks.append(c.rss())
            h = Timed(w.dir, ["openssl", "dgst", "-sha256"] + [f"{w.out}/{i}" for i in idx],
                      stdout=subprocess.DEVNULL)
            hashers[h.pid] = h
        elif pid in hashers:
            h = hashers.pop(pid)
            h.proc.returncode = 0
            peaks.append(h.rss())
    t = time.perf_counter() - t0
    return {"exit": t, "rss": max(peaks)}


def med(rows, key):
    return statistics.median(r[key] for r in rows)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default=os.path.join(REPO, "build", "release"),
                    help="build folder of the release preset (built first unless --no-build)")
    ap.add_argument("--no-build", action="store_true")
    ap.add_argument("--work", default=None, help="work folder (default: BUILD/bench-compare); not a tmpfs")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--workloads", default="small,large,cached")
    ap.add_argument("--server", choices=["nginx", "qelpkg"], default="nginx" if shutil.which("nginx") else "qelpkg")
    args = ap.parse_args()
    args.build = os.path.abspath(args.build)
    args.work = os.path.abspath(args.work or os.path.join(args.build, "bench-compare"))
    for tool, pkg in (("curl", "curl"), ("openssl", "openssl"), ("/usr/bin/time", "time")):
        if not shutil.which(tool):
            raise SystemExit(f"{tool} is not installed (apt-get install {pkg})")
    if args.server == "qelpkg" and not shutil.which("nginx"):
        print("nginx is not installed (apt-get install nginx-light): serving with qelpkg serve instead")
    if not args.no_build:
        run(["cmake", "--preset", "release"], cwd=REPO)
        run(["cmake", "--build", "--preset", "release", "--target", "qel-launcher", "qelpkg", "qel_sample_package"],
            cwd=REPO)
    bins = {"launcher": os.path.join(args.build, "apps", "launcher", "qel-launcher"),
            "qelpkg": os.path.join(args.build, "apps", "qelpkg", "qelpkg")}
    os.makedirs(args.work, exist_ok=True)
    kind = fs_type(args.work)
    if kind in ("tmpfs", "ramfs"):
        raise SystemExit(f"{args.work} is on {kind}: pick a folder on a disk with --work")
    print(f"server: {args.server}; work folder {args.work} ({kind}); {args.rounds} alternating rounds, medians")
    results = {}
    for name in args.workloads.split(","):
        w = Workload(name, args, bins)
        try:
            if name == "cached":
                run_launcher(w, True)  # fills the cache
            rows = {"launcher": [], "curl_parallel": [], "curl_ten": []}
            for _ in range(args.rounds):
                rows["launcher"].append(run_launcher(w, name != "cached"))
                rows["curl_parallel"].append(run_curl_parallel(w))
                rows["curl_ten"].append(run_curl_ten(w))
            results[name] = rows
        finally:
            w.server.stop()
            shutil.rmtree(w.out, ignore_errors=True)
        L, P, T = rows["launcher"], rows["curl_parallel"], rows["curl_ten"]
        print(f"\n{w.label}: {len(w.urls)} requests, {w.bytes / 2**20:.1f} MiB")
        print(f"  qel-launcher        exit {med(L, 'exit'):7.3f} s  take-over {med(L, 'take'):7.3f} s  "
              f"peak RSS {max(r['rss'] for r in L):6.1f} MiB  RSS at take-over {med(L, 'rss_after'):6.1f} MiB")
        print(f"  curl --parallel 10  exit {med(P, 'exit'):7.3f} s  peak RSS {max(r['rss'] for r in P):6.1f} MiB")
        print(f"  10 x curl+openssl   exit {med(T, 'exit'):7.3f} s  peak RSS {max(r['rss'] for r in T):6.1f} MiB "
              f"(largest process)")
        print(f"  ratios: launcher exit / curl --parallel {med(L, 'exit') / med(P, 'exit'):.2f}, "
              f"/ 10 x curl+openssl {med(L, 'exit') / med(T, 'exit'):.2f}; "
              f"take-over / 10 x curl+openssl {med(L, 'take') / med(T, 'exit'):.2f}")
    if "cached" in results:
        idle = max(r["rss"] for r in results["cached"]["launcher"])
        for name in ("small", "large"):
            if name in results:
                peak = max(r["rss"] for r in results[name]["launcher"])
                after = med(results[name]["launcher"], "rss_after")
                print(f"memory, {WORKLOADS[name][2]}: peak {peak - idle:+.1f} MiB above a cached start "
                      f"({idle:.1f} MiB), {after - idle:+.1f} MiB at the take-over")


if __name__ == "__main__":
    main()
