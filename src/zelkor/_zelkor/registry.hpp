// The one table through which start-up readies and publishes every class.
#pragma once

#include "_zelkor/core.hpp"

namespace zk {

enum OperatorDoc : unsigned {
    doc_none = 0,
    doc_matmul = 1u << 0,  // "Vector dot product"
    doc_xor = 1u << 1,     // "Vector cross product"
    doc_or = 1u << 2,      // "Equivalent to distance_to()"
};

struct ClassEntry {
    PyTypeObject *type;
    void (*prepare)();   // fills the class record and, for a value class, its C-level method table
    const void *vtable;  // published as __pyx_vtable__; nullptr for the iterator classes
    unsigned docs;       // operator docstrings attached after readying
};

// Vec2, _Vec2iterator, Vec3, _Vec3iterator, ... Vec4i, _Vec4iiterator: registration order.
extern const ClassEntry vector_classes[12];
// Transform2D, Transform3D: registered after the vectors.
extern const ClassEntry transform_classes[2];

}  // namespace zk
