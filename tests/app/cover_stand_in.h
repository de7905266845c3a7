// A stand-in curl for the box-art tests, written into a temporary folder put
// first on the tool PATH: it logs its arguments, then by the address either
// writes a picture to its -o file ("good"), writes what no cover is and
// succeeds ("broken": not a picture; "huge": past the size cap), stops at the
// size cap as curl does ("capped"), hangs ("hang", after leaving a mark) or
// fails as curl -f does on an error answer (anything else, and the fourth
// game's cover, which the server lacks).
#pragma once

#include <filesystem>
#include <optional>
#include <vector>
#include <string>

#include "project/fetch_test_util.h"
#include "support/temp_dir.h"
#include "support/png_writer.h"

namespace kvl::test {

struct CurlStandIn {
  TempDir dir;
  std::filesystem::path bin = dir / "bin";
  std::filesystem::path log = dir / "curl.log";
  std::filesystem::path started = dir / "started";
  std::filesystem::path picture = dir / "picture.png";
  std::optional<ToolPathScope> path;

  CurlStandIn() {
    write_bytes(picture, make_png(6, 8, 0xFF10A020u));
    put_script(bin / "curl",
               "#!/bin/sh\n"
               "printf '%s\\n' \"$*\" >> '" + log.string() + "'\n"
               "out=''; prev=''; url=''\n"
               "for a in \"$@\"; do [ \"$prev\" = -o ] && out=\"$a\"; prev=\"$a\"; url=\"$a\"; done\n"
               "case \"$url\" in\n"
               "  *hang*) : > '" + started.string() + "'; sleep 60 ;;\n"
               "  *Dravmora!%204*) echo partial > \"$out\"; exit 22 ;;\n"
               "  *broken*) echo 'not a picture' > \"$out\"; exit 0 ;;\n"
               "  *huge*) head -c 8388609 /dev/zero > \"$out\"; exit 0 ;;\n"
               "  *capped*) exit 63 ;;\n"
               "  *good*) cp '" + picture.string() + "' \"$out\"; exit 0 ;;\n"
               "  *) echo partial > \"$out\"; echo 'curl: (22) 404' >&2; exit 22 ;;\n"
               "esac\n");
    // After the folder exists: the tool PATH keeps existing folders only.
    path.emplace(std::vector<std::filesystem::path>{bin, "/usr/bin", "/bin"});
  }
};

}  // namespace kvl::test
