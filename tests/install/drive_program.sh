# Drives a started program on the current display from outside, as a user
# would, with xdotool: shared by the installation checks and the package's
# autopkgtest. Both functions fail with a message on stderr and status 1.

# wait_for_main_window TITLE PID: prints the id of the main window whose
# title begins with TITLE once it shows, while the process PID lives.
wait_for_main_window() {
  local title="$1" pid="$2"
  for _ in $(seq 1 200); do
    if xwininfo -root -tree 2>/dev/null | grep -qF "\"$title"; then
      xdotool search --name "^$title" | head -1
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "no main window titled \"$title...\" appeared" >&2
  return 1
}

# open_render_view MAIN_WINDOW: opens Render View from the keyboard (F10,
# then Project) and prints the preview's WM_CLASS once its window shows.
open_render_view() {
  local main_window="$1" preview="" preview_id preview_class=""
  xdotool windowfocus --sync "$main_window"
  for _ in 1 2 3 4 5 6; do
    xdotool key F10 && sleep 0.3 && xdotool key Right && sleep 0.3 && xdotool key Down && sleep 0.3 && xdotool key Return
    for _ in $(seq 1 50); do
      if xdotool search --name '^\[Render View\] ' >/dev/null 2>&1; then preview=yes; break 2; fi
      if xdotool search --name '^Render Error$' >/dev/null 2>&1; then break 2; fi
      sleep 0.1
    done
    xdotool key Escape Escape Escape  # a menu left open by a lost key press
  done
  echo "windows: $(xwininfo -root -tree | grep -oE '"(\[Render View\]|Render Error|Quorvane v)[^"]*"' | tr '\n' ' ' || true)" >&2
  if [ -z "$preview" ]; then
    echo "Render View opened no preview" >&2
    return 1
  fi
  # xdotool gives up on a window that is destroyed while it walks the tree
  # (the menus come and go as the preview opens), so the lookup is tried again.
  for _ in $(seq 1 20); do
    preview_id="$(xdotool search --name '^\[Render View\] ' 2>/dev/null | head -1 || true)"
    if [ -n "$preview_id" ] && preview_class="$(xprop -id "$preview_id" WM_CLASS 2>/dev/null)"; then break; fi
    preview_class=""
    sleep 0.1
  done
  echo "$preview_class"
}
