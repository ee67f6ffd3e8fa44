# SPDX-License-Identifier: BSD-2-Clause
"""Builds the compiled module audioconverter._core with CMake from the library's tree (the
folder above this one) and puts it into the package. The package's metadata is pyproject.toml."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

LIBRARY_TREE = Path(__file__).resolve().parent.parent


class CMakeExtension(Extension):
    def __init__(self, name: str) -> None:
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        build = Path(self.build_temp).resolve() / "cmake"
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(os.cpu_count() or 1, 6))
        subprocess.run(
            ["cmake", "-S", str(LIBRARY_TREE), "-B", str(build),
             "-DCMAKE_BUILD_TYPE=Release", "-DAUDIOCONVERTER_BUILD_TESTS=OFF",
             f"-DPython3_EXECUTABLE={sys.executable}"],
            check=True,
        )
        subprocess.run(
            ["cmake", "--build", str(build), "--target", "audioconverter_python", "-j", jobs],
            check=True,
        )
        built = list((build / "python" / "audioconverter").glob("_core*.so"))
        if len(built) != 1:
            raise RuntimeError(f"expected one built module, found {built}")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(ext_modules=[CMakeExtension("audioconverter._core")], cmdclass={"build_ext": CMakeBuild})
