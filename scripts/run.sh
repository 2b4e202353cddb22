#!/usr/bin/env bash
# Installs what is missing, builds the app and runs it on its embedded default.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target qel-launcher
exec ./build/release/apps/launcher/qel-launcher "$@"
