"""Runs one test file of the Python module under pytest, for CTest.

Exits with 77 (CTest's "skipped") and says why when pytest or NumPy is
missing for this interpreter; scripts/setup.sh installs both.
"""
import importlib.util
import sys

for name, package in (("pytest", "python3-pytest"), ("numpy", "python3-numpy")):
    if importlib.util.find_spec(name) is None:
        print(f"skipped: {name} is not installed for {sys.executable} "
              f"(scripts/setup.sh installs {package})")
        sys.exit(77)

import pytest  # noqa: E402

sys.exit(pytest.main(["-q", "-rs", "-p", "no:cacheprovider", *sys.argv[1:]]))
