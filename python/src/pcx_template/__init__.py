"""Numbered colouring templates from drawings, scans and photos.

A template is a picture of the same size as its drawing in which every
separate piece of the drawing is a numbered area: the background is the
drawing's most frequent palette index; every other pixel is drawn matter,
grown by two pixels in every direction, and each 4-connected piece is an
area, numbered 1 to 64.

    import pcx_template
    made = pcx_template.make(open("drawing.pcx", "rb").read())   # a 256-colour PCX
    made = pcx_template.from_pixels(PIL.Image.open("scan.png")).template
    made.area_numbers                                            # height x width

Every refusal raises a PcxTemplateError of the outcome's own class, with the
outcome, the pcx-template tool's exit status and its own message.  Calls on
many threads run at once: the interpreter's lock is released while the
library works.
"""

from __future__ import annotations

from dataclasses import dataclass
from typing import Any, NamedTuple

from . import _native

__all__ = [
    "BadAreaCount", "Conversion", "Drawing", "InvalidArgument", "MODES", "NoCanvas", "NoMemory",
    "NotAPicture", "PcxTemplateError", "PictureError", "PictureNoMemory", "PictureTooLarge", "Refused",
    "Template", "TooLarge", "TooManyColours", "TooSmall", "__version__", "from_pixels", "make",
]

__version__: str = _native.version()

# How a picture's colours become a drawing's, as the C API numbers them.
MODES: dict[str, int] = {"auto": 0, "as-they-are": 1, "fewer-colours": 2, "line-art": 3}
_MODE_NAMES = {value: name for name, value in MODES.items()}


class PcxTemplateError(Exception):
    """A template or a drawing not made: `outcome` (the C API's number),
    `exit_status` (the pcx-template tool's for it) and `message` (the tool's
    own words, or for a picture the library's)."""

    def __init__(self, outcome: int, exit_status: int, message: str, summary: tuple[int, int, int, int] | None = None):
        super().__init__(message.strip() or type(self).__name__)
        self.outcome = outcome
        self.exit_status = exit_status
        self.message = message
        # The summary line's numbers where the areas were counted (too many or
        # none, no memory), else None.
        self.summary = summary


class TooSmall(PcxTemplateError):
    """895 bytes or fewer: no 256-colour PCX (status 1)."""


class Refused(PcxTemplateError):
    """Not one plane of 8 bits, run-length coded, version 5 or later (status 127)."""


class TooLarge(PcxTemplateError):
    """Wider than 1290 or higher than 810 pixels (status 126)."""


class NoCanvas(PcxTemplateError):
    """No memory for the thread's canvas or fill stack (status 1)."""


class NoMemory(PcxTemplateError):
    """No memory for the template's bytes (status 3)."""


class BadAreaCount(PcxTemplateError):
    """No area, or more than 64 (status 128); `summary[0]` is the count."""


class InvalidArgument(PcxTemplateError):
    """An argument the C API refuses (status 1)."""


class PictureError(PcxTemplateError):
    """A picture not made into a drawing (exit status 1)."""


class NotAPicture(PictureError):
    """No pixels: a side of 0, or rows too short."""


class PictureTooLarge(PictureError):
    """Kept at its size, larger than a PCX file holds (65534 x 65535)."""


class TooManyColours(PictureError):
    """More than 255 colours, taken as they are."""


class PictureNoMemory(PictureError):
    """No memory to turn the picture into a drawing."""


_TEMPLATE_ERRORS = {1: TooSmall, 2: Refused, 3: TooLarge, 4: NoCanvas, 5: NoMemory, 6: BadAreaCount, 7: InvalidArgument}
_PICTURE_ERRORS = {1: NotAPicture, 2: PictureTooLarge, 3: TooManyColours, 4: PictureNoMemory}


def _summary_line(areas: int, first_row: int, last_row: int, background: int) -> str:
    """The tool's summary line of these numbers, without its line end."""
    return _native.summary_line(areas, first_row, last_row, background)


@dataclass(frozen=True)
class Template:
    """A template: its PCX bytes and the numbers of the tool's summary line."""

    pcx: bytes
    areas: int
    first_row: int
    last_row: int
    background: int

    @property
    def summary_line(self) -> str:
        """The tool's summary line, without its line end."""
        return _summary_line(self.areas, self.first_row, self.last_row, self.background)

    @property
    def area_numbers(self) -> Any:
        """The area numbers, row by row (0 for background): a height x width
        NumPy array of uint8 where NumPy is installed, else a memoryview of
        shape (height, width)."""
        width, height, numbers = _native.pixels(self.pcx)
        try:
            import numpy
        except ImportError:
            return memoryview(numbers).cast("B", (height, width))
        return numpy.frombuffer(numbers, dtype=numpy.uint8).reshape(height, width)


class Conversion(NamedTuple):
    """What the conversion of a picture did."""

    mode: str  # the mode taken: "as-they-are", "fewer-colours" or "line-art"
    picture_width: int
    picture_height: int
    width: int  # the drawing's size
    height: int
    colours: int  # the drawing's palette entries
    scale: float  # width / picture_width: 1.0 when not scaled


@dataclass(frozen=True)
class Drawing:
    """A picture made into a drawing: its PCX bytes, what was done, and its template."""

    pcx: bytes
    conversion: Conversion
    template: Template


def make(data: bytes | bytearray | memoryview) -> Template:
    """The template of a 256-colour PCX file, any bytes-like object; byte for
    byte what the pcx-template tool writes.  Raises the outcome's
    PcxTemplateError where the tool refuses it."""
    if isinstance(data, str):
        raise TypeError("make takes the bytes of a PCX file (bytes, bytearray, memoryview), not a str")
    try:
        outcome, exit_status, summary, pcx, message = _native.make(data)
    except TypeError:
        raise TypeError(f"make takes the bytes of a PCX file (a bytes-like object), not {type(data).__name__}") from None
    if outcome != 0:
        counted = summary if outcome in (5, 6) else None
        raise _TEMPLATE_ERRORS[outcome](outcome, exit_status, message, counted)
    return Template(pcx, *summary)


def _rgba_of(picture: Any, size: tuple[int, int] | None) -> tuple[Any, int, int]:
    """The picture's RGBA bytes, 4 * width to a row, and its size."""
    if size is not None:
        if isinstance(picture, str) or not isinstance(picture, (bytes, bytearray, memoryview)):
            raise TypeError("with a size, from_pixels takes RGBA bytes (bytes, bytearray, memoryview)")
        width, height = size
        if not (isinstance(width, int) and isinstance(height, int)) or width < 1 or height < 1:
            raise ValueError(f"a size of two whole numbers of at least 1, not {size!r}")
        if len(memoryview(picture).cast("B")) != width * height * 4:
            raise ValueError(f"{width} x {height} RGBA pixels are {width * height * 4} bytes, not {len(picture)}")
        return picture, width, height
    if hasattr(picture, "convert") and hasattr(picture, "tobytes") and hasattr(picture, "size"):  # a PIL image
        rgba = picture.convert("RGBA")
        width, height = rgba.size
        return rgba.tobytes(), width, height
    if hasattr(picture, "__array_interface__") or hasattr(picture, "__array__"):
        import numpy

        array = numpy.asarray(picture)
        if array.dtype != numpy.uint8:
            raise TypeError(f"from_pixels takes an array of uint8, not {array.dtype}")
        if array.ndim != 3 or array.shape[2] not in (3, 4):
            raise ValueError(f"from_pixels takes an array of height x width x 3 or 4, not {array.shape}")
        height, width = int(array.shape[0]), int(array.shape[1])
        if array.shape[2] == 3:
            alpha = numpy.full((height, width, 1), 255, dtype=numpy.uint8)
            array = numpy.concatenate((array, alpha), axis=2)
        return numpy.ascontiguousarray(array), width, height
    raise TypeError(
        "from_pixels takes a PIL image, a NumPy array (height x width x 3 or 4, uint8) "
        f"or RGBA bytes with a size, not {type(picture).__name__}")


def from_pixels(picture: Any, mode: str = "auto", fit: bool = True, *, size: tuple[int, int] | None = None) -> Drawing:
    """A picture made into a drawing (a 256-colour PCX), then its template.

    `picture` is a PIL image, a NumPy array (height x width x 3 or 4, uint8,
    any strides) or RGBA bytes with `size=(width, height)`.  `mode` is "auto"
    (as they are where the picture has at most 255 colours, line art where it
    looks like ink on paper, else fewer colours), "as-they-are",
    "fewer-colours" or "line-art".  With `fit`, a picture larger than 1280 x
    800 is scaled down to fit, keeping every drawn line.  Raises a
    PictureError where no drawing is made, and the template's
    PcxTemplateError (with `drawing` set to the Drawing's PCX bytes) where
    the template is refused."""
    if mode not in MODES:
        raise ValueError(f"mode is one of {', '.join(MODES)}, not {mode!r}")
    rgba, width, height = _rgba_of(picture, size)
    if width > 0xFFFFFFFF or height > 0xFFFFFFFF:
        raise ValueError("a picture of at most 4,294,967,295 pixels a side")
    outcome, record, pcx, message = _native.drawing(rgba, width, height, MODES[mode], not fit)
    if outcome != 0:
        raise _PICTURE_ERRORS[outcome](outcome, 1, message)
    conversion = Conversion(_MODE_NAMES[record[0]], *record[1:])
    try:
        made = make(pcx)
    except PcxTemplateError as error:
        error.drawing = pcx
        error.conversion = conversion
        raise
    return Drawing(pcx, conversion, made)
