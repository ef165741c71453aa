#!/usr/bin/env bash
# The source lists that the cross-builds of scripts/lib fetch Debian's source
# packages by: which mirror they name, and what becomes of them once the
# archive has moved on or the network is gone. Stand-ins for apt-get and
# apt-cache come first on PATH: the archive they serve is a folder of files,
# one a package, holding the version it carries, and they record each list
# fetch (with the deb-src line it was given) and each source fetch. Where the
# set-up relies on apt's own reading of the sources and naming of the lists,
# they behave as apt does: indextargets is apt's own, a fetch writes the list
# where apt names it and, only when it succeeds, removes the lists that no
# source names any more, and the source lookup reads the lists of the line
# in place alone. The compiling is left out: the builders only fetch their
# sources. The machine's own apt sources and lists are fixtures, read through
# APT_CONFIG as apt reads them.
#   source-lists.sh SCRIPTS_LIB
set -uo pipefail
lib="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bin="$work/bin" archive="$work/archive" calls="$work/calls"
mkdir -p "$bin" "$archive"

# The network as the next list fetch finds it: up (no file), down (apt warns
# and exits 0, having fetched nothing) or a mirror answering with errors.
network="$work/network"

{ echo '#!/bin/sh'; echo "work='$work'"; cat <<'EOF'
conf() { sed -n "s/^$1 \"\(.*\)\";\$/\1/p" "$APT_CONFIG"; }
case "$1" in
indextargets)
    exec /usr/bin/apt-get "$@"
    ;;
update)
    echo "update $(cat "$(conf Dir::Etc::SourceList)")" >>"$work/calls"
    lists=$(conf Dir::State::Lists)
    # apt leaves its lock file in the lists' folder, fetched or not.
    touch "$lists/lock"
    case "$(cat "$work/network" 2>/dev/null)" in
    down) exit 0 ;;
    erroring) exit 100 ;;
    esac
    fetched=$(/usr/bin/apt-get indextargets --no-release-info --format '$(FILENAME)' 'Identifier: Sources')
    for package in "$work/archive"/*; do
        printf 'Package: %s\nVersion: %s\n\n' "${package##*/}" "$(cat "$package")"
    done >"$fetched"
    for list in "$lists"/*_Sources*; do
        [ "$list" = "$fetched" ] || rm -f "$list"
    done
    ;;
source)
    for wanted; do :; done
    echo "source $wanted" >>"$work/calls"
    package="${wanted%%=*}" version="${wanted#*=}"
    if [ -f "$work/broken" ] || [ "$(cat "$work/archive/$package" 2>/dev/null)" != "$version" ]; then
        echo "E: Can not find version '$version' of package '$package'" >&2
        exit 100
    fi
    mkdir "$package-$version"
    ;;
esac
EOF
} >"$bin/apt-get"
cat >"$bin/apt-cache" <<'EOF'
#!/bin/sh
/usr/bin/apt-get indextargets --no-release-info --format '$(FILENAME)' 'Identifier: Sources' |
    while read -r list; do cat "$list" 2>/dev/null; done |
    awk -v p="$2" '/^Package:/ { on = $2 == p } on && NF'
EOF
chmod +x "$bin"/*

# The machine's apt configuration, whose sources and lists are the case's.
machine="$work/machine"
mkdir -p "$machine/etc/apt/apt.conf.d" "$machine/etc/apt/preferences.d" \
         "$machine/etc/apt/sources.list.d" "$machine/lists/partial" "$machine/cache"
cat >"$machine/apt.conf" <<EOF
Dir::Etc "$machine/etc/apt/";
Dir::State::Lists "$machine/lists/";
Dir::Cache "$machine/cache/";
EOF
arch=$(dpkg --print-architecture)

# The machine's sources: a sources.list and files of sources.list.d, each
# "name:content", separated by ";", the content as printf %b takes it.
sources() {  # list files
    rm -rf "$machine/etc/apt/sources.list" "$machine/etc/apt/sources.list.d"/*
    [ -n "$1" ] && printf '%b' "$1" >"$machine/etc/apt/sources.list"
    local file files
    IFS=';' read -ra files <<<"$2"
    for file in "${files[@]}"; do
        printf '%b' "${file#*:}" >"$machine/etc/apt/sources.list.d/${file%%:*}"
    done
}

# The machine's lists: for each "uri=origin", separated by ";", the release of
# that repository's bookworm and a list of its packages, as apt names them.
releases() {  # releases
    rm -rf "$machine/lists"/*_*
    local release releases name
    IFS=';' read -ra releases <<<"$1"
    for release in "${releases[@]}"; do
        name=${release%%=*} name=${name#*://} name=${name%/} name=${name//\//_}
        printf 'Origin: %s\nLabel: %s\nSuite: oldstable\nCodename: bookworm\nComponents: main\nArchitectures: %s\n' \
            "${release#*=}" "${release#*=}" "$arch" >"$machine/lists/${name}_dists_bookworm_Release"
        : >"$machine/lists/${name}_dists_bookworm_main_binary-${arch}_Packages"
    done
}

status=0
fail() { echo "FAIL [$case]: $1"; echo "  calls:"; sed 's/^/    /' "$calls"; status=1; }

publish() {  # version of every package
    local package
    for package in libpng1.6 libjpeg-turbo dfu-util libusb-1.0; do echo "$1" >"$archive/$package"; done
}

# Runs one of the set-up steps with the stand-ins and the case's cache:
# apt_src (the lists alone), build_image_libs or build_dfu_util. What it
# prints is left in $work/printed.
step() {  # name
    : >"$calls"
    (
        PATH="$bin:$PATH"
        export KELVANE_CACHE="$work/cache" APT_CONFIG="$machine/apt.conf"
        source "$lib/imagelibs.sh" && source "$lib/dfuutil.sh" || exit 1
        kelvane_make_image_libs() {  # prefix png-version jpeg-version
            kelvane_fetch_source libjpeg-turbo "$3" "$1/jpeg" >/dev/null &&
                kelvane_fetch_source libpng1.6 "$2" "$1/png" >/dev/null
        }
        kelvane_make_dfu_util() {  # dir dfu-util-version libusb-version
            kelvane_fetch_source libusb-1.0 "$3" "$1/libusb" >/dev/null &&
                kelvane_fetch_source dfu-util "$2" "$1/dfu-util" >/dev/null
        }
        "kelvane_$1"
    ) >"$work/printed" 2>"$work/errors"
}

updates() { grep -c '^update ' "$calls"; }

# After a point release, the lists fetched before it name versions that the
# archive no longer carries: a build that needs them fetches the lists again
# and builds the new versions; one whose versions are built already needs no
# archive at all.
while IFS='|' read -r case build made; do
    rm -rf "$work/cache" "$work/broken"
    publish 1.0-1
    step apt_src
    publish 1.0-1+deb12u1
    step "$build" || fail "it failed: $(tail -n 3 "$work/errors")"
    grep -q "/$made" "$work/printed" || fail "it did not make $made but: $(cat "$work/printed")"
    [ "$(updates)" = 1 ] || fail "the lists were fetched $(updates) times, not once"

    case="$case, built before"
    publish 1.0-2
    step "$build" || fail "it failed: $(tail -n 3 "$work/errors")"
    grep -q "/$made" "$work/printed" || fail "it did not take the build of $made but: $(cat "$work/printed")"
    [ -s "$calls" ] && fail "the archive was asked for something"

    case="${case%, built before}, an archive that serves nothing"
    rm -rf "$work/cache/imagelibs" "$work/cache/dfu-util"
    touch "$work/broken"
    step "$build" && fail "it succeeded"
    [ "$(updates)" = 1 ] || fail "the lists were fetched $(updates) times, not once more"
done <<EOF
the image libraries after a point release|build_image_libs|png-1.0-1+deb12u1-jpeg-1.0-1+deb12u1
dfu-util after a point release|build_dfu_util|dfu-util-1.0-1+deb12u1-libusb-1.0-1+deb12u1/dfu-util.exe
EOF

# A first fetch of the lists that failed, the machine offline, leaves no
# lists: the next build fetches them.
case="a build after a fetch of the lists that failed"
rm -rf "$work/cache" "$work/broken"
publish 1.0-1
echo down >"$network"
step apt_src
rm "$network"
step build_dfu_util || fail "it failed: $(tail -n 3 "$work/errors")"
[ "$(updates)" = 1 ] || fail "the lists were fetched $(updates) times, not once"

# The mirror of the machine's own sources, whatever their format: the lists
# are fetched from the deb-src line made of it. Debian's own archive is the
# one whose release, in the machine's lists, says so; the first bookworm
# entry is taken only among those that have no release at all.
default_keyring=/usr/share/keyrings/debian-archive-keyring.gpg
debian_sources="debian.sources:Types: deb\nURIs: http://ftp.example.de/debian\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: $default_keyring\n"
vendor_stanza="Types: deb\nURIs: https://apt.vendor.example/stable\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/vendor.gpg\n"
vendor_release="https://apt.vendor.example/stable=vendor-bookworm-prod bookworm"
while IFS='|' read -r case list sources_d released expected; do
    rm -rf "$work/cache"
    sources "$list" "$sources_d"
    releases "$released"
    publish 1.0-1
    step apt_src || fail "it failed: $(tail -n 3 "$work/errors")"
    grep -qxF "update deb-src $expected bookworm main" "$calls" || fail "the lists were not fetched with: deb-src $expected bookworm main"
done <<EOF
a classic sources.list|deb http://mirror.example.org/debian bookworm main contrib\ndeb http://security.debian.org/debian-security bookworm-security main\n|||[signed-by=$default_keyring] http://mirror.example.org/debian
a classic sources.list with comments, a disc and options|# deb http://old.example.org/debian bookworm main\ndeb cdrom:[Debian GNU/Linux 12.5.0 _Bookworm_ - Official amd64 DVD Binary-1]/ bookworm contrib main\ndeb [ arch=amd64 signed-by=/etc/apt/keyrings/site.gpg ] https://apt.site.example/debian/ bookworm main # ours\n|||[signed-by=/etc/apt/keyrings/site.gpg] https://apt.site.example/debian
a classic sources.list for security alone, the mirror in a list beside it|deb http://security.debian.org/debian-security bookworm-security main\n|mirror.list:deb [signed-by=/etc/apt/keyrings/m.gpg] http://m.example.net/debian bookworm main\n||[signed-by=/etc/apt/keyrings/m.gpg] http://m.example.net/debian
debian.sources as Debian 12 writes it|\n|debian.sources:Types: deb\nURIs: http://deb822.example.org/debian\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n\nTypes: deb\nURIs: http://deb822.example.org/debian-security\nSuites: bookworm-security\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n||[signed-by=$default_keyring] http://deb822.example.org/debian
a .sources file with a disabled mirror and a key of its own inline|\n|site.sources:Enabled: no\nTypes: deb\nURIs: http://off.example.org/debian\nSuites: bookworm\n\n# the mirror\ntypes: deb deb-src\nuris: http://on.example.org/debian http://spare.example.org/debian\nsuites: bookworm\ncomponents: main\nsigned-by:\n -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NZJPJ\n -----END PGP PUBLIC KEY BLOCK-----||[signed-by=$default_keyring] http://on.example.org/debian
no sources at all||||[signed-by=$default_keyring] http://deb.debian.org/debian
a vendor's bookworm in a .list that sorts before Debian's .sources||azure-cli.list:deb [arch=amd64 signed-by=/etc/apt/keyrings/vendor.gpg] https://packages.vendor.example/repos/cli bookworm main\n;$debian_sources|https://packages.vendor.example/repos/cli=vendor-bookworm-prod bookworm;http://ftp.example.de/debian=Debian|[signed-by=$default_keyring] http://ftp.example.de/debian
a vendor's bookworm stanza first in a .sources file, after a comment and a disabled stanza||debian.sources:# Added by the vendor's installer\n\n$vendor_stanza\nEnabled: no\nTypes: deb\nURIs: http://old.example.org/debian\nSuites: bookworm\nComponents: main\n\nTypes: deb\nURIs: http://ftp.example.de/debian\nSuites: bookworm\nComponents: main\nSigned-By: /etc/apt/keyrings/de.gpg\n|$vendor_release;http://ftp.example.de/debian=Debian|[signed-by=/etc/apt/keyrings/de.gpg] http://ftp.example.de/debian
a vendor's bookworm, not fetched yet, as the first line of sources.list|deb https://apt.vendor.example/stable bookworm main\ndeb http://ftp.example.de/debian bookworm main\n||http://ftp.example.de/debian=Debian|[signed-by=$default_keyring] http://ftp.example.de/debian
a vendor's the only bookworm entry|deb http://security.debian.org/debian-security bookworm-security main\n|vendor.sources:$vendor_stanza|$vendor_release|[signed-by=$default_keyring] http://deb.debian.org/debian
Debian's entries switched off as apt reads false and off, their lists kept||debian.sources:Enabled: false\nTypes: deb\nURIs: http://ftp.example.de/debian\nSuites: bookworm\nComponents: main\n\nTypes: deb\nURIs: http://ftp.example.at/debian\nSuites: bookworm\nComponents: main\nEnabled: off\n|http://ftp.example.de/debian=Debian;http://ftp.example.at/debian=Debian|[signed-by=$default_keyring] http://deb.debian.org/debian
EOF
sources "" ""
releases ""

# After a complete build the machine's sources change. The lists are fetched
# from the new line, but until that has succeeded the old line and its lists
# stay: whatever the network, what the cache holds is found and used.
while IFS='|' read -r case mirror net fetches kept; do
    rm -rf "$work/cache" "$work/broken" "$network"
    echo "deb http://first.example.org/debian bookworm main" >"$machine/etc/apt/sources.list"
    publish 1.0-1
    step build_dfu_util || fail "the first build failed: $(tail -n 3 "$work/errors")"
    echo "deb $mirror bookworm main" >"$machine/etc/apt/sources.list"
    [ -n "$net" ] && echo "$net" >"$network"
    step build_dfu_util || fail "it failed, status $?: $(tail -n 3 "$work/errors")"
    grep -q "/dfu-util-1.0-1-libusb-1.0-1/dfu-util.exe" "$work/printed" || fail "it did not take the build made before but: $(cat "$work/printed")"
    grep -q '^source ' "$calls" && fail "a source package was fetched"
    [ "$(updates)" = "$fetches" ] || fail "the lists were fetched $(updates) times, not $fetches"
    grep '^update ' "$calls" | grep -qvxF "update deb-src [signed-by=$default_keyring] ${mirror%/} bookworm main" &&
        fail "the lists were fetched with another line than the new mirror's"
    line="deb-src [signed-by=$default_keyring] $kept bookworm main"
    [ "$(cat "$work/cache/apt-src/etc/sources.list")" = "$line" ] ||
        fail "the line kept is $(cat "$work/cache/apt-src/etc/sources.list"), not $line"
done <<EOF
a mirror changed since the lists were fetched|http://second.example.org/debian||1|http://second.example.org/debian
a mirror changed, the machine offline|http://second.example.org/debian|down|1|http://first.example.org/debian
a mirror changed that answers with errors|http://second.example.org/debian|erroring|1|http://first.example.org/debian
the same mirror written with a trailing slash|http://first.example.org/debian/||0|http://first.example.org/debian
EOF
rm -f "$network"

[ $status -eq 0 ] && echo "all cases passed"
exit $status
