"""What the tests are given by the suite that runs them (tests/CMakeLists.txt):
PCX_TEMPLATE_TOOL, the native tool; PCX_TEMPLATE_SOURCE, the source tree;
PCX_TEMPLATE_PICTURES, the table of pictures make_test_pictures wrote."""

import json
import os
from pathlib import Path

import pytest


def _given(name):
    value = os.environ.get(name)
    if not value:
        pytest.skip(f"{name} is not set: the suite's run sets it")
    return Path(value)


@pytest.fixture(scope="session")
def tool():
    return _given("PCX_TEMPLATE_TOOL")


@pytest.fixture(scope="session")
def source():
    return _given("PCX_TEMPLATE_SOURCE")


@pytest.fixture(scope="session")
def pictures():
    folder = _given("PCX_TEMPLATE_PICTURES")
    table = json.loads((folder / "pictures.json").read_text())
    for picture in table:
        picture["rgba"] = (folder / f"{picture['name']}.rgba").read_bytes()
        picture["drawing"] = (folder / f"{picture['name']}.drawing.pcx").read_bytes()
    return table
