#include "settings/apply_script_data.h"

namespace kvl {

// The wait is bounded and checks that the id still belongs to the launcher
// (a reused id must not hold the update back, nor let it run early). Every
// item the new build replaces is moved aside first; a failed attempt puts
// everything back, so the install is never left half-replaced.
const char apply_script_sh[] =
    R"SH(#!/bin/sh
# Written by Kazvel Launcher for one update: waits for the launcher to exit,
# puts the downloaded version in place of the install and starts it again.
pid=$1 target=$2 staged=$3 work=$4 relaunch=$5 launcher=$6
old=$target/.kazvel-update-old
case $pid in '' | *[!0-9]*) exit 2 ;; esac
for p in "$target" "$staged" "$work" "$relaunch"; do
  case $p in /?*) ;; *) exit 2 ;; esac
done

is_launcher() {
  kill -0 "$pid" 2>/dev/null || return 1
  [ -e /proc/self/exe ] || return 0
  [ "/proc/$pid/exe" -ef "$launcher" ]
}

each() {
  for f in "$1"/* "$1"/.[!.]* "$1"/..?*; do
    if [ -e "$f" ] || [ -L "$f" ]; then "$2" "$f" || return 1; fi
  done
}

drop_added() { rm -rf -- "$target/${1##*/}"; }
put_back() { rm -rf -- "$target/${1##*/}" && mv -f -- "$1" "$target/"; }
restore() {
  [ -d "$old" ] || return 0
  each "$old/added" drop_added && each "$old/moved" put_back && rm -rf -- "$old"
}

place() {
  name=${1##*/}
  [ "$name" = .kazvel-update-old ] && return 0
  if [ -e "$target/$name" ] || [ -L "$target/$name" ]; then
    mv -f -- "$target/$name" "$old/moved/" || return 1
  else
    : > "$old/added/$name" || return 1
  fi
  cp -R -P -- "$1" "$target/$name"
}
attempt() { mkdir -p -- "$old/moved" "$old/added" && each "$staged" place; }

waited=0
while is_launcher; do
  if [ "$waited" -ge 300 ]; then
    rm -rf -- "$work"
    rm -f -- "$0"
    exit 1
  fi
  sleep 0.2
  waited=$((waited + 1))
done

ok=0
if restore; then
  n=0
  while [ "$n" -lt 60 ]; do
    if attempt; then ok=1; break; fi
    restore || break
    n=$((n + 1))
    sleep 0.5
  done
fi
[ "$ok" = 1 ] && rm -rf -- "$old"

(cd "$target" && exec "$relaunch") </dev/null >/dev/null 2>&1 &
rm -rf -- "$work"
rm -f -- "$0"
)SH";

const char apply_script_ps1[] =
    R"PS(# Written by Kazvel Launcher for one update: waits for the launcher to exit,
# copies the downloaded version over the install and starts it again.
param([int]$LauncherPid, [string]$Target, [string]$Staged, [string]$Work, [string]$Relaunch, [string]$Launcher)
$old = Join-Path $Target '.kazvel-update-old'
function Restore {
  if (-not (Test-Path -LiteralPath $old)) { return $true }
  try {
    Get-ChildItem -LiteralPath (Join-Path $old 'added') -Force -ErrorAction SilentlyContinue | ForEach-Object {
      Remove-Item -LiteralPath (Join-Path $Target $_.Name) -Recurse -Force -ErrorAction SilentlyContinue }
    Get-ChildItem -LiteralPath (Join-Path $old 'moved') -Force -ErrorAction SilentlyContinue | ForEach-Object {
      Remove-Item -LiteralPath (Join-Path $Target $_.Name) -Recurse -Force -ErrorAction SilentlyContinue
      Move-Item -LiteralPath $_.FullName -Destination $Target -Force -ErrorAction Stop }
    Remove-Item -LiteralPath $old -Recurse -Force -ErrorAction SilentlyContinue
    return $true
  } catch { return $false }
}
$deadline = (Get-Date).AddSeconds(60)
while (($p = Get-Process -Id $LauncherPid -ErrorAction SilentlyContinue) -and ($p.Path -eq $Launcher)) {
  if ((Get-Date) -gt $deadline) {
    Remove-Item -LiteralPath $Work -Recurse -Force -ErrorAction SilentlyContinue
    Remove-Item -LiteralPath $MyInvocation.MyCommand.Path -Force -ErrorAction SilentlyContinue
    exit 1
  }
  Start-Sleep -Milliseconds 200
}
$ok = $false
if (Restore) {
  for ($i = 0; $i -lt 60; $i++) {
    try {
      New-Item -ItemType Directory -Force -Path (Join-Path $old 'moved'), (Join-Path $old 'added') -ErrorAction Stop | Out-Null
      Get-ChildItem -LiteralPath $Staged -Force | Where-Object { $_.Name -ne '.kazvel-update-old' } | ForEach-Object {
        $dest = Join-Path $Target $_.Name
        if (Test-Path -LiteralPath $dest) { Move-Item -LiteralPath $dest -Destination (Join-Path $old 'moved') -Force -ErrorAction Stop }
        else { New-Item -ItemType File -Path (Join-Path (Join-Path $old 'added') $_.Name) -ErrorAction Stop | Out-Null }
        Copy-Item -LiteralPath $_.FullName -Destination $Target -Recurse -Force -ErrorAction Stop
      }
      $ok = $true
      break
    } catch {
      if (-not (Restore)) { break }
      Start-Sleep -Milliseconds 500
    }
  }
}
if ($ok) { Remove-Item -LiteralPath $old -Recurse -Force -ErrorAction SilentlyContinue }
Start-Process -FilePath $Relaunch -WorkingDirectory $Target
Remove-Item -LiteralPath $Work -Recurse -Force -ErrorAction SilentlyContinue
Remove-Item -LiteralPath $MyInvocation.MyCommand.Path -Force -ErrorAction SilentlyContinue
)PS";

}  // namespace kvl
