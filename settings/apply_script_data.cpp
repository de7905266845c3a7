#include "settings/apply_script_data.h"

namespace kvl {

// The wait is bounded and checks that the id still belongs to the launcher
// (a reused id must not hold the update back, nor let it run early). The new
// build is copied over the install file by file, so files of the player's
// that the release does not carry stay where they are, even in folders the
// release also has. Every step is written down before it is taken, and every
// replaced file is kept aside until the whole copy has worked: a failed
// attempt, or one cut short by a crash, is undone step by step, last first,
// and leaves the install as it was. No folder of the install is ever removed.
const char apply_script_sh[] =
    R"SH(#!/bin/sh
# Written by Kazvel Launcher for one update: waits for the launcher to exit,
# copies the downloaded version over the install file by file and starts it again.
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

# Step N of an attempt: $old/path/N is its path below the install, $old/kind/N
# says what it did: "added" a file, "made" a folder, or "moved" a file of the
# install to $old/moved/N before the new one took its place. Both are read
# back with the shell's own read, so a retried attempt starts no programs to
# undo its steps beyond the moves and removals themselves.
n=0
note() {
  slot=$n
  printf '%s\n' "$2" > "$old/path/$slot" && printf '%s\n' "$1" > "$old/kind/$slot" || return 1
  n=$((n + 1))
}

restore() {
  [ -d "$old" ] || return 0
  i=0
  while [ -e "$old/kind/$i" ]; do i=$((i + 1)); done
  while [ "$i" -gt 0 ]; do
    i=$((i - 1))
    IFS= read -r p < "$old/path/$i" || return 1
    IFS= read -r kind < "$old/kind/$i" || return 1
    p=$target/$p
    case $kind in
      added) if [ -e "$p" ] || [ -L "$p" ]; then rm -f -- "$p" || return 1; fi ;;
      made) if [ -d "$p" ] && [ ! -L "$p" ]; then rmdir -- "$p" || return 1; fi ;;
      moved)
        if [ -e "$old/moved/$i" ] || [ -L "$old/moved/$i" ]; then
          if [ -d "$p" ] && [ ! -L "$p" ]; then return 1; fi
          rm -f -- "$p" && mv -f -- "$old/moved/$i" "$p" || return 1
        fi ;;
    esac
  done
  rm -rf -- "$old"
}

set_aside() { note moved "$1" && mv -f -- "$target/$1" "$old/moved/$slot"; }

place() {
  rel=${1#"$staged"/}
  [ "$rel" = .kazvel-update-old ] && return 0
  # A name with a line feed cannot be written down as one step.
  case $rel in *'
'*) return 1 ;; esac
  dest=$target/$rel
  if [ -d "$1" ] && [ ! -L "$1" ]; then
    if [ ! -d "$dest" ] || [ -L "$dest" ]; then
      if [ -e "$dest" ] || [ -L "$dest" ]; then set_aside "$rel" || return 1; fi
      note made "$rel" && mkdir -- "$dest" || return 1
    fi
    each "$1" place
  else
    # A folder of the install is never removed, not even for a file of the release.
    if [ -d "$dest" ] && [ ! -L "$dest" ]; then return 1; fi
    if [ -e "$dest" ] || [ -L "$dest" ]; then
      set_aside "$rel" || return 1
    else
      note added "$rel" || return 1
    fi
    cp -P -- "$1" "$dest"
  fi
}

attempt() {
  n=0
  mkdir -p -- "$old/path" "$old/kind" "$old/moved" && each "$staged" place
}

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
  tries=0
  while [ "$tries" -lt 60 ]; do
    if attempt; then ok=1; break; fi
    restore || break
    tries=$((tries + 1))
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
