// The package's bridge to the library's C API: bytes in, tuples out; the
// Python side (__init__.py) gives them their classes and exceptions.  On
// CPython's limited API, and the interpreter's lock released around every
// call into the library, so that threads make templates at once.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pcx_template.h"

namespace {

// A buffer taken from an argument and released however the call ends.
class held_buffer {
public:
    held_buffer() = default;
    ~held_buffer()
    {
        // A view that was never filled, or whose request failed, is not released. The release
        // needs the interpreter's lock, which holds because the destructor runs at a function's
        // return, after the lock has been taken back.
        if (held_) {
            PyBuffer_Release(&view_);
        }
    }
    // Two holders of one view would release it twice.
    held_buffer(const held_buffer&) = delete;
    held_buffer& operator=(const held_buffer&) = delete;

    // To be called once per holder: a second call would overwrite the first view, which then could
    // not be released. On failure Python's exception is already set, so callers just return
    // nullptr.
    bool take(PyObject* object)
    {
        held_ = PyObject_GetBuffer(object, &view_, PyBUF_SIMPLE) == 0;
        return held_;
    }
    // Meaningful only after take() succeeded, and only for this holder's life. While the view is
    // held a bytearray cannot be resized, so the pointer stays good even with the lock released.
    [[nodiscard]] const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(view_.buf); }
    [[nodiscard]] Py_ssize_t size() const { return view_.len; }

private:
    Py_buffer view_{};
    bool held_ = false;
};

// Gives a new reference, or nullptr with an exception set when the copy cannot be made. Only a
// null pointer becomes None; a length of 0 at a real address gives empty bytes.
PyObject* bytes_or_none(const std::uint8_t* data, std::size_t length)
{
    if (data == nullptr) {
        Py_RETURN_NONE;
    }
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(data), static_cast<Py_ssize_t>(length));
}

// make(data) -> (outcome, exit_status, (areas, first_row, last_row,
// background), template or None, message)
PyObject* make(PyObject* /*module*/, PyObject* argument)
{
    held_buffer file;
    if (!file.take(argument)) {
        return nullptr;
    }
    // The library takes a 32-bit length, so a larger size must be refused before the cast below
    // cuts it short.
    if (static_cast<std::uint64_t>(file.size()) > UINT32_MAX) {
        PyErr_SetString(PyExc_ValueError, "a PCX file of at most 4,294,967,295 bytes");
        return nullptr;
    }
    pcx_template_summary summary{};
    std::uint8_t* made = nullptr;
    std::size_t length = 0;
    // Declared before the macros because they open and close a block of their own; a variable
    // declared between them would end there.
    pcx_template_outcome outcome = PCX_TEMPLATE_MADE;
    Py_BEGIN_ALLOW_THREADS outcome =
        pcx_template_make(file.data(), static_cast<std::uint32_t>(file.size()), &summary, &made, &length);
    // Asked with no buffer, the message call only gives the length. One more byte makes room for
    // the terminating NUL, which is dropped again after the second call.
    Py_END_ALLOW_THREADS std::string message(
        static_cast<std::size_t>(pcx_template_message(outcome, &summary, nullptr, 0)) + 1, '\0');
    pcx_template_message(outcome, &summary, message.data(), message.size());
    message.pop_back();
    PyObject* template_bytes = bytes_or_none(made, length);
    // Freed once the bytes are copied and before the copy is tested, so a failed copy does not
    // leak the library's buffer.
    pcx_template_free(made);
    if (template_bytes == nullptr) {
        return nullptr;
    }
    // "N" hands over the reference to template_bytes, so it is not released here; "s" copies the
    // message, which ends with this function.
    return Py_BuildValue("ii(iiii)Ns", static_cast<int>(outcome), pcx_template_exit_status(outcome), summary.areas,
                         summary.first_row, summary.last_row, summary.background, template_bytes, message.c_str());
}

// drawing(rgba, width, height, mode, keep_size) -> (outcome, (mode,
// picture_width, picture_height, width, height, colours, scale), drawing or
// None, message); rows 4 * width bytes apart.
PyObject* drawing(PyObject* /*module*/, PyObject* arguments)
{
    PyObject* pixels_object = nullptr;
    unsigned long width = 0;
    unsigned long height = 0;
    int mode = 0;
    int keep_size = 0;
    if (PyArg_ParseTuple(arguments, "Okkip", &pixels_object, &width, &height, &mode, &keep_size) == 0) {
        return nullptr;
    }
    held_buffer rgba;
    if (!rgba.take(pixels_object)) {
        return nullptr;
    }
    // Dividing the buffer's size avoids a product that could overflow: 4800 bytes at width 40 give
    // 4800 / 4 / 40 = 30 rows, so height 30 passes and 31 is refused. Width 0 divides by 1
    // instead.
    if (width > UINT32_MAX || height > UINT32_MAX ||
        static_cast<unsigned long long>(rgba.size()) / 4 / (width == 0 ? 1 : width) < height) {
        PyErr_SetString(PyExc_ValueError, "fewer bytes than width x height RGBA pixels");
        return nullptr;
    }
    const pcx_template_picture picture{rgba.data(), static_cast<std::uint32_t>(width),
                                       static_cast<std::uint32_t>(height), static_cast<std::size_t>(width) * 4};
    pcx_template_drawing_options options{PCX_TEMPLATE_AUTOMATIC, keep_size};
    static_assert(sizeof(options.mode) == sizeof(mode));
    // Copied bytewise because casting an int outside the enumeration's range is undefined; this
    // replaces the mode set above, and the assertion keeps the sizes equal.
    std::memcpy(&options.mode, &mode, sizeof(mode));  // any int, as a C caller gives it
    pcx_template_drawing_record record{};
    std::uint8_t* made = nullptr;
    std::size_t length = 0;
    pcx_template_drawing_outcome outcome = PCX_TEMPLATE_DRAWING_MADE;
    Py_BEGIN_ALLOW_THREADS outcome = pcx_template_drawing_from_pixels(&picture, &options, &record, &made, &length);
    Py_END_ALLOW_THREADS std::string message(
        static_cast<std::size_t>(pcx_template_drawing_message(outcome, nullptr, 0)) + 1, '\0');
    pcx_template_drawing_message(outcome, message.data(), message.size());
    message.pop_back();
    PyObject* drawing_bytes = bytes_or_none(made, length);
    pcx_template_free(made);
    if (drawing_bytes == nullptr) {
        return nullptr;
    }
    // Variable arguments are not converted to what the format reads, so each "k" needs a real
    // unsigned long.
    return Py_BuildValue("i(ikkkkkd)Ns", static_cast<int>(outcome), static_cast<int>(record.mode),
                         static_cast<unsigned long>(record.picture_width),
                         static_cast<unsigned long>(record.picture_height), static_cast<unsigned long>(record.width),
                         static_cast<unsigned long>(record.height), static_cast<unsigned long>(record.colours),
                         record.scale, drawing_bytes, message.c_str());
}

// pixels(pcx) -> (width, height, bytes of width x height palette indices):
// a template's rows as its maker wrote them, decoded.
PyObject* pixels(PyObject* /*module*/, PyObject* argument)
{
    held_buffer file;
    if (!file.take(argument)) {
        return nullptr;
    }
    const std::uint8_t* bytes = file.data();
    const auto size = static_cast<std::size_t>(file.size());
    // The 128-byte header and the 769 bytes of palette at the end. This also keeps size - 769
    // below from wrapping.
    if (size < 128 + 769) {
        PyErr_SetString(PyExc_ValueError, "not a template: fewer than 897 bytes");
        return nullptr;
    }
    // Two bytes, low one first: 63 and 1 give 63 + 256 = 319.
    const auto field = [bytes](std::size_t at) { return static_cast<std::size_t>(bytes[at] | (bytes[at + 1] << 8)); };
    // Both edges are inclusive, so columns 0 to 319 make a width of 320.
    const std::size_t width = field(8) - field(4) + 1;
    const std::size_t height = field(10) - field(6) + 1;
    // Stored rows may be padded: with width 319 and 320 bytes a row, the last byte is decoded but
    // not kept.
    const std::size_t stored = std::max(field(66), width);
    // Pixels the data ends before reaching stay 0.
    std::vector<std::uint8_t> indices(width * height, 0);
    std::size_t x = 0;
    std::size_t y = 0;
    for (std::size_t at = 128; at < size - 769 && y < height;) {
        std::size_t run = 1;
        std::uint8_t value = bytes[at++];
        // A byte from 192 up is a count for the byte after it: 197 then 7 gives five 7s, while 192
        // uses up its value byte and gives none. Lower bytes stand for themselves.
        if (value >= 192) {
            run = value - 192U;
            // A count with no value byte left would otherwise take the palette's first byte as its
            // value.
            if (at >= size - 769) {
                break;
            }
            value = bytes[at++];
        }
        // A run may cross a row's end, since x and y carry on through it; the test of y stops it
        // at the last row.
        for (; run > 0 && y < height; --run) {
            if (x < width) {
                indices[(y * width) + x] = value;
            }
            if (++x == stored) {
                x = 0;
                ++y;
            }
        }
    }
    // "y#" reads its length as Py_ssize_t because PY_SSIZE_T_CLEAN is defined before Python.h.
    return Py_BuildValue("nny#", static_cast<Py_ssize_t>(width), static_cast<Py_ssize_t>(height),
                         reinterpret_cast<const char*>(indices.data()), static_cast<Py_ssize_t>(indices.size()));
}

// summary_line(areas, first_row, last_row, background) -> the tool's
// summary line of these numbers, without its line end.
PyObject* summary_line(PyObject* /*module*/, PyObject* arguments)
{
    pcx_template_summary summary{};
    if (PyArg_ParseTuple(arguments, "iiii", &summary.areas, &summary.first_row, &summary.last_row,
                         &summary.background) == 0) {
        return nullptr;
    }
    // The length given counts the line end but not the NUL, hence one byte added and two removed.
    std::string line(static_cast<std::size_t>(pcx_template_summary_line(&summary, nullptr, 0)) + 1, '\0');
    pcx_template_summary_line(&summary, line.data(), line.size());
    line.pop_back();  // the terminating NUL
    line.pop_back();  // the line end
    return PyUnicode_FromStringAndSize(line.data(), static_cast<Py_ssize_t>(line.size()));
}

PyObject* version(PyObject* /*module*/, PyObject* /*unused*/)
{
    return PyUnicode_FromString(pcx_template_version());
}

// Each flag fixes how its function is called: METH_O passes the argument itself, METH_VARARGS a
// tuple to parse. The null row ends the table.
PyMethodDef methods[] = {
    {"make", make, METH_O, "make(data) -> (outcome, exit_status, summary, template, message)"},
    {"drawing", drawing, METH_VARARGS,
     "drawing(rgba, width, height, mode, keep_size) -> (outcome, record, pcx, message)"},
    {"pixels", pixels, METH_O, "pixels(pcx) -> (width, height, indices)"},
    {"summary_line", summary_line, METH_VARARGS,
     "summary_line(areas, first_row, last_row, background) -> the tool's summary line, without its line end"},
    {"version", version, METH_NOARGS, "the library's version"},
    {nullptr, nullptr, 0, nullptr},
};

// The -1 says the module has no per-module state and does not support subinterpreters.
PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "pcx_template._native",
    "The pcx-template library's C API.",
    -1,
    methods,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

// The import looks for PyInit_ followed by the module's last name, "_native", so renaming one
// means renaming the other.
PyMODINIT_FUNC PyInit__native()
{
    return PyModule_Create(&module_definition);
}
