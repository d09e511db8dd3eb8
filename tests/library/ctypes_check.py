"""Makes a template through the library from Python with ctypes, as
docs/library.md shows, and writes it out:  python3 ctypes_check.py LIBRARY drawing.pcx template.pcx
"""
import ctypes
import sys


class Summary(ctypes.Structure):
    _fields_ = [("areas", ctypes.c_int32), ("first_row", ctypes.c_int32),
                ("last_row", ctypes.c_int32), ("background", ctypes.c_int32)]


def make_template(library, drawing):
    made = ctypes.POINTER(ctypes.c_uint8)()
    length = ctypes.c_size_t()
    summary = Summary()
    outcome = library.pcx_template_make(drawing, len(drawing), ctypes.byref(summary),
                                        ctypes.byref(made), ctypes.byref(length))
    try:
        template = ctypes.string_at(made, length.value) if outcome == 0 else None
    finally:
        library.pcx_template_free(made)
    return outcome, summary, template


def main():
    library = ctypes.CDLL(sys.argv[1])
    library.pcx_template_make.argtypes = [ctypes.c_char_p, ctypes.c_uint32, ctypes.POINTER(Summary),
                                          ctypes.POINTER(ctypes.POINTER(ctypes.c_uint8)),
                                          ctypes.POINTER(ctypes.c_size_t)]
    library.pcx_template_free.argtypes = [ctypes.POINTER(ctypes.c_uint8)]
    library.pcx_template_exit_status.argtypes = [ctypes.c_int]
    with open(sys.argv[2], "rb") as drawing:
        outcome, summary, template = make_template(library, drawing.read())
    print(f"{summary.areas} areas, rows {summary.first_row}-{summary.last_row}, background {summary.background}")
    if template is not None:
        with open(sys.argv[3], "xb") as out:
            out.write(template)
    sys.exit(library.pcx_template_exit_status(outcome))


main()
