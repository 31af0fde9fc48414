// The six vector classes and their iterators, as registered by start-up.
#include "_zelkor/registry.hpp"
#include "vectors/iterator.hpp"

namespace zk {

// Each use expands to two entries, the vector class with its vtable and doc flags and then its
// iterator with no vtable and doc_none, so the array alternates vector and iterator.
#define ZK_VECTOR_ENTRIES(T, N, DOCS)                                                              \
    {&Vec<T, N>::type, Vec<T, N>::prepare, &Vec<T, N>::vtable, (DOCS)},                            \
        {&VecIter<T, N>::type, VecIter<T, N>::prepare, nullptr, doc_none}

// Six macro uses give twelve entries, which matches the declared size. The float types come first
// and then the int types, each at sizes 2, 3 and 4, and size 3 alone adds doc_xor.
const ClassEntry vector_classes[12] = {
    ZK_VECTOR_ENTRIES(py_float, 2, doc_matmul | doc_or),
    ZK_VECTOR_ENTRIES(py_float, 3, doc_matmul | doc_xor | doc_or),
    ZK_VECTOR_ENTRIES(py_float, 4, doc_matmul | doc_or),
    ZK_VECTOR_ENTRIES(py_int, 2, doc_matmul | doc_or),
    ZK_VECTOR_ENTRIES(py_int, 3, doc_matmul | doc_xor | doc_or),
    ZK_VECTOR_ENTRIES(py_int, 4, doc_matmul | doc_or),
};

}  // namespace zk
