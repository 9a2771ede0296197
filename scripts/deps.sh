#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need,
# skipping those already present. Uses sudo when not run as root.
set -euo pipefail

# libegl-dev and libegl-mesa0: headless batch runs; libvips-tools: stitching;
# parallel, slurm-wlm and munge: splitting runs over processes and machines
# (and their tests, which start a single-node Slurm); the FFmpeg libraries:
# films, and ffmpeg (ffprobe) to check them in the tests.
packages=(cmake g++ make pkg-config libglfw3-dev libglew-dev libmpfr-dev libgmp-dev
          libpng-dev libopenexr-dev
          libavcodec-dev libavformat-dev libswscale-dev libavutil-dev ffmpeg
          libegl-dev libegl-mesa0
          xvfb xauth libgl1-mesa-dri libgtest-dev xdotool imagemagick libx11-dev
          clang libclang-rt-dev
          libvips-tools parallel slurm-wlm munge)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "installing: ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >&2
