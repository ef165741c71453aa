#!/usr/bin/env bash
# What Xvfb and Wine draw with must come with the package list of
# scripts/lib/packages.sh, installed as it installs them (no recommends), and
# not through JUCE's development packages, which are there to build against:
# what they happen to depend on is theirs to change. Wine only recommends the
# libraries that its X11 driver opens by name, read here from the driver
# itself; GLX, on Xvfb and in Wine's OpenGL, is Mesa's vendor library, which
# libglvnd finds at run time, and its software driver. The dependencies are
# those of the installed packages in dpkg's database, so the test needs no
# network: it runs after the installation that scripts/test begins with.
#   graphics-packages.sh SCRIPTS_LIB
set -uo pipefail
lib="$1"

mapfile -t listed < <(source "$lib/packages.sh" && printf '%s\n' "${kelvane_packages[@]}")
[ ${#listed[@]} -gt 0 ] || { echo "FAIL: no package list read from $lib/packages.sh"; exit 1; }

# Everything that the list minus JUCE's packages brings in: each dependency
# by the first of its alternatives that is installed, itself or as what an
# installed package provides.
closure=$(
    dpkg-query -W -f='${Package}\t${db:Status-Abbrev}\t${Provides}\t${Pre-Depends}, ${Depends}\n' |
        awk -F '\t' '
            function bare(name) {
                sub(/\(.*/, "", name); gsub(/[ \t]/, "", name); sub(/:.*/, "", name)
                return name
            }
            NR == FNR { if ($0 != "juce-modules-source") root[$0] = 1; next }
            $2 !~ /^ii/ { next }
            {
                installed[$1] = 1
                depends[$1] = $4
                n = split($3, provides, ",")
                for (i = 1; i <= n; i++)
                    if (bare(provides[i]) != "" && !(bare(provides[i]) in provider))
                        provider[bare(provides[i])] = $1
            }
            END {
                for (name in root)
                    if (name in installed) { taken[name] = 1; queue[++queued] = name }
                for (at = 1; at <= queued; at++) {
                    groups = split(depends[queue[at]], group, ",")
                    for (g = 1; g <= groups; g++) {
                        alternatives = split(group[g], alternative, "|")
                        for (a = 1; a <= alternatives; a++) {
                            name = bare(alternative[a])
                            chosen = name in installed ? name : (name in provider ? provider[name] : "")
                            if (chosen == "") continue
                            if (!(chosen in taken)) { taken[chosen] = 1; queue[++queued] = chosen }
                            break
                        }
                    }
                }
                for (name in taken) print name
            }
        ' <(printf '%s\n' "${listed[@]}") -
)

driver=$(dpkg -L libwine 2>/dev/null | grep '/winex11\.so$' | head -n 1)
[ -n "$driver" ] || { echo "FAIL: Wine's X11 driver (winex11.so of libwine) is not installed"; exit 1; }
# The C library comes with everything. Vulkan it does without: it draws
# through OpenGL here.
opened=$(strings "$driver" | grep -E '^lib[A-Za-z0-9_+-]+\.so\.[0-9]+$' |
             grep -vx -e libc.so.6 -e libm.so.6 -e libvulkan.so.1 | sort -u)
[ -n "$opened" ] || { echo "FAIL: no library names read from $driver"; exit 1; }

status=0 checked=0
for file in $opened libGLX_mesa.so.0 dri/swrast_dri.so; do
    checked=$((checked + 1))
    owners=$(dpkg -S "*/$file" 2>/dev/null | sed 's/: .*//; s/:[a-z0-9]*//g; s/, /\n/g' | sort -u)
    if [ -z "$owners" ]; then
        echo "FAIL: no installed package has $file"; status=1; continue
    fi
    if ! grep -qxF -f <(echo "$owners") <<<"$closure"; then
        echo "FAIL: $file comes from $(echo $owners), which the list brings in only through JUCE's development packages or not at all"
        status=1
    fi
done
[ $status -eq 0 ] && echo "$checked libraries, each from the list or what it depends on: $(echo $opened) libGLX_mesa.so.0 dri/swrast_dri.so"
exit $status
