#!/usr/bin/env bash
# Static checks of the tree: shellcheck at warning level on the shell scripts
# (scripts/, bench/, tests/layering/, .ci/run) and clang-format on every tracked C++ source
# and header. Prints every finding and exits non-zero when there is one.
#   scripts/lint.sh
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2

status=0

shell_scripts=()
while IFS= read -r -d '' script; do
  shell_scripts+=("$script")
done < <(find scripts bench tests/layering -maxdepth 1 -type f -name '*.sh' -print0 | sort -z)
shell_scripts+=(.ci/run)

echo "== shellcheck -S warning (${#shell_scripts[@]} scripts)"
if ! command -v shellcheck >/dev/null; then
  echo "error: shellcheck is not installed (scripts/deps.sh test installs it)" >&2
  status=1
elif ! shellcheck -S warning "${shell_scripts[@]}"; then
  status=1
fi

sources=()
while IFS= read -r -d '' source; do
  sources+=("$source")
done < <(git ls-files -z -- '*.cpp' '*.hpp')

echo "== clang-format --dry-run --Werror (${#sources[@]} files)"
if ! command -v clang-format >/dev/null; then
  echo "error: clang-format is not installed" >&2
  status=1
elif [ ${#sources[@]} -gt 0 ] && ! clang-format --dry-run --Werror "${sources[@]}"; then
  status=1
fi

if [ $status -eq 0 ]; then
  echo "lint: no findings"
else
  echo "lint: findings above" >&2
fi
exit $status
