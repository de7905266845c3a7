/*
 * Returns the five fixed Gecko codes that a render check shows on the Codes page, so a picture
 * needs no project.
 */
#include "codes/sample_codes.h"

namespace kvl {

std::vector<GeckoCode> sample_gecko_codes() {
  // Each braced row fills GeckoCode's members in their declared order, so reordering that struct's
  // fields would shift these values into the wrong members.
  return {
      {u"Infinite Time", u"040374B8 60000000\n", false, true, 1, u""},
      {u"Unlock Everything", u"02223258 0017FFFF\n042232E8 0001FF03\n", false, true, 2, u""},
      {u"Skip Three Intro Videos", u"0400CB14 60000000\n0400CB28 60000000\n0400CB3C 60000000\n", false, true, 3,
       u""},
      {u"Default Round Time", u"042232E8 0001FF03\n", true, true, 1, u""},
      {u"Enable DPad During Fights", u"C200E51C 00000002\n80030000 540007BD\n60000000 00000000\n", true, false, 0,
       u"an inserted assembly block needs a PowerPC core, which a recompiled game has not at run time"},
  };
}

}  // namespace kvl
