# Debian packages the launcher needs to build, run and test; sourced by the scripts.
KVL_BUILD_PACKAGES="cmake ninja-build g++ pkg-config libsdl2-dev libstb-dev libcurl4-openssl-dev fonts-dejavu-core libarchive-tools xdg-utils git python3"
# Programs the launcher runs: curl for every download (covers, guides,
# updates, mods, dtk), zenity for the system file dialog.
KVL_RUN_PACKAGES="curl zenity"
# x11-utils brings xprop and xwininfo, which read the window's title, size
# hints and place as window managers do; openbox is a window manager that
# keeps size hints and draws a title bar, under which the first window must
# fit the screen; Xorg's dummy driver gives the window two monitors to move
# between (Xvfb has one RandR output), and xrandr changes a monitor's mode;
# dosfstools, exfatprogs and exfat-fuse make the FAT and exFAT disks that
# the file-placing tests write to where hard links are refused.
KVL_TEST_PACKAGES="libgtest-dev libgmock-dev libbenchmark-dev xdelta3 wit clang libclang-rt-14-dev xvfb xdotool imagemagick x11-utils openbox xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils dosfstools exfatprogs exfat-fuse"

kvl_install_packages() {
  if [ -n "${KVL_SKIP_INSTALL:-}" ]; then return 0; fi
  local sudo=""
  if [ "$(id -u)" != 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "$@"
}
