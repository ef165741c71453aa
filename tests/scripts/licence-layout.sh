#!/usr/bin/env bash
# The licenses\ folder that scripts/run lays out beside the updater: the
# updater's licence, and for each part of others in the exe or beside it, its
# notice, the full texts of the licences that notice only refers to, and a
# file naming the part's licence, version and source. Laid out first from
# the real build, against the real cached builds of the source packages and
# the installed Debian packages: whatever the cache holds, with notices or,
# built before builds kept them, without. Then from two small cache folders
# of its own: one whose builder kept its notices, one made before.
#   licence-layout.sh SCRIPTS_LIB IMAGE_LIBS DFU_UTIL_EXE UPDATER_EXE
set -uo pipefail
lib="$1" image_libs="$2" dfu_util="$3" updater="$4"
root="$(cd "$lib/../.." && pwd)"
common=/usr/share/common-licenses
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
fail() { echo "FAIL [$case]: $1"; status=1; }

# Lays out $work/dist/licenses; what it says on stderr is left in $work/said.
lay_out() {  # image-libs-prefix dfu-util-dir
    (source "$lib/licences.sh" && kelvane_lay_out_licences "$work/dist" "$1" "$2") 2>"$work/said"
}

# The README's paragraph of one part: from the line that names it to the
# next blank line.
entry() {  # part
    awk -v part="$1" '$0 == part { on = 1 } on && !NF { exit } on' "$work/dist/licenses/README.txt"
}

# Every full licence text that a notice refers to by its place on a Debian
# system lands, as the system has it.
check_common_licences() {
    local notice name text
    for notice in "$work/dist/licenses/copyright"/*.txt; do
        for name in $(grep -o "$common/[A-Za-z0-9.+-]*" "$notice" | sed 's|.*/||; s/\.*$//' | sort -u); do
            [ -e "$common/$name" ] || continue
            text=$(basename "$(readlink -f "$common/$name")")
            cmp -s "$common/$name" "$work/dist/licenses/common-licenses/$text.txt" ||
                fail "${notice##*/} refers to $common/$name, whose text is not common-licenses/$text.txt"
        done
    done
}

# Every field of a part's paragraph says what it must.
check_entry() {  # part licence version source...
    local part="$1" licence="$2" version="$3" text
    shift 3
    text=$(entry "$part")
    [ -n "$text" ] || { fail "README.txt has no paragraph for $part"; return; }
    grep -qF "licence:  $licence" <<<"$text" || fail "$part: its licence is not given as $licence: $text"
    grep -qF "version:  $version" <<<"$text" || fail "$part: its version is not given as $version: $text"
    local word
    for word in "$@"; do
        grep -qF -- "$word" <<<"$text" || fail "$part: its source does not name $word: $text"
    done
}

# A cross-built part: with the notice its builder kept, or said plainly to
# be missing, with the folder to remove while online.
check_built_part() {  # part licence dir package
    local part="$1" licence="$2" dir="$3" package="$4" version text
    text=$(entry "$part")
    version=$(sed -n 's/^  version:  \([^ ]*\).*/\1/p' <<<"$text")
    check_entry "$part" "$licence" "$version" "Debian source package $package"
    if [ -f "$dir/notices/$package.copyright" ]; then
        cmp -s "$dir/notices/$package.copyright" "$work/dist/licenses/copyright/$package.txt" ||
            fail "$part: copyright/$package.txt is not the notice kept in $dir/notices"
        grep -qxF "$package $version" "$dir/notices/sources" ||
            fail "$part: version $version is not the one the builder recorded: $(cat "$dir/notices/sources")"
    else
        [ -e "$work/dist/licenses/copyright/$package.txt" ] && fail "$part: a notice landed where there is none"
        grep -qF "missing" <<<"$text" && grep -qF "$dir" <<<"$text" || fail "$part: the missing notice is not named with its folder: $text"
        grep -qF "$package" "$work/said" && grep -qF "$dir" "$work/said" && grep -qi "remove" "$work/said" ||
            fail "$part: nothing says that its notice is missing and how to get it: $(cat "$work/said")"
        [[ "$(basename "$dir")" == *"${version//:/_}"* ]] ||
            fail "$part: version $version is not the one in the name of $dir"
    fi
}

case="the real build"
image_libs=$(realpath "$image_libs") dfu_dir=$(dirname "$(realpath "$dfu_util")")
lay_out "$image_libs" "$dfu_dir" || fail "the layout failed: $(cat "$work/said")"
licenses="$work/dist/licenses"
[ -f "$root/COPYING" ] && cmp -s "$root/COPYING" "$common/GPL-3" ||
    fail "the repository's COPYING is not Debian's text of the GPL-3"
cmp -s "$common/GPL-3" "$licenses/COPYING.txt" || fail "COPYING.txt is not the text of the GPL-3"
[ "$(strings -a -el "$updater" | grep -A1 -x LegalCopyright | tail -n 1)" = GPL-3.0-only ] ||
    fail "the exe's version block does not say GPL-3.0-only: $(strings -a -el "$updater" | grep -A1 -x LegalCopyright)"
grep -qF "GNU General Public License, version 3 (GPL-3.0-only): COPYING.txt" "$licenses/README.txt" ||
    fail "README.txt does not give the updater's licence"
grep -qF "commit $(git -C "$root" rev-parse --short HEAD)" "$licenses/README.txt" ||
    fail "README.txt does not name the commit of the updater's source"

# The parts of installed packages: the package the build takes the part
# from, its notice as Debian ships it, its version and its source as dpkg
# knows them.
while IFS='|' read -r part licence package used; do
    [ "$(dpkg -S "$(readlink -f "$used")" 2>/dev/null | sed 's/: .*//')" = "$package" ] ||
        fail "$part: $used does not come from $package"
    source=$(dpkg-query -W -f='${source:Package}' "$package")
    cmp -s "/usr/share/doc/$package/copyright" "$licenses/copyright/$source.txt" ||
        fail "$part: copyright/$source.txt is not $package's copyright file"
    # What the part was built with, as "package version" words.
    built_using=$(dpkg-query -W -f='${Built-Using}' "$package" | sed 's/ (= / /g; s/)//g; s/, /\n/g')
    mapfile -t from < <(echo "$source $(dpkg-query -W -f='${source:Version}' "$package")"; [ -n "$built_using" ] && echo "$built_using")
    check_entry "$part" "$licence" "$(dpkg-query -W -f='${Version}' "$package") (Debian package $package)" "${from[@]}"
done <<EOF
JUCE 7|GPL-3.0-only (juce_core and juce_events: ISC)|juce-modules-source-data|/usr/share/juce/modules/juce_gui_basics/juce_gui_basics.cpp
zlib|Zlib|libz-mingw-w64-dev|/usr/x86_64-w64-mingw32/lib/libz.a
mingw-w64 runtime and winpthreads|ZPL-2.1|mingw-w64-x86-64-dev|/usr/x86_64-w64-mingw32/lib/libwinpthread.a
libgcc and libstdc++|GPL-3.0-or-later WITH GCC-exception-3.1|g++-mingw-w64-x86-64-posix|/usr/lib/gcc/x86_64-w64-mingw32/12-posix/libstdc++.a
USB vendor names|GPL-2.0-or-later or BSD-3-Clause|usb.ids|/usr/share/hwdata/usb.ids
Roboto (Regular, Medium, Bold)|Apache-2.0|fonts-roboto-unhinted|/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf
EOF
while IFS='|' read -r part licence dir package; do
    check_built_part "$part" "$licence" "$dir" "$package"
done <<EOF
libpng|libpng License|$image_libs|libpng1.6
libjpeg-turbo|IJG License|$image_libs|libjpeg-turbo
dfu-util|GPL-2.0-or-later|$dfu_dir|dfu-util
libusb|LGPL-2.1-or-later|$dfu_dir|libusb-1.0
EOF
check_common_licences
grep -qF "Independent JPEG Group" "$licenses/README.txt" || fail "README.txt does not acknowledge the IJG's code"

# Two cache folders of the layout's own, named as the builders name them:
# image libraries built before builds kept their notices, and a dfu-util
# whose builder kept them, its versions with epochs.
case="a cache with a build made before notices were kept, and one after"
old="$work/cache/imagelibs/png-1.6.39-2+deb12u5-jpeg-1_2.1.5-2"
new="$work/cache/dfu-util/dfu-util-0.11-1-libusb-2_1.0.26-1"
mkdir -p "$old/lib" "$new" "$work/src/dfu-util/debian" "$work/src/libusb/debian"
printf 'Files: *\nLicense: GPL-2+\n On Debian systems: /usr/share/common-licenses/GPL-2.\n' >"$work/src/dfu-util/debian/copyright"
printf 'Files: *\nLicense: LGPL-2.1+\n See `/usr/share/common-licenses/LGPL'"'"'.\n' >"$work/src/libusb/debian/copyright"
(source "$lib/licences.sh" &&
    kelvane_keep_notice "$new" libusb-1.0 2:1.0.26-1 "$work/src/libusb" &&
    kelvane_keep_notice "$new" dfu-util 0.11-1 "$work/src/dfu-util") || fail "the builder's notices were not kept"
mkdir -p "$work/dist/licenses" && touch "$work/dist/licenses/left-over.txt"
lay_out "$old" "$new" || fail "the layout failed: $(cat "$work/said")"
[ -e "$licenses/left-over.txt" ] && fail "what an earlier layout left stayed"
check_built_part libpng "libpng License" "$old" libpng1.6
check_built_part libjpeg-turbo "IJG License" "$old" libjpeg-turbo
check_built_part dfu-util GPL-2.0-or-later "$new" dfu-util
check_built_part libusb LGPL-2.1-or-later "$new" libusb-1.0
check_entry libjpeg-turbo "IJG License" "1:2.1.5-2" "Debian source package libjpeg-turbo"
check_entry libusb LGPL-2.1-or-later "2:1.0.26-1" "Debian source package libusb-1.0"
check_common_licences
[ -f "$licenses/common-licenses/LGPL-3.txt" ] || fail "LGPL, which Debian links to LGPL-3, did not land as LGPL-3.txt"

[ $status -eq 0 ] && echo "all cases passed"
exit $status
