#!/usr/bin/env bash
# Installs the Debian packages the build needs and fetches the pinned JUCE 8 module sources
# into third_party/juce (git-ignored). Safe to run again: it does only what is missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
juce_version="8.0.6+ds-2"
juce_package="juce-modules-source-data"
juce_sha256="ecc4a578b6927a59b7805839a955697242a4848a66fbe9ac99c9405cb7df3b91"
juce_dir="$root/third_party/juce"
work="$root/third_party/.apt"

die() { echo "bootstrap: $*" >&2; exit 1; }

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

install_system_packages() {
    local wanted=(build-essential cmake pkg-config ccache libgtest-dev libgmock-dev libbenchmark-dev
                  libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev libxrandr-dev
                  libxinerama-dev libxcursor-dev libpng-dev libjpeg-dev zlib1g-dev
                  debian-archive-keyring dpkg-dev
                  fontconfig fonts-dejavu-core xvfb xdotool libxtst-dev x11-apps
                  g++-aarch64-linux-gnu qemu-user)
    local missing=()
    for p in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "bootstrap: installing ${missing[*]}"
        apt_waiting_for_lock update -qq
        apt_waiting_for_lock install -y -qq "${missing[@]}" >/dev/null
    fi
}

# A fresh machine may still be running its first package updates: wait for their locks rather
# than fail at once. apt's own DPkg::Lock::Timeout would wait without a word, and covers dpkg's
# lock but not the package lists', so the waiting is done here, saying so on stderr (the
# install's own output is silenced).
lock_wait_seconds=300
lock_retry_seconds=5
apt_lock_errors="Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock"
apt_waiting_for_lock() {
    local errors; errors=$(mktemp)
    local waited=0 status
    while true; do
        status=0
        as_root env DEBIAN_FRONTEND=noninteractive apt-get "$@" 2>"$errors" || status=$?
        if [ "$status" -eq 0 ] || ! grep -qE "$apt_lock_errors" "$errors"; then
            cat "$errors" >&2; rm -f "$errors"
            [ "$status" -eq 0 ] || die "apt-get $1 failed (status $status)"
            return
        fi
        if [ "$waited" -ge "$lock_wait_seconds" ]; then
            cat "$errors" >&2; rm -f "$errors"
            die "another package manager (apt or dpkg) still holds its lock after $((lock_wait_seconds / 60)) minutes; run this again once it has finished"
        fi
        [ "$waited" -gt 0 ] || echo "bootstrap: another package manager (apt or dpkg) holds its lock; waiting up to $((lock_wait_seconds / 60)) minutes for it to finish" >&2
        sleep "$lock_retry_seconds"
        waited=$((waited + lock_retry_seconds))
    done
}

# The archive URI apt already uses, so the project never names a mirror itself.
debian_archive_uri() {
    local uri=""
    if compgen -G "/etc/apt/sources.list.d/*.sources" >/dev/null; then
        uri=$(awk '/^URIs:/ {print $2}' /etc/apt/sources.list.d/*.sources | grep -v -- '-security' | head -n 1)
    fi
    if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
        uri=$(awk '$1 == "deb" && $0 !~ /security/ {for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) {print $i; exit}}' /etc/apt/sources.list)
    fi
    [ -n "$uri" ] || die "no Debian archive URI found in /etc/apt/sources.list(.d); set QIREL_JUCE_MODULES_DIR to your own JUCE 8 modules instead"
    echo "$uri"
}

fetch_juce() {
    local stamp="$juce_dir/.version"
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$juce_version" ] && [ -d "$juce_dir/modules/juce_core" ]; then
        return
    fi
    local uri; uri=$(debian_archive_uri)
    rm -rf "$work"
    mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/download"
    echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri trixie main" > "$work/sources.list"
    local apt_opts=(-o "Dir::Etc::sourcelist=$work/sources.list" -o "Dir::Etc::sourceparts=-"
                    -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache"
                    -o "APT::Get::List-Cleanup=0" -o "Debug::NoLocking=1" -o "APT::Sandbox::User=root")
    echo "bootstrap: fetching $juce_package $juce_version"
    apt-get "${apt_opts[@]}" -qq update || die "could not read the trixie package lists from the configured Debian archive"
    (cd "$work/download" && apt-get "${apt_opts[@]}" -qq download "$juce_package=$juce_version") \
        || die "$juce_package version $juce_version is not available from the configured Debian archive"
    local deb; deb=$(ls "$work"/download/*.deb 2>/dev/null | head -n 1)
    [ -n "$deb" ] || die "download of $juce_package produced no package file"
    echo "$juce_sha256  $deb" | sha256sum -c --status \
        || die "checksum mismatch for $(basename "$deb"): expected sha256 $juce_sha256"
    rm -rf "$work/unpacked" "$juce_dir"
    dpkg-deb -x "$deb" "$work/unpacked"
    [ -d "$work/unpacked/usr/share/juce/modules/juce_core" ] || die "$(basename "$deb") holds no usr/share/juce/modules"
    mkdir -p "$juce_dir"
    mv "$work/unpacked/usr/share/juce/modules" "$juce_dir/modules"
    echo "$juce_version" > "$stamp"
    rm -rf "$work"
}

install_system_packages
if [ -z "${QIREL_JUCE_MODULES_DIR:-}" ]; then
    fetch_juce
fi
