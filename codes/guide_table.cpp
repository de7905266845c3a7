// The discs that have a public code guide. The addresses and the forum's name
// are release settings of the build.
#include "codes/guides.h"

#include "kvl_build_settings.h"

namespace kvl {

const std::array<CodeGuideRow, 4> code_guide_table = {{
    {u"G4KJQZ", build::guide_url_bdr4, u"BDR4", GuideKind::Markdown},
    {u"GKWEQZ", build::guide_url_kazvel2, u"Skarnfall 2", GuideKind::Markdown},
    {u"GKVEQZ", build::guide_url_kazvel, build::guide_forum_label, GuideKind::Html},
    {u"GKWPQZ", build::guide_url_kazveleu, build::guide_forum_label, GuideKind::Html},
}};

}  // namespace kvl
