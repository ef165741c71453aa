#!/usr/bin/env bash
# The package installation of scripts/lib/packages.sh, as the system receives
# it. Stand-ins for id, sudo, dpkg-query and apt-get come first on PATH and
# record what each is asked; the sudo stand-in starts its command with an
# environment of its own, as sudo's default env_reset does, keeping only PATH
# so that the apt-get it starts is still the stand-in. An unattended install
# must reach apt-get with DEBIAN_FRONTEND=noninteractive, as root and through
# sudo alike, or a package's configuration can stop at a question.
#   package-install.sh SCRIPTS_LIB
set -uo pipefail
lib="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bin="$work/bin"
mkdir -p "$bin"

cat >"$bin/id" <<EOF
#!/bin/sh
[ "\$1" = -u ] && { cat "$work/uid"; exit 0; }
exec /usr/bin/id "\$@"
EOF
cat >"$bin/sudo" <<EOF
#!/bin/sh
echo "sudo \$*" >>"$work/calls"
exec env -i PATH="\$PATH" "\$@"
EOF
cat >"$bin/apt-get" <<EOF
#!/bin/sh
echo "apt-get DEBIAN_FRONTEND=\${DEBIAN_FRONTEND-unset} \$*" >>"$work/calls"
EOF
# dpkg-query -W -f='\${Status}' PACKAGE
cat >"$bin/dpkg-query" <<EOF
#!/bin/sh
for last; do :; done
grep -qx "\$last" "$work/installed" || { echo "dpkg-query: no packages found matching \$last" >&2; exit 1; }
echo "install ok installed"
EOF
chmod +x "$bin"/*

mapfile -t all < <(source "$lib/packages.sh" && printf '%s\n' "${kelvane_packages[@]}")
[ ${#all[@]} -gt 2 ] || { echo "FAIL: no package list read from $lib/packages.sh"; exit 1; }
first="${all[0]}" last="${all[-1]}"

# Runs the installation as the user of that id, with the packages of the
# file installed; its calls are left in $work/calls.
install_as() {  # uid installed-file
    echo "$1" >"$work/uid"
    cp "$2" "$work/installed"
    : >"$work/calls"
    (PATH="$bin:$PATH"; source "$lib/packages.sh" && kelvane_install_packages) >"$work/output" 2>&1
}

printf '%s\n' "${all[@]}" >"$work/all"
: >"$work/none"
printf '%s\n' "${all[@]}" | grep -vx -e "$first" -e "$last" >"$work/all-but-two"

status=0
fail() { echo "FAIL [$case]: $1"; echo "  calls:"; sed 's/^/    /' "$work/calls"; status=1; }

# Each case: who runs it, what is installed, the packages that apt-get
# install must be asked for (none: no apt-get at all), and how many of the
# calls go through sudo.
while IFS='|' read -r case uid installed wanted sudo_calls; do
    install_as "$uid" "$work/$installed" || fail "the installation failed: $(cat "$work/output")"
    [ "$(grep -c '^sudo ' "$work/calls")" = "$sudo_calls" ] || fail "sudo should have had $sudo_calls calls"
    if [ -z "$wanted" ]; then
        grep -q '^apt-get ' "$work/calls" && fail "apt-get ran with nothing missing"
        continue
    fi
    grep -q '^apt-get .* update' "$work/calls" || fail "no apt-get update"
    line=$(grep '^apt-get .* install ' "$work/calls")
    [ "${line#*--no-install-recommends }" = "$wanted" ] || fail "apt-get install was not asked for: $wanted"
    [[ "$line" == "apt-get DEBIAN_FRONTEND=noninteractive "* ]] || fail "apt-get install ran without DEBIAN_FRONTEND=noninteractive"
done <<EOF
root, every package missing|0|none|${all[*]}|0
a user with sudo, every package missing|1000|none|${all[*]}|2
a user with sudo, two packages missing|1000|all-but-two|$first $last|2
a user with sudo, nothing missing|1000|all||0
EOF

[ $status -eq 0 ] && echo "4 cases passed"
exit $status
