#!/usr/bin/env bash
# Rebuilds every fixture folder.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# Each format's folder, then the nested self-extractors built from the formats' tools.
for script in "$here"/*/make-fixtures.sh; do
  [ "$script" = "$here/nested/make-fixtures.sh" ] || "$script"
done
"$here/nested/make-fixtures.sh"
"$here/lh/make-corpus.sh"
