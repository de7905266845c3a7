// The main page's colours, 0xRRGGBB with a separate alpha.
#pragma once

#include "ui/color.h"

namespace kvl {

inline constexpr int kBackground = 0x12141A;
inline constexpr int kAccent = 0xE2693A;
inline constexpr int kTextPrimary = 0xE7E9EF;
inline constexpr int kTextSecondary = 0x98A1B2;
inline constexpr int kPanelBorder = 0x272C36;
inline constexpr int kOverlayPanel = 0x171A21;
inline constexpr int kOverlayBorder = 0x333A46;
inline constexpr float kBackdropAlpha = 0.62f;

inline Color rgb(int value, float alpha = 1.0f) { return Color::from_rgb(value, alpha); }

}  // namespace kvl
