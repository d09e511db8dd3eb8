"""python3 -m pcx_template PICTURE [TEMPLATE]

Any picture Pillow opens (PNG, JPEG, ...) is made into a drawing, written
beside it as NAME.pcx, and its template as NAME-tpl.pcx (or TEMPLATE); a
256-colour PCX is taken as the drawing itself.  As the pcx-template tool, it
never replaces a file, and a file is complete or absent: each is written
under a hidden name in its own folder and then linked under its name, which
a link never replaces.  The exit status is the tool's: 0, 1 for a picture
that cannot be read or made into a drawing, 2 for a file that cannot be
created, 3 for one that cannot be written, 126, 127, 128 for a refusal.
"""

from __future__ import annotations

import os
import sys
import tempfile
from pathlib import Path

from . import PcxTemplateError, _summary_line, from_pixels, make

USAGE = "usage: python3 -m pcx_template PICTURE [TEMPLATE]\n"


def publish(path: Path, data: bytes) -> int:
    """Writes `data` under `path` complete or not at all, never replacing a
    file: 0, 2 when the name is taken or cannot be made, 3 when the writing fails."""
    try:
        descriptor, hidden = tempfile.mkstemp(prefix=".pcx-template-", dir=path.parent or Path("."))
    except OSError:
        return 2
    try:
        with os.fdopen(descriptor, "wb") as out:
            out.write(data)
        try:
            os.link(hidden, path)
        except FileExistsError:
            return 2
        except OSError:
            # A file system without links (FAT): a name made here alone, or none.
            try:
                made = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
            except OSError:
                return 2
            try:
                with os.fdopen(made, "wb") as out:
                    out.write(data)
            except OSError:
                os.unlink(path)
                return 3
        return 0
    except OSError:
        return 3
    finally:
        try:
            os.unlink(hidden)
        except OSError:
            pass


def written(path: Path, data: bytes) -> int:
    status = publish(path, data)
    if status == 2:
        print(f"Cannot create template output file {path}")
        print("If the file already existed, it will NOT be overwritten.")
    elif status == 3:
        print(f"Cannot write {path}.")
    else:
        print(f"Template written to {path} file, size {len(data)} bytes.")
    return status


def main(arguments: list[str] | None = None) -> int:
    arguments = sys.argv[1:] if arguments is None else arguments
    if len(arguments) not in (1, 2) or arguments[0] in ("-h", "--help"):
        sys.stdout.write(USAGE)
        return 0 if arguments[:1] in (["-h"], ["--help"]) else 1
    picture = Path(arguments[0])
    try:
        data = picture.read_bytes()
    except OSError as error:
        print(f"Failed to open file '{picture}'. {error.strerror}.")
        return 1
    stem = picture.name.split(".pcx")[0] if ".pcx" in picture.name else picture.stem
    template_path = Path(arguments[1]) if len(arguments) == 2 else picture.with_name(f"{stem}-tpl.pcx")
    drawing_path = None
    try:
        if data[:1] == b"\x0a":  # a PCX file: the drawing itself
            made = make(data)
        else:
            try:
                from PIL import Image
            except ImportError:
                print("Pictures other than PCX need Pillow (apt-get install python3-pil).")
                return 1
            try:
                with Image.open(picture) as image:
                    drawing = from_pixels(image)
            except PcxTemplateError:
                raise
            except Exception as error:  # noqa: BLE001 - any reason Pillow has
                print(f"'{picture}' cannot be read as a picture: {error}")
                return 1
            drawing_path = picture.with_name(f"{stem}.pcx")
            conversion = drawing.conversion
            print(f"Drawing of {conversion.width} x {conversion.height}, taken {conversion.mode.replace('-', ' ')}"
                  + (f", scaled to {round(100 * conversion.scale)} %" if conversion.scale != 1 else "") + ".")
            made = drawing.template
            status = written(drawing_path, drawing.pcx)
            if status != 0:
                return status
    except PcxTemplateError as error:
        if error.summary is not None:
            print(_summary_line(*error.summary))
        sys.stdout.write(error.message)
        return error.exit_status
    print(made.summary_line)
    return written(template_path, made.pcx)


if __name__ == "__main__":
    sys.exit(main())
