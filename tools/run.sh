#!/usr/bin/env bash
# Builds the editor if needed and opens the bundled sample model. The weapon sprites, the flag
# and the font are found relative to the working directory, data/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh" --target gbmodeledit
cd "$top/data"
exec "$top/build/app/gbmodeledit" "${1:-models/ranger}"
