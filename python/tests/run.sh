#!/usr/bin/env bash
# The Python package as a user installs it, offline, then its tests:
#   python/tests/run.sh SOURCE_DIR SCRATCH_DIR
# A copy of the tree's library and package in SCRATCH_DIR (so that the build
# writes nothing into the source tree), a venv with the system's packages
# (Debian's setuptools, Pillow, NumPy, pytest), the README's line
# pip install --no-build-isolation ./python, pytest, and a wheel built the
# same way, for every Python 3 from 3.11 (abi3).  With
# PCX_TEMPLATE_PYTHON_SANITIZE=1 the extension is built with AddressSanitizer
# and UndefinedBehaviorSanitizer, which the interpreter loads first.
# Exits 77 (skipped) where the interpreter lacks what it needs.
set -euo pipefail
source=$(realpath "$1") scratch=$2
python=/usr/bin/python3
missing=()
"$python" -c 'import ensurepip, venv' 2> /dev/null || missing+=(python3-venv)
"$python" -c 'import setuptools' 2> /dev/null || missing+=(python3-setuptools)
[ -e "$("$python" -c 'import sysconfig; print(sysconfig.get_paths()["include"])')/Python.h" ] || missing+=(python3-dev)
"$python" -c 'import pytest' 2> /dev/null || missing+=(python3-pytest)
"$python" -c 'import PIL' 2> /dev/null || missing+=(python3-pil)
"$python" -c 'import numpy' 2> /dev/null || missing+=(python3-numpy)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Skipped: the Python package's tests need apt-get install ${missing[*]}"
  exit 77
fi
rm -rf "$scratch"
mkdir -p "$scratch/tree"
trap 'rm -rf "$scratch"' EXIT
cp -r "$source/CMakeLists.txt" "$source/src" "$source/python" "$scratch/tree/"
rm -rf "$scratch/tree/python/build" "$scratch/tree/python/src/"*.egg-info
cd "$scratch/tree"
if [ "${PCX_TEMPLATE_PYTHON_SANITIZE:-0}" = 1 ]; then
  export CFLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
  export LDFLAGS="-fsanitize=address,undefined"
fi
"$python" -m venv --system-site-packages "$scratch/venv"
export PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1
"$scratch/venv/bin/pip" install -q --no-build-isolation ./python
"$scratch/venv/bin/pip" wheel -q --no-build-isolation --no-deps -w "$scratch/wheels" ./python
wheel=$(ls "$scratch/wheels")
case "$wheel" in
  pcx_template-*-cp311-abi3-linux_*.whl) echo "wheel: $wheel" ;;
  *) echo "the wheel is not one for every Python 3 from 3.11 (abi3): $wheel"; exit 1 ;;
esac
# The tests import the installed package, not the copy's sources.
cd "$scratch"
if [ "${PCX_TEMPLATE_PYTHON_SANITIZE:-0}" = 1 ]; then
  export LD_PRELOAD="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libubsan.so)"
  export ASAN_OPTIONS=detect_leaks=0
fi
"$scratch/venv/bin/python" -m pytest -q -p no:cacheprovider "$scratch/tree/python/tests"
