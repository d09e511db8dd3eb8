"""Builds the extension on the library's C API, the library's own code linked
in (so that the package stands alone, without libpcx-template1), on CPython's
limited API of 3.11: one build serves every Python 3 from 3.11 on."""

import os
import re
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parent / "src"
VERSION = re.search(r"project\(pcx-template VERSION (\d+)\.(\d+)\.(\d+)", (HERE.parent / "CMakeLists.txt").read_text())
MAJOR, MINOR, PATCH = VERSION.groups()
LIBRARY = [
    "areas/area_detection.cpp", "areas/growth.cpp", "areas/labelling.cpp", "areas/fill.cpp",
    "areas/pieces.cpp", "image/canvas.cpp", "image/pcx_reader.cpp", "image/pcx_writer.cpp",
    "image/thread_exit.cpp", "image/write_all.cpp", "library/drawings_from_pixels.cpp",
    "library/pcx_template.cpp", "library/template_maker.cpp", "library/workspace.cpp", "picture/colours.cpp",
    "picture/drawing.cpp", "picture/fit.cpp", "picture/line_art.cpp", "picture/picture.cpp",
]


class build_with_header(build_ext):
    """Makes pcx_template.h of its template, with the project's version, as
    CMake does, before the sources are compiled; and compiles them as C++20."""

    def run(self):
        include = Path(self.build_temp) / "include"
        include.mkdir(parents=True, exist_ok=True)
        header = (SOURCE / "library" / "pcx_template.h.in").read_text()
        for name, value in {"PROJECT_VERSION": f"{MAJOR}.{MINOR}.{PATCH}", "PROJECT_VERSION_MAJOR": MAJOR,
                            "PROJECT_VERSION_MINOR": MINOR, "PROJECT_VERSION_PATCH": PATCH}.items():
            header = header.replace(f"@{name}@", value)
        (include / "pcx_template.h").write_text(header)
        for extension in self.extensions:
            extension.include_dirs.insert(0, str(include))
        super().run()


setup(
    version=f"{MAJOR}.{MINOR}.{PATCH}",
    ext_modules=[
        Extension(
            "pcx_template._native",
            # Relative paths, as setuptools asks: the build runs in this folder,
            # inside the project's tree.
            sources=["src/pcx_template/_native.cpp"] + [f"../src/{path}" for path in LIBRARY],
            include_dirs=["../src"],
            language="c++",
            define_macros=[("Py_LIMITED_API", "0x030B0000")],
            # The library's own flags, as its CMake build has them; Python's
            # -fwrapv (for the interpreter's C) would slow its loops.
            extra_compile_args=["-std=c++20", "-O3", "-fno-wrapv", "-fvisibility=hidden",
                                "-fvisibility-inlines-hidden", "-Wall", "-Wextra"],
            py_limited_api=True,
        )
    ],
    cmdclass={"build_ext": build_with_header},
    options={"bdist_wheel": {"py_limited_api": "cp311"}, "build_ext": {"parallel": os.cpu_count() or 1}},
)
