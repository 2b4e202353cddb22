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
    "many": (20000, 64 << 10, "20,000 x 64 KiB"),
    "large": (20, 50 << 20, "20 x 50 MiB"),
    "cached": (0, 0, "start with a complete cache"),
}
# The bundle-count row: two packages of 2 KiB bundles that differ only in how many
# they hold, each published as 1.0.0 and as 1.0.1 with the same bundles changed.
SCALE_COUNTS = (400, 20000)
SCALE_SIZE = 2 << 10
SCALE_CHANGED = 200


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


def package_keys(args, bins):
    """The one signing key pair of a run, made at its first use."""
    keys = os.path.join(args.work, "keys")
    if not os.path.exists(os.path.join(keys, "package.key")):
        run([bins["qelpkg"], "keygen", "--out", keys])
    return keys


def write_blobs(folder, count, size):
    """blob00000.bin ... of `size` random bytes each (over what is there)."""
    for i in range(count):
        with open(os.path.join(folder, f"blob{i:05d}.bin"), "wb") as f:
            f.write(os.urandom(size))


def build_version(bins, inp, root, version, keys):
    run([bins["qelpkg"], "build", "--input", inp, "--out", os.path.join(root, "patch"),
         "--platform", "android", "--version", version, "--key", os.path.join(keys, "package.key"),
         "--group", "file", "--object", "game_entry"])


def serve_package(pkg, args, bins, keys):
    """Gives `pkg` the app's resources trusting the run's key and a server of its root;
    returns the version configuration's text for that server and the folder it goes in."""
    pkg.res = os.path.join(pkg.dir, "res")
    shutil.copytree(os.path.join(args.build, "resources"), pkg.res)
    shutil.copy(os.path.join(keys, "package.pub"), os.path.join(pkg.res, "Keys", "package.pub"))
    pkg.server = Server(pkg.root, bins["qelpkg"], pkg.dir, args.server)
    cfg = open(os.path.join(REPO, "samples", "game", "server-cfg-qel.json")).read()
    cfg = cfg.replace("http://{cdnDomain}/patch", pkg.server.patch.replace(
        f"127.0.0.1:{pkg.server.port}", "{cdnDomain}"))
    cfg_dir = os.path.join(pkg.root, "cfg") if args.server == "nginx" else \
        os.path.join(pkg.root, "patch", "pc", "cfg")
    os.makedirs(cfg_dir, exist_ok=True)
    return cfg, cfg_dir


class Workload:
    def __init__(self, name, args, bins):
        count, size, self.label = WORKLOADS[name]
        self.name = name
        self.dir = os.path.join(args.work, name)
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        keys = package_keys(args, bins)
        src = os.path.join(args.build, "sample", "input")
        inp = os.path.join(self.dir, "input")
        shutil.copytree(src, inp)
        if count:
            blobs = os.path.join(inp, "Blobs")
            os.makedirs(blobs)
            write_blobs(blobs, count, size)
        self.root = os.path.join(self.dir, "root")
        build_version(bins, inp, self.root, VERSION, keys)
        shutil.rmtree(inp)
        cfg, cfg_dir = serve_package(self, args, bins, keys)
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
        self.proc = subprocess.Popen(["/usr/bin/time", "-q", "-f", "%U %S %M", "-o", self.out] + cmd, **kw)
        self.pid = self.proc.pid
        self.cpu_s = float("nan")

    def rss(self):
        """Peak RSS in MiB, once the process has ended; also keeps its CPU time (user +
        system, in s, at the 10 ms resolution of /usr/bin/time) in cpu_s."""
        with open(self.out) as f:
            user, system, kib = f.read().split()[-3:]
        os.unlink(self.out)
        self.cpu_s = float(user) + float(system)
        return int(kib) / 1024.0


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


def run_launcher(w, fresh, cmd=None, label=None):
    if fresh:
        shutil.rmtree(w.data, ignore_errors=True)
    t0 = time.perf_counter()
    timed = Timed(w.dir, cmd or w.launcher, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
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
        raise SystemExit(f"qel-launcher failed ({label or w.label}): exit code {p.returncode}")
    return {"exit": t, "take": seen["take"], "rss": rss, "rss_after": seen["rss_after"], "cpu": timed.cpu_s}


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
    # Then one openssl over everything it wrote: the CPU a fetch that also hashes costs.
    h = Timed(w.dir, ["openssl", "dgst", "-sha256"] + [str(i) for i in range(len(w.urls))],
              cwd=w.out, stdout=subprocess.DEVNULL)
    h.proc.wait()
    t_hash = time.perf_counter() - t0
    h.rss()
    if h.proc.returncode != 0:
        raise SystemExit(f"openssl dgst failed with {h.proc.returncode}")
    return {"exit": t, "rss": rss, "cpu": timed.cpu_s, "cpu_hash": timed.cpu_s + h.cpu_s, "exit_hash": t_hash}


def run_curl_ten(w):
    shutil.rmtree(w.out, ignore_errors=True)
    os.makedirs(w.out)
    parts = [list(range(i, len(w.urls), 10)) for i in range(min(10, len(w.urls)))]
    t0 = time.perf_counter()
    peaks = []
    cpu = 0.0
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
            cpu += c.cpu_s
            h = Timed(w.dir, ["openssl", "dgst", "-sha256"] + [f"{w.out}/{i}" for i in idx],
                      stdout=subprocess.DEVNULL)
            hashers[h.pid] = h
        elif pid in hashers:
            h = hashers.pop(pid)
            h.proc.returncode = 0
            peaks.append(h.rss())
            cpu += h.cpu_s
    t = time.perf_counter() - t0
    return {"exit": t, "rss": max(peaks), "cpu": cpu}


def med(rows, key):
    return statistics.median(r[key] for r in rows)


def ratio(a, b):
    """a / b, or "n/a" where b is below the clock's resolution (CPU times of 0.00 s)."""
    return f"{a / b:.2f}" if b > 0 else "n/a"


class ScalePackage:
    """One package of SCALE_SIZE bundles, published as 1.0.0 and 1.0.1 (the first
    SCALE_CHANGED bundles changed), on its own server, with a data folder that holds
    the whole of 1.0.0 to copy for each update round."""

    def __init__(self, count, args, bins):
        self.count = count
        self.label = f"{count:,} x 2 KiB"
        self.dir = os.path.join(args.work, f"bundles-{count}")
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        keys = package_keys(args, bins)
        inp = os.path.join(self.dir, "input")
        shutil.copytree(os.path.join(args.build, "sample", "input"), inp)
        blobs = os.path.join(inp, "Blobs")
        os.makedirs(blobs)
        write_blobs(blobs, count, SCALE_SIZE)
        self.root = os.path.join(self.dir, "root")
        for version in ("1.0.0", "1.0.1"):
            if version == "1.0.1":
                write_blobs(blobs, SCALE_CHANGED, SCALE_SIZE)  # the first ones change
            build_version(bins, inp, self.root, version, keys)
        shutil.rmtree(inp)
        cfg, cfg_dir = serve_package(self, args, bins, keys)
        self.config = {}
        for version in ("1.0.0", "1.0.1"):
            name = f"server-cfg-{version}.json"
            with open(os.path.join(cfg_dir, name), "w") as f:
                f.write(cfg.replace('"resVer": "1.0.0"', f'"resVer": "{version}"'))
            self.config[version] = self.server.config.replace("server-cfg-qel.json", name)
        self.bins = bins
        self.data = os.path.join(self.dir, "data")
        self.warm = os.path.join(self.dir, "warm-1.0.0")  # the cache of 1.0.0, kept as it is
        shutil.rmtree(self.warm, ignore_errors=True)
        run_launcher(self, False, self.cmd("1.0.0", self.warm), self.label)

    def cmd(self, version, data):
        return [self.bins["launcher"], "--config", self.config[version], "--cdn", f"127.0.0.1:{self.server.port}",
                "--data-dir", data, "--resources", self.res, "--language", "en", "--platform", "android"]

    def cached(self):
        # A start of 1.0.0 on a data folder that holds all of it (it may touch its
        # own cache index, which the next cached round finds as a start leaves it).
        return run_launcher(self, False, self.cmd("1.0.0", self.warm), self.label)

    def update(self):
        shutil.rmtree(self.data, ignore_errors=True)
        shutil.copytree(self.warm, self.data, symlinks=True)
        return run_launcher(self, False, self.cmd("1.0.1", self.data), self.label)

    def cold(self):
        shutil.rmtree(self.data, ignore_errors=True)
        return run_launcher(self, False, self.cmd("1.0.1", self.data), self.label)


def run_bundle_scale(args, bins):
    """The cost of a start against the number of bundles a package holds."""
    pkgs = [ScalePackage(n, args, bins) for n in SCALE_COUNTS]
    rows = {p.count: {"cached": [], "update": [], "cold": []} for p in pkgs}
    try:
        for _ in range(args.rounds):
            for kind in ("cached", "update", "cold"):
                for p in pkgs:
                    rows[p.count][kind].append(getattr(p, kind)())
    finally:
        for p in pkgs:
            p.server.stop()
    small, big = SCALE_COUNTS
    print(f"\nbundles: {small:,} and {big:,} bundles of 2 KiB, 1.0.0 -> 1.0.1 changes {SCALE_CHANGED}")
    for kind, what in (("cached", "cached start (nothing to fetch)"), ("update", f"update to 1.0.1 "
                                                                                 f"({SCALE_CHANGED} to fetch)"),
                       ("cold", "cold start (all of 1.0.1)")):
        a, b = rows[small][kind], rows[big][kind]
        print(f"  {what:38s} exit {med(a, 'exit'):6.3f} s / {med(b, 'exit'):6.3f} s  "
              f"ratio {med(b, 'exit') / med(a, 'exit'):5.2f}   CPU {med(a, 'cpu'):5.2f} s / {med(b, 'cpu'):5.2f} s  "
              f"peak RSS {max(r['rss'] for r in a):6.1f} / {max(r['rss'] for r in b):6.1f} MiB")
    idle = max(r["rss"] for r in rows[small]["cached"])
    peak = max(r["rss"] for r in rows[big]["cold"])
    print(f"  ratios {big:,} / {small:,}: cached {med(rows[big]['cached'], 'exit') / med(rows[small]['cached'], 'exit'):.2f}, "
          f"update {med(rows[big]['update'], 'exit') / med(rows[small]['update'], 'exit'):.2f}; "
          f"cold peak RSS {peak:.1f} MiB ({(peak - idle) * 1024 / big:.1f} KiB per bundle above a cached start of "
          f"{small:,})")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default=os.path.join(REPO, "build", "release"),
                    help="build folder of the release preset (built first unless --no-build)")
    ap.add_argument("--no-build", action="store_true")
    ap.add_argument("--work", default=None, help="work folder (default: BUILD/bench-compare); not a tmpfs")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--workloads", default="small,large,cached,many,bundles",
                    help="any of small, many, large, cached, bundles (the bundle-count row)")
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
        if name == "bundles":
            run_bundle_scale(args, bins)
            continue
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
        print(f"  CPU time: launcher {med(L, 'cpu'):.2f} s, curl --parallel + openssl {med(P, 'cpu_hash'):.2f} s "
              f"(wall {med(P, 'exit_hash'):.3f} s), 10 x curl+openssl {med(T, 'cpu'):.2f} s; "
              f"ratio to curl --parallel + openssl {ratio(med(L, 'cpu'), med(P, 'cpu_hash'))}")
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
