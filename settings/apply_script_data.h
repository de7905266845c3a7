// The apply scripts that finish a self-update after the launcher has quit:
// the POSIX sh script this build writes and the Windows PowerShell text, kept
// byte for byte. Every path reaches them as an argument, never inside the text.
#pragma once

namespace kvl {

// sh <script> <launcher pid> <install folder> <new build folder> <work folder>
//    <program to restart> <the running launcher's executable> <update lock>
//    <outcome file> <system program folders, ':'-separated>
// sh <script> recover <install folder> <system program folders>: undoes an
//    attempt cut short and prints its outcome ("undone", or the failure) as
//    the outcome file holds it.
extern const char apply_script_sh[];
// powershell -File <script> -LauncherPid .. -Target .. -Staged .. -Work ..
//    -Relaunch .. -Launcher .. -Lock .. -Outcome ..
// powershell -File <script> -Recover -Target ..
extern const char apply_script_ps1[];

}  // namespace kvl
