#!/usr/bin/env bash
# Installs what the build and the tests need (Debian 12), then configures and
# builds Quorvel in ./build. Packages already present are not touched.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    g++ cmake ninja-build pkg-config        # the build
    qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev  # the window
    libgtest-dev googletest                 # the test suite
    ffmpeg                                  # makes and reads real AVI files in the tests
    gstreamer1.0-tools gstreamer1.0-plugins-base-apps gstreamer1.0-plugins-good \
        gstreamer1.0-libav gstreamer1.0-plugins-bad  # a second real reader of repaired files
    mediainfo                               # a third reader: duration and frame count of repaired OpenDML files
    mencoder                                # a third real writer: its OpenDML layout (all standard
                                            # indexes in the last segment), and lost-header tests
    fonts-wqy-microhei fonts-dejavu-core    # the window's CJK hints and its sans-serif face
    fonts-liberation2                       # a face with the metrics the window's layout was drawn for
    desktop-file-utils appstream            # validate the installed desktop entry and metainfo
    dpkg-dev                                # cpack -G DEB reads the library dependencies with it
    xvfb xauth                              # xvfb-run: the window on a virtual display
    xdotool xclip x11-apps                  # the window test on that display: real key and pointer
                                            # events, the log copied out, the gauge's pixels (xwd)
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${QUORVEL_CMAKE_ARGS:-}
cmake --build build
