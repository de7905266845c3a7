#include "settings/apply_script_data.h"

namespace kvl {

// One attempt at a time: the script holds the update lock from before the
// launcher has gone until the restarted launcher may start, and the
// launcher's own start-up takes the same lock, and nothing is replaced while
// another launcher of the install runs on it. Every file of the new build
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
# "recover <install folder> <program folders> <lock> <outcome>" undoes an attempt
# that was cut short.
if [ "$1" = recover ]; then
  mode=recover target=$2 tools=$3 lock=$4 outcome=$5
  exec 2> /dev/null
  set -- "$target" ${lock:+"$lock"} ${outcome:+"$outcome"}
else
  mode=apply pid=$1 target=$2 staged=$3 work=$4 relaunch=$5 launcher=$6 lock=$7 outcome=$8 tools=$9
  running=${10}
  case $pid in '' | *[!0-9]*) exit 2 ;; esac
  set -- "$target" "$staged" "$work" "$relaunch" "$lock" "$outcome" ${running:+"$running"}
fi
for p; do
  case $p in /?*) ;; *) exit 2 ;; esac
done
# The system's own programs: the launcher's tool PATH, which this script
# inherits, puts the install's tools folder first, and what is there is not
# the system's cp or mv. The restarted launcher gets the PATH it had.
caller_path=$PATH
PATH=${tools:-/usr/bin:/bin}
export PATH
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

# A hard link where the file system has them; FAT and exFAT refuse links,
# and there the file is kept as a whole copy, written beside and renamed.
keep() {
  kept=$old/moved/$n
  ln -P -- "$1" "$kept" 2>/dev/null || { cp -P -p -- "$1" "$kept.tmp" && mv -f -- "$kept.tmp" "$kept"; }
}

place() {
  rel=${1#"$staged"/}
  # The update's own names at the top (its journal, its finished journals)
  # cannot also be the release's, and a line feed cannot be written down.
  case $rel in .kazvel-update-* | *'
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

tell() { printf '%s\n%s\n%s\n' "$1" "$version" "$2" > "$outcome.tmp" && mv -f -- "$outcome.tmp" "$outcome"; }

# The undo holds the update lock for its whole run, and says so in it, also
# when the launcher that started it is killed meanwhile: the next start then
# waits for it instead of undoing the same steps beside it, and learns how it
# ended from the outcome file, which is written before the launcher is told.
# A lock that is no file (a pipe would hold the open, a device is the whole
# machine's) is left alone, as the launcher leaves it.
if [ "$mode" = recover ]; then
  held= code=
  if [ -n "$lock" ] && { [ -f "$lock" ] || gone "$lock"; } && command -v flock > /dev/null &&
    command exec 9>> "$lock"; then
    flock -w 20 9 || { printf 'busy\n\n\n'; exit 3; }
    held=1
    printf 'undo\n' > "$lock"
  fi
  if [ -d "$old" ]; then
    IFS= read -r version < "$old/version" 2>/dev/null || version=
    if restore; then code=undone; else code=$fail_code; fi
    [ -z "$outcome" ] || { mkdir -p -- "${outcome%/*}" && tell "$code" "$fail_path"; }
  else
    for f in "$finished".*; do gone "$f" || rm -rf -- "$f"; done
  fi
  [ -z "$held" ] || : > "$lock"
  [ -n "$code" ] || exit 0
  printf '%s\n%s\n%s\n' "$code" "$version" "$fail_path"
  [ "$code" = undone ]
  exit
fi

version=${work##*/}
exe_rel=
case $relaunch in "$target"/*) exe_rel=${relaunch#"$target"/} ;; esac
case $exe_rel in */*) exe_rel= ;; esac

# The launcher keeps the lock until it has ended; it gets one minute.
give_up() {
  tell running ""
  rm -rf -- "$work"
  rm -f -- "$0"
  exit 1
}
exec 9>> "$lock" || exit 2
if command -v flock > /dev/null 2>&1; then flock -w 60 9 || give_up; fi
printf 'apply\n' > "$lock"

waited=0
while is_launcher; do
  [ "$waited" -lt 300 ] || give_up
  sleep 0.2
  waited=$((waited + 1))
done

# Every other launcher of this install holds a mark there for as long as it
# runs, noting its process id and its job: none may run on the files this
# replaces. One that is starting finds this update under way and ends by
# itself, so they get ten seconds; then the update is given up, naming one.
other=
others() {
  other=
  [ -n "$running" ] && command -v flock > /dev/null 2>&1 || return 1
  for f in "$running"/launcher-*.lock; do
    [ -f "$f" ] && [ ! -L "$f" ] || continue
    flock -n -E 75 "$f" true 2> /dev/null
    [ $? -eq 75 ] || continue
    p= j=
    { IFS= read -r p && IFS= read -r j; } < "$f" 2> /dev/null
    case $p in '' | *[!0-9]*) p= j= ;; esac
    other="$p $j"
    return 0
  done
  return 1
}
waited=0
while others && [ "$waited" -lt 50 ]; do
  sleep 0.2
  waited=$((waited + 1))
done

if [ ! -d "$staged" ]; then
  tell gone ""
elif [ -n "$other" ]; then
  tell others "$other"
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
(cd "$target" && PATH=$caller_path && exec "$relaunch") < /dev/null > /dev/null 2>&1 &
)SH";

// The same design for Windows, where the lock is the lock file opened with
// no sharing, names cannot hold line feeds, and a file still held open (the
// launcher that has just ended, a virus scanner) is the one failure that
// waiting can mend, so only that is retried.
const char apply_script_ps1[] =
    R"PS(# Written by Kazvel Launcher for one update: waits for the launcher to exit,
# copies the downloaded version over the install file by file and starts it again.
# -Recover -Target <install folder> -Lock .. -Outcome .. undoes an attempt that was cut short.
param([int]$LauncherPid, [string]$Target, [string]$Staged, [string]$Work, [string]$Relaunch, [string]$Launcher,
      [string]$Lock, [string]$Outcome, [switch]$Recover)
$old = Join-Path $Target '.kazvel-update-old'
$script:n = 0
$script:failCode = ''
$script:failPath = ''
$script:exeRel = ''
$script:version = ''

function Fail([string]$Code, [string]$Rel) {
  if (-not $script:failCode) { $script:failCode = $Code; $script:failPath = $Rel }
  throw "$Code $Rel"
}
function Gone([string]$P) { -not (Get-Item -LiteralPath $P -Force -ErrorAction SilentlyContinue) }
function Beside([string]$P) { Join-Path (Split-Path -Parent $P) ('.' + (Split-Path -Leaf $P) + '.kazvel-update-new') }
function Busy($Err) { (($Err.Exception.HResult -band 0xFFFF) -eq 32) -or (($Err.Exception.HResult -band 0xFFFF) -eq 33) }
# One line, whole or not at all: written beside, read back, renamed.
function PutLine([string]$File, [string]$Text) {
  [IO.File]::WriteAllText("$File.tmp", "$Text`n")
  if ([IO.File]::ReadAllText("$File.tmp") -ne "$Text`n") { throw "cut short: $File" }
  Move-Item -LiteralPath "$File.tmp" -Destination $File -Force -ErrorAction Stop
}
# Step N of an attempt is the line "<kind> <path below the install>" in
# step\N: "added" a file, "made" a folder, or "moved" a file of the install,
# kept as moved\N, before the new one took its place.
function Note([string]$Kind, [string]$Rel) {
  PutLine (Join-Path (Join-Path $old 'step') $script:n) "$Kind $Rel"
  $script:n++
}
# A finished or undone journal is renamed in one step, then removed.
function Retire {
  $f = Join-Path $Target ('.kazvel-update-done.' + $PID)
  Move-Item -LiteralPath $old -Destination $f -ErrorAction Stop
  Remove-Item -LiteralPath $f -Recurse -Force -ErrorAction SilentlyContinue
}
function Restore {
  Get-ChildItem -LiteralPath $Target -Force -ErrorAction SilentlyContinue |
    Where-Object { $_.Name.StartsWith('.kazvel-update-done.') } |
    ForEach-Object { Remove-Item -LiteralPath $_.FullName -Recurse -Force -ErrorAction SilentlyContinue }
  if (-not (Test-Path -LiteralPath $old -PathType Container)) { return $true }
  $i = 0
  while (Test-Path -LiteralPath (Join-Path (Join-Path $old 'step') $i)) { $i++ }
  while ($i -gt 0) {
    $i--
    $rel = ".kazvel-update-old\step\$i"
    try {
      $line = [IO.File]::ReadAllText((Join-Path (Join-Path $old 'step') $i)).TrimEnd("`n")
      $sp = $line.IndexOf(' ')
      $kind = $line.Substring(0, $sp)
      $rel = $line.Substring($sp + 1)
      $p = Join-Path $Target $rel
      $nn = Beside $p
      if (-not (Gone $nn)) { Remove-Item -LiteralPath $nn -Force -ErrorAction Stop }
      $item = Get-Item -LiteralPath $p -Force -ErrorAction SilentlyContinue
      if ($kind -eq 'added') {
        if ($item) { Remove-Item -LiteralPath $p -Force -ErrorAction Stop }
      } elseif ($kind -eq 'made') {
        if ($item -and $item.PSIsContainer -and -not $item.LinkType) { [IO.Directory]::Delete($p, $false) }
      } elseif ($kind -eq 'moved') {
        $kept = Join-Path (Join-Path $old 'moved') $i
        if (-not (Gone $kept)) {
          if ($item -and $item.PSIsContainer) { throw "a folder stands at $p" }
          Move-Item -LiteralPath $kept -Destination $p -Force -ErrorAction Stop
        }
      } else { throw "unknown step $i" }
    } catch { $script:failCode = 'undo'; $script:failPath = $rel; return $false }
  }
  try { Retire } catch { $script:failCode = 'undo'; $script:failPath = '.kazvel-update-old'; return $false }
  return $true
}
function Keep([string]$Dest) {
  $kept = Join-Path (Join-Path $old 'moved') $script:n
  try { New-Item -ItemType HardLink -Path $kept -Target $Dest -ErrorAction Stop | Out-Null }
  catch {
    Copy-Item -LiteralPath $Dest -Destination "$kept.tmp" -Force -ErrorAction Stop
    Move-Item -LiteralPath "$kept.tmp" -Destination $kept -Force -ErrorAction Stop
  }
}
function Place([string]$From, [string]$Rel, [bool]$Last) {
  if ($Rel.StartsWith('.kazvel-update-')) { Fail 'name' $Rel }
  $src = Get-Item -LiteralPath $From -Force -ErrorAction Stop
  $dest = Join-Path $Target $Rel
  $there = Get-Item -LiteralPath $dest -Force -ErrorAction SilentlyContinue
  if ($src.PSIsContainer -and -not $src.LinkType) {
    # A folder of the install, or a link of the player's to one, is written
    # into; a file or link of the player's is never replaced by a folder.
    if ($there -and -not $there.PSIsContainer) { Fail 'file' $Rel }
    if (-not $there) {
      try {
        Note 'made' $Rel
        New-Item -ItemType Directory -Path $dest -ErrorAction Stop | Out-Null
      } catch { if (Busy $_) { Fail 'busy' $Rel } else { Fail 'write' $Rel } }
    }
    foreach ($e in Get-ChildItem -LiteralPath $From -Force -ErrorAction Stop) {
      Place $e.FullName (Join-Path $Rel $e.Name) $false
    }
  } else {
    if ($Rel -eq $script:exeRel -and -not $Last) { return }
    if ($there -and $there.PSIsContainer) { Fail 'folder' $Rel }
    try {
      if ($there) { Keep $dest; Note 'moved' $Rel } else { Note 'added' $Rel }
      $nn = Beside $dest
      if (-not (Gone $nn)) { Remove-Item -LiteralPath $nn -Force -ErrorAction Stop }
      Copy-Item -LiteralPath $From -Destination $nn -Force -ErrorAction Stop
      Move-Item -LiteralPath $nn -Destination $dest -Force -ErrorAction Stop
    } catch { if (Busy $_) { Fail 'busy' $Rel } else { Fail 'write' $Rel } }
  }
}
function Attempt {
  $script:n = 0
  try {
    New-Item -ItemType Directory -Force -Path (Join-Path $old 'step'), (Join-Path $old 'moved') -ErrorAction Stop | Out-Null
    PutLine (Join-Path $old 'version') $script:version
  } catch { Fail 'write' '.kazvel-update-old' }
  foreach ($e in Get-ChildItem -LiteralPath $Staged -Force -ErrorAction Stop) { Place $e.FullName $e.Name $false }
  if ($script:exeRel) {
    $e = Get-Item -LiteralPath (Join-Path $Staged $script:exeRel) -Force -ErrorAction SilentlyContinue
    if ($e -and -not ($e.PSIsContainer -and -not $e.LinkType)) { Place $e.FullName $script:exeRel $true }
  }
  $f = Join-Path $Target ('.kazvel-update-done.' + $PID)
  try { Move-Item -LiteralPath $old -Destination $f -ErrorAction Stop } catch { Fail 'write' '.kazvel-update-old' }
  Remove-Item -LiteralPath $f -Recurse -Force -ErrorAction SilentlyContinue
}
function Tell([string]$Code, [string]$Path) {
  try {
    [IO.File]::WriteAllText("$Outcome.tmp", "$Code`n$($script:version)`n$Path`n")
    Move-Item -LiteralPath "$Outcome.tmp" -Destination $Outcome -Force -ErrorAction Stop
  } catch {}
}

# The undo holds the update lock for its whole run, also when the launcher
# that started it ends meanwhile, and leaves its end in the outcome file
# before it tells the launcher.
if ($Recover) {
  $held = $null
  $deadline = (Get-Date).AddSeconds(20)
  while ($Lock -and -not $held) {
    try { $held = [IO.File]::Open($Lock, 'OpenOrCreate', 'ReadWrite', 'None') }
    catch {
      if ((Get-Date) -gt $deadline) { [Console]::Out.Write("busy`n`n`n"); exit 3 }
      Start-Sleep -Milliseconds 200
    }
  }
  if (-not (Test-Path -LiteralPath $old -PathType Container)) { Restore | Out-Null; exit 0 }
  try { $script:version = [IO.File]::ReadAllText((Join-Path $old 'version')).TrimEnd("`n") } catch {}
  $code = if (Restore) { 'undone' } else { $script:failCode }
  if ($Outcome) { Tell $code $script:failPath }
  [Console]::Out.Write("$code`n$($script:version)`n$($script:failPath)`n")
  if ($code -eq 'undone') { exit 0 }
  exit 1
}

$script:version = Split-Path -Leaf $Work
if ((Split-Path -Parent $Relaunch) -eq $Target) { $script:exeRel = Split-Path -Leaf $Relaunch }

# One attempt at a time: the launcher keeps the lock file open until it has
# ended; it gets one minute.
$self = $MyInvocation.MyCommand.Path
function GiveUp {
  Tell 'running' ''
  Remove-Item -LiteralPath $Work -Recurse -Force -ErrorAction SilentlyContinue
  Remove-Item -LiteralPath $self -Force -ErrorAction SilentlyContinue
  exit 1
}
$held = $null
$deadline = (Get-Date).AddSeconds(60)
while (-not $held) {
  try { $held = [IO.File]::Open($Lock, 'OpenOrCreate', 'ReadWrite', 'None') }
  catch {
    if ((Get-Date) -gt $deadline) { GiveUp }
    Start-Sleep -Milliseconds 200
  }
}
$deadline = (Get-Date).AddSeconds(60)
while (($p = Get-Process -Id $LauncherPid -ErrorAction SilentlyContinue) -and ($p.Path -eq $Launcher)) {
  if ((Get-Date) -gt $deadline) { GiveUp }
  Start-Sleep -Milliseconds 200
}

if (-not (Test-Path -LiteralPath $Staged -PathType Container)) {
  Tell 'gone' ''
} elseif (-not (Restore)) {
  Tell $script:failCode $script:failPath
} else {
  for ($try = 0; $true; $try++) {
    $script:failCode = ''
    $script:failPath = ''
    $ok = $false
    try { Attempt; $ok = $true } catch {}
    if ($ok) { Tell 'installed' ''; break }
    $code = if ($script:failCode) { $script:failCode } else { 'write' }
    $path = $script:failPath
    $script:failCode = ''
    if (-not (Restore)) { Tell $script:failCode $script:failPath; break }
    if ($code -ne 'busy' -or $try -ge 20) {
      if ($code -eq 'busy') { $code = 'write' }
      Tell $code $path
      break
    }
    Start-Sleep -Milliseconds 500
  }
}

Remove-Item -LiteralPath $Work -Recurse -Force -ErrorAction SilentlyContinue
Remove-Item -LiteralPath $self -Force -ErrorAction SilentlyContinue
$held.Dispose()
Start-Process -FilePath $Relaunch -WorkingDirectory $Target
)PS";

}  // namespace kvl
