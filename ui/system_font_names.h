// Font file names the search tries, per role, in order of preference, with
// the folder each family lives in. The Windows names come first (their folder
// is the one named by SystemRoot), then Debian's DejaVu, then Liberation.
#pragma once

namespace kvl::font_names {

struct Family {
  const char* folder;  // empty: the Windows fonts folder
  const char* regular[4];
  const char* bold[4];
  const char* mono[3];
};

inline constexpr Family kFamilies[] = {
    {"",
     {"segoeui.ttf", "arial.ttf", "tahoma.ttf", "verdana.ttf"},
     {"segoeuib.ttf", "seguisb.ttf", "arialbd.ttf", "tahomabd.ttf"},
     {"consola.ttf", "cour.ttf", "lucon.ttf"}},
    {"/usr/share/fonts/truetype/dejavu",
     {"DejaVuSans.ttf"},
     {"DejaVuSans-Bold.ttf"},
     {"DejaVuSansMono.ttf"}},
    {"/usr/share/fonts/truetype/liberation",
     {"LiberationSans-Regular.ttf"},
     {"LiberationSans-Bold.ttf"},
     {"LiberationMono-Regular.ttf"}},
    {"/usr/share/fonts/truetype/liberation2",
     {"LiberationSans-Regular.ttf"},
     {"LiberationSans-Bold.ttf"},
     {"LiberationMono-Regular.ttf"}},
};

}  // namespace kvl::font_names
