#!/usr/bin/env bash
# Checks that a Linux build of d88cut needs the C library alone: libc.so.6
# must be its only NEEDED entry, and its Debian package must depend on
# libc6 alone.
#   libc-only.sh D88CUT [PACKAGE.deb]
set -euo pipefail
binary=$1
deb=${2:-}

needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
echo "NEEDED by $binary:" $needed
if [ "$needed" != "libc.so.6" ]; then
  echo "$binary must need libc.so.6 and nothing else"
  exit 1
fi
if [ -n "$deb" ]; then
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends of $(basename "$deb"): $depends"
  if ! [[ "$depends" =~ ^libc6(\ \([^,]*\))?$ ]]; then
    echo "the package must depend on libc6 and nothing else"
    exit 1
  fi
fi
