#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Lumaquill needs.
# Idempotent: does nothing when all are present. Without root it only lists what is missing.
set -euo pipefail

packages=(
  # build
  g++ cmake make pkg-config ninja-build
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6
  # Qt's private Gui headers: Qt's own Wayland connection for the input method's text
  qt6-base-private-dev
  libxcb1-dev libxcb-keysyms1-dev libxcb-shm0-dev libxcb-randr0-dev libxcb-xfixes0-dev
  libxcb-render0-dev libx11-dev
  libxkbcommon-dev
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev zlib1g-dev libtesseract-dev
  # the Debian package (`make package`): dpkg-shlibdeps, and file for finding the programs;
  # lintian checks the package in its test
  dpkg-dev file lintian
  # run
  qt6-image-formats-plugins qt6-qpa-plugins libqt6svg6 fonts-wqy-microhei qt6-translations-l10n
  tesseract-ocr-chi-sim tesseract-ocr-eng
  # the style check of the C++ files
  git clang-format-14
  # `make fuzz`: the parsers' libFuzzer programs need clang and its fuzzer runtime
  clang libclang-rt-14-dev
  # end-to-end tests and benchmarks
  xvfb icewm xdotool xclip imagemagick x11-utils x11-xserver-utils x11-xkb-utils
  strace fontconfig
  dbus dbus-daemon dbus-x11 python3 python3-xlib python3-dbus python3-gi
  # the desktop's own launchers: xdg-open and xdg-mime for opening shots and folders, gio for
  # reading the autostart entry as the desktop does
  xdg-utils libglib2.0-bin
  # checks of the installed files: the desktop's validators and the manual page formatter
  desktop-file-utils appstream groff-base
  # desktop benchmark: the tool compared against, and text windows for the busy desktop
  flameshot xterm fonts-dejavu-core
  # headless Wayland desktop for the Wayland tests (tests/support/sway-session.sh): the
  # compositor with its bar and XWayland, its own session bus, pipewire and the portals, the
  # reference grabber and clipboard tools, Qt's Wayland platform plugin, the user namespace
  # tool (unshare, nsenter) and the libraries and scanner the synthetic input client builds with
  sway swaybg xwayland xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk
  pipewire pipewire-bin grim wl-clipboard qt6-wayland wayland-utils util-linux procps
  libwayland-dev libwayland-bin libxkbcommon-dev wayland-protocols
  # headless KDE Plasma desktop for the GlobalShortcuts portal test (tests/support/kde-session.sh):
  # KWin, its desktop portal, and Qt 5's Wayland platform plugin that the portal runs on
  kwin-wayland xdg-desktop-portal-kde qtwayland5
)

# ISA-L's deflate, for PNG files, where Debian builds it (amd64); elsewhere zlib does the work.
if [[ "$(dpkg --print-architecture)" == amd64 ]]; then
  packages+=(libisal-dev)
fi

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
