#!/usr/bin/env bash
# Rebuilds every fixture folder.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
for f in lzh zip cab arj nested; do "$here/$f/make-fixtures.sh"; done
"$here/lh/make-corpus.sh"
