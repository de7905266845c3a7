#include "settings/apply_script_data.h"

namespace kvl {

// One attempt at a time: the script holds the update lock from before the
// launcher has gone until the restarted launcher may start, and the
// launcher's own start-up takes the same lock. Every file of the new build
// reaches its final name whole (written beside it, then renamed over it),
// and the launcher's executable comes last. Every step is written down, whole
// or not at all, before it is taken, and every replaced file is kept aside
// until the whole copy has worked; success is marked by one rename of the
// journal. A failed attempt is undone at once, one cut short is undone by the
// next start (run as "recover"), and either way the next launcher learns why
// from the outcome file. Only the wait for the old launcher is ever retried:
// nothing else gets better by waiting. No folder, file or link of the
// player's is ever removed or replaced by a folder; a folder reached through
// a link of the player's is written through that link.
const char apply_script_sh[] =
    R"SH(#!/bin/sh
# Written by Kazvel Launcher for one update: waits for the launcher to exit,
# copies the downloaded version over the install file by file and starts it again.
# "recover <install folder>" undoes an attempt that was cut short.
if [ "$1" = recover ]; then
  mode=recover target=$2
  exec 2> /dev/null
  set -- "$target"
else
  mode=apply pid=$1 target=$2 staged=$3 work=$4 relaunch=$5 launcher=$6 lock=$7 outcome=$8
  case $pid in '' | *[!0-9]*) exit 2 ;; esac
  set -- "$target" "$staged" "$work" "$relaunch" "$lock" "$outcome"
fi
for p; do
  case $p in /?*) ;; *) exit 2 ;; esac
done
old=$target/.kazvel-update-old
finished=$target/.kazvel-update-done
fail_code= fail_path=

failed() { [ -n "$fail_code" ] || { fail_code=$1 fail_path=$2; }; return 1; }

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

# The name beside a file under which its new bytes are written.
beside() {
  case $1 in
    */*) nn=${1%/*}/.${1##*/}.kazvel-update-new ;;
    *) nn=.$1.kazvel-update-new ;;
  esac
}

# One line, whole or not at all: written beside, read back, renamed.
put_line() {
  printf '%s\n' "$2" > "$1.tmp" && IFS= read -r back < "$1.tmp" && [ "$back" = "$2" ] &&
    mv -f -- "$1.tmp" "$1"
}

# Step N of an attempt is the line "<kind> <path below the install>" in
# $old/step/N: "added" a file, "made" a folder, or "moved" a file of the
# install, kept as $old/moved/N, before the new one took its place.
n=0
note() { put_line "$old/step/$n" "$1 $2" && slot=$n && n=$((n + 1)); }

# A finished or undone journal is renamed in one step, then removed.
retire() { mv -- "$old" "$finished.$$" && rm -rf -- "$finished.$$"; }

# Programs run only where there is something to do: each start costs.
gone() { ! [ -e "$1" ] && ! [ -L "$1" ]; }

restore() {
  for f in "$finished".*; do gone "$f" || rm -rf -- "$f" 2>/dev/null; done
  [ -d "$old" ] || return 0
  i=0
  while [ -e "$old/step/$i" ]; do i=$((i + 1)); done
  while [ "$i" -gt 0 ]; do
    i=$((i - 1))
    IFS= read -r line < "$old/step/$i" || failed undo ".kazvel-update-old/step/$i" || return 1
    kind=${line%% *} rel=${line#* }
    p=$target/$rel
    beside "$p"
    gone "$nn" || rm -f -- "$nn" 2>/dev/null || failed undo "$rel" || return 1
    case $kind in
      added) gone "$p" || rm -f -- "$p" 2>/dev/null || failed undo "$rel" || return 1 ;;
      made) if [ -d "$p" ] && [ ! -L "$p" ]; then rmdir -- "$p" 2>/dev/null || failed undo "$rel" || return 1; fi ;;
      moved)
        kept=$old/moved/$i
        if ! gone "$kept"; then
          if [ -d "$p" ]; then failed undo "$rel"; return 1; fi
          # Still the same file when the step was cut before the new one came.
          if [ "$kept" -ef "$p" ] && [ ! -L "$p" ]; then
            rm -f -- "$kept" 2>/dev/null || failed undo "$rel" || return 1
          else
            mv -f -- "$kept" "$p" 2>/dev/null || failed undo "$rel" || return 1
          fi
        fi ;;
      *) failed undo ".kazvel-update-old/step/$i"; return 1 ;;
    esac
  done
  retire 2>/dev/null || failed undo .kazvel-update-old
}

keep() {
  kept=$old/moved/$n
  ln -P -- "$1" "$kept" 2>/dev/null || { cp -P -p -- "$1" "$kept.tmp" && mv -f -- "$kept.tmp" "$kept"; }
}

place() {
  rel=${1#"$staged"/}
  case $rel in .kazvel-update-*) return 0 ;; esac
  case $rel in *'
'*) failed name "$rel"; return 1 ;; esac
  dest=$target/$rel
  if [ -d "$1" ] && [ ! -L "$1" ]; then
    if [ -d "$dest" ]; then
      :
    elif ! gone "$dest"; then
      failed file "$rel"; return 1
    else
      note made "$rel" && mkdir -- "$dest" || failed write "$rel" || return 1
    fi
    each "$1" place
  else
    [ "$rel" = "$exe_rel" ] && [ -z "$last" ] && return 0
    if [ ! -f "$1" ] && [ ! -L "$1" ]; then failed special "$rel"; return 1; fi
    if [ -d "$dest" ]; then failed folder "$rel"; return 1; fi
    if ! gone "$dest"; then
      keep "$dest" 2>/dev/null && note moved "$rel" || failed write "$rel" || return 1
    else
      note added "$rel" || failed write "$rel" || return 1
    fi
    beside "$dest"
    gone "$nn" || rm -f -- "$nn" 2>/dev/null
    cp -P -- "$1" "$nn" 2>/dev/null && mv -f -- "$nn" "$dest" 2>/dev/null || failed write "$rel"
  fi
}

attempt() {
  n=0 last=
  mkdir -p -- "$old/step" "$old/moved" 2>/dev/null && put_line "$old/version" "$version" 2>/dev/null ||
    failed write .kazvel-update-old || return 1
  each "$staged" place || return 1
  last=1
  e=$staged/$exe_rel
  if [ -n "$exe_rel" ] && { [ -L "$e" ] || { [ -e "$e" ] && [ ! -d "$e" ]; }; }; then place "$e" || return 1; fi
  mv -- "$old" "$finished.$$" 2>/dev/null || failed write .kazvel-update-old || return 1
  rm -rf -- "$finished.$$"
}

if [ "$mode" = recover ]; then
  [ -d "$old" ] || { for f in "$finished".*; do gone "$f" || rm -rf -- "$f"; done; exit 0; }
  IFS= read -r version < "$old/version" 2>/dev/null || version=
  if restore; then printf 'undone\n%s\n' "$version"; exit 0; fi
  printf '%s\n%s\n%s\n' "$fail_code" "$version" "$fail_path"
  exit 1
fi

version=${work##*/}
exe_rel=
case $relaunch in "$target"/*) exe_rel=${relaunch#"$target"/} ;; esac
case $exe_rel in */*) exe_rel= ;; esac

tell() { printf '%s\n%s\n%s\n' "$1" "$version" "$2" > "$outcome.tmp" && mv -f -- "$outcome.tmp" "$outcome"; }

exec 9>> "$lock" || exit 2
if command -v flock > /dev/null 2>&1; then flock -w 60 9 || exit 1; fi

waited=0
while is_launcher; do
  if [ "$waited" -ge 300 ]; then
    tell running ""
    rm -rf -- "$work"
    rm -f -- "$0"
    exit 1
  fi
  sleep 0.2
  waited=$((waited + 1))
done

if [ ! -d "$staged" ]; then
  tell gone ""
elif ! restore; then
  tell "$fail_code" "$fail_path"
elif attempt; then
  tell installed ""
else
  code=$fail_code path=$fail_path fail_code=
  if restore; then tell "$code" "$path"; else tell "$fail_code" "$fail_path"; fi
fi

rm -rf -- "$work"
rm -f -- "$0"
exec 9>&-
(cd "$target" && exec "$relaunch") < /dev/null > /dev/null 2>&1 &
)SH";

const char apply_script_ps1[] =
    R"PS(# Written by Kazvel Launcher for one update: waits for the launcher to exit,
# copies the downloaded version over the install file by file and starts it again.
param([int]$LauncherPid, [string]$Target, [string]$Staged, [string]$Work, [string]$Relaunch, [string]$Launcher)
$old = Join-Path $Target '.kazvel-update-old'
$script:n = 0
# Step N of an attempt: path\N is its path below the install, kind\N says what
# it did: "added" a file, "made" a folder, or "moved" a file of the install to
# moved\N before the new one took its place.
function Note([string]$Kind, [string]$Rel) {
  $slot = $script:n
  [IO.File]::WriteAllText((Join-Path (Join-Path $old 'path') $slot), $Rel)
  [IO.File]::WriteAllText((Join-Path (Join-Path $old 'kind') $slot), $Kind)
  $script:n = $slot + 1
  return $slot
}
function Restore {
  if (-not (Test-Path -LiteralPath $old)) { return $true }
  try {
    $i = 0
    while (Test-Path -LiteralPath (Join-Path (Join-Path $old 'kind') $i)) { $i++ }
    while ($i -gt 0) {
      $i--
      $p = Join-Path $Target ([IO.File]::ReadAllText((Join-Path (Join-Path $old 'path') $i)))
      $kind = [IO.File]::ReadAllText((Join-Path (Join-Path $old 'kind') $i))
      $item = Get-Item -LiteralPath $p -Force -ErrorAction SilentlyContinue
      if ($kind -eq 'added') {
        if ($item) { Remove-Item -LiteralPath $p -Force -ErrorAction Stop }
      } elseif ($kind -eq 'made') {
        if ($item -and $item.PSIsContainer) { [IO.Directory]::Delete($p, $false) }
      } elseif ($kind -eq 'moved') {
        $kept = Join-Path (Join-Path $old 'moved') $i
        if (Test-Path -LiteralPath $kept) {
          if ($item -and $item.PSIsContainer) { return $false }
          if ($item) { Remove-Item -LiteralPath $p -Force -ErrorAction Stop }
          Move-Item -LiteralPath $kept -Destination $p -Force -ErrorAction Stop
        }
      }
    }
    Remove-Item -LiteralPath $old -Recurse -Force -ErrorAction Stop
    return $true
  } catch { return $false }
}
function Place([string]$From, [string]$Rel) {
  foreach ($entry in Get-ChildItem -LiteralPath $From -Force -ErrorAction Stop) {
    if ($Rel -eq '' -and $entry.Name -eq '.kazvel-update-old') { continue }
    $sub = if ($Rel -eq '') { $entry.Name } else { Join-Path $Rel $entry.Name }
    $dest = Join-Path $Target $sub
    $there = Get-Item -LiteralPath $dest -Force -ErrorAction SilentlyContinue
    if ($entry.PSIsContainer) {
      if (-not ($there -and $there.PSIsContainer)) {
        if ($there) { Move-Item -LiteralPath $dest -Destination (Join-Path (Join-Path $old 'moved') (Note 'moved' $sub)) -Force -ErrorAction Stop }
        Note 'made' $sub | Out-Null
        New-Item -ItemType Directory -Path $dest -ErrorAction Stop | Out-Null
      }
      Place $entry.FullName $sub
    } else {
      # A folder of the install is never removed, not even for a file of the release.
      if ($there -and $there.PSIsContainer) { throw "a folder stands where the release has a file: $dest" }
      if ($there) { Move-Item -LiteralPath $dest -Destination (Join-Path (Join-Path $old 'moved') (Note 'moved' $sub)) -Force -ErrorAction Stop }
      else { Note 'added' $sub | Out-Null }
      Copy-Item -LiteralPath $entry.FullName -Destination $dest -Force -ErrorAction Stop
    }
  }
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
      $script:n = 0
      New-Item -ItemType Directory -Force -Path (Join-Path $old 'path'), (Join-Path $old 'kind'), (Join-Path $old 'moved') -ErrorAction Stop | Out-Null
      Place $Staged ''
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
