// Small El.Mo. trees built in code, for the tests of the tree's passes.
#pragma once

#include <cstdint>
#include <string>

#include "elmo_tree.h"

namespace elmotest {

// An object below `parent`, in the tree's index under `id`.
inline ElMo_Object& add(ElMo_Tree& tree, ElMo_Object& parent, const std::string& id, int32_t kind,
                        int32_t number = -1, int32_t value = 0) {
    ElMo_Object& object = tree.Create();
    object.PELLIX_ID = id;
    object.TAG_TYPE = kind;
    object.TAG_ID = number;
    object.PARENT_OBJ = &parent;
    object.set_number(value);
    parent.CHILD[id] = &object;
    tree.ObjectsById()[id] = &object;
    return object;
}

// A container below the central and, where listed, a reference below another.
inline void refer(ElMo_Object& parent, ElMo_Object& child) { parent.CHILD[child.PELLIX_ID] = &child; }

}  // namespace elmotest
