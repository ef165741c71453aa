# Sourced by the build scripts. What goes with the updater's folder when it
# is handed on, in its licenses\ folder: the updater's own licence, and for
# each part of others in the exe or beside it, its notice (the copyright file
# of the Debian package it comes from), the full texts of the licences that
# the notice only refers to, its licence, its version and its source.

kelvane_licences_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
kelvane_common_licences=/usr/share/common-licenses

# The parts, as "name|licence|where it is|where it comes from". The last
# field is "package P", the installed Debian package P whose copyright file
# is the notice, or "image-libs S" or "dfu-util S", the Debian source package
# S that scripts/lib/imagelibs.sh or dfuutil.sh cross-built. Each licence is
# that of the files that go into the build, as Debian's copyright file of
# the part gives it.
kelvane_licence_parts=(
    "JUCE 7|GPL-3.0-only (juce_core and juce_events: ISC)|the exe: the modules juce_core, juce_events, juce_data_structures, juce_graphics and juce_gui_basics|package juce-modules-source-data"
    "libpng|libpng License (the PNG Reference Library License, version 2)|the exe|image-libs libpng1.6"
    "libjpeg-turbo|IJG License (BSD-BY-LC-NE in the notice); jsimd_none.c, built in for want of SIMD: Zlib|the exe|image-libs libjpeg-turbo"
    "zlib|Zlib|the exe|package libz-mingw-w64-dev"
    "mingw-w64 runtime and winpthreads|ZPL-2.1 and public domain, some files under permissive terms of their own; winpthreads: MIT (expat) and BSD-3-Clause|the exe and dfu-util.exe|package mingw-w64-x86-64-dev"
    "libgcc and libstdc++|GPL-3.0-or-later WITH GCC-exception-3.1 (the GCC Runtime Library Exception)|the exe; libgcc also in dfu-util.exe|package g++-mingw-w64-x86-64-posix"
    "USB vendor names|GPL-2.0-or-later or BSD-3-Clause, at the user's choice|the exe: the table of vendor names, made from usb.ids (which hwdata's /usr/share/hwdata/usb.ids points to)|package usb.ids"
    "Roboto (Regular, Medium, Bold)|Apache-2.0|the exe|package fonts-roboto-unhinted"
    "dfu-util|GPL-2.0-or-later|dfu-util.exe|dfu-util dfu-util"
    "libusb|LGPL-2.1-or-later|dfu-util.exe, linked in statically|dfu-util libusb-1.0"
)

# Called by the cross-builds with each source they build from: keeps the
# source's debian/copyright as notices/PACKAGE.copyright in the build's own
# folder, and its version as a "PACKAGE VERSION" line of notices/sources.
kelvane_keep_notice() {  # dir package version source-tree
    local notices="$1/notices"
    mkdir -p "$notices" &&
        cp "$4/debian/copyright" "$notices/$2.copyright" &&
        echo "$2 $3" >>"$notices/sources"
}

# The version that a cross-built source package was built at: the one its
# builder recorded, or for a build made before builders recorded it, the one
# in the name of its cache folder (where an epoch's colon is an underscore).
kelvane_built_version() {  # dir package
    local dir="$1" package="$2" name version=
    [ -f "$dir/notices/sources" ] &&
        version=$(awk -v p="$package" '$1 == p { print $2; exit }' "$dir/notices/sources")
    if [ -z "$version" ]; then
        name=$(basename "$dir")
        case "$package" in
        libpng1.6) version=${name#png-}; version=${version%%-jpeg-*} ;;
        libjpeg-turbo) version=${name#*-jpeg-} ;;
        dfu-util) version=${name#dfu-util-}; version=${version%%-libusb-*} ;;
        libusb-1.0) version=${name#*-libusb-} ;;
        esac
        [ "$version" = "$name" ] && version=
        version=${version//_/:}
    fi
    echo "${version:-unknown}"
}

# Copies each full licence text that a notice refers to by its place on a
# Debian system, as NAME.txt under the name of the text it leads to (GPL and
# LGPL lead to GPL-3 and LGPL-3).
kelvane_copy_common_licences() {  # notice dest
    local name text
    for name in $(grep -o "$kelvane_common_licences/[A-Za-z0-9.+-]*" "$1" | sed 's|.*/||; s/\.*$//' | sort -u); do
        [ -e "$kelvane_common_licences/$name" ] || continue
        text=$(readlink -f "$kelvane_common_licences/$name")
        cp "$text" "$2/$(basename "$text").txt" || return 1
    done
}

# Lays out DIST/licenses afresh: README.txt, COPYING.txt, copyright/ with the
# notices and common-licenses/ with the texts they refer to. A cross-build
# made before builders kept their notices still serves; its notices are then
# said to be missing, here and in README.txt, with how to get them.
kelvane_lay_out_licences() {  # dist image-libs-prefix dfu-util-dir
    local dest="$1/licenses" image_libs="$2" dfu_dir="$3"
    rm -rf "$dest"
    mkdir -p "$dest/copyright" "$dest/common-licenses" || return 1
    cp "$kelvane_licences_root/COPYING" "$dest/COPYING.txt" || return 1

    local commit
    commit=$(git -C "$kelvane_licences_root" rev-parse --short HEAD 2>/dev/null) || commit=
    if [ -n "$commit" ] && [ -n "$(git -C "$kelvane_licences_root" status --porcelain 2>/dev/null)" ]; then
        commit="$commit, with changes not yet committed"
    fi

    cat >"$dest/README.txt" <<TEXT || return 1
Kelvane Firmware Updater 1.0.0: licences and sources

The updater (Kelvane Firmware Updater.exe) is distributed under the
GNU General Public License, version 3 (GPL-3.0-only): COPYING.txt here.
Its source is the project's repository${commit:+, at the commit named here:
  commit $commit}.

The parts of others below are linked into the exe or shipped beside it
(dfu-util.exe). Each part's notice is the copyright file of the Debian
package it comes from, in copyright\\; the full texts of the licences that
those files only refer to by their place on a Debian system
(/usr/share/common-licenses/NAME) are in common-licenses\\ as NAME.txt.

Whoever hands this folder on hands on this licenses\\ folder with it, and
makes the corresponding source available, with the folder or in another of
the ways that section 6 of the GPL-3 allows: for the updater, the project's
repository at the commit named above; for each part, the Debian source
package at the version named here (apt-get source PACKAGE=VERSION while
Debian 12 carries that version; Debian's snapshot archive keeps every
version).

This software is based in part on the work of the Independent JPEG Group.

TEXT

    local row part licence where origin kind name dir package version source from built_using notice
    local missing=0
    for row in "${kelvane_licence_parts[@]}"; do
        IFS='|' read -r part licence where origin <<<"$row"
        kind=${origin%% *} name=${origin#* }
        if [ "$kind" = package ]; then
            package=$name
            source=$(dpkg-query -W -f='${source:Package}' "$package" 2>/dev/null)
            version="$(dpkg-query -W -f='${Version}' "$package" 2>/dev/null) (Debian package $package)"
            from="Debian source package $source $(dpkg-query -W -f='${source:Version}' "$package" 2>/dev/null)"
            built_using=$(dpkg-query -W -f='${Built-Using}' "$package" 2>/dev/null | sed 's/ (= / /g; s/)//g')
            [ -n "$built_using" ] && from="$from, built using $built_using"
            notice="/usr/share/doc/$package/copyright"
        else
            [ "$kind" = image-libs ] && dir=$image_libs || dir=$dfu_dir
            source=$name
            version=$(kelvane_built_version "$dir" "$source")
            from="Debian source package $source $version, cross-built as Debian ships it"
            notice="$dir/notices/$source.copyright"
        fi
        {
            echo "$part"
            echo "  licence:  $licence"
            echo "  in:       $where"
            echo "  version:  $version"
            echo "  source:   $from"
        } >>"$dest/README.txt"
        if [ -f "$notice" ]; then
            cp "$notice" "$dest/copyright/$source.txt" &&
                kelvane_copy_common_licences "$notice" "$dest/common-licenses" || return 1
            echo "  notice:   copyright\\$source.txt" >>"$dest/README.txt"
        elif [ "$kind" = package ]; then
            echo "  notice:   missing: Debian package $package is not installed" >>"$dest/README.txt"
            echo "The notice of $part is missing from $dest: Debian package $package is not installed." >&2
        else
            missing=1
            printf '  notice:   missing: the build in %s\n            was made before builds kept the notices of their sources\n' "$dir" >>"$dest/README.txt"
            echo "The notice of $source is missing from $dest: the build in $dir was made before builds kept the notices of their sources." >&2
        fi
        echo >>"$dest/README.txt"
    done
    if [ "$missing" -ne 0 ]; then
        printf '%s\n' "To get the missing notices, remove the folders named while online" \
            "and lay out again (scripts/run): they are built anew, with their notices." |
            tee -a "$dest/README.txt" >&2
    fi
    return 0
}
