#!/usr/bin/env bash
# Tavrel's real window on a virtual X screen (Xvfb), driven as a user drives
# it with the pointer and the keyboard (xdotool), a picture of the screen
# taken at each state (ImageMagick's import):
#
#   01 the empty window                   05 the list after a drop from
#   02 the question where to keep            another program
#      the settings, on the first exit    06 the folder dialog (Ctrl+F)
#   03 a clip given on the command line   07 the list with the folder's clips
#   04 the rename question, asked from
#      the "Renommer" menu, then the
#      renamed clip
#   08 the video of the active file: paused on its first picture, playing,
#      paused again and stepped; the overlay edited (its sliders, the lines
#      moved with the mouse); full screen, where the arrow keys change the
#      file; closed while it plays
#   09 the overlay settings window,
#      opened and closed with Alt+J
#
# What the window did is checked on disk: the settings it saved (the files
# it listed) and the file it renamed.
#
# Usage: WindowUnderXvfb.sh TAVREL TAVREL_CLI DRAG_SOURCE CLIPS_DIR PICTURES_DIR
# Exits 77 (skipped) when xvfb-run, xdotool or import is missing.
set -euo pipefail

if [[ -z "${TAVREL_UNDER_XVFB:-}" ]]; then
  for tool in xvfb-run xdotool import; do
    if ! command -v "$tool" >/dev/null; then
      echo "$tool est absent : test de la fenêtre sauté (scripts/install-deps l'installe)."
      exit 77
    fi
  done
  export TAVREL_UNDER_XVFB=1
  exec xvfb-run -a -s "-screen 0 1280x900x24 -nolisten tcp" "$0" "$@"
fi

tavrel=$1 cli=$2 drag_source=$3 clips=$4 pictures=$5
work=$(mktemp -d)
tavrel_pid=
source_pid=
cleanup() {
  for pid in $source_pid $tavrel_pid; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A home of its own: the settings, the trash and the send-to entry stay in it.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
store=$XDG_CONFIG_HOME/Ombrix/Tavrel.json
mkdir -p "$pictures"
rm -f "$pictures"/*.png

# The X server of the test turns a connection away now and then: each tool
# tries a few times (a connection turned away did nothing).
xdo() {
  local attempt
  for attempt in 1 2 3 4 5; do
    xdotool "$@" 2>>"$work/tools.log" && return 0
    sleep 0.2
  done
  return 1
}
grab() {
  local attempt
  for attempt in 1 2 3 4 5; do
    import "$@" 2>>"$work/tools.log" && return 0
    sleep 0.2
  done
  return 1
}

fail() {
  echo "ÉCHEC : $*" >&2
  [[ -f $work/tavrel.log ]] && sed 's/^/  tavrel : /' "$work/tavrel.log" >&2
  exit 1
}

picture() {
  sleep 0.7
  grab -window root "$pictures/$1.png"
}

# Waits for a window whose title matches; prints its id.
window_named() {
  local id attempt
  for attempt in 1 2 3; do
    id=$(timeout 30 xdotool search --sync --onlyvisible --name "$1" 2>>"$work/tools.log" | head -1)
    if [[ -n $id ]]; then
      echo "$id"
      return
    fi
  done
  fail "aucune fenêtre « $1 »"
}

start_tavrel() {
  LANG=fr_FR.UTF-8 "$tavrel" "$@" >>"$work/tavrel.log" 2>&1 &
  tavrel_pid=$!
  main=$(window_named '^Tavrel ')
  focus "$main"
  # Time to list and read the files the window was given.
  sleep 2.5
}

# There is no window manager: the test gives the keyboard to a window as
# one would.
focus() {
  xdo mousemove --window "$1" 300 300
  xdo windowfocus --sync "$1"
}

# Closes the window as the user does (Alt+F4) and waits for the program's end.
quit_tavrel() {
  focus "$main"
  xdo key alt+F4
  for _ in $(seq 100); do
    kill -0 "$tavrel_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$tavrel_pid" 2>/dev/null; then fail "la fenêtre ne s'est pas fermée"; fi
  wait "$tavrel_pid" || fail "tavrel a fini en erreur"
  tavrel_pid=
}

# Whether the saved settings name a file.
saved() { grep -q -- "$1" "$store" 2>/dev/null; }

# --- The clips -----------------------------------------------------------------------
mkdir -p "$work/demo" "$work/autres" "$work/dossier/sous-dossier"
demo=$("$cli" demo "$work/demo")
cp "$clips/type2-pal-4x3.avi" "$work/autres/glissé.avi"
cp "$clips/type1-ntsc-4x3.avi" "$work/dossier/noël.avi"
cp "$clips/three-recordings.avi" "$work/dossier/sous-dossier/trois.avi"
echo "pas une vidéo" >"$work/dossier/notes.txt"

# --- 01, 02: the empty window, and the question at the first exit ------------------
start_tavrel
picture 01-fenetre-vide
xdo key alt+F4
question=$(window_named '^Enregistrement des pr.+f.+rences de Tavrel')
picture 02-enregistrement-preferences
eval "$(xdo getwindowgeometry --shell "$question")"
# The "Normal" button: the settings go to the user's configuration folder.
xdo mousemove $((X + 99)) $((Y + 316)) click 1
wait "$tavrel_pid" || fail "tavrel a fini en erreur"
tavrel_pid=
[[ -f $store ]] || fail "les préférences n'ont pas été enregistrées dans $store"

# --- 03, 04: a clip on the command line, renamed from the "Renommer" menu -----------
start_tavrel "$demo"
picture 03-ligne-de-commande
# The menu bar from the keyboard: Alt, then the fourth menu, its third item.
xdo key alt
sleep 0.3
xdo key Right Right Right Down
sleep 0.3
xdo key Down Down
picture 04a-menu-renommer
xdo key Return
focus "$(window_named '^Confirmation$')"
picture 04b-question-renommer
xdo key Return
for _ in $(seq 50); do
  [[ -f $demo ]] || break
  sleep 0.1
done
renamed=$(find "$work/demo" -name 'ClipDV*.avi' | head -1)
[[ -n $renamed && ! -f $demo ]] || fail "le clip n'a pas été renommé"
picture 04c-renomme
quit_tavrel
saved "$(basename "$renamed")" || fail "le clip renommé n'est pas dans la liste enregistrée"

# --- 05: a clip dropped from another program ----------------------------------------
start_tavrel
QT_QPA_PLATFORM='xcb;xcb;xcb' "$drag_source" "$work/autres/glissé.avi" >>"$work/tavrel.log" 2>&1 &
source_pid=$!
window_named '^tavrel-drag-source$' >/dev/null
sleep 0.5
eval "$(xdo getwindowgeometry --shell "$main")"
xdo mousemove 60 40 mousedown 1
sleep 0.2
xdo mousemove 80 60
sleep 0.3
xdo mousemove $((X + 400)) $((Y + 400))
sleep 0.3
xdo mousemove $((X + 410)) $((Y + 410))
sleep 0.5
xdo mouseup 1
sleep 2.5
kill "$source_pid" 2>/dev/null || true
wait "$source_pid" 2>/dev/null || true
source_pid=
picture 05-glisser-deposer
quit_tavrel
saved 'glissé.avi' || fail "le clip déposé n'est pas dans la liste enregistrée"

# --- 06, 07: a folder chosen in the folder dialog -----------------------------------
start_tavrel
xdo key ctrl+f
chooser=$(window_named 'lectionnez un dossier')
sleep 0.5
focus "$chooser"
xdo type --delay 20 "$work/dossier"
picture 06-choix-dossier
xdo key Return
sleep 3
picture 07-dossier
quit_tavrel
saved 'noël.avi' || fail "le clip du dossier n'est pas dans la liste enregistrée"
saved 'trois.avi' || fail "le clip du sous-dossier n'est pas dans la liste enregistrée"
if saved 'notes.txt'; then fail "un fichier qui n'est pas AVI a été listé"; fi

# --- 08: the video of the active file ---------------------------------------------
mkdir -p "$work/videos"
cp "$clips/type2-pal-4x3.avi" "$work/videos/1-balle-4x3.avi"
cp "$clips/type1-pal-16x9.avi" "$work/videos/2-balle-16x9.avi"
start_tavrel "$work/videos/1-balle-4x3.avi" "$work/videos/2-balle-16x9.avi"
# The list keeps the last files: the first of them, the 4:3 clip.
xdo key Home
sleep 1
picture 08a-video-en-pause
xdo key space
sleep 1.5
picture 08b-video-en-lecture
xdo key space
sleep 0.5
xdo key ctrl+Right ctrl+Right ctrl+Right
picture 08c-video-trois-images-plus-loin
# The overlay's editor: its two sliders along the picture, then the lines
# moved where the mouse is pressed on the picture (its middle, which the
# overlay window, over the list, leaves in view).
xdo key alt+j
sleep 0.5
picture 08d-edition-incrustation
eval "$(xdo getwindowgeometry --shell "$main")"
xdo mousemove $((X + 620)) $((Y + 300)) mousedown 1
sleep 0.3
xdo mousemove $((X + 640)) $((Y + 320))
sleep 0.3
xdo mouseup 1
picture 08e-incrustation-deplacee
xdo key alt+j
# Full screen: the picture on black; Down there goes to the list.
xdo key alt+Return
plaque=$(window_named '^Tavrel plein')
focus "$plaque"
picture 08f-plein-ecran
# 4:3 on the 1280 x 900 screen: 1200 x 900, black bars of 40 pixels on the
# sides only; 16:9: 1280 x 720, bars of 90 pixels above and below only.
black_at() { [[ $(convert "$pictures/$1.png" -format "%[fx:maxima.r*255<16 ? 1 : 0]" -crop "1x1+$2+$3" info:) == 1 ]]; }
black_at 08f-plein-ecran 20 450 || fail "pas de bande noire à gauche d'une vidéo 4:3"
black_at 08f-plein-ecran 60 450 && fail "bande noire trop large à gauche d'une vidéo 4:3"
black_at 08f-plein-ecran 640 10 && fail "bande noire au-dessus d'une vidéo 4:3"
xdo key Down
sleep 1.5
picture 08g-plein-ecran-fichier-suivant
black_at 08g-plein-ecran-fichier-suivant 640 60 || fail "pas de bande noire au-dessus d'une vidéo 16:9"
black_at 08g-plein-ecran-fichier-suivant 640 100 && fail "bande noire trop haute au-dessus d'une vidéo 16:9"
black_at 08g-plein-ecran-fichier-suivant 10 450 && fail "bande noire à gauche d'une vidéo 16:9"
xdo key shift+Escape
sleep 0.5
picture 08h-retour-fenetre
# Closed while it plays: the program ends cleanly.
focus "$main"
xdo key space
sleep 1
quit_tavrel

# --- 09: the overlay settings window, opened and closed with Alt+J -------------------
start_tavrel "$renamed"
xdo key alt+j
editor=$(window_named "^Editer l'incrustation$")
picture 09a-edition-incrustation
# Its keys are those of the main window: Alt+J from it ends the editing.
focus "$editor"
xdo key alt+j
sleep 0.5
if xdotool search --onlyvisible --name "^Editer l'incrustation$" >/dev/null 2>&1; then
  fail "la fenêtre d'édition de l'incrustation ne s'est pas fermée"
fi
picture 09b-edition-terminee
quit_tavrel

echo "Fenêtre de Tavrel : $(ls "$pictures" | wc -l) images dans $pictures"
