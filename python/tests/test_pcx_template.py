"""The package against the native tool and library: the same template bytes
and words on every example and seed, the tests' pictures through from_pixels
from PIL and NumPy, many threads, steady memory, bad inputs, and its command
line."""

import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

import pcx_template

MODE_NAMES = {value: name for name, value in pcx_template.MODES.items()}


def native(tool, drawing, scratch):
    """What the tool prints and writes for the drawing's bytes."""
    (scratch / "in.pcx").write_bytes(drawing)
    out = scratch / "out.pcx"
    if out.exists():
        out.unlink()
    run = subprocess.run([str(tool), "in.pcx", "out.pcx"], cwd=scratch, stdin=subprocess.DEVNULL,
                         capture_output=True, timeout=20)
    return run.returncode, run.stdout.decode("latin-1"), out.read_bytes() if out.exists() else None


def drawings(source):
    found = sorted((source / "examples").glob("*.pcx"))
    for folder in ("fuzz/corpus", "fuzz/regressions"):
        found += sorted(path for path in (source / folder).iterdir() if not path.name.startswith("."))
    return found


def test_every_example_and_seed_gives_the_tools_template_or_words(tool, source, tmp_path):
    made = 0
    for path in drawings(source):
        data = path.read_bytes()
        status, printed, expected = native(tool, data, tmp_path)
        try:
            result = pcx_template.make(data)
        except pcx_template.PcxTemplateError as error:
            assert expected is None, path
            assert error.exit_status == status, path
            lines = printed.split("\n", 1) if error.summary is not None else ["", printed]
            assert error.message == lines[1] or printed.endswith(error.message), path
            continue
        assert status == 0, path
        assert result.pcx == expected, path
        assert printed.startswith(result.summary_line + "\n"), path
        made += 1
    assert made > 20


@pytest.mark.parametrize("kind, name, status", [
    (pcx_template.TooSmall, "too small", 1),
    (pcx_template.Refused, "refused", 127),
    (pcx_template.BadAreaCount, "no areas", 128),
])
def test_refusals_raise_their_class_with_the_tools_words(kind, name, status, source):
    data = {
        "too small": b"\x0a" * 100,
        "refused": (source / "fuzz/corpus/planes.pcx").read_bytes(),
        "no areas": (source / "fuzz/corpus/areas-65.pcx").read_bytes(),
    }[name]
    with pytest.raises(kind) as raised:
        pcx_template.make(data)
    assert isinstance(raised.value, pcx_template.PcxTemplateError)
    assert raised.value.exit_status == status
    assert raised.value.message.endswith("\n")
    if kind is pcx_template.BadAreaCount:
        assert raised.value.message == f"Sorry, cannot create template file with {raised.value.summary[0]} areas.\n"


def test_area_numbers_are_the_templates_pixels(source):
    made = pcx_template.make((source / "examples/house.pcx").read_bytes())
    numbers = made.area_numbers
    assert numbers.shape == (240, 320)
    assert int(numbers.max()) == made.areas
    assert sorted(set(numbers.flatten().tolist())) == list(range(made.areas + 1))


def test_area_numbers_lie_where_the_picture_is_drawn():
    """On a picture of odd width, whose rows are stored a byte longer: the
    numbers stand under the drawn squares, grown by two pixels, and nowhere
    else."""
    import numpy

    picture = numpy.full((17, 33, 4), 255, dtype=numpy.uint8)
    picture[5:10, 3:8, :3] = 0
    picture[5:10, 22:27, :3] = 0
    numbers = pcx_template.from_pixels(picture).template.area_numbers
    assert numbers.shape == (17, 33)
    expected = numpy.zeros((17, 33), dtype=numpy.uint8)
    expected[3:12, 1:10] = 1
    expected[3:12, 20:29] = 2
    assert (numbers == expected).all(), numbers


def rgba_array(picture):
    import numpy

    return numpy.frombuffer(picture["rgba"], dtype=numpy.uint8).reshape(picture["height"], picture["width"], 4)


def test_the_pictures_people_have_from_pil_and_numpy(pictures):
    from PIL import Image
    import numpy

    for picture in pictures:
        size = (picture["width"], picture["height"])
        from_pil = pcx_template.from_pixels(Image.frombytes("RGBA", size, picture["rgba"]))
        from_bytes = pcx_template.from_pixels(picture["rgba"], size=size)
        array = rgba_array(picture)
        # A view that is not contiguous: every other column of one twice as wide.
        wide = numpy.zeros((picture["height"], picture["width"] * 2, 4), dtype=numpy.uint8)
        wide[:, ::2] = array
        from_view = pcx_template.from_pixels(wide[:, ::2])
        for made in (from_pil, from_bytes, from_view):
            assert made.pcx == picture["drawing"], picture["name"]
            assert made.conversion.mode == MODE_NAMES[picture["mode"]]
            assert made.conversion.picture_width == picture["width"]
            assert made.template.areas == picture["areas"], picture["name"]
        # Three channels, where the picture is opaque: the same drawing.
        if array[:, :, 3].min() == 255:
            assert pcx_template.from_pixels(array[:, :, :3]).pcx == picture["drawing"], picture["name"]


def test_modes_and_fitting(pictures):
    photo = next(p for p in pictures if p["name"] == "phone-photo")
    size = (photo["width"], photo["height"])
    fewer = pcx_template.from_pixels(photo["rgba"], "fewer-colours", size=size)
    assert fewer.conversion.mode == "fewer-colours" and fewer.template.areas == 1
    with pytest.raises(pcx_template.TooManyColours) as raised:
        pcx_template.from_pixels(photo["rgba"], "as-they-are", size=size)
    assert raised.value.message == "The picture has more than 255 colours; take it with fewer colours, or as line art.\n"
    with pytest.raises(pcx_template.TooLarge) as too_large:
        pcx_template.from_pixels(photo["rgba"], "line-art", fit=False, size=size)
    assert too_large.value.exit_status == 126 and too_large.value.conversion.width == 4032
    assert isinstance(too_large.value.drawing, bytes)


def test_sixteen_threads_give_what_one_gives(source, pictures):
    examples = [path.read_bytes() for path in sorted((source / "examples").glob("*.pcx"))]
    outlines = next(p for p in pictures if p["name"] == "coloured-outlines")
    size = (outlines["width"], outlines["height"])
    expected = [pcx_template.make(data).pcx for data in examples] + [outlines["drawing"]]

    def work(_):
        made = [pcx_template.make(data).pcx for data in examples]
        return made + [pcx_template.from_pixels(outlines["rgba"], size=size).pcx]

    with ThreadPoolExecutor(16) as pool:
        for made in pool.map(work, range(64)):
            assert made == expected


def test_the_interpreters_lock_is_released_while_the_library_works(pictures):
    """A thread counting in Python goes on while another converts the
    12-megapixel photo; were the lock held, it could not count at all (the
    switch interval, long here, keeps the interpreter itself from handing the
    lock over within the call)."""
    import threading

    photo = next(p for p in pictures if p["name"] == "phone-photo")
    size = (photo["width"], photo["height"])
    counted = [0]
    stop = threading.Event()

    def count():
        while not stop.is_set():
            counted[0] += 1

    interval = sys.getswitchinterval()
    sys.setswitchinterval(0.25)
    counter = threading.Thread(target=count)
    counter.start()
    try:
        gone_on = 0
        for _ in range(3):
            before = counted[0]
            pcx_template.from_pixels(photo["rgba"], size=size)
            gone_on = max(gone_on, counted[0] - before)
    finally:
        stop.set()
        counter.join()
        sys.setswitchinterval(interval)
    assert gone_on > 1000


def resident_kib():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") // 1024


@pytest.mark.skipif(os.environ.get("PCX_TEMPLATE_PYTHON_SANITIZE") == "1",
                    reason="AddressSanitizer holds freed memory in its quarantine; the default build measures it")
def test_memory_stays_steady_over_100000_calls(source):
    house = (source / "examples/house.pcx").read_bytes()
    tiny = bytes(128) + bytes(769)
    for _ in range(2000):
        pcx_template.make(house)
    before = resident_kib()
    for i in range(100000):
        if i % 10 == 0:
            pcx_template.make(house)
        else:
            with pytest.raises(pcx_template.PcxTemplateError):
                pcx_template.make(tiny)
    square = bytearray(b"\xff" * (32 * 32 * 4))  # a black square on white
    for y in range(12, 20):
        square[((y * 32) + 12) * 4:((y * 32) + 20) * 4] = b"\x00\x00\x00\xff" * 8
    for _ in range(2000):
        assert pcx_template.from_pixels(square, size=(32, 32)).template.areas == 1
    assert resident_kib() - before < 4096


def test_bad_inputs_raise_and_never_crash():
    import numpy
    from PIL import Image

    closed = Image.new("RGB", (4, 4))
    closed.close()
    with pytest.raises(TypeError):
        pcx_template.make("house.pcx")
    with pytest.raises(TypeError):
        pcx_template.make(None)
    with pytest.raises(TypeError):
        pcx_template.make(12)
    for bad, error in [
        ("picture.png", TypeError),
        (None, TypeError),
        ([[1, 2, 3]], TypeError),
        (numpy.zeros((2, 2, 4), dtype=numpy.float32), TypeError),
        (numpy.zeros((2, 2, 5), dtype=numpy.uint8), ValueError),
        (numpy.zeros((2, 2), dtype=numpy.uint8), ValueError),
        (numpy.zeros((0, 2, 4), dtype=numpy.uint8), pcx_template.NotAPicture),
        (closed, ValueError),
    ]:
        with pytest.raises(error):
            pcx_template.from_pixels(bad)
    with pytest.raises(ValueError):
        pcx_template.from_pixels(b"\x00" * 15, size=(2, 2))
    with pytest.raises(ValueError):
        pcx_template.from_pixels(b"\x00" * 16, size=(0, 4))
    with pytest.raises(ValueError):
        pcx_template.from_pixels(b"\x00" * 16, "photo", size=(2, 2))


def test_hints_docstrings_and_version():
    package = Path(pcx_template.__file__).parent
    assert (package / "py.typed").exists()
    assert pcx_template.from_pixels.__doc__ and pcx_template.make.__doc__
    assert pcx_template.__version__.count(".") == 2
    for kind in (pcx_template.TooSmall, pcx_template.TooManyColours, pcx_template.NotAPicture):
        assert issubclass(kind, pcx_template.PcxTemplateError)


def run_module(*arguments, cwd):
    return subprocess.run([sys.executable, "-m", "pcx_template", *arguments], cwd=cwd, capture_output=True,
                          text=True, stdin=subprocess.DEVNULL, timeout=60)


def test_the_command_line_on_a_png_and_a_refusal(tmp_path, pictures):
    from PIL import Image

    outlines = next(p for p in pictures if p["name"] == "coloured-outlines")
    Image.frombytes("RGBA", (outlines["width"], outlines["height"]), outlines["rgba"]).save(tmp_path / "cat.png")
    run = run_module("cat.png", cwd=tmp_path)
    assert run.returncode == 0, run.stdout + run.stderr
    assert (tmp_path / "cat.pcx").read_bytes() == outlines["drawing"]
    assert (tmp_path / "cat-tpl.pcx").read_bytes() == pcx_template.make(outlines["drawing"]).pcx
    assert "6 areas found on canvas rows" in run.stdout
    assert not [path for path in tmp_path.iterdir() if path.name.startswith(".pcx-template-")]
    # Again: both names are taken, and neither file is replaced.
    (tmp_path / "cat-tpl.pcx").write_bytes(b"kept")
    (tmp_path / "cat.pcx").unlink()
    run = run_module("cat.png", cwd=tmp_path)
    assert run.returncode == 2
    assert "Cannot create template output file cat-tpl.pcx" in run.stdout
    assert (tmp_path / "cat-tpl.pcx").read_bytes() == b"kept"
    # A picture of 90 separate dots: the tool's refusal and status, no template.
    dots = Image.new("RGB", (300, 150), "white")
    for k in range(90):
        dots.putpixel((10 + (k % 15) * 19, 10 + (k // 15) * 22), (0, 0, 0))
    dots.save(tmp_path / "dots.png")
    run = run_module("dots.png", cwd=tmp_path)
    assert run.returncode == 128
    assert run.stdout == ("90 areas found on canvas rows 8-122, background 0\n"
                          "Sorry, cannot create template file with 90 areas.\n")
    assert not (tmp_path / "dots-tpl.pcx").exists()
    run = run_module("missing.png", cwd=tmp_path)
    assert run.returncode == 1
