#!/usr/bin/env bash
# Builds the editor if needed (installing only what building and running need) and opens the
# bundled sample model, or the model directory given. The weapon sprites, the flag and the font
# are found relative to the working directory, data/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh" --run --target gbmodeledit
cd "$top/data"
exec "$top/build/app/gbmodeledit" "${1:-models/ranger}"
