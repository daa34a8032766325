#!/usr/bin/env bash
# usage: uninstall.sh MANIFEST [OWN_FOLDER]...
#
# Removes what an install of this project wrote: each path that MANIFEST
# lists, one a line and exactly as written there (spaces and all), and
# nothing else. Then each OWN_FOLDER (a folder only this project puts files
# in, given as a path below the prefix, share/doc/cmdbuild) that a removed
# file lay in, once it is empty. No other folder is ever removed, even when
# the removal left it empty: bin/ or share/man/man1/ belong to every program.
#
# A line that is not an absolute path is left alone (the install writes
# only absolute ones, and a relative path would be taken from wherever this
# runs), and so is a listed path that is now a folder. Status 1 when
# anything listed could not be removed.
set -u
if [ $# -lt 1 ]; then
  sed -n '2p' "$0" | sed 's/^# //' >&2
  exit 2
fi
manifest=$1
shift
if [ ! -f "$manifest" ]; then
  echo "uninstall: $manifest is missing: nothing was installed from this build tree" >&2
  exit 1
fi

status=0
emptied=()
while IFS= read -r path || [ -n "$path" ]; do
  [ -n "$path" ] || continue
  if [ "${path#/}" = "$path" ]; then
    echo "uninstall: left alone, not an absolute path: $path" >&2
    status=1
    continue
  fi
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    echo "uninstall: left alone, a folder: $path" >&2
    status=1
    continue
  fi
  if [ ! -e "$path" ] && [ ! -L "$path" ]; then
    echo "-- Not there: $path"
  elif rm -f -- "$path"; then
    echo "-- Removed: $path"
  else
    status=1
    continue
  fi
  folder=${path%/*}
  for own in "$@"; do
    own=${own%/}
    if [ "$folder" = "$own" ] || [[ $folder == */"${own#/}" ]]; then
      emptied+=("$folder")
    fi
  done
done <"$manifest"

for folder in ${emptied[@]+"${emptied[@]}"}; do
  [ -d "$folder" ] && [ ! -L "$folder" ] || continue
  [ -z "$(ls -A -- "$folder")" ] || continue
  if rmdir -- "$folder"; then
    echo "-- Removed the folder: $folder"
  else
    status=1
  fi
done
exit "$status"
