#!/usr/bin/env bash
# Says whether DIR holds the published platform the release is built against, and if not, what it
# needs and where to get it: scripts/platform_check.sh DIR
set -euo pipefail
dir=${1:?usage: $0 PLATFORM_DIR}

required=(hl2sdk-episode1/public/eiface.h hl2sdk-episode1/tier1/convar.cpp
          hl2sdk-episode1/linux_sdk/tier0_i486.so hl2sdk-episode1/linux_sdk/vstdlib_i486.so
          hl2sdk-episode1/linux_sdk/mathlib_i486.a
          mmsource-1.4.4/sourcemm/ISmmPlugin.h mmsource-1.4.4/sourcehook/sourcehook.cpp)
missing=()
for file in "${required[@]}"; do
    [[ -f $dir/$file ]] || missing+=("$file")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

cat >&2 <<TEXT
The release is built against the published platform, and $dir does not hold it
(missing: ${missing[*]}).
Give a folder with these two checkouts side by side as PLATFORM=DIR (default ../shared/platform):
  DIR/hl2sdk-episode1  the Source SDK: https://github.com/alliedmodders/hl2sdk
                       branch episode1, commit eb594ce8423518aa709c4bb22d88c7e59d783f39
  DIR/mmsource-1.4.4   Metamod:Source with SourceHook: https://github.com/alliedmodders/metamod-source
                       tag mmsource-1.4.4
for example:
  git clone -b episode1 https://github.com/alliedmodders/hl2sdk DIR/hl2sdk-episode1
  git -C DIR/hl2sdk-episode1 checkout eb594ce8423518aa709c4bb22d88c7e59d783f39
  git clone -b mmsource-1.4.4 https://github.com/alliedmodders/metamod-source DIR/mmsource-1.4.4
then run make dist PLATFORM=DIR (make platform PLATFORM=DIR builds and tests it).
No archive is made from the self-contained build: its library is built against our own
declarations of the platform only, for the tests.
TEXT
exit 1
