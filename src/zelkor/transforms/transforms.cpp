// Transform2D and Transform3D, as registered by start-up.
#include "_zelkor/registry.hpp"
#include "transforms/transform.hpp"

namespace zk {

const ClassEntry transform_classes[2] = {
    {&Transform<2>::type, Transform<2>::prepare, &Transform<2>::vtable, doc_none},
    {&Transform<3>::type, Transform<3>::prepare, &Transform<3>::vtable, doc_none},
};

}  // namespace zk
