#!/usr/bin/env bash
# Set up, build and start the console.
#   scripts/run.sh          the program directory ~/.local/share/talvo2
#   scripts/run.sh DIR      the program directory DIR
#   scripts/run.sh --demo   the demonstration: sample customers and a simulated device
# The console itself makes and seeds the program directory (language files, schema tables,
# Defaults.ini when missing; Data/ is never touched).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --build build --parallel "$(nproc)"
exec build/bin/talvo2-console "$@"
