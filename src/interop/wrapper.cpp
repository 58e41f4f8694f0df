#include "interop/wrapper.h"

#include "interop/names.h"

namespace vantrel {

bool mark_reference_class(PyTypeObject* type) {
    return PyDict_SetItem(type->tp_dict, g_names.zantor_clr_host, Py_None) == 0;
}

bool mark_value_class(PyTypeObject* type) {
    return PyDict_SetItem(type->tp_dict, g_names.zantor_clr_host, Py_Ellipsis) == 0;
}

} // namespace vantrel
