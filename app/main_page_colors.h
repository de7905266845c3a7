// The main page's colours, 0xRRGGBB with a separate alpha.
#pragma once

#include "ui/color.h"
#include "ui/painter_palette.h"

namespace kvl {

// Colours not taken from the painter palette are written here directly as 0xRRGGBB values.
inline constexpr int kBackground = 0x12141A;
inline constexpr int kAccent = palette::kAccent;
inline constexpr int kTextPrimary = palette::kText;
inline constexpr int kTextSecondary = palette::kMuted;
inline constexpr int kPanelBorder = palette::kPanelBorder;
inline constexpr int kOverlayPanel = 0x171A21;
inline constexpr int kOverlayBorder = palette::kBorder;
// The alpha of the black backdrop that paint_panel_frame lays over the whole page under an overlay
// panel.
inline constexpr float kBackdropAlpha = 0.62f;

// Pairs a 0xRRGGBB value with an alpha that is opaque by default, e.g. rgb(0x000000, 0.32f) for a
// tile's shadow.
inline Color rgb(int value, float alpha = 1.0f) { return Color::from_rgb(value, alpha); }

}  // namespace kvl
