#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the game and the tests need.
# Does nothing when every package and the German test locale are already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache mold pkg-config
  liblua5.1-0-dev lua5.1 libtolua++5.1-dev
  libsdl2-dev libegl-dev libegl-mesa0 libgl1-mesa-dri libgl-dev libgbm-dev libepoxy-dev
  glslang-tools glslang-dev spirv-cross libspirv-cross-c-shared-dev spirv-tools
  libopenal-dev libasound2-dev libjpeg62-turbo-dev libturbojpeg0-dev libnvtt-dev libfreetype-dev
  libvorbis-dev libminizip-dev zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core vorbis-tools sox zip locales python3
  clang libclang-rt-14-dev llvm
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

if [ ${#missing[@]} -ne 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The number tests print and parse under a German locale (decimal comma) to prove the
# settings files stay locale-independent; they skip when the locale is absent.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "German locale not generated; its tests will skip"
fi
