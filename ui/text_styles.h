// The ten numbered text styles: which font each uses and its size in logical
// units. Any number not in the table is the regular body style.
#pragma once

#include "ui/font.h"

namespace kvl {

struct TextStyle {
  FontRole role;
  float size;
};

inline TextStyle text_style(int style) {
  switch (style) {
    case 0: return {FontRole::Bold, 30.0f};
    case 1: return {FontRole::Bold, 40.0f};
    case 3: return {FontRole::Bold, 18.0f};
    case 4: return {FontRole::Regular, 16.0f};
    case 5: return {FontRole::Regular, 14.0f};
    case 6: return {FontRole::Regular, 12.5f};
    case 7: return {FontRole::Mono, 13.0f};
    case 8: return {FontRole::Bold, 15.0f};
    case 9: return {FontRole::Bold, 20.0f};
    default: return {FontRole::Regular, 15.0f};
  }
}

}  // namespace kvl
