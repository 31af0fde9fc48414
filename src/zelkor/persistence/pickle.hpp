// Pickling support as start-up sees it: the constants, the two methods each class gains, and the
// fourteen unpickle functions.
#pragma once

#include "_zelkor/core.hpp"

namespace zk {

// The checksum ints, the accepted checksum tuples and the unpickle function names.
int make_pickle_constants();
// Before the class is readied: appends the pickling and state methods to its method table.
int add_pickle_methods(PyTypeObject *type);
// After the class is published: moves the two methods to `__reduce__` and `__setstate__`.
int install_pickle_methods(PyTypeObject *type);
// Stores the unpickle functions in the module dictionary, in registration order.
int publish_unpickle_functions();

}  // namespace zk
