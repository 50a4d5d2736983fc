// ElMo_Tree's store, index and sector digest table; the loader is
// elmo_tree_loading.cpp, the status passes elmo_status_passes.cpp.
#include "elmo_tree.h"

namespace {

constexpr int kDefaultDigest[] = {1, 2, 3, 4, 5, 255};
// The absence of every listed condition.
constexpr int kNoCondition = 256;

}  // namespace

std::map<int, int> ElMo_SectorDigestTable(std::span<const int> codes) {
    std::map<int, int> table{{0, 0}};
    int rank = 0;
    for (const int code : codes) table[code] = ++rank;
    table[0] = 0;
    table[kNoCondition] = kNoCondition;
    return table;
}

std::map<int, int> ElMo_DefaultSectorDigest() { return ElMo_SectorDigestTable(kDefaultDigest); }

ElMo_Tree::ElMo_Tree() : ElMo_Tree(Options{}) {}

ElMo_Tree::ElMo_Tree(Options options) : Opts(std::move(options)) {
    Root = &Create();
    Root->PELLIX_ID = "0";
    Root->TAG_TYPE = Tag_PellixElmo_Centrale;
}

ElMo_Object& ElMo_Tree::Create() {
    Store.push_back(std::make_unique<ElMo_Object>());
    return *Store.back();
}

ElMo_Object* ElMo_Tree::Find(const std::string& id) const {
    const auto found = Objects.find(id);
    return found == Objects.end() ? nullptr : found->second;
}

void ElMo_Tree::ResetObjectsById(const std::string& id) {
    Objects.clear();
    Objects[kWatchdogWarning] = nullptr;
    Objects[kCommunicationWarning] = nullptr;
    Objects[kCommValue] = nullptr;
    Root->PELLIX_ID = id;
    Root->PARENT_OBJ = nullptr;
    Objects[id] = Root;
}
