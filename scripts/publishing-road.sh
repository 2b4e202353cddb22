#!/usr/bin/env bash
# The publisher's road of docs/publishing.md, from an empty folder: keys, build, verify,
# the version configuration, qelpkg serve and the launcher, a new version, a rollback,
# then the guide's own nginx server block serving the same CDN folder (private keys
# refused in any case). Run by ctest (publishing_road) and so by .ci/run.
#   bash scripts/publishing-road.sh QELPKG QEL_LAUNCHER SAMPLE_INPUT_DIR
set -euo pipefail
Q=$(realpath "$1") L=$(realpath "$2") INPUT=$(realpath "$3")
GUIDE=$(realpath "$(dirname "$0")/../docs/publishing.md")
W=$(mktemp -d "${TMPDIR:-/tmp}/qel-road-XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -f "$W/nginx/nginx.pid" ] && kill "$(cat "$W/nginx/nginx.pid")" 2>/dev/null || true
  rm -rf "$W"
}
trap cleanup EXIT
fail() { echo "publishing-road: $*" >&2; exit 1; }
chmod 755 "$W"  # nginx workers may run as another user
cd "$W"


launch() {  # the app on the CDN at $1, English; prints its stderr, fails on a code other than 0
  "$L" --config 'http://{cdnDomain}/cfg/server-cfg-qel.json' --cdn "$1" --public-key keys/package.pub \
       --data-dir appdata --language en >launch.out 2>launch.err || { cat launch.out launch.err >&2; fail "launcher failed on $1"; }
  cat launch.err
}

# Keys, the game's files, a first version, its configuration entry.
"$Q" keygen --out keys >/dev/null
cp -r "$INPUT" game
"$Q" build --input game --out cdn/patch --platform android --version 1.0.0 --key keys/package.key \
     --group file --object game_entry >/dev/null
"$Q" verify --root cdn/patch --platform android --version 1.0.0 --pub keys/package.pub >/dev/null
"$Q" config --file cdn/cfg/server-cfg-qel.json --platform android --app-range 1.0.0-1.9.9 \
     --res-ver 1.0.0 --patch 'http://{cdnDomain}/patch' --download https://www.example.com/app >/dev/null

# Served by qelpkg serve: the first start downloads, the second downloads nothing.
"$Q" serve --root cdn --port 0 >serve.out 2>serve.err &
pids+=($!)
for _ in $(seq 100); do grep -q serving serve.out 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/.*http:\/\/127\.0\.0\.1:\([0-9]*\).*/\1/p' serve.out)
[ -n "$port" ] || fail "qelpkg serve did not start: $(cat serve.err)"
launch "127.0.0.1:$port" | grep -q "resources 1.0.0" || fail "first start did not run 1.0.0"
launch "127.0.0.1:$port" >/dev/null

# A new version, beside the old one, then the entry points at it: only changed bundles travel.
echo '{"text": "Welcome to version 1.0.1."}' > game/GameData/welcome.json
"$Q" build --input game --out cdn/patch --platform android --version 1.0.1 --key keys/package.key \
     --group file --object game_entry >/dev/null
"$Q" verify --root cdn/patch --platform android --version 1.0.1 --pub keys/package.pub >/dev/null
"$Q" config --file cdn/cfg/server-cfg-qel.json --platform android --app-range 1.0.0-1.9.9 --res-ver 1.0.1 >/dev/null
before=$(grep -c "\.bundle 200" serve.err || true)
launch "127.0.0.1:$port" | grep -q "resources 1.0.1" || fail "the new version was not taken"
after=$(grep -c "\.bundle 200" serve.err || true)
[ $((after - before)) -eq 1 ] || fail "the new version fetched $((after - before)) bundles, not the one that changed"

# Roll back.
"$Q" config --file cdn/cfg/server-cfg-qel.json --platform android --app-range 1.0.0-1.9.9 --res-ver 1.0.0 >/dev/null
launch "127.0.0.1:$port" | grep -q "resources 1.0.0" || fail "the rollback was not taken"

# nginx with the guide's server block, on the same folder.
NGINX=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$NGINX" ] || fail "nginx is not installed (bash scripts/setup.sh installs nginx-light)"
block=$(sed -n '/^```nginx$/,/^```$/p' "$GUIDE" | sed '1d;$d')
[ -n "$block" ] || fail "no nginx block in $GUIDE"
# A free port for nginx: one the kernel gave qelpkg serve, which is then stopped.
kill "${pids[0]}"; wait "${pids[0]}" 2>/dev/null || true
nport=$port
mkdir -p nginx/logs nginx/tmp
block=${block//8080/$nport}
block=${block//"/srv/cdn"/"$W/cdn"}
cat > nginx/nginx.conf <<CONF
worker_processes 1;
pid $W/nginx/nginx.pid;
error_log $W/nginx/logs/error.log;
events { worker_connections 64; }
http {
  access_log $W/nginx/logs/access.log;
  client_body_temp_path $W/nginx/tmp; proxy_temp_path $W/nginx/tmp; fastcgi_temp_path $W/nginx/tmp;
  uwsgi_temp_path $W/nginx/tmp; scgi_temp_path $W/nginx/tmp;
$block
}
CONF
"$NGINX" -p "$W/nginx" -c "$W/nginx/nginx.conf" -g 'daemon on;' 2>nginx.err || { cat nginx.err >&2; fail "nginx did not start"; }
for _ in $(seq 50); do [ -f nginx/nginx.pid ] && break; sleep 0.1; done
rm -rf appdata
launch "127.0.0.1:$nport" | grep -q "resources 1.0.0" || fail "the app did not start over nginx"
cp keys/package.key cdn/package.key
cp keys/package.key cdn/cfg/package.KEY
chmod 644 cdn/package.key cdn/cfg/package.KEY  # readable, so only the server block can refuse them
for path in /package.key /cfg/package.KEY /cfg/../package.key; do
  code=$(curl -s -o /dev/null -w '%{http_code}' --path-as-is "http://127.0.0.1:$nport$path")
  [ "$code" = 403 ] || [ "$code" = 404 ] || [ "$code" = 400 ] || fail "nginx answered $code for $path"
done
code=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$nport/cfg/server-cfg-qel.json")
[ "$code" = 200 ] || fail "nginx answered $code for the configuration"
echo "publishing-road: keys, build, verify, config, serve, new version, rollback and nginx all held"
