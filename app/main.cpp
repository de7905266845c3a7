// Entry point of the launcher.
#include <cstdio>
#include <cstring>

#include "kvl_build_settings.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s\n", kvl::build::version);
    return 0;
  }
  std::printf("Kazvel Launcher %s\n", kvl::build::version);
  return 0;
}
