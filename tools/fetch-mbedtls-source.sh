#!/bin/sh
# Fetches Debian's mbed TLS source package into DIR (a cache outside the
# repository, or the build folder) and unpacks it to DIR/src, for builds
# that compile mbed TLS themselves (the Cortex-M0+ image). A private apt
# configuration lists the system's own entries as deb-src, so the system's
# apt set-up is left unchanged. Does nothing when DIR/src is already there.
set -eu
dir=$1
if [ -f "$dir/src/library/sha256.c" ]; then
    exit 0
fi
apt="$dir/apt"
mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d" "$dir/dl"
: > "$apt/sources.list"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && sed -n 's/^deb \(.*\)$/deb-src \1/p' "$f" >> "$apt/sources.list"
done
for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sed 's/^Types:.*$/Types: deb-src/' "$f" > "$apt/sources.list.d/$(basename "$f")"
done
opts="-o Dir::Etc::SourceList=$apt/sources.list -o Dir::Etc::SourceParts=$apt/sources.list.d
      -o Dir::State::Lists=$apt/lists -o Dir::Cache=$apt/cache -o Debug::NoLocking=1 -o APT::Sandbox::User=root"
# shellcheck disable=SC2086
apt-get $opts -qq update
# shellcheck disable=SC2086
(cd "$dir/dl" && apt-get $opts -qq source --download-only mbedtls)
orig=$(ls "$dir"/dl/mbedtls_*.orig.tar.* | head -n 1)
rm -rf "$dir/src.tmp"
mkdir -p "$dir/src.tmp"
tar -xf "$orig" -C "$dir/src.tmp" --strip-components=1
mv "$dir/src.tmp" "$dir/src"
