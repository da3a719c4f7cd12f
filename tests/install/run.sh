#!/bin/sh
# Installs the build into a fresh prefix, builds the plain-C example against
# the installed package (CMake and pkg-config) and runs it on the installed
# simulated camera.
#   run.sh <build dir> <source dir> <scratch dir>
set -eu
build=$1
source=$2
scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch"
prefix=$scratch/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in include/FOVA_SDK.h include/fovasim.h lib/libFOVA.so lib/libFOVA_SDK.so \
         lib/fova/sim/libokFrontPanel.so lib/cmake/FOVA/FOVAConfig.cmake \
         lib/pkgconfig/fova.pc lib/pkgconfig/fova-sdk.pc lib/fova/python/fova/__init__.py; do
  [ -e "$prefix/$f" ] || { echo "install: $f is missing"; exit 1; }
done

# CMake package.
cmake -S "$source/tests/install" -B "$scratch/client" -DCMAKE_PREFIX_PATH="$prefix" \
  -DEXAMPLE_SOURCE="$source/examples/open_camera.c" >/dev/null
cmake --build "$scratch/client" >/dev/null
sim=$(cat "$scratch/client/sim_dir.txt")
[ -e "$sim/libokFrontPanel.so" ] || { echo "install: FOVA_SIM_DIR has no module"; exit 1; }

# pkg-config.
PKG_CONFIG_PATH=$prefix/lib/pkgconfig
export PKG_CONFIG_PATH
cc -std=c11 -Wall -Wextra -Werror -o "$scratch/pc_client" "$source/examples/open_camera.c" \
  $(pkg-config --cflags --libs fova) -Wl,-rpath,"$prefix/lib"

# The clients run in the module's folder, as a user's program would.
cd "$sim"
for client in "$scratch/client/open_camera" "$scratch/client/open_camera_sdk" "$scratch/pc_client"; do
  "$client" > "$scratch/out.txt"
  grep -q "Camera closed." "$scratch/out.txt" || { echo "install: $client failed"; cat "$scratch/out.txt"; exit 1; }
done
echo "install: package, pkg-config and clients work"
