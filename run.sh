#!/usr/bin/env bash
# Installs what is missing, builds, and starts Orvalis with the simulated cameras.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh
exec build/bin/orvalis "$@"
