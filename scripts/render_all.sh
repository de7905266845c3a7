#!/bin/sh
# Draws every render-check command at 1060x820 and 2120x1640 into a folder,
# as BMP and PNG (ImageMagick), and lists the commands that failed.
# Usage: scripts/render_all.sh path/to/KazvelLauncher OUTPUT_FOLDER
set -u
exe=$(realpath "$1"); out=$(mkdir -p "$2" && realpath "$2")
for size in 1060x820 2120x1640; do
  for c in main settings players "players-click:100,100" mods "mods-click:10,10" mods-from-game geckos \
           "geckos-click:10,10" geckos-from-game geckos-paste state:working state:running state:setup \
           state:needs-disc state:wrong-disc state:not-built state:mods-changed state:ready state:ready:details \
           state:working:details state:running:details scale-menu pad-menu pad-menu:last picker update \
           update-banner "update-click:10,10" confirm "click:10,10" "settings-click:10,10" cover-click:2; do
    name=$(printf '%s' "$c" | tr ':,;' '___')_$size
    if "$exe" --render "$out/$name.bmp" "$c" "$size" 2>"$out/$name.err"; then
      convert "$out/$name.bmp" "$out/$name.png" && rm -f "$out/$name.err"
    else
      echo "$c $size: $(cat "$out/$name.err")"
    fi
  done
done
