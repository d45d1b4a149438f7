#!/usr/bin/env bash
# Installs what the build and tests need: the Debian packages of scripts/deps/apt.txt and,
# once the front end exists, its npm packages. Does nothing when everything is present.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$root/scripts/deps/apt.txt" | grep -v '^$')
installed=$(dpkg-query -W -f='${Package}\t${db:Status-Abbrev}\n' "${wanted[@]}" 2>/dev/null | awk -F'\t' '$2 ~ /^ii/ {print $1}' || true)
missing=()
for p in "${wanted[@]}"; do
  grep -qxF "$p" <<<"$installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  if [ "$(id -u)" != 0 ]; then
    echo "setup: root is needed to install Debian packages" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi

front="$root/gui/frontend"
if [ -f "$front/package.json" ]; then
  stamp="$front/node_modules/.pomex-installed"
  if [ ! -f "$stamp" ] || [ "$front/package-lock.json" -nt "$stamp" ] || [ "$front/package.json" -nt "$stamp" ]; then
    echo "setup: installing front-end packages"
    (cd "$front" && npm ci --no-audit --no-fund --loglevel=error)
    touch "$stamp"
  fi
fi
