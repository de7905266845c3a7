#!/bin/sh
# Draws every render-check command at 1060x820 and 2120x1640 into a folder,
# as BMP and PNG (ImageMagick), lists the commands that failed and exits 1
# when any did. Only the pictures stay: the project folders that some
# commands make beside their output are made in a scratch folder, removed
# after each picture.
# Usage: scripts/render_all.sh path/to/KazvelLauncher OUTPUT_FOLDER
# (after scripts/run: scripts/render_all.sh build/release/KazvelLauncher renders)
set -u
if ! command -v convert >/dev/null 2>&1; then
  echo "render_all.sh: the PNG files need ImageMagick's convert (sudo apt install imagemagick)" >&2
  exit 1
fi
failed=0
exe=$(realpath "$1"); out=$(mkdir -p "$2" && realpath "$2")
scratch=$(mktemp -d "$out/.render.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
trap 'exit 1' HUP INT TERM
for size in 1060x820 2120x1640; do
  for c in main settings players "players-click:100,100" mods "mods-click:10,10" mods-from-game geckos \
           "geckos-click:10,10" geckos-from-game geckos-paste state:working state:running state:setup \
           state:needs-disc state:wrong-disc state:not-built state:mods-changed state:ready state:ready:details \
           state:working:details state:running:details scale-menu pad-menu pad-menu:last picker update \
           update-banner "update-click:10,10" confirm "click:10,10" "settings-click:10,10" cover-click:2; do
    name=$(printf '%s' "$c" | tr ':,;' '___')_$size
    if "$exe" --render "$scratch/$name.bmp" "$c" "$size" 2>"$scratch/$name.err"; then
      mv "$scratch/$name.bmp" "$out/$name.bmp" && convert "$out/$name.bmp" "$out/$name.png"
    else
      echo "$c $size: $(cat "$scratch/$name.err")"; failed=1
    fi
    rm -rf "$scratch"/* "$scratch"/.[!.]* 2>/dev/null
  done
done
exit $failed
