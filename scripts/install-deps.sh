#!/usr/bin/env bash
# Installs the Debian packages the project needs: `install-deps.sh run` for building and
# running the program, `install-deps.sh test` for everything the tests need as well (the
# Windows cross-build and Wine included), `install-deps.sh bench` for that and the players the
# benchmark runs beside the program. Further package names after the first argument are
# installed too (`install-deps.sh test lintian`).
set -euo pipefail

what=${1:-test}
shift || true
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

build=(cmake make g++ pkg-config libfltk1.3-dev libx11-dev libxcursor-dev libxinerama-dev libmpg123-dev
       libpulse-dev libsndfile1-dev)
run=(sox libsox-fmt-mp3 lame xvfb xauth x11-utils pulseaudio pulseaudio-utils)
test=(googletest xdotool x11-utils openbox python3 python3-xlib g++-mingw-w64-i686 binutils-mingw-w64-i686
      pipewire pipewire-pulse wireplumber dbus-daemon fuse3 python3-fusepy mpg123
      fluxbox icewm xfwm4 xfconf fvwm3 mutter kwin-x11 metacity marco mate-settings-daemon-common
      twm awesome i3-wm xmonad herbstluftwm jwm matchbox-window-manager wmaker nsis desktop-file-utils lintian dpkg-dev unzip file
      clang clang-format libclang-rt-dev)
bench=(libsox-fmt-pulse gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
       gstreamer1.0-pulseaudio)
wine=(wine wine32 gstreamer1.0-plugins-base:i386 gstreamer1.0-plugins-good:i386)

packages=("${build[@]}" "${run[@]}" "$@")
if [ "$what" = bench ]; then
  packages+=("${bench[@]}")
  what=test
fi
if [ "$what" = test ]; then
  packages+=("${test[@]}")
  # 32-bit Wine needs an i386-capable machine; elsewhere the Windows build is built, not run.
  if [ "$(dpkg --print-architecture)" = amd64 ]; then
    packages+=("${wine[@]}")
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      $sudo dpkg --add-architecture i386
    fi
  else
    echo "install-deps: no 32-bit Wine on $(dpkg --print-architecture): the Windows build will not be run"
  fi
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
