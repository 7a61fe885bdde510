#!/usr/bin/env bash
# Every command the README shows runs when pasted. The README's code blocks
# tagged `sh` are run in order, each in a fresh bash with a clean
# environment, started at the top of a scratch copy of the tree, with a
# scratch HOME whose ~/.local/bin is on PATH (as Debian's ~/.profile puts
# it once it exists). Blocks tagged `sh root` need root and change the
# system: they are not run, but every package they install must be one
# that .ci/run installs, and every file they install must exist by then.
# Untagged blocks are output, not commands.
#   bash .ci/readme-commands.sh [README]
set -euo pipefail
cd "$(dirname "$0")/.."
readme=$(realpath "${1:-README.md}")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
tree="$scratch/tree"
home="$scratch/home"
mkdir -p "$tree" "$home"

# The tree as a fresh clone has it, with the changes not yet committed.
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do
    if [ -e "$file" ]; then printf '%s\0' "$file"; fi
  done | tar --null -T - -cf - | tar -C "$tree" -xf -

# Every package an `apt-get install` of .ci/run names.
ci_packages=$(sed -e ':a' -e '/\\$/N; s/\\\n//; ta' .ci/run |
  grep -o 'apt-get install.*' | tr ' ' '\n' | grep -v -e '^-' -e '^apt-get$' -e '^install$' \
  -e '^$' | sort -u)

# Blocks as files block-N.sh (run) and block-N.root (checked), in order.
awk -v dir="$scratch" '
  /^```sh root$/ { n++; file = sprintf("%s/block-%02d.root", dir, n); inside = 1; next }
  /^```sh$/      { n++; file = sprintf("%s/block-%02d.sh", dir, n); inside = 1; next }
  /^```/ && inside { inside = 0; close(file); next }
  inside { print > file }
' "$readme"

shopt -s nullglob
blocks=("$scratch"/block-*)
[ "${#blocks[@]}" -gt 0 ] || { echo "no sh block in $readme"; exit 1; }

check_root_block() {
  local block=$1 line word failed=0
  while IFS= read -r line; do
    echo "  (needs root, not run) $line"
    [[ $line == *"apt-get install"* ]] || continue
    set -f  # the words as written, globs too
    # shellcheck disable=SC2086 # split into words as the shell would
    set -- ${line#*apt-get install}
    set +f
    for word in "$@"; do
      case $word in
        -*) ;;
        */*)
          # shellcheck disable=SC2086 # the word is a glob, as the shell reads it
          if ! (cd "$tree" && compgen -G $word > /dev/null); then
            echo "    $word: no such file"
            failed=1
          fi
          ;;
        *)
          if ! grep -qx -- "$word" <<< "$ci_packages"; then
            echo "    $word: not a package that .ci/run installs"
            failed=1
          fi
          ;;
      esac
    done
  done < "$block"
  return "$failed"
}

ran=0
for block in "${blocks[@]}"; do
  name=$(basename "$block")
  if [[ $block == *.root ]]; then
    echo "--- $name"
    check_root_block "$block" || { echo "README block $name would fail"; exit 1; }
    continue
  fi
  echo "--- $name"
  sed 's/^/  $ /' "$block"
  if ! (cd "$tree" && env -i HOME="$home" PATH="$home/.local/bin:$PATH" LANG=C.UTF-8 \
      bash --noprofile --norc -e -o pipefail "$block"); then
    echo "README block $name failed:"
    cat "$block"
    exit 1
  fi
  ran=$((ran + 1))
done
echo "the README's $ran runnable blocks ran, each without an error"
