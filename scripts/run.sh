#!/bin/sh
# Builds the program and runs its main job as far as it exists today: the
# checksum tool over the sample image shipped in resources/samples.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target quillon
mkdir -p build/out
build/quillon -checksum=4096 resources/samples/blinky.hex build/out/blinky_checksum.bin
echo "wrote build/out/blinky_checksum.bin"
od -A d -t x1 build/out/blinky_checksum.bin | tail -n 3
