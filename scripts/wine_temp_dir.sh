#!/usr/bin/env bash
# Prints, as a Linux path, the temporary folder Windows programs get in the
# current Wine prefix (WINEPREFIX): where the runner makes its daemon homes.
set -euo pipefail
here=$(dirname "$0")
windows_path=$("$here/wine_run.sh" cmd /c echo %TEMP% | tr -d '\r\n')
"$here/wine_run.sh" winepath -u "$windows_path" | tr -d '\r\n'
echo
