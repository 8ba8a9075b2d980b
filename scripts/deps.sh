#!/usr/bin/env bash
# Installs what the build needs when it is missing (Debian packages, as root), so that
# a fresh machine needs no other step. Sourced by build.sh.
set -euo pipefail

vorla_missing=()
command -v g++ >/dev/null 2>&1 || vorla_missing+=(g++)
command -v cmake >/dev/null 2>&1 || vorla_missing+=(cmake)
command -v make >/dev/null 2>&1 || vorla_missing+=(make)
command -v regina >/dev/null 2>&1 || vorla_missing+=(regina-rexx)
[ -f /usr/include/rexxsaa.h ] || vorla_missing+=(libregina3-dev)
[ -f /usr/include/gtest/gtest.h ] || vorla_missing+=(googletest libgtest-dev)
# The peers of the interop tests, installed when we can, otherwise those tests skip:
# the tosser the end-to-end tests exchange *.MSG areas and packets with,
vorla_optional=()
command -v crashmail >/dev/null 2>&1 || vorla_optional+=(crashmail)
# and the mailer they run as two nodes on loopback over an outbound.
command -v binkd >/dev/null 2>&1 || [ -x /usr/sbin/binkd ] || vorla_optional+=(binkd)
# The archivers that arcmail is packed and unpacked with; a test whose archiver is
# missing skips.
command -v zip >/dev/null 2>&1 || vorla_optional+=(zip)
command -v unzip >/dev/null 2>&1 || vorla_optional+=(unzip)
command -v 7z >/dev/null 2>&1 || vorla_optional+=(p7zip-full)
command -v arj >/dev/null 2>&1 || vorla_optional+=(arj)
command -v lhasa >/dev/null 2>&1 || vorla_optional+=(lhasa)
command -v lha >/dev/null 2>&1 || vorla_optional+=(jlha-utils)
command -v arc >/dev/null 2>&1 || vorla_optional+=(arc)
if [ "$(id -u)" = 0 ]; then
  vorla_missing+=("${vorla_optional[@]}")
elif [ ${#vorla_optional[@]} -gt 0 ]; then
  echo "note: ${vorla_optional[*]} not installed; the interop tests with it will skip" >&2
fi

if [ ${#vorla_missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    echo "installing: ${vorla_missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq </dev/null
    apt-get install -y -qq --no-install-recommends "${vorla_missing[@]}" </dev/null
  else
    echo "missing Debian packages: ${vorla_missing[*]}" >&2
    echo "install them (sudo apt-get install ${vorla_missing[*]}) or run this as root" >&2
    exit 1
  fi
fi

# The JAM news server whose interop test serves our bases: only its i386 build reads
# JAM right. Optional: without it (or without root) that test skips.
if [ "$(id -u)" = 0 ] && ! [ -x /usr/sbin/jamnntpd ]; then
  echo "installing: jamnntpd:i386"
  ( dpkg --add-architecture i386 && apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends jamnntpd:i386 ) \
    </dev/null >/dev/null 2>&1 || echo "note: jamnntpd:i386 could not be installed; its interop test will skip" >&2
fi
