#!/usr/bin/env bash
# The Windows build under Wine in Xvfb: the report for fixed seeds equals
# Linux's; the zip and the installer carry LICENSE.txt and NOTICES.txt, the exe
# its version strings and an icon whose 16 and 24 px images are the drawn ones;
# the program from the zip, unpacked under "Mes Jeux\Quorvél" and started from
# another folder, finds its font and sounds, draws the scene, takes clicks, a
# drag, Step, R, F and the zoom keys, plays its music, carries on without a
# resource, quits on Super+W with status 0; the installer installs silently
# into such a folder, with a desktop shortcut when asked and a full Uninstall
# key, the installed program starts, the uninstaller removes every file it put
# there and leaves nothing in %TEMP%; signed with a throwaway certificate, the
# exe, the uninstaller and the installer pass osslsigncode verify.
# Usage: tests/e2e/windows.sh BUILD-WINDOWS-DIR LINUX-BUILD-DIR
# Not a CTest test of the Linux build: scripts/test runs it as its own stage.
WIN_BUILD=$(readlink -f "${1:?usage: windows.sh BUILD-WINDOWS-DIR LINUX-BUILD-DIR}")
LINUX_BUILD=$(readlink -f "${2:?usage: windows.sh BUILD-WINDOWS-DIR LINUX-BUILD-DIR}")
set -- "$WIN_BUILD/quorvel.exe"
. "$(dirname "$0")/lib/common.bash"

VERSION=$(sed -nE 's/^project\(Quorvel VERSION ([0-9.]+).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
ZIP="$WIN_BUILD/dist/Quorvel-$VERSION-windows-x64.zip"
SETUP="$WIN_BUILD/dist/Quorvel-$VERSION-windows-x64-setup.exe"
[ -f "$ZIP" ] && [ -f "$SETUP" ] || fail "no $ZIP or $SETUP: run scripts/windows first"

# A fresh prefix every run: what a new Windows user has. Wine's own dialogs
# (Mono, Gecko) are switched off; its messages too.
# winemenubuilder would copy the Start-menu entry into the desktop's own menus.
# A UTF-8 locale: Wine reads the accented folder names given to it in it.
export LC_ALL=C.UTF-8
export WINEPREFIX="$WORK/prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine_down() { wineserver -k 2>/dev/null || true; wineserver -w 2>/dev/null || true; }
trap 'wine_down; cleanup' EXIT
started=$SECONDS
wineboot -i >/dev/null 2>&1 || fail "wineboot could not make a prefix"
echo "wine prefix made in $((SECONDS - started)) s"

# ---- the same seed, the same people ----
"$LINUX_BUILD/generation_report" 1 42 1700000000 4294967295 >"$WORK/report-linux.txt"
wine "$WIN_BUILD/generation_report.exe" 1 42 1700000000 4294967295 >"$WORK/report-windows.txt" 2>"$WORK/report.err" ||
    fail "generation_report.exe failed: $(cat "$WORK/report.err")"
cmp -s "$WORK/report-linux.txt" "$WORK/report-windows.txt" ||
    fail "the Windows report differs from Linux's: $(diff "$WORK/report-linux.txt" "$WORK/report-windows.txt" | head -n 5)"
[ "$(grep -c '^    person' "$WORK/report-windows.txt")" -eq 80 ] || fail "report incomplete"

# ---- what the zip carries: the program, its licence and the notices ----
# Unpacked where a French user keeps games: a space and an accent on the way.
USER_DIR="$WINEPREFIX/drive_c/users/$(id -un)"
mkdir -p "$USER_DIR/Mes Jeux"
unzip -q "$ZIP" -d "$WORK/zip"
mv "$WORK/zip/Quorvel" "$USER_DIR/Mes Jeux/Quorvél"
APP_DIR="$USER_DIR/Mes Jeux/Quorvél"
[ -f "$APP_DIR/quorvel.exe" ] && [ -f "$APP_DIR/resources/music.wav" ] || fail "zip lacks quorvel.exe or resources/"
SOURCE_DIR="$(dirname "$0")/../.."
# check_notices FOLDER: LICENSE.txt is the project's; NOTICES.txt holds it and
# the licence of every piece notices.list puts into the Windows build.
check_notices() {
    tr -d '\r' <"$1/LICENSE.txt" | cmp -s - "$SOURCE_DIR/LICENSE" || fail "$1/LICENSE.txt is not LICENSE"
    [ -s "$1/NOTICES.txt" ] || fail "no NOTICES.txt in $1"
    local notices="$WORK/notices.txt" name
    tr -d '\r' <"$1/NOTICES.txt" >"$notices"
    grep -qF "$(sed -n 3p "$SOURCE_DIR/LICENSE")" "$notices" || fail "NOTICES.txt lacks the zlib licence"
    while IFS= read -r name; do
        grep -qxF "$name" "$notices" || fail "NOTICES.txt lacks $name"
    done < <(awk '/^name:/ { sub(/^name: */, ""); name = $0 } /^in:.*windows/ { print name }' \
        "$SOURCE_DIR/packaging/notices.list")
    # Each piece's licence text itself, not just its name.
    for line in 'The FreeType Project LICENSE' 'GCC RUNTIME LIBRARY EXCEPTION' \
        'License: bitstream-vera' 'License: zlib/libpng' 'License: expat'; do
        grep -qF "$line" "$notices" || fail "NOTICES.txt lacks '$line'"
    done
}
check_notices "$APP_DIR"

# ---- the exe's version strings and its drawn small icons ----
# In the version resource each name is followed by its value (UTF-16).
strings -n 3 -el "$WIN_BUILD/quorvel.exe" >"$WORK/strings.txt"
for pair in "CompanyName=the Quorvel developers" "FileDescription=Quorvel" "FileVersion=$VERSION" \
    "ProductName=Quorvel" "ProductVersion=$VERSION" "LegalCopyright=Copyright (C) 2026 the Quorvel developers; zlib licence"; do
    grep -A1 -xF "${pair%%=*}" "$WORK/strings.txt" | sed -n 2p | grep -qxF "${pair#*=}" ||
        fail "quorvel.exe's version resource lacks ${pair%%=*} '${pair#*=}'"
done
for n in 0:16 1:24; do
    differ=$(compare -metric AE "$WIN_BUILD/generated/quorvel.ico[${n%%:*}]" \
        "$SOURCE_DIR/packaging/windows/quorvel-${n#*:}.xpm" null: 2>&1) || true
    [ "$differ" = 0 ] || fail "the icon's ${n#*:} px image is not the drawn one ($differ pixels differ)"
done

# Started from outside its folder, as a file manager might; SDL's disk audio
# driver writes what it plays to a file. Standard output goes through a pipe
# (the program relays it on threads of its own), standard error to a file.
# start_app EXE [stalled]: with `stalled`, standard output goes into a pipe
# that is never read.
start_app() {
    local exe=$1
    : >"$WORK/stdout"
    : >"$WORK/stderr"
    rm -f "$WORK/audio.raw"
    if [ "${2:-}" = stalled ]; then
        (cd / && SDL_AUDIODRIVER=dummy exec wine "$exe" >"$WORK/stalled" 2>"$WORK/stderr") &
    else
        (cd / && SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$(winepath -w "$WORK/audio.raw")" \
            exec wine "$exe" > >(cat >"$WORK/stdout") 2>"$WORK/stderr") &
    fi
    APP_PID=$!
    WINDOW=""
    wait_for 90 find_window || fail "window did not appear; stderr: $(cat "$WORK/stderr")"
}
# Wine's windows carry no pid property: found by name.
find_window() {
    WINDOW=$(xdotool search --onlyvisible --name '^Quorvel$' 2>/dev/null | tail -n 1)
    [ -n "$WINDOW" ] && xwininfo -id "$WINDOW" 2>/dev/null | grep -q 'IsViewable'
}
# The screen, cut to the window (import -window ID can hang the program).
shot() {
    local x y w h
    eval "$(xdotool getwindowgeometry --shell "$WINDOW" | sed -nE 's/^(X|Y|WIDTH|HEIGHT)=/W_\1=/p')"
    timeout 20 import -window root -crop "${W_WIDTH}x${W_HEIGHT}+${W_X}+${W_Y}" +repage "$WORK/$1.png"
}
out() { tr -d '\r' <"$WORK/stdout"; }
err() { tr -d '\r' <"$WORK/stderr"; }
report_lines() { [ "$(out | wc -l)" -ge "$1" ]; }

start_app "$APP_DIR/quorvel.exe"
geometry=$(xwininfo -id "$WINDOW")
echo "$geometry" | grep -q 'Width: 1280' || fail "width: $geometry"
echo "$geometry" | grep -q 'Height: 1000' || fail "height: $geometry"
wait_for 60 report_lines 24 || fail "no generation report: $(out)"
out | grep -qx '    person 19' || fail "report lacks person 19"

# The scene, once the opening zoom has settled: each bubble's centre in the
# bubble colour, people on the rings, the background between them.
BUBBLE_RGB="20 41 103"
PERSON_RGB="102 163 193"
CX=(227 652 227 652)
CY=(287 287 712 712)
last_diameter=-1
zoom_settled() {
    shot settle || return 1
    local d prev=$last_diameter
    d=$(count_colour settle 227 0 1 520 $BUBBLE_RGB 12)
    last_diameter=$d
    [ "$d" -ge 350 ] && [ "$d" -eq "$prev" ]
}
wait_for 90 zoom_settled || fail "zoom did not settle (diameter $last_diameter)"
scene_drawn() {
    shot scene || return 1
    local b
    for b in 0 1 2 3; do
        [ "$(count_colour scene $((CX[b] - 5)) $((CY[b] - 5)) 11 11 $BUBBLE_RGB 12)" -eq 121 ] || return 1
        [ "$(count_colour scene $((CX[b] - 170)) $((CY[b] - 170)) 340 340 $PERSON_RGB 12)" -gt 1000 ] || return 1
    done
    [ "$(pixel scene 440 500)" = "20,31,55" ] &&
    [ "$(count_colour scene 6 32 140 26 220 220 220 30)" -gt 20 ]
}
wait_for 30 scene_drawn || fail "scene not drawn as expected"
cp "$WORK/scene.png" "$WIN_BUILD/wine-screenshot.png"

# A click on person 0 (first on bubble 0's ring) selects it.
read -r x0 y0 <<<"$(awk 'BEGIN { printf "%d %d\n", 227.5 + 121.125 + 0.5, 287.5 + 0.5 }')"
focus
xdotool mousemove --window "$WINDOW" "$x0" "$y0" click 1
wait_for 30 eval 'err | grep -qx "Selected Person ID: 0 "' || fail "no selection line: $(err)"

# A drag of person 0 into bubble 1: the membership lines.
xdotool mousemove --window "$WINDOW" "$x0" "$y0" mousedown 1
sleep 0.1  # after a mousedown, as the tests on Linux do
for i in 1 2 3 4 5 6 7 8; do
    xdotool mousemove --window "$WINDOW" $((x0 + (652 - x0) * i / 8)) $((y0 + (300 - y0) * i / 8))
    sleep 0.05
done
xdotool mouseup 1
wait_for 30 eval 'out | grep -qx "adding 0 to bub 1 in slot 5"' || fail "no adding line: $(out | tail -n 5)"
out | grep -qx 'removing 0 from bub 0 with id 0' || fail "no removing line"

# Step forward: the tick line changes.
tick_line() {
    shot tick || return 1
    convert "$WORK/tick.png" -crop 140x26+6+58 +repage -depth 8 rgb:- | md5sum | cut -d' ' -f1
}
before=$(tick_line)
xdotool mousemove --window "$WINDOW" 116 969 click 1
tick_moved() { [ "$(tick_line)" != "$before" ]; }
wait_for 30 tick_moved || fail "Step did not advance the tick line"

# R: a second report.
lines=$(out | wc -l)
focus
xdotool key r
wait_for 30 report_lines $((lines + 24)) || fail "R printed no new report"

# Up: the zoom grows (bubble 0's diameter), Down: it shrinks back.
diameter() { shot zoom && count_colour zoom 227 0 1 1000 $BUBBLE_RGB 12; }
d0=$(diameter)
xdotool keydown Up
grew() { [ "$(diameter)" -gt $((d0 + 20)) ]; }
wait_for 30 grew || { xdotool keyup Up; fail "Up did not zoom in"; }
xdotool keyup Up
d1=$(diameter)
xdotool keydown Down
shrank() { [ "$(diameter)" -lt $((d1 - 20)) ]; }
wait_for 30 shrank || { xdotool keyup Down; fail "Down did not zoom out"; }
xdotool keyup Down

# F: fullscreen over the whole screen, F again: back to 1280 x 1000.
size_is() { xwininfo -id "$WINDOW" | grep -q "Width: $1" && xwininfo -id "$WINDOW" | grep -q "Height: $2"; }
xdotool key f
wait_for 30 size_is 1920 1080 || fail "F did not go fullscreen: $(xwininfo -id "$WINDOW" | grep -E 'Width|Height')"
focus
xdotool key f
wait_for 30 size_is 1280 1000 || fail "F did not come back: $(xwininfo -id "$WINDOW" | grep -E 'Width|Height')"

# The music is audible: two seconds of the disk driver's output (48 kHz float stereo).
audio_written() { [ "$(stat -c %s "$WORK/audio.raw" 2>/dev/null || echo 0)" -ge 768000 ]; }
wait_for 60 audio_written || fail "no audio output"
rms=$(head -c 768000 "$WORK/audio.raw" | sox -t f32 -r 48000 -c 2 - -n stat 2>&1 | awk '/RMS +amplitude/ { print $3 }')
awk -v r="$rms" 'BEGIN { exit !(r > 0.01) }' || fail "music is silent (RMS $rms)"
# From Quorvél, started elsewhere: the folder, its font and every sound found.
! err | grep -E 'cannot|font|no such' || fail "warnings from $APP_DIR: $(err | grep -E 'cannot|font|no such')"

stop_app

# ---- a reader that stops reading: the frames go on ----
# A pipe held open by a reader that never reads; 40 presses of R print about
# 240 KB of reports, far more than the pipe holds.
mkfifo "$WORK/stalled"
exec 7<>"$WORK/stalled"
start_app "$APP_DIR/quorvel.exe" stalled
overlay_drawn() { shot frame && [ "$(count_colour frame 6 58 100 26 220 220 220 30)" -gt 20 ]; }
wait_for 90 overlay_drawn || fail "no frames with a stalled standard output"
focus
for _ in $(seq 40); do xdotool key r; done
before=$(tick_line)
xdotool mousemove --window "$WINDOW" 116 969 click 1
wait_for 30 tick_moved || fail "frames stopped while standard output was not read"
stop_app
exec 7<&-

# ---- without one resource: its warning, and the program carries on ----
rm "$APP_DIR/resources/drop-guy.wav"
start_app "$APP_DIR/quorvel.exe"
wait_for 60 report_lines 24 || fail "no report without drop-guy.wav"
wait_for 30 eval 'err | grep -q "drop-guy.wav"' || fail "no warning naming drop-guy.wav: $(err)"
[ "$(err | grep -c 'drop-guy.wav')" -eq 1 ] || fail "more than one warning: $(err)"
stop_app

# ---- the installer: silent, per user, into an accented folder; its uninstaller ----
# The installer's version strings, as the exe's.
strings -n 3 -el "$SETUP" | grep -A1 -xF CompanyName | sed -n 2p | grep -qxF "the Quorvel developers" ||
    fail "the installer's version resource lacks its CompanyName"
# Aware of each monitor's scale, so Windows does not stretch the wizard blurred.
for exe in "$SETUP" "$WIN_BUILD/quorvel.exe"; do
    grep -aq '<dpiAwareness[^>]*>PerMonitorV2' "$exe" || fail "$(basename "$exe")'s manifest is not per-monitor DPI aware"
done
# install SETUP FOLDER-UNDER-USER-DIR [/DESKTOP]: silently; sets INSTALLED.
# The folder goes as /D=, last and unquoted, spaces and all, as the installer
# wants it: through cmd, since wine would quote an argument with spaces.
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvel'
install() {
    local setup=$1 folder=$2
    shift 2
    INSTALLED="$USER_DIR/$folder"
    wine cmd /c "$(winepath -w "$setup") /S $* /D=$(winepath -w "$INSTALLED")" || fail "the installer failed"
    # The Uninstall key's size is written last.
    installed() { wine reg query "$key" /v EstimatedSize >/dev/null 2>&1; }
    wait_for 60 installed || fail "no Uninstall key after installing"
    [ -f "$INSTALLED/quorvel.exe" ] || fail "nothing installed at $INSTALLED"
}
# uninstall: silently; polls until the folder, the shortcuts and the
# uninstaller's copy in %TEMP% are gone.
uninstall() {
    wine "$INSTALLED/uninstall.exe" /S || fail "the uninstaller failed"
    all_gone() {
        [ ! -e "$INSTALLED" ] && [ ! -e "$link" ] && [ ! -e "$desktop_link" ] &&
            [ -z "$(find "$temp" -mindepth 1 -maxdepth 1 -name '~nsu*' 2>/dev/null)" ]
    }
    wait_for 90 all_gone ||
        fail "left after uninstalling: $(cd "$INSTALLED" 2>/dev/null && find . | tr '\n' ' ') $(ls -d "$link" "$desktop_link" 2>/dev/null) $(find "$temp" -name '~nsu*')"
}
temp=$(winepath -u "$(wine cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')")
[ -d "$temp" ] || fail "no %TEMP% folder at $temp"
install "$SETUP" "Mes Jeux/Quorvél installé" /DESKTOP
link=$(find "$USER_DIR/AppData/Roaming/Microsoft/Windows/Start Menu" -name 'Quorvel.lnk' | head -n 1)
[ -n "$link" ] || fail "no Start-menu entry"
desktop_link="$USER_DIR/Desktop/Quorvel.lnk"
[ -f "$desktop_link" ] || fail "no desktop shortcut after /DESKTOP"
(cd "$INSTALLED" && find . -type f | sort) >"$WORK/installed.txt"
for f in ./quorvel.exe ./uninstall.exe ./resources/music.wav ./resources/consolab.ttf ./LICENSE.txt ./NOTICES.txt; do
    grep -qx "$f" "$WORK/installed.txt" || fail "installer left out $f"
done
check_notices "$INSTALLED"
# What Apps & features shows.
# Exported as a .reg file (UTF-16): reg query would print the accents in the
# console's code page. Values as "Name"="text" (backslashes doubled) or "Name"=dword:hex.
wine reg export "$key" "$(winepath -w "$WORK/key.reg")" /y >/dev/null 2>&1 || fail "cannot export the Uninstall key"
iconv -f UTF-16 -t UTF-8 "$WORK/key.reg" | tr -d '\r' >"$WORK/key.txt"
value() {
    awk -v name="\"$1\"" 'index($0, name "=") == 1 {
        v = substr($0, length(name) + 2)
        if (v ~ /^dword:/) { print "0x" substr(v, 7) } else { gsub(/^"|"$/, "", v); gsub(/\\\\/, "\\", v); print v }
    }' "$WORK/key.txt"
}
windows_dir=$(winepath -w "$INSTALLED")
for pair in "Publisher=the Quorvel developers" "URLInfoAbout=https://quorvel.org/" "DisplayVersion=$VERSION" \
    "InstallLocation=$windows_dir" "DisplayIcon=$windows_dir\\quorvel.exe,0"; do
    [ "$(value "${pair%%=*}")" = "${pair#*=}" ] || fail "Uninstall key: ${pair%%=*} is '$(value "${pair%%=*}")', not '${pair#*=}'"
done
# EstimatedSize in KiB: what the installed files take, give or take a KiB a file.
size_kib=$(( $(value EstimatedSize) ))
files_kib=$(( $(find "$INSTALLED" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }') / 1024 ))
[ "$size_kib" -ge $((files_kib - 16)) ] && [ "$size_kib" -le $((files_kib + 16)) ] ||
    fail "Uninstall key: EstimatedSize $size_kib KiB, the files take $files_kib KiB"
start_app "$(winepath -w "$INSTALLED/quorvel.exe")"
wait_for 60 report_lines 24 || fail "the installed program printed no report"
wait_for 60 audio_written || fail "the installed program wrote no audio"
! err | grep -E 'cannot|font|no such' || fail "warnings from $INSTALLED: $(err | grep -E 'cannot|font|no such')"
stop_app
uninstall

# ---- signed with a throwaway certificate: the exe, the uninstaller, the installer ----
# The password (with a space) from the environment; it must reach no log.
password="throwaway $RANDOM pass"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$WORK/key.pem" -out "$WORK/cert.pem" -days 1 \
    -subj "/CN=Quorvel test signing" -addext extendedKeyUsage=codeSigning >/dev/null 2>&1 ||
    fail "openssl could not make a certificate"
printf '%s' "$password" >"$WORK/password"
openssl pkcs12 -export -inkey "$WORK/key.pem" -in "$WORK/cert.pem" -out "$WORK/cert.pfx" \
    -passout "file:$WORK/password" || fail "openssl could not make the .pfx"
rm "$WORK/password"
# pack [ENV...]: packs this build into $WORK/signed, signing as the variables say.
pack() {
    env QUORVEL_SIGN_PFX="$WORK/cert.pfx" "$@" cmake -DDIST="$WORK/signed" -P "$WIN_BUILD/windows_pack.cmake" \
        >"$WORK/pack.log" 2>&1
}
# A wrong password, from a file: the packing stops and says so.
printf 'wrong\n' >"$WORK/wrong-password"
pack QUORVEL_SIGN_PASSWORD_FILE="$WORK/wrong-password" && fail "packing signed with a wrong password succeeded"
grep -q 'wrong password' "$WORK/pack.log" || fail "a wrong password is not named: $(tail -n 5 "$WORK/pack.log")"
pack QUORVEL_SIGN_PASSWORD="$password" || fail "packing signed failed: $(tail -n 20 "$WORK/pack.log")"
! grep -qF "$password" "$WORK/pack.log" || fail "the password appears in the packing's output"
verify() {
    osslsigncode verify -CAfile "$WORK/cert.pem" -in "$1" >"$WORK/verify.log" 2>&1 ||
        fail "$(basename "$1") is not validly signed: $(tail -n 5 "$WORK/verify.log")"
}
signed_setup="$WORK/signed/$(basename "$SETUP")"
unzip -q "$WORK/signed/$(basename "$ZIP")" -d "$WORK/signed/zip"
verify "$WORK/signed/zip/Quorvel/quorvel.exe"
verify "$signed_setup"
chmod +x "$signed_setup"
desktop_link=/nonexistent
install "$signed_setup" "Signé"
verify "$INSTALLED/uninstall.exe"
uninstall
echo "signed: quorvel.exe, uninstall.exe and the installer verify"

# ---- a display at 150 %: the window whole on the work area, the frame at its density ----
# Unaware of the density, the window would be stretched to 1920 x 1500 (blurred,
# and past the screen's bottom); aware, it is 1280 x 1000 points fitted to the
# 1280 x 720 points the screen has, drawn at 1.5 pixels a point.
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1 ||
    fail "cannot set the display's density"
wine_down
start_app "$APP_DIR/quorvel.exe"
contents() {
    xwininfo -id "$WINDOW" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
        /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x, y, w, h }'
}
last_place=""
settled_whole() {
    local now
    now=$(contents)
    [ "$now" = "$last_place" ] || { last_place=$now; return 1; }
    read -r WX WY WW WH <<<"$now"
    [ "$WX" -ge 0 ] && [ "$WY" -ge 0 ] && [ $((WX + WW)) -le 1920 ] && [ $((WY + WH)) -le 1080 ]
}
wait_for 60 settled_whole || fail "at 150 %: window at $(contents), not whole on the 1920 x 1080 screen"
[ $((WW * 1000 / 1280 - WH)) -ge -1 ] && [ $((WW * 1000 / 1280 - WH)) -le 1 ] ||
    fail "at 150 %: window ${WW}x${WH} is not the frame's shape"
# Fitted in points, drawn in pixels: more pixels than the 878 points it is wide.
[ "$WW" -gt 1200 ] || fail "at 150 %: window ${WW}x${WH} drawn at one pixel a point"
at() { echo $(($1 * WW / 1280)); }
tick_line() {
    shot tick || return 1
    convert "$WORK/tick.png" -crop "$(at 140)x$(at 26)+$(at 6)+$(at 58)" +repage -depth 8 rgb:- | md5sum | cut -d' ' -f1
}
overlay_scaled() { shot frame && [ "$(count_colour frame "$(at 6)" "$(at 58)" "$(at 100)" "$(at 26)" 220 220 220 30)" -gt 20 ]; }
wait_for 60 overlay_scaled || fail "at 150 %: no overlay where the scaled frame has it"
before=$(tick_line)
focus
xdotool mousemove --window "$WINDOW" "$(at 116)" "$(at 969)" click 1
wait_for 30 tick_moved || fail "at 150 %: a click on Step forward did not advance the tick"
echo "at 150 %: window ${WW}x${WH} at $WX,$WY; Step works"
stop_app

echo "e2e windows: ok"
