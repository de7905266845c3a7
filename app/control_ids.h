// The control ids the App draws and handles itself (the screens' ids are in
// ui/screen_ids.h). A click counts when press and release land on one id.
#pragma once

namespace kvl {

enum AppControl : int {
  kIdNone = 0,
  kIdChooseFolder = 1,    // "Choose a folder" (no project): the primary action
  kIdStop = 2,            // "Cancel" a job, or "Stop the game"
  kIdDetails = 3,         // "Show details" / "Show" / "Hide"
  kIdCopy = 4,            // Activity "Copy"
  kIdClear = 5,           // Activity "Clear"
  kIdSettings = 6,        // header "Settings"
  kIdSettingsClose = 7,   // Settings page "Close" and "Done"
  kIdCheckNow = 9,        // Settings page "Check now"
  kIdInstallUpdate = 10,  // Settings page "Install update"
  kIdPlayers = 17,        // Settings page "Players…"
  kIdDialogPrimary = 61,
  kIdDialogCancel = 62,
  kIdDialogSecond = 63,
  kIdMainButton = 68,     // the state card's "Play" / "Set up the disc…"
  kIdMods = 69,
  kIdGeckos = 70,
  kIdFirstCover = 74,     // 74 + row of the game table
  kIdLastCover = 105,
};

}  // namespace kvl
