// The apply scripts that finish a self-update after the launcher has quit:
// the POSIX sh script this build writes and the Windows PowerShell text, kept
// byte for byte. Every path reaches them as an argument, never inside the text.
#pragma once

namespace kvl {

// sh <script> <launcher pid> <install folder> <new build folder> <work folder>
//    <program to restart> <the running launcher's executable>
extern const char apply_script_sh[];
// powershell -File <script> -LauncherPid .. -Target .. -Staged .. -Work ..
//    -Relaunch .. -Launcher ..
extern const char apply_script_ps1[];

}  // namespace kvl
