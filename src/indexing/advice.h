// Notes for keys the subscription slots do not take: each names what to write instead. The
// error's own text stays as it is; the note is added after any note it has.
#pragma once

#include <Python.h>

#include "core/errors/error.h"

namespace brontel::indexing {

// a[key]: TypeError "Unsupported index type", noted for the key kinds that have another way.
ErrorValue unsupported_read_key(PyObject* key);

// a[key] = value: `e` (the key's failed integer conversion), noted likewise.
ErrorValue noted_write_key(ErrorValue e, PyObject* key);

// A boolean list holding `item`, which is no boolean: TypeError "Boolean index list must contain
// only booleans", noted with the way to take positions when the item is an integer.
ErrorValue refused_bool_item(PyObject* item);

}  // namespace brontel::indexing
