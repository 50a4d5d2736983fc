// The eight WHO libraries of the daemon, each in its own namespace as
// LOCAL_SCSWho, registered while the program starts. Until a library's own
// code is written it takes no objects, handles no call and consumes no
// frame, so the gateway runs the same dispatch whatever is present.
//
// One registrar per library, in the order the library units start (0, 1,
// 13, 14, 15, 2, 25, 4): the registry orders them by WHO whatever the order.
// Each registrar owns its library and takes the registry entry back when
// static objects are destroyed at exit, so the registry never points at a
// destroyed library (for all eight, not only the four that had an exit hook:
// nothing runs between the two, so no caller can tell).
#include "scs_whos.h"
#include "scs_who4_library.h"
#include "scs_who_lighting.h"

namespace SCSClasses {

// Defined beside the registrars so that whatever walks the registry links
// them in: a static library would otherwise leave this unit out.
std::map<int, SCSWhos*>& WhoRegistry() {
    static std::map<int, SCSWhos*> registry;
    return registry;
}

class IdleWho : public SCSWhos {
public:
    IdleWho(int who, const char* name, const char* version) : SCSWhos(who, name, version) {}
    void Init(int) override {}
    void AddObject(SCSObjectNode*) override {}
    bool CallFromCore(int, std::string, std::string, std::string) override { return false; }
    int ParseSCSMessage(int, SCSMessage*) override { return 0; }
    void Polling() override {}
};

namespace {

template <class Library>
class Registrar {
public:
    Registrar() { RegisterWho(&library_); }
    ~Registrar() {
        auto& registry = WhoRegistry();
        const auto entry = registry.find(library_.GetWho());
        if (entry != registry.end() && entry->second == &library_) entry->second = nullptr;
    }

private:
    Library library_;
};

}  // namespace
}  // namespace SCSClasses

#define HVRA_SCS_IDLE_WHO(who, name, version)                                        \
    namespace LOCAL_SCSWho##who {                                                   \
    class LOCAL_SCSWho : public SCSClasses::IdleWho {                               \
    public:                                                                         \
        LOCAL_SCSWho() : IdleWho(who, name, version) {}                             \
    };                                                                              \
    namespace {                                                                     \
    const SCSClasses::Registrar<LOCAL_SCSWho> registrar;                            \
    }                                                                               \
    }

HVRA_SCS_IDLE_WHO(0, "Scenari", "0.5.0")
HVRA_SCS_IDLE_WHO(13, "Gateway Manger", "0.5.0")
HVRA_SCS_IDLE_WHO(15, "CEN_15", "0.5.0")
HVRA_SCS_IDLE_WHO(25, "CEN_25", "0.10.0")

#undef HVRA_SCS_IDLE_WHO

// The addressed libraries: lighting, automation, on/off points.
namespace SCSClasses {
namespace {
const Registrar<LOCAL_SCSWho1::LOCAL_SCSWho> who1_registrar;
const Registrar<LOCAL_SCSWho14::LOCAL_SCSWho> who14_registrar;
const Registrar<LOCAL_SCSWho2::LOCAL_SCSWho> who2_registrar;
}  // namespace
}  // namespace SCSClasses

// WHO 4: the thermoregulation library (scs_who4_library.h).
namespace LOCAL_SCSWho4 {
namespace {
const SCSClasses::Registrar<LOCAL_SCSWho> registrar;
}
}  // namespace LOCAL_SCSWho4
