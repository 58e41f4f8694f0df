// Interned names shared by the whole module: attribute, method, module and
// class names and a few fixed texts. Filled at the start of every start-up
// and never released.
#pragma once

#include <Python.h>

// Names the shared code uses everywhere.
#define VANTREL_SHARED_NAMES(X)                                      \
    X(empty, "")                                                     \
    X(write, "write")                                                \
    X(readinto, "readinto")                                          \
    X(seek, "seek")                                                  \
    X(flush, "flush")                                                \
    X(close, "close")                                                \
    X(closed, "closed")                                              \
    X(readable, "readable")                                          \
    X(writable, "writable")                                          \
    X(seekable, "seekable")                                          \
    X(tell, "tell")                                                  \
    X(truncate, "truncate")                                          \
    X(zantor_clr_host, "_zantor_clr_host")                           \
    X(zantor_clr_castable_obj, "_zantor_clr_castable_obj")           \
    X(EnumType, "EnumType")                                          \
    X(IntEnum, "IntEnum")                                            \
    X(IntFlag, "IntFlag")                                            \
    X(UUID, "UUID")                                                  \
    X(Decimal, "Decimal")                                            \
    X(DecimalTuple, "DecimalTuple")                                  \
    X(RawIOBase, "RawIOBase")                                        \
    X(BufferedIOBase, "BufferedIOBase")                              \
    X(BytesAsStream, "BytesAsStream")                                \
    X(datetime_class, "datetime")                                    \
    X(timezone, "timezone")                                          \
    X(bytes_le, "bytes_le")                                          \
    X(exponent, "exponent")                                          \
    X(sign, "sign")                                                  \
    X(digits, "digits")                                              \
    X(as_tuple, "as_tuple")                                          \
    X(tzinfo, "tzinfo")                                              \
    X(utcoffset, "utcoffset")                                        \
    X(utc, "utc")                                                    \
    X(extend, "extend")                                              \
    X(pop, "pop")                                                    \
    X(clear, "clear")                                                \
    X(remove, "remove")                                              \
    X(index, "index")                                                \
    X(dirname, "dirname")                                            \
    X(join, "join")                                                  \
    X(format_exception, "format_exception")                          \
    X(format_exception_only, "format_exception_only")                \
    X(FormatCallbackException, "FormatCallbackException")            \
    X(unknown, "<unknown>")                                          \
    X(qualname, "__qualname__")                                      \
    X(VERSION, "VERSION")                                            \
    X(BACKWARD_COMPATIBILITY_THRESHOLD, "_BACKWARD_COMPATIBILITY_THRESHOLD") \
    X(type_of, "_type_of")                                           \
    X(qelbind_asserttp, "_qelbind_asserttp")                         \
    X(qelbind_gettpextrabind, "_qelbind_gettpextrabind")             \
    X(qelbind_gettpextratie, "_qelbind_gettpextratie")               \
    X(qelbind_handle, "_qelbind_handle")                             \
    X(enum_module, "enum")                                           \
    X(uuid_module, "uuid")                                           \
    X(decimal_module, "decimal")                                     \
    X(io_module, "io")                                               \
    X(datetime_module, "datetime")                                   \
    X(zantor_pyhelm, "zantor.pyhelm")                                \
    X(super, "super")                                                \
    X(builtins, "builtins")                                          \
    X(dunder_repr, "__repr__")                                       \
    X(dunder_hash, "__hash__")                                       \
    X(dunder_lt, "__lt__")                                           \
    X(dunder_le, "__le__")                                           \
    X(dunder_eq, "__eq__")                                           \
    X(dunder_ne, "__ne__")                                           \
    X(dunder_gt, "__gt__")                                           \
    X(dunder_ge, "__ge__")                                           \
    X(dunder_init, "__init__")                                       \
    X(os_path, "os.path")

// Names of the start-up and of the members the interface invokers call.
#define VANTREL_STARTUP_NAMES(X)                                     \
    X(zantor_pymirth, "zantor.pymirth")                              \
    X(zantor_pyloam, "zantor.pyloam")                                \
    X(Type, "Type")                                                  \
    X(Object, "Object")                                              \
    X(Enum, "Enum")                                                  \
    X(name, "name")                                                  \
    X(indices, "indices")                                            \
    X(to_mesh, "to_mesh")                                            \
    X(direction, "direction")                                        \
    X(target, "target")                                              \
    X(bind_pipeline, "bind_pipeline")                                \
    X(bind_vertex_buffer, "bind_vertex_buffer")                      \
    X(bind_index_buffer, "bind_index_buffer")                        \
    X(bind_descriptor_set, "bind_descriptor_set")                    \
    X(draw, "draw")                                                  \
    X(draw_index, "draw_index")                                      \
    X(push_constants, "push_constants")                              \
    X(add, "add")                                                    \
    X(get_decoders, "get_decoders")                                  \
    X(get_encoders, "get_encoders")                                  \
    X(decode, "decode")                                              \
    X(encode, "encode")                                              \
    X(file_extension, "file_extension")

namespace vantrel {

// One owned reference per entry of the two lists. The first macro argument becomes the field name
// and the second the Python text, and the two may differ: X(qualname, "__qualname__") is read as
// g_names.qualname but looks up "__qualname__". Both lists expand into this one struct, so an
// identifier may appear only once across them, while a text may repeat: datetime_class and
// datetime_module both hold "datetime", and since interning gives one object per text, both fields
// point to the same str.
struct InternedNames {
// Uses only the identifier and drops the text; the interning macro in names.cpp expands the same
// lists with both. A new X(...) line therefore adds the field and its initialisation together, and
// no second table has to be kept in step. X(draw, "draw") becomes the member PyObject* draw; here
// and a call to intern(g_names.draw, "draw") there.
#define VANTREL_NAME_SLOT(id, text) PyObject* id;
    // The lists stay separate although their fields share the struct, because each is filled by
    // its own function: this one by intern_shared_strings, the next by intern_startup_names.
    // Moving an entry to the other list changes when its field becomes usable, but not how it is
    // read.
    VANTREL_SHARED_NAMES(VANTREL_NAME_SLOT)
    VANTREL_STARTUP_NAMES(VANTREL_NAME_SLOT)
#undef VANTREL_NAME_SLOT
};

// Static storage makes each field null until its interning function has run. The invokers pass
// these fields straight to PyObject_GetAttr, PyObject_SetAttr and PyObject_CallMethodObjArgs
// without a null check, so both functions must have succeeded before .NET calls an invoker.
// Readers borrow the reference and must not release it. When a field is filled again, the new
// reference is stored before the old one is dropped, so the field still owns exactly one.
extern InternedNames g_names;

// Both return 0, or -1 with the interpreter's error pending.
int intern_shared_strings();
// Works through its list in order and returns at the first name that cannot be interned. Fields
// filled before that keep their new values, later ones keep what they had (null on a first run),
// and use_module_class_paths is not reached; it runs only once the whole list is in place. Nothing
// is rolled back, and a repeated call simply fills the fields again. In names.cpp this body reuses
// the VANTREL_INTERN macro defined inside intern_shared_strings and then undefines it, so the two
// definitions must stay in that order.
int intern_startup_names();

} // namespace vantrel
