#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# The shared library exports exactly the functions listed in the version script.
set -eu
lib=$1
map=$2
expected=$(grep -E '^\s+audioConverter[A-Za-z]+;' "$map" | tr -d ' ;' | sort)
actual=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWwiDdBbRrVv]$/ {print $3}' | sed 's/@.*//' | sort)
if [ "$expected" != "$actual" ]; then
  echo "exported symbols differ from the version script"
  echo "expected:"; echo "$expected"
  echo "actual:"; echo "$actual"
  exit 1
fi
echo "$(echo "$actual" | wc -l) symbols exported"
