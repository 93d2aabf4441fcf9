#!/usr/bin/env bash
# Builds and runs the base64 decode+write benchmark (needs a configured build/host).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build/host --target bench_base64 >/dev/null
exec build/host/host/bench_base64
