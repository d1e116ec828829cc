#!/usr/bin/env bash
# The Debian package: build it with CPack, hold it to lintian (pedantic: no
# error, no warning), unpack it into a scratch root (the machine stays
# untouched), check what a desktop needs is there, and run the installed
# program through its launcher for a few frames.
. "$(dirname "$0")/lib/common.bash"

command -v dpkg-deb >/dev/null || { echo "SKIP: no dpkg-deb"; exit 77; }

(cd "$BUILD_DIR" && cpack -G DEB -B "$WORK/package" >"$WORK/cpack.log" 2>&1) ||
    fail "cpack failed: $(tail -n 20 "$WORK/cpack.log")"
deb=$(ls "$WORK"/package/quorvel_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no .deb produced"
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

depends=$(dpkg-deb -f "$deb" Depends)
for dep in libsdl2-2.0-0 libfreetype6 fonts-dejavu-core libplplot17 plplot-driver-cairo libtomlplusplus3; do
    grep -q "\b$dep\b" <<<"$depends" || fail "Depends lacks $dep: $depends"
done

root="$WORK/root"
dpkg -x "$deb" "$root"
[ -L "$root/usr/bin/quorvel" ] || [ -x "$root/usr/bin/quorvel" ] || fail "no launcher in usr/bin"
[ -x "$root/usr/lib/quorvel/quorvel" ] || fail "no program in usr/lib/quorvel"
for f in consolab.ttf music.wav click-guy.wav drop-guy.wav button.wav play.wav pause.wav; do
    [ -s "$root/usr/lib/quorvel/resources/$f" ] || fail "resources/$f missing"
done
desktop="$root/usr/share/applications/quorvel.desktop"
for line in 'Name=Quorvel' 'Exec=quorvel' 'Icon=quorvel' 'Categories=Science;'; do
    grep -qxF "$line" "$desktop" || fail "quorvel.desktop lacks $line"
done
[ -s "$root/usr/share/icons/hicolor/scalable/apps/quorvel.svg" ] || fail "no icon"
[ "$(dpkg-deb -f "$deb" Section)" = science ] || fail "section is $(dpkg-deb -f "$deb" Section), not science"
# The font's real name and its licence travel with it.
doc="$root/usr/share/doc/quorvel"
grep -q '^Files: usr/lib/quorvel/resources/consolab.ttf$' "$doc/copyright" || fail "copyright does not cover the font"
grep -q 'DejaVu Sans Mono Bold' "$doc/copyright" || fail "copyright does not name the font"
grep -q '^License: bitstream-vera$' "$doc/copyright" || fail "copyright lacks the font's licence"
# The program's own licence: the zlib licence of LICENSE, word for word.
awk '/^Files: \*$/ { files = 1 } files && /^License:/ { print; exit }' "$doc/copyright" | grep -qx 'License: Zlib' ||
    fail "copyright does not put the program under the zlib licence"
awk '/^License: Zlib$/ { n++; next } n == 2 && /^$/ { exit } n == 2 { sub(/^ \.?/, ""); print }' "$doc/copyright" \
    >"$WORK/zlib.txt"
tail -n +3 "$(dirname "$0")/../../LICENSE" | diff - "$WORK/zlib.txt" >"$WORK/zlib.diff" ||
    fail "copyright's zlib licence differs from LICENSE: $(head -n 5 "$WORK/zlib.diff")"
zcat "$doc/changelog.Debian.gz" | head -n 1 | grep -qF "quorvel ($(dpkg-deb -f "$deb" Version))" ||
    fail "changelog.Debian.gz does not open with this version"
# The manual pages (lintian renders them and reports any fault).
for page in quorvel quorvel-lab; do
    zcat "$root/usr/share/man/man1/$page.1.gz" 2>/dev/null | grep -q '^\.SH NAME' || fail "no manual page for $page"
done
for command in run merge plot; do
    zcat "$root/usr/share/man/man1/quorvel-lab.1.gz" | grep -q "^\.B $command\b" ||
        fail "quorvel-lab's manual page does not describe $command"
done
[ -x "$root/usr/bin/quorvel-lab" ] || fail "no quorvel-lab in usr/bin"
(cd "$WORK" && "$root/usr/bin/quorvel-lab" run --seeds 1-2 --ticks 5 --out lab-installed >/dev/null 2>&1) ||
    fail "installed quorvel-lab did not run"
[ "$(wc -l <"$WORK/lab-installed/bubbles.csv")" -eq 17 ] || fail "installed quorvel-lab wrote no tables"
[ -x "$root/usr/lib/quorvel/quorvel-lab-plot" ] || fail "no quorvel-lab-plot in usr/lib/quorvel"
(cd "$WORK" && "$root/usr/bin/quorvel-lab" plot lab-installed --out lab-figures >/dev/null 2>&1) ||
    fail "installed quorvel-lab plot drew nothing"
[ -s "$WORK/lab-figures/population.png" ] || fail "installed quorvel-lab plot wrote no population.png"
example="$root/usr/share/doc/quorvel/example.toml"
[ -f "$example" ] || fail "the lab's example experiment is not installed"
(cd "$WORK" && "$root/usr/bin/quorvel-lab" run "$example" --seeds 1-2 --ticks 120 --out example >/dev/null 2>&1) ||
    fail "the installed example experiment did not run"

# Started through the launcher from elsewhere, as a menu would: it must find
# its resources (the font loads, so no fallback warning) and draw.
: >"$WORK/stdout"
: >"$WORK/stderr"
(cd / && SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$WORK/audio.raw" \
    exec "$root/usr/bin/quorvel" >"$WORK/stdout" 2>"$WORK/stderr") &
APP_PID=$!
WINDOW=""
wait_for 60 find_window || fail "window did not appear; stderr: $(cat "$WORK/stderr")"
# A few frames: the generation report, and the background drawn.
wait_for 30 lines_at_least 24 || fail "no generation report: $(cat "$WORK/stdout")"
drawn() { shot installed && [ "$(pixel installed 1100 500)" = "20,31,55" ]; }
wait_for 30 drawn || fail "installed program drew no frame"
stop_app
grep -q 'consolab.ttf\|\.wav' "$WORK/stderr" && fail "resources not found: $(cat "$WORK/stderr")"

# lintian last, the slowest: every tag shown, errors and warnings fail.
command -v lintian >/dev/null || { echo "SKIP: lintian is not installed (scripts/test installs it)"; exit 77; }
lintian_status=0
lintian --pedantic --display-info --tag-display-limit 0 --fail-on error,warning "$deb" >"$WORK/lintian.log" 2>&1 ||
    lintian_status=$?
sed 's/^/lintian: /' "$WORK/lintian.log"
[ "$lintian_status" -eq 0 ] || fail "lintian finds errors or warnings in $(basename "$deb")"
echo "e2e package: ok"
