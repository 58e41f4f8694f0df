// The descriptor types of the root module: class constants, methods that
// answer on the class and on an instance, and the version record.
#include "interop/descriptors.h"

#include "interop/errors.h"
#include "interop/types.h"

namespace vantrel {

// The builds for 3.5 to 3.11 ask for the version tag explicitly; later ones
// always have it.
#if PY_VERSION_HEX < 0x030C0000
constexpr unsigned long kVersionTagFlag = Py_TPFLAGS_HAVE_VERSION_TAG;
#else
constexpr unsigned long kVersionTagFlag = 0;
#endif

// ---------------------------------------------------------------------------
// _FieldDescrType
// ---------------------------------------------------------------------------

namespace {

// The instance is ignored, so a read through an instance and a read through its class give the
// same result. Calling __get__ by hand without a type arrives here as a null type, which the error
// text reports as NoneType.
PyObject* field_descr_get(PyObject* self, PyObject* /*instance*/, PyObject* type) {
    auto* descr = reinterpret_cast<FieldDescrObject*>(self);
    if (type == nullptr || !PyType_Check(type)) {
        PyErr_Format(PyExc_TypeError, "descriptor '%s' needs a type, not '%s', as arg 2", descr->entry->name,
                     type == nullptr ? "NoneType" : Py_TYPE(type)->tp_name);
        return nullptr;
    }
    // The getter gets null where a getset getter would get its object, so a getter used in an
    // entry must work from the closure alone.
    return descr->entry->getter(nullptr, descr->entry->closure);
}

// A missing doc and an empty one both read as None in Python, never as an empty str.
PyObject* doc_or_none(const char* doc) {
    if (doc == nullptr || *doc == '\0') Py_RETURN_NONE;
    return PyUnicode_FromString(doc);
}

PyObject* field_descr_doc(PyObject* self, void*) {
    return doc_or_none(reinterpret_cast<FieldDescrObject*>(self)->entry->doc);
}

PyObject* field_descr_repr(PyObject* self) {
    auto* descr = reinterpret_cast<FieldDescrObject*>(self);
    return PyUnicode_FromFormat("<attribute '%s' of '%s' objects>", descr->entry->name,
                                reinterpret_cast<PyTypeObject*>(descr->owner)->tp_name);
}

// The owner's dictionary holds the descriptor and the descriptor holds the owner, a cycle only the
// collector can break, so the owner is visited here. The entry is a plain pointer to a table and
// is not counted.
int field_descr_traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(reinterpret_cast<FieldDescrObject*>(self)->owner);
    return 0;
}

int field_descr_clear(PyObject* self) {
    // Py_CLEAR nulls the field before dropping the reference, so dealloc can call this again after
    // the collector has done so without a second decrement.
    Py_CLEAR(reinterpret_cast<FieldDescrObject*>(self)->owner);
    return 0;
}

void field_descr_dealloc(PyObject* self) {
    // Untracking comes first: dropping the owner may start a collection, which must not visit a
    // half-dismantled object.
    PyObject_GC_UnTrack(self);
    field_descr_clear(self);
    Py_TYPE(self)->tp_free(self);
}

PyGetSetDef field_descr_getset[] = {
    {slot_name("__doc__"), field_descr_doc, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ---------------------------------------------------------------------------
// _MixMethodDescrType
// ---------------------------------------------------------------------------

PyObject* mix_method_get(PyObject* self, PyObject* instance, PyObject* type) {
    // Through an instance the result is a method bound to it; through the class it is the stored
    // class_value. Both paths return a new reference.
    auto* descr = reinterpret_cast<MixMethodDescrObject*>(self);
    auto* owner = reinterpret_cast<PyTypeObject*>(descr->owner);
    if (instance != nullptr) {
        // Attribute lookup only brings instances of the owner here, but a direct __get__ call can
        // pass anything. Instances of subclasses pass the check.
        if (!PyObject_TypeCheck(instance, owner)) {
            PyErr_Format(PyExc_TypeError, "descriptor '%s' for '%.100s' objects doesn't apply to a '%.100s' object",
                         descr->method->ml_name, owner->tp_name, Py_TYPE(instance)->tp_name);
            return nullptr;
        }
        // A new bound object is made on each access. It keeps the instance alive but only points
        // at the PyMethodDef, which must therefore outlive every method made from it.
        return PyCFunction_NewEx(descr->method, instance, nullptr);
    }
    if (type == nullptr || !PyType_Check(type)) {
        PyErr_Format(PyExc_TypeError, "descriptor '%s' needs a type, not '%s', as arg 2", descr->method->ml_name,
                     type == nullptr ? "NoneType" : Py_TYPE(type)->tp_name);
        return nullptr;
    }
    Py_INCREF(descr->class_value);
    return descr->class_value;
}

PyObject* mix_method_doc(PyObject* self, void*) {
    return doc_or_none(reinterpret_cast<MixMethodDescrObject*>(self)->method->ml_doc);
}

PyObject* mix_method_repr(PyObject* self) {
    auto* descr = reinterpret_cast<MixMethodDescrObject*>(self);
    return PyUnicode_FromFormat("<method '%s' of '%s' objects>", descr->method->ml_name,
                                reinterpret_cast<PyTypeObject*>(descr->owner)->tp_name);
}

int mix_method_traverse(PyObject* self, visitproc visit, void* arg) {
    auto* descr = reinterpret_cast<MixMethodDescrObject*>(self);
    Py_VISIT(descr->owner);
    Py_VISIT(descr->class_value);
    return 0;
}

int mix_method_clear(PyObject* self) {
    auto* descr = reinterpret_cast<MixMethodDescrObject*>(self);
    Py_CLEAR(descr->owner);
    Py_CLEAR(descr->class_value);
    return 0;
}

void mix_method_dealloc(PyObject* self) {
    PyObject_GC_UnTrack(self);
    mix_method_clear(self);
    Py_TYPE(self)->tp_free(self);
}

PyGetSetDef mix_method_getset[] = {
    {slot_name("__doc__"), mix_method_doc, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ---------------------------------------------------------------------------
// _ModuleVersionType
// ---------------------------------------------------------------------------

ModuleVersionObject* as_version(PyObject* self) { return reinterpret_cast<ModuleVersionObject*>(self); }

PyObject* version_major(PyObject* self, void*) { return PyLong_FromLong(as_version(self)->major); }
PyObject* version_minor(PyObject* self, void*) { return PyLong_FromLong(as_version(self)->minor); }
PyObject* version_patch(PyObject* self, void*) { return PyLong_FromLong(as_version(self)->patch); }
PyObject* version_sub(PyObject* self, void*) { return PyLong_FromLong(as_version(self)->sub); }
// Also serves str(). The same str object is handed out each time, which is fine because a str is
// immutable.
PyObject* version_view(PyObject* self, void*) {
    Py_INCREF(as_version(self)->text);
    return as_version(self)->text;
}

PyObject* version_str(PyObject* self) { return version_view(self, nullptr); }

PyObject* version_repr(PyObject* self) {
    return PyUnicode_FromFormat("<%s: %U>", ModuleVersionType.tp_name, as_version(self)->text);
}

PyObject* version_richcompare(PyObject* a, PyObject* b, int op) {
    // With NotImplemented for a foreign operand, Python lets the other side try; failing that, ==
    // is False and < raises TypeError.
    if (Py_TYPE(a) != &ModuleVersionType || Py_TYPE(b) != &ModuleVersionType) Py_RETURN_NOTIMPLEMENTED;
    const ModuleVersionObject* x = as_version(a);
    const ModuleVersionObject* y = as_version(b);
    const int32_t left[] = {x->major, x->minor, x->patch, x->sub};
    const int32_t right[] = {y->major, y->minor, y->patch, y->sub};
    int order = 0;
    for (int i = 0; i < 4 && order == 0; ++i) {
        if (left[i] != right[i]) order = left[i] < right[i] ? -1 : 1;
    }
    bool result = false;
    switch (op) {
    case Py_LT: result = order < 0; break;
    case Py_LE: result = order <= 0; break;
    case Py_EQ: result = order == 0; break;
    case Py_NE: result = order != 0; break;
    case Py_GT: result = order > 0; break;
    case Py_GE: result = order >= 0; break;
    default: Py_RETURN_NOTIMPLEMENTED;
    }
    return PyBool_FromLong(result);
}

// 32-bit FNV-1a over the four numbers as little-endian bytes.
Py_hash_t version_hash(PyObject* self) {
    // Uses exactly the fields the comparison uses, and leaves the text out, so that equal versions
    // hash equally.
    const ModuleVersionObject* v = as_version(self);
    const int32_t fields[] = {v->major, v->minor, v->patch, v->sub};
    uint32_t hash = 0x811c9dc5u;
    for (int32_t field : fields) {
        // Made unsigned so that the shifts are well defined for negative numbers too: -1
        // contributes four 0xff bytes.
        const uint32_t bits = static_cast<uint32_t>(field);
        for (int shift = 0; shift < 32; shift += 8) {
            hash ^= (bits >> shift) & 0xffu;
            hash *= 0x01000193u;
        }
    }
    const Py_hash_t result = static_cast<int32_t>(hash);
    // A tp_hash result of -1 signals an error to the interpreter, so a hash of 0xffffffff, which
    // is -1 once signed, becomes -2.
    return result == -1 ? -2 : result;
}

void version_dealloc(PyObject* self) {
    // The text is null when make_module_version() fails to create it and drops the object. No
    // collector support is needed, as a str cannot refer back to its holder.
    Py_XDECREF(as_version(self)->text);
    Py_TYPE(self)->tp_free(self);
}

PyGetSetDef version_getset[] = {
    {slot_name("major"), version_major, nullptr, nullptr, nullptr},
    {slot_name("minor"), version_minor, nullptr, nullptr, nullptr},
    {slot_name("patch"), version_patch, nullptr, nullptr, nullptr},
    {slot_name("sub"), version_sub, nullptr, nullptr, nullptr},
    {slot_name("view"), version_view, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject make_field_descr_type() {
    PyTypeObject type = static_type_base();
    type.tp_name = "zantor.vantrel._FieldDescrType";
    type.tp_basicsize = sizeof(FieldDescrObject);
    type.tp_dealloc = field_descr_dealloc;
    type.tp_repr = field_descr_repr;
    // HAVE_GC obliges the type to supply the traverse function and the untracking in dealloc.
    // Without BASETYPE, Python code cannot subclass it.
    type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | kVersionTagFlag;
    type.tp_traverse = field_descr_traverse;
    type.tp_clear = field_descr_clear;
    type.tp_getset = field_descr_getset;
    type.tp_descr_get = field_descr_get;
    return type;
}

PyTypeObject make_mix_method_descr_type() {
    PyTypeObject type = static_type_base();
    type.tp_name = "zantor.vantrel._MixMethodDescrType";
    type.tp_basicsize = sizeof(MixMethodDescrObject);
    type.tp_dealloc = mix_method_dealloc;
    type.tp_repr = mix_method_repr;
    type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | kVersionTagFlag;
    type.tp_traverse = mix_method_traverse;
    type.tp_clear = mix_method_clear;
    type.tp_getset = mix_method_getset;
    type.tp_descr_get = mix_method_get;
    return type;
}

PyTypeObject make_module_version_type() {
    PyTypeObject type = static_type_base();
    type.tp_name = "zantor.vantrel._ModuleVersionType";
    type.tp_basicsize = sizeof(ModuleVersionObject);
    type.tp_dealloc = version_dealloc;
    type.tp_repr = version_repr;
    // Needed next to tp_richcompare: a type that defines comparison without a hash becomes
    // unhashable.
    type.tp_hash = version_hash;
    type.tp_str = version_str;
    type.tp_flags = Py_TPFLAGS_DEFAULT | kVersionTagFlag;
    type.tp_richcompare = version_richcompare;
    type.tp_getset = version_getset;
    return type;
}

} // namespace

// The three types are filled in during static initialization; PyType_Ready must have run on each
// before objects of it are made.
PyTypeObject FieldDescrType = make_field_descr_type();
PyTypeObject MixMethodDescrType = make_mix_method_descr_type();
PyTypeObject ModuleVersionType = make_module_version_type();

PyObject* make_module_version(int32_t major, int32_t minor, int32_t patch, int32_t sub, const char* text) {
    // The allocation is zero-filled, so text is null until set and the failure path below can
    // simply drop the object.
    PyObject* object = PyType_GenericNew(&ModuleVersionType, nullptr, nullptr);
    if (object == nullptr) return nullptr;
    ModuleVersionObject* version = as_version(object);
    version->major = major;
    version->minor = minor;
    version->patch = patch;
    version->sub = sub;
    version->text = PyUnicode_FromString(text);
    if (version->text == nullptr) {
        Py_DECREF(object);
        return nullptr;
    }
    return object;
}

int install_static_fields(PyTypeObject* type, const StaticFieldEntry* entries, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        auto* descr = reinterpret_cast<FieldDescrObject*>(FieldDescrType.tp_alloc(&FieldDescrType, 0));
        if (descr != nullptr) {
            Py_INCREF(type);
            descr->owner = reinterpret_cast<PyObject*>(type);
            // The descriptor keeps a pointer into the caller's array, so the entries must live as
            // long as the descriptors do.
            descr->entry = &entries[i];
        }
        // Writes straight into tp_dict, since setattr refuses static types; the type must already
        // have its dictionary. A repeated name replaces the earlier descriptor.
        if (descr == nullptr ||
            PyDict_SetItemString(type->tp_dict, entries[i].name, reinterpret_cast<PyObject*>(descr)) < 0) {
            raise_maybe_chained(PyExc_ImportError, "Type initialization internal error (%i) <%s,%s>", -1020,
                                type->tp_name, entries[i].name);
            // The descriptor is null here if its allocation failed. Earlier entries stay
            // installed: a failure on the third leaves the first two in the dictionary.
            Py_XDECREF(descr);
            return -1;
        }
        // The dictionary took its own reference, so the one from the allocation is dropped.
        Py_DECREF(descr);
    }
    return 0;
}

} // namespace vantrel
