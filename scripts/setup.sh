#!/usr/bin/env bash
# Installs what the build and tests need: the Debian packages of scripts/deps/apt.txt and the
# npm packages of the front end and of the end-to-end tests. Does nothing when everything is present.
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

# The front end, and the end-to-end tests that drive it in a browser.
npm_packages() {
  local dir=$1 what=$2
  [ -f "$dir/package.json" ] || return 0
  local stamp="$dir/node_modules/.pomex-installed"
  if [ ! -f "$stamp" ] || [ "$dir/package-lock.json" -nt "$stamp" ] || [ "$dir/package.json" -nt "$stamp" ]; then
    echo "setup: installing $what packages"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    touch "$stamp"
  fi
}
npm_packages "$root/gui/frontend" front-end
npm_packages "$root/gui/e2e" "end-to-end test"
