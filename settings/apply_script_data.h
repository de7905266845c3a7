// The apply scripts that finish a self-update after the launcher has quit:
// the POSIX sh script this build writes and the Windows PowerShell text, kept
// byte for byte. Every path reaches them as an argument, never inside the text.
#pragma once

namespace kvl {

// sh <script> <launcher pid> <install folder> <new build folder> <work folder>
//    <program to restart> <the running launcher's executable> <update lock>
//    <outcome file> <system program folders, ':'-separated>
//    <the install's running marks folder, or empty>: installs nothing while
//    another launcher holds a mark there ("others" in the outcome file).
// sh <script> recover <install folder> <system program folders> <update lock>
//    <outcome file>: holding the update lock (noting "undo" in it), undoes
//    an attempt cut short, leaves its outcome ("undone", or the failure) in
//    the outcome file and prints it; prints "busy" when the lock stays held
//    by another.
extern const char apply_script_sh[];
// powershell -File <script> -LauncherPid .. -Target .. -Staged .. -Work ..
//    -Relaunch .. -Launcher .. -Lock .. -Outcome ..
// powershell -File <script> -Recover -Target .. -Lock .. -Outcome ..
extern const char apply_script_ps1[];

}  // namespace kvl
