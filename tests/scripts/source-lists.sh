#!/usr/bin/env bash
# The source lists that the cross-builds of scripts/lib fetch Debian's source
# packages by: which mirror they name, and what becomes of them once the
# archive has moved on. Stand-ins for apt-get and apt-cache come first on
# PATH: the archive they serve is a folder of files, one a package, holding
# the version it carries, and they record each list fetch (with the deb-src
# line it was given) and each source fetch. The compiling is left out: the
# builders only fetch their sources. The machine's own apt sources are
# fixtures, read through APT_CONFIG as apt reads them.
#   source-lists.sh SCRIPTS_LIB
set -uo pipefail
lib="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bin="$work/bin" archive="$work/archive" calls="$work/calls"
mkdir -p "$bin" "$archive"

cat >"$bin/apt-get" <<EOF
#!/bin/sh
conf() { sed -n "s/^\$1 \"\\(.*\\)\";\\\$/\\1/p" "\$APT_CONFIG"; }
case "\$1" in
update)
    echo "update \$(cat "\$(conf Dir::Etc::SourceList)")" >>"$calls"
    # apt leaves its lock file in the lists' folder, fetched or not.
    touch "\$(conf Dir::State::Lists)/lock"
    [ -f "$work/offline" ] && exit 100
    for package in "$archive"/*; do
        printf 'Package: %s\nVersion: %s\n\n' "\${package##*/}" "\$(cat "\$package")"
    done >"\$(conf Dir::State::Lists)/mirror_dists_bookworm_main_source_Sources"
    ;;
source)
    for wanted; do :; done
    echo "source \$wanted" >>"$calls"
    package="\${wanted%%=*}" version="\${wanted#*=}"
    if [ -f "$work/broken" ] || [ "\$(cat "$archive/\$package" 2>/dev/null)" != "\$version" ]; then
        echo "E: Can not find version '\$version' of package '\$package'" >&2
        exit 100
    fi
    mkdir "\$package-\$version"
    ;;
esac
EOF
cat >"$bin/apt-cache" <<EOF
#!/bin/sh
lists=\$(sed -n 's/^Dir::State::Lists "\\(.*\\)";\$/\\1/p' "\$APT_CONFIG")
cat "\$lists"/*_Sources* 2>/dev/null | awk -v p="\$2" '/^Package:/ { on = \$2 == p } on && NF'
EOF
chmod +x "$bin"/*

# The machine's apt configuration, whose sources are the case's.
machine="$work/machine"
mkdir -p "$machine/etc/apt/apt.conf.d" "$machine/etc/apt/sources.list.d"
echo "Dir::Etc \"$machine/etc/apt/\";" >"$machine/apt.conf"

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
touch "$work/offline"
step apt_src
rm "$work/offline"
step build_dfu_util || fail "it failed: $(tail -n 3 "$work/errors")"
[ "$(updates)" = 1 ] || fail "the lists were fetched $(updates) times, not once"

# The mirror of the machine's own sources, whatever their format: the lists
# are fetched from the deb-src line made of it.
default_keyring=/usr/share/keyrings/debian-archive-keyring.gpg
while IFS='|' read -r case list sources_d expected; do
    rm -rf "$work/cache" "$machine/etc/apt/sources.list" "$machine/etc/apt/sources.list.d"/*
    [ -n "$list" ] && printf '%b' "$list" >"$machine/etc/apt/sources.list"
    if [ -n "$sources_d" ]; then
        printf '%b' "${sources_d#*:}" >"$machine/etc/apt/sources.list.d/${sources_d%%:*}"
    fi
    publish 1.0-1
    step apt_src || fail "it failed: $(tail -n 3 "$work/errors")"
    grep -qxF "update deb-src $expected bookworm main" "$calls" || fail "the lists were not fetched with: deb-src $expected bookworm main"
done <<EOF
a classic sources.list|deb http://mirror.example.org/debian bookworm main contrib\ndeb http://security.debian.org/debian-security bookworm-security main\n||[signed-by=$default_keyring] http://mirror.example.org/debian
a classic sources.list with comments, a disc and options|# deb http://old.example.org/debian bookworm main\ndeb cdrom:[Debian GNU/Linux 12.5.0 _Bookworm_ - Official amd64 DVD Binary-1]/ bookworm contrib main\ndeb [ arch=amd64 signed-by=/etc/apt/keyrings/site.gpg ] https://apt.site.example/debian/ bookworm main # ours\n||[signed-by=/etc/apt/keyrings/site.gpg] https://apt.site.example/debian/
a classic sources.list for security alone, the mirror in a list beside it|deb http://security.debian.org/debian-security bookworm-security main\n|mirror.list:deb [signed-by=/etc/apt/keyrings/m.gpg] http://m.example.net/debian bookworm main\n|[signed-by=/etc/apt/keyrings/m.gpg] http://m.example.net/debian
debian.sources as Debian 12 writes it|\n|debian.sources:Types: deb\nURIs: http://deb822.example.org/debian\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n\nTypes: deb\nURIs: http://deb822.example.org/debian-security\nSuites: bookworm-security\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n|[signed-by=$default_keyring] http://deb822.example.org/debian
a .sources file with a disabled mirror and a key of its own inline|\n|site.sources:Enabled: no\nTypes: deb\nURIs: http://off.example.org/debian\nSuites: bookworm\n\n# the mirror\ntypes: deb deb-src\nuris: http://on.example.org/debian http://spare.example.org/debian\nsuites: bookworm\ncomponents: main\nsigned-by:\n -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NZJPJ\n -----END PGP PUBLIC KEY BLOCK-----|[signed-by=$default_keyring] http://on.example.org/debian
no sources at all|||[signed-by=$default_keyring] http://deb.debian.org/debian
EOF

# A machine whose mirror has changed since the lists were fetched: they are
# fetched again, from the new one.
case="a mirror changed since the lists were fetched"
rm -rf "$work/cache" "$machine/etc/apt/sources.list.d"/*
echo "deb http://first.example.org/debian bookworm main" >"$machine/etc/apt/sources.list"
step apt_src
echo "deb http://second.example.org/debian bookworm main" >"$machine/etc/apt/sources.list"
step apt_src || fail "it failed: $(tail -n 3 "$work/errors")"
grep -qxF "update deb-src [signed-by=$default_keyring] http://second.example.org/debian bookworm main" "$calls" ||
    fail "the lists were not fetched from the new mirror"

[ $status -eq 0 ] && echo "all cases passed"
exit $status
