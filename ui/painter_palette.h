// The widgets' fixed dark palette, 0xRRGGBB (alpha 1).
#pragma once

namespace kvl::palette {

inline constexpr int kAccent = 0xE2693A;            // primary button, checked box
inline constexpr int kAccentHover = 0xEE7A4B;       // primary button under the pointer
inline constexpr int kDanger = 0xA8402C;            // primary danger button
inline constexpr int kDangerHover = 0xBB4B35;       // primary danger button under the pointer
inline constexpr int kAccentDim = 0x513427;         // disabled primary button and checked box
inline constexpr int kControl = 0x242932;           // secondary button and dropdown fill
inline constexpr int kControlHover = 0x2C333E;      // secondary button and dropdown under the pointer
inline constexpr int kControlPressed = 0x20252D;    // secondary button held under the pointer
inline constexpr int kControlDisabled = 0x1A1D23;   // disabled secondary button fill
inline constexpr int kBorder = 0x333A46;            // control borders
inline constexpr int kBorderDim = 0x2C313A;         // disabled checkbox border
inline constexpr int kPanel = 0x1B1E25;             // panel fill, unchecked box fill
inline constexpr int kPanelBorder = 0x272C36;       // panel border
inline constexpr int kText = 0xE7E9EF;              // labels
inline constexpr int kTextOnAccent = 0xFFFFFF;      // primary button text, tick
inline constexpr int kTextOnDimAccent = 0xA08A7C;   // disabled primary button text
inline constexpr int kDangerText = 0xFF9A86;        // secondary danger button text
inline constexpr int kMuted = 0x98A1B2;             // placeholder text, chevron, neutral dot
inline constexpr int kDisabledText = 0x69707D;      // disabled labels and links
inline constexpr int kStatusText = 0xCFD5E2;        // status dot label
inline constexpr int kLink = 0x8FB4FF;              // links
inline constexpr int kLinkHover = 0xB6CDFF;         // link under the pointer
inline constexpr int kGood = 0x4EC98A;              // status dot state 1
inline constexpr int kWarning = 0xE8B64C;           // status dot state 2
inline constexpr int kError = 0xF0705C;             // status dot state 3

}  // namespace kvl::palette
