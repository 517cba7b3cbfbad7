# Installs what the build and the tests need on Debian 12, when missing.
# Sourced by scripts/run and scripts/test; idempotent.
set -euo pipefail

QUARVINE_APT_PACKAGES=(
  cmake g++ make pkg-config clang libclang-rt-14-dev lld python3 git ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver xvfb xauth libgl1-mesa-dri
  nlohmann-json3-dev zlib1g-dev libbz2-dev libzstd-dev libbrotli-dev
  libcurl4-openssl-dev libssl-dev libsecret-1-dev
  gnome-keyring dbus libsecret-tools fonts-noto-color-emoji
  libgtest-dev libgmock-dev libbenchmark-dev
  libxml2-dev libxml2-utils libarchive-dev unzip zip openssl poppler-utils qpdf
  libicu-dev
  nodejs npm
)

quarvine_sudo() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

quarvine_install_apt() {
  local missing=()
  for p in "${QUARVINE_APT_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  # Node.js may come from elsewhere than Debian; accept any node and npm on PATH.
  if command -v node >/dev/null && command -v npm >/dev/null; then
    local keep=()
    for p in "${missing[@]}"; do [ "$p" = nodejs ] || [ "$p" = npm ] || keep+=("$p"); done
    missing=("${keep[@]}")
  fi
  if [ ${#missing[@]} -gt 0 ]; then
    echo "== installing: ${missing[*]}"
    quarvine_sudo apt-get update -qq
    quarvine_sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  fi
}

quarvine_install_npm() {
  local web="$1/web"
  [ -f "$web/package.json" ] || return 0
  if [ ! -d "$web/node_modules" ] || [ "$web/package-lock.json" -nt "$web/node_modules/.package-lock.json" ]; then
    echo "== installing npm packages"
    (cd "$web" && npm ci --no-audit --no-fund)
  fi
}
