// SPDX-License-Identifier: BSD-2-Clause
// audioconverter._core: the compiled part of the Python package. It offers the converter
// instance (Core), the library's size functions, its version text and the two exception types;
// the package's Python code turns keywords and numpy arrays into settings records and views.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "converter_core.h"

namespace py = pybind11;
using audioconverter_python::ConversionFailure;
using audioconverter_python::ConverterCore;
using audioconverter_python::InputView;
using audioconverter_python::SettingsFailure;
using audioconverter_python::TakenBytes;

namespace {

// Each of the two holds a reference that is not released, so the types stay valid for the
// exception translator, which uses them after module setup has returned.
PyObject* settings_error = nullptr;
PyObject* conversion_error = nullptr;

// A numpy uint8 array that owns the bytes the core handed over.
py::array_t<std::uint8_t> toArray(TakenBytes bytes) {
    // A stream that never got a buffer gives an empty array. A buffer with no bytes in it is not
    // null and still goes to the capsule, which frees it.
    if (bytes.data == nullptr) return py::array_t<std::uint8_t>(0);
    py::capsule owner(bytes.data, [](void* p) { std::free(p); });
    // Passing an owner as the base makes numpy use the memory in place; without it the bytes would
    // be copied and still need freeing.
    return py::array_t<std::uint8_t>({static_cast<py::ssize_t>(bytes.size)}, {1}, bytes.data,
                                     owner);
}

// A 1-D array of bytes or samples, or a 2-D array (frames, channels), with any strides.
InputView viewOf(const py::buffer_info& info) {
    InputView view;
    view.data = static_cast<const std::uint8_t*>(info.ptr);
    view.item_bytes = static_cast<std::size_t>(info.itemsize);
    // Each item is a row of its own, so the array's stride becomes the row stride: 1000 dense
    // int16 values give 1000 rows of 2 bytes. A slice of every second value has a row stride of 4,
    // and the core gathers it.
    if (info.ndim == 1) {
        view.rows = static_cast<std::size_t>(info.shape[0]);
        view.row_bytes = view.item_bytes;
        view.row_stride = info.strides[0];
        view.item_stride = static_cast<std::ptrdiff_t>(view.item_bytes);
    } else if (info.ndim == 2) {
        // A dense (1000, 2) int16 array gives rows of 4 bytes, 4 apart, with items 2 apart, which
        // counts as contiguous. A transposed (2, 1000) array has items 2000 bytes apart and is
        // gathered piece by piece.
        view.rows = static_cast<std::size_t>(info.shape[0]);
        view.row_bytes = static_cast<std::size_t>(info.shape[1]) * view.item_bytes;
        view.row_stride = info.strides[0];
        view.item_stride = info.strides[1];
    } else {
        throw py::value_error("expected a 1-D or 2-D buffer");
    }
    return view;
}

// The output of one call: one array, or a list of one array per channel (separate output).
py::object outputOf(const ConverterCore& core, const std::vector<TakenBytes>& taken) {
    // The setting decides the shape, not the number of buffers: separate output of one channel is
    // still a list.
    if (!core.separateOutput()) return toArray(taken.at(0));
    py::list arrays;
    for (const TakenBytes& bytes : taken) arrays.append(toArray(bytes));
    return py::object(std::move(arrays));
}

// Runs `work` without the GIL and turns what it hands over into arrays.
template <class Work>
py::object released(const ConverterCore& core, Work work) {
    // Declared outside the inner block, so that it outlives the release: arrays are Python objects
    // and are made once the GIL is held again. If `work` throws, leaving the block takes the GIL
    // back before the exception reaches the translator.
    std::vector<TakenBytes> taken;
    {
        py::gil_scoped_release unlocked;
        taken = work();
    }
    return outputOf(core, taken);
}

template <class Work>
py::object withInput(const ConverterCore& core, const py::buffer& input, Work work) {
    // `info` keeps the buffer exported until this function returns, and `view` is a bare pointer
    // into it, so the memory stays valid while the core reads it without the GIL. A wrong number
    // of dimensions throws before the GIL is released.
    const py::buffer_info info = input.request();
    const InputView view = viewOf(info);
    return released(core, [&] { return work(view); });
}

AudioConverterSettings recordOf(const py::bytes& record) {
    const std::string bytes = record;
    // The exact length is required before the copy, which would otherwise read past a short string
    // or drop the end of a long one.
    if (bytes.size() != sizeof(AudioConverterSettings))
        throw py::value_error("a settings record has exactly 4096 bytes");
    AudioConverterSettings settings;
    std::memcpy(&settings, bytes.data(), sizeof settings);
    return settings;
}

PyObject* newError(const char* name, PyObject* base, const char* doc) {
    PyObject* attributes = PyDict_New();
    // A class attribute, so an instance that gets no code of its own still answers None.
    PyDict_SetItemString(attributes, "code", Py_None);
    PyObject* type = PyErr_NewExceptionWithDoc(name, doc, base, attributes);
    Py_DECREF(attributes);
    if (type == nullptr) throw py::error_already_set();
    return type;
}

void raise(PyObject* type, const char* text, const std::string* code) {
    // The exception is built as an object first, because `code` has to be set on the instance;
    // PyErr_SetObject then takes its own reference to it. The GIL must be held.
    py::object error = py::reinterpret_borrow<py::object>(type)(text);
    if (code != nullptr)
        error.attr("code") = code->empty() ? py::object(py::none()) : py::object(py::str(*code));
    PyErr_SetObject(type, error.ptr());
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "Compiled part of audioconverter: one converter instance of libaudioconverter.";

    settings_error = newError(
        "audioconverter.SettingsError", PyExc_ValueError,
        "The library refused the settings. str(err) is its message with its numbers; err.code "
        "its code such as 'V16' (None when the library refused without a message).");
    conversion_error = newError(
        "audioconverter.ConversionError", PyExc_RuntimeError,
        "A data call of the library failed; str(err) is the library's message.");
    m.attr("SettingsError") = py::handle(settings_error);
    m.attr("ConversionError") = py::handle(conversion_error);
    // An exception with no handler here leaves the lambda, and pybind11 goes on to its other
    // translators: the std::runtime_error for a busy or closed converter becomes a RuntimeError
    // that way.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const SettingsFailure& e) {
            raise(settings_error, e.what(), &e.code);
        } catch (const ConversionFailure& e) {
            raise(conversion_error, e.what(), nullptr);
        } catch (const std::invalid_argument& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        }
    });

    py::class_<ConverterCore>(m, "Core",
                              "One converter instance: settings record in, bytes out.")
        .def(py::init([](const py::bytes& record, std::uint32_t aes3_packet_frames) {
                 // A failed constructor throws through the translator, so Python gets an exception
                 // such as SettingsError and no half-made object.
                 return std::make_unique<ConverterCore>(recordOf(record), aes3_packet_frames);
             }),
             py::arg("record"), py::arg("aes3_packet_frames"))
        .def(
            "push",
            [](ConverterCore& core, const py::buffer& input) {
                // Capturing by reference is enough, since withInput() runs the work before it
                // returns.
                return withInput(core, input, [&](const InputView& v) { return core.push(v); });
            },
            py::arg("input"), "Converts input bytes or samples; returns the output bytes ready.")
        .def(
            "convert",
            [](ConverterCore& core, const py::buffer& input, bool discard) {
                return withInput(core, input,
                                 [&](const InputView& v) { return core.convert(v, discard); });
            },
            py::arg("input"), py::arg("discard"),
            "Converts a whole stream: push and finish in one call, into one array.")
        .def(
            "push_channel",
            [](ConverterCore& core, std::uint8_t position, const py::buffer& input) {
                return withInput(core, input, [&](const InputView& v) {
                    return core.pushChannel(position, v);
                });
            },
            py::arg("position"), py::arg("input"),
            "Separate input: the samples of one speaker position; returns the output ready.")
        .def(
            "end_channel",
            [](ConverterCore& core, std::uint8_t position) {
                return released(core, [&] { return core.endChannel(position); });
            },
            py::arg("position"), "Separate input: no more samples for this speaker position.")
        .def(
            "finish",
            [](ConverterCore& core, bool discard) {
                return released(core, [&] { return core.finish(discard); });
            },
            py::arg("discard"), "Ends the stream; returns the rest of the output bytes.")
        .def("close", &ConverterCore::close, "Frees the instance now.")
        .def_property_readonly("closed", &ConverterCore::closed);

    m.def(
        "bytes_to_frames",
        [](std::uint32_t count, std::uint8_t format, std::uint8_t channels, std::uint8_t bits) {
            return audioConverterBytesToSamples(count, format, channels, bits);
        },
        py::arg("count"), py::arg("format"), py::arg("channels"), py::arg("bits"),
        "Whole frames held by `count` bytes (audioConverterBytesToSamples).");
    m.def(
        "frames_to_bytes",
        [](std::uint32_t count, std::uint8_t format, std::uint8_t channels, std::uint8_t bits) {
            return audioConverterSamplesToBytes(count, format, channels, bits);
        },
        py::arg("count"), py::arg("format"), py::arg("channels"), py::arg("bits"),
        "Bytes taken by `count` frames (audioConverterSamplesToBytes).");
    // Gives an empty string if the library lacks the information extension or its call fails.
    m.def("library_version", &audioconverter_python::libraryVersion,
          "The library's version text, such as '11.4.0.3740'.");
}
