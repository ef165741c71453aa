# Sourced by the build scripts. What Debian ships only as source for mingw is
# cross-built from Debian's own source packages, once, into a cache keyed by
# their versions; this is the fetching and the caching those builds share.

kelvane_cache_root() {
    echo "${KELVANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kelvane-updater}"
}

# The mirror of Debian's own archive from which this machine's apt takes
# bookworm, which may be the only one it can reach, and the keyring it checks
# it with, as "URI KEYRING" (no keyring when the entry names none, or holds
# its key inline). Other repositories name their suite bookworm too and have
# no sources to give: Debian's archive is the one whose release, in the
# machine's lists, says so, wherever its entry stands. An entry whose release
# apt has not fetched is taken by its suite alone, the first in apt's order,
# and only when no release names Debian's archive; one whose release names
# another origin never is. apt reads the sources itself, so that both formats
# and Enabled mean what they mean to apt; a disc serves no sources. The slash
# that apt puts at the end of the URI goes, so that the deb-src line stays
# the one the mirror always gave. Prints nothing without one.
kelvane_debian_mirror() {
    local released entry
    released=$(apt-get indextargets --format \
        $'$(SOURCESENTRY)\t$(REPO_URI)\t$(RELEASE)\t$(COMPONENT)\t$(ORIGIN)\t$(CODENAME)\t$(SUITE)' 2>/dev/null)
    entry=$(awk -F '\t' '
        $2 !~ /^cdrom:/ && $4 == "main" && $5 == "Debian" && ($6 == "bookworm" || $7 == "bookworm") {
            print $1 "\t" $2; exit
        }' <<<"$released")
    if [ -z "$entry" ]; then
        entry=$(apt-get indextargets --no-release-info --format \
            $'$(SOURCESENTRY)\t$(REPO_URI)\t$(RELEASE)' 2>/dev/null | awk -F '\t' '
            NR == FNR { released[$2 FS $3]; next }  # printf gives it a line at least
            $2 !~ /^cdrom:/ && $3 == "bookworm" && !(($2 FS $3) in released) { print $1 "\t" $2; exit }
        ' <(printf '%s\n' "$released") -)
    fi
    [ -n "$entry" ] || return 0
    local file="${entry%%$'\t'*}" uri="${entry#*$'\t'}"
    echo "${uri%/} $(kelvane_sources_keyring "${file%:*}" "${file##*:}")"
}

# The keyring that entry N of a sources file names, as apt numbers them: the
# Nth line of a one-line file, the Nth stanza of a deb822 one, a paragraph of
# comments alone not counting. apt does not tell it.
kelvane_sources_keyring() {  # file N
    local deb822=0
    [[ "$1" == *.sources ]] && deb822=1
    awk -v n="$2" -v deb822="$deb822" '
        function keyring(value) {
            sub(/,.*/, "", value)
            return value ~ /^\// ? value : ""
        }
        deb822 && $0 == "" { open = 0; next }
        deb822 && /^#/ { next }
        deb822 {
            if (!open) { open = 1; stanza++ }
            if (stanza == n && tolower($0) ~ /^signed-by:/) {
                value = substr($0, index($0, ":") + 1)
                gsub(/^[ \t]+|[ \t]+$/, "", value)
                print keyring(value); exit
            }
            next
        }
        # A one-line entry: deb [options] uri suite components...
        FNR == n {
            sub(/#.*/, "")
            if ($2 ~ /^\[/) {
                for (i = 2; i <= NF; i++) {
                    option = $i
                    gsub(/[][]/, "", option)
                    if (option ~ /^signed-by=/) { print keyring(substr(option, 11)); exit }
                    if ($i ~ /\]$/) break
                }
            }
            exit
        }
    ' "$1"
}

# A private apt configuration with one deb-src line for the machine's mirror,
# so that nothing system-wide changes just to fetch a few source packages.
# The line is made afresh each time: when it changes, so does the mirror, and
# the lists are fetched from there. The old line and its lists give way only
# to a fetch that succeeded, as apt itself drops stale lists only then:
# offline, or with the new mirror out of reach, they still name the versions
# that the cache was built from, and those builds are still found.
kelvane_apt_src() {
    local dir
    dir="$(kelvane_cache_root)/apt-src"
    mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial" "$dir/etc" || return 1
    local uri= keyring=
    read -r uri keyring < <(kelvane_debian_mirror)
    : "${uri:=http://deb.debian.org/debian}"
    : "${keyring:=/usr/share/keyrings/debian-archive-keyring.gpg}"
    local line="deb-src [signed-by=$keyring] $uri bookworm main"
    if [ ! -f "$dir/apt.conf" ]; then
        cat > "$dir/apt.conf" <<CONF
Dir::Etc::SourceList "$dir/etc/sources.list";
Dir::Etc::SourceParts "";
Dir::State::Lists "$dir/lists";
Dir::Cache "$dir/cache";
CONF
    fi
    local old
    old=$(cat "$dir/etc/sources.list" 2>/dev/null)
    if [ "$old" != "$line" ]; then
        # Old lines without lists are not worth going back to.
        kelvane_apt_src_fetched "$dir/apt.conf" || old=
        kelvane_apt_src_line "$dir" "$line" || return 1
        if ! kelvane_apt_src_refresh "$dir/apt.conf" || ! kelvane_apt_src_fetched "$dir/apt.conf"; then
            if [ -n "$old" ]; then
                echo "The source lists of $uri could not be fetched: those fetched before are kept" >&2
                kelvane_apt_src_line "$dir" "$old" || return 1
            fi
        fi
    elif ! kelvane_apt_src_fetched "$dir/apt.conf"; then
        kelvane_apt_src_refresh "$dir/apt.conf"
    fi
    echo "$dir/apt.conf"
}

kelvane_apt_src_line() {  # dir line
    echo "$2" >"$1/etc/sources.list.$$" && mv -f "$1/etc/sources.list.$$" "$1/etc/sources.list"
}

# Whether the line in place has its list of sources, where apt names it (it
# may add a suffix of compression). Nothing else will do: a fetch that failed
# leaves a lock file, and apt-get update can succeed without having fetched.
kelvane_apt_src_fetched() {  # apt.conf
    local list
    list=$(APT_CONFIG="$1" apt-get indextargets --no-release-info --format '$(FILENAME)' 'Identifier: Sources' 2>/dev/null)
    [ -n "$list" ] && ls "$list"* >/dev/null 2>&1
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
