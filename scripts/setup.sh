#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: when everything is present it only runs dpkg-query and exits.
set -euo pipefail

packages=(
  cmake g++ pkg-config ninja-build
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins
  zlib1g-dev libminizip-dev libdeflate-dev libssl-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  zip unzip libarchive-tools p7zip-full python3
  xvfb xauth libx11-dev desktop-file-utils fonts-liberation2
  python3-markdown              # the user guide as HTML, built with the desktop program
  xdotool openbox               # the real-session test: keys and clicks under Xvfb, a window manager
  python3-pyatspi at-spi2-core dbus-x11  # the accessibility session test: the file list read over AT-SPI
  time clang libclang-rt-dev  # benchmark timings (GNU time); the libFuzzer target
  libxml2-dev  # every XML part is parsed with libxml2, as the office suites parse it
)
if [ "${OBRENTA_WITH_OFFICE:-1}" = "1" ]; then
  # The interoperability tests need LibreOffice Math. Not the -nogui variant: it leaves out the
  # Math window's .ui files, and without them even a headless load of a formula fails. Writer,
  # Calc, Impress and Draw make and open the text, spreadsheet, presentation and drawing documents;
  # python3-uno stores and opens them with a password.
  packages+=(libreoffice-math libreoffice-writer libreoffice-calc libreoffice-impress libreoffice-draw python3-uno)
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
