#!/usr/bin/env bash
# Opens the built bundle's editor in the test host under an X server of its
# own, saves the pictures into <out-folder> (kept as build artefacts) and
# checks that each is a PNG of the expected size with something drawn in it.
# Usage: editor_screenshots.sh <korvani-host> <Korvani3.vst3> <out-folder>
set -u
host=$1
bundle=$(realpath -m "$2")
out=$(realpath -m "$3")

command -v xvfb-run > /dev/null || { echo "xvfb-run is missing (package xvfb)"; exit 1; }

# The large picture needs a screen of at least 1,680 x 1,220 pixels. The
# server number starts at a random place, and a server that could not start
# (another run took its number at the same moment) is tried again.
status=1
for attempt in 1 2 3; do
    rm -rf "$out"
    mkdir -p "$out"
    xvfb-run -a -n $((200 + RANDOM % 500)) -s "-screen 0 1920x1280x24" \
        "$host" screenshot "$bundle" "$out"
    status=$?
    [ "$status" -ne 0 ] && [ -z "$(ls -A "$out")" ] || break
    echo "no picture made (attempt $attempt); trying again"
    sleep 1
done

passed=0
failed=0
check_png() { # file, width, height
    local file=$out/$1 want_w=$2 want_h=$3
    if [ ! -f "$file" ]; then
        echo "FAIL $1: missing"
        failed=$((failed + 1))
        return
    fi
    local signature width height size
    signature=$(od -An -tx1 -N8 "$file" | tr -d ' \n')
    width=$((16#$(od -An -tx1 -j16 -N4 "$file" | tr -d ' \n')))
    height=$((16#$(od -An -tx1 -j20 -N4 "$file" | tr -d ' \n')))
    size=$(stat -c %s "$file")
    # A picture of one flat colour compresses to a few kilobytes; the editor
    # with its texture, knobs and text takes far more.
    if [ "$signature" != "89504e470d0a1a0a" ]; then
        echo "FAIL $1: not a PNG"
        failed=$((failed + 1))
    elif [ "$width" -ne "$want_w" ] || [ "$height" -ne "$want_h" ]; then
        echo "FAIL $1: ${width}x${height}, wanted ${want_w}x${want_h}"
        failed=$((failed + 1))
    elif [ "$size" -lt 30000 ]; then
        echo "FAIL $1: only $size bytes, looks blank"
        failed=$((failed + 1))
    else
        echo "ok   $1 ${width}x${height} $size bytes"
        passed=$((passed + 1))
    fi
}

check_png editor_840x610.png 840 610
for size in 420x305 840x610 1680x1220; do
    for page in main mod_matrix sequencer; do
        for bottom in keyboard effects; do
            check_png "page_${page}_${bottom}_${size}.png" "${size%x*}" "${size#*x}"
        done
    done
    check_png "page_sequencer_duophonic_${size}.png" "${size%x*}" "${size#*x}"
    # Every page looks different from the others: the page buttons were pressed.
    if [ "$(cd "$out" && md5sum page_*_"$size".png | awk '{print $1}' | sort -u | wc -l)" -ne 7 ]; then
        echo "FAIL some page pictures at $size are the same"
        failed=$((failed + 1))
    fi
done
# The modulation matrix's list, open at the smallest size.
check_png popup_mod_matrix_420x305.png 640 720

echo "pictures in $out"
if [ "$status" -ne 0 ]; then
    echo "FAIL the host's screenshot command exited with $status"
    failed=$((failed + 1))
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
