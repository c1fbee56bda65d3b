#!/usr/bin/env bash
# Installs the Debian packages the build needs, when they are missing:
# scripts/setup.sh [more packages...]
# Cairo draws the figures of the report; DejaVu is the sans-serif font
# their text is set in. Open MPI builds vrfbfit-mpi, the batch over the
# ranks of an MPI job. pybind11, Python's headers, NumPy and pytest build
# and test the Python module (python/), for Debian's own python3.
set -euo pipefail
packages=(g++ cmake make pkg-config libgtest-dev libcli11-dev libcairo2-dev fonts-dejavu-core
          libceres-dev nlohmann-json3-dev libssl-dev libboost-dev libopenmpi-dev openmpi-bin
          pybind11-dev python3-dev python3-numpy python3-pytest "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}"
fi
