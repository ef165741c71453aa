# Sourced by the build scripts. What Debian ships only as source for mingw is
# cross-built from Debian's own source packages, once, into a cache keyed by
# their versions; this is the fetching and the caching those builds share.

kelvane_cache_root() {
    echo "${KELVANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kelvane-updater}"
}

# The Debian mirror from which this machine's apt takes bookworm, which may be
# the only one it can reach, and the keyring it checks it with, as "URI
# KEYRING" (no keyring when the entry names none, or holds its key inline):
# the first such entry in the order apt reads its sources, the one-line
# sources.list first, then sources.list.d/ by name, in either format. Prints
# nothing without one.
kelvane_debian_mirror() {
    local list= sources_d= files=() file
    eval "$(apt-config shell list Dir::Etc::SourceList/f sources_d Dir::Etc::SourceParts/d 2>/dev/null)"
    [ -n "$list" ] && [ -f "$list" ] && files+=("$list")
    if [ -n "$sources_d" ]; then
        for file in "${sources_d%/}"/*; do
            case "$file" in *.list | *.sources) [ -f "$file" ] && files+=("$file") ;; esac
        done
    fi
    [ ${#files[@]} -gt 0 ] || return 0
    awk '
        function keyring(value) {
            sub(/,.*/, "", value)
            return value ~ /^\// ? value : ""
        }
        function found(uri, key) { print uri, key; done = 1; exit }
        # A deb822 stanza, once it has ended.
        function stanza_end(   words) {
            if (uris != "" && enabled != "no" && (" " types " ") ~ / deb(-src)? / && (" " suites " ") ~ / bookworm /) {
                split(uris, words, " ")
                found(words[1], key)
            }
            uris = types = suites = enabled = key = ""
        }
        FNR == 1 { if (deb822) stanza_end(); deb822 = FILENAME ~ /\.sources$/ }
        deb822 && /^[ \t]*$/ { stanza_end(); next }
        deb822 && /^[A-Za-z-]+:/ {
            field = tolower(substr($0, 1, index($0, ":") - 1))
            value = substr($0, index($0, ":") + 1)
            gsub(/^[ \t]+|[ \t]+$/, "", value)
            if (field == "uris") uris = value
            else if (field == "types") types = value
            else if (field == "suites") suites = value
            else if (field == "enabled") enabled = tolower(value)
            else if (field == "signed-by") key = keyring(value)
            next
        }
        deb822 { next }
        # A one-line entry: deb [options] uri suite components...
        {
            sub(/#.*/, "")
            if ($1 != "deb" && $1 != "deb-src" || $0 ~ /cdrom:/) next
            i = 2; key = ""
            if ($2 ~ /^\[/) {
                for (; i <= NF; i++) {
                    option = $i
                    gsub(/[][]/, "", option)
                    if (option ~ /^signed-by=/) key = keyring(substr(option, 11))
                    if ($i ~ /\]$/) { i++; break }
                }
            }
            if ($(i + 1) == "bookworm") found($i, key)
        }
        END { if (!done && deb822) stanza_end() }
    ' "${files[@]}"
}

# A private apt configuration with one deb-src line for the machine's mirror,
# so that nothing system-wide changes just to fetch a few source packages.
# The line is written afresh each time: when it changes, so does the mirror,
# and the lists are fetched again from there.
kelvane_apt_src() {
    local dir
    dir="$(kelvane_cache_root)/apt-src"
    mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial" "$dir/etc" || return 1
    local uri= keyring=
    read -r uri keyring < <(kelvane_debian_mirror)
    : "${uri:=http://deb.debian.org/debian}"
    : "${keyring:=/usr/share/keyrings/debian-archive-keyring.gpg}"
    local line="deb-src [signed-by=$keyring] $uri bookworm main"
    if [ "$(cat "$dir/etc/sources.list" 2>/dev/null)" != "$line" ]; then
        echo "$line" >"$dir/etc/sources.list.$$" && mv -f "$dir/etc/sources.list.$$" "$dir/etc/sources.list" || return 1
        rm -f "$dir/lists/"*_Sources*
    fi
    if [ ! -f "$dir/apt.conf" ]; then
        cat > "$dir/apt.conf" <<CONF
Dir::Etc::SourceList "$dir/etc/sources.list";
Dir::Etc::SourceParts "";
Dir::State::Lists "$dir/lists";
Dir::Cache "$dir/cache";
CONF
    fi
    # Only a list of sources will do: a fetch that failed leaves a lock file.
    if ! ls "$dir/lists/"*_Sources* >/dev/null 2>&1; then
        kelvane_apt_src_refresh "$dir/apt.conf"
    fi
    echo "$dir/apt.conf"
}

kelvane_apt_src_refresh() {  # apt.conf
    APT_CONFIG="$1" apt-get update -q >&2
}

# The status of a build step that could not fetch a source package at the
# version that the private lists name.
kelvane_source_unavailable=75

# Runs `step args...`, which builds from the source versions that the private
# lists name and prints what it made. The lists are fetched once and kept,
# and after a Debian point release they may name versions that the archive no
# longer carries: when the step cannot fetch a source, the lists are fetched
# again and the step runs once more with the versions they name now.
kelvane_build_from_sources() {  # step args...
    KELVANE_APT_CONF=$(kelvane_apt_src) || return 1
    local status=0
    "$@" || status=$?
    [ "$status" -eq "$kelvane_source_unavailable" ] || return "$status"
    echo "A source package was not to be had at the version the lists name: fetching the lists again" >&2
    kelvane_apt_src_refresh "$KELVANE_APT_CONF" || return 1
    "$@"
}

kelvane_src_version() {  # package
    APT_CONFIG="$KELVANE_APT_CONF" apt-cache showsrc "$1" 2>/dev/null |
        awk '/^Version:/ {print $2}' | sort -V | tail -n 1
}

# Prints the unpacked source tree, Debian's patches applied.
kelvane_fetch_source() {  # package version dest
    local work="$3.src"
    rm -rf "$work"; mkdir -p "$work"
    (cd "$work" && APT_CONFIG="$KELVANE_APT_CONF" apt-get source -q "$1=$2" >&2) ||
        return "$kelvane_source_unavailable"
    find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

# Makes the cache folder `dest` with `builder dir args...` unless it is there.
# The builder fills a folder of its own beside it, which takes dest's name
# only when it is whole: another build reading dest meanwhile, or one making
# it at the same time, never sees a half-made folder.
kelvane_cached_build() {  # dest builder args...
    local dest="$1" builder="$2"
    shift 2
    [ -f "$dest/.done" ] && return 0

    local work="$dest.building.$$"
    rm -rf "$work"
    mkdir -p "$work" || return 1
    local status=0
    "$builder" "$work" "$@" || status=$?
    if [ "$status" -ne 0 ]; then
        rm -rf "$work"
        return "$status"
    fi
    touch "$work/.done"
    # A half-made dest, left by a build that wrote into it directly, goes; a
    # whole one that another build renamed into place meanwhile stays, and
    # ours goes.
    [ -d "$dest" ] && [ ! -f "$dest/.done" ] && rm -rf "$dest"
    mv -T "$work" "$dest" 2>/dev/null || rm -rf "$work"
    [ -f "$dest/.done" ]
}
