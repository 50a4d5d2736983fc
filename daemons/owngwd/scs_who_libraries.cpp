// The eight WHO libraries of the daemon, each in its own namespace as
// LOCAL_SCSWho, registered while the program starts.
//
// One registrar per library, in the order the library units start (0, 1,
// 13, 14, 15, 2, 25, 4): the registry orders them by WHO whatever the order.
// Each registrar owns its library and takes the registry entry back when
// static objects are destroyed at exit, so the registry never points at a
// destroyed library (for all eight, not only the four that had an exit hook:
// nothing runs between the two, so no caller can tell).
#include "scs_whos.h"
#include "scs_who4_library.h"
#include "scs_who_cen.h"
#include "scs_who_clock.h"
#include "scs_who_lighting.h"
#include "scs_who_scenarios.h"

namespace SCSClasses {

// Defined beside the registrars so that whatever walks the registry links
// them in: a static library would otherwise leave this unit out.
std::map<int, SCSWhos*>& WhoRegistry() {
    static std::map<int, SCSWhos*> registry;
    return registry;
}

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

// The scenario, clock and CEN libraries (scs_who_scenarios.h,
// scs_who_clock.h, scs_who_cen.h).
namespace SCSClasses {
namespace {
const Registrar<LOCAL_SCSWho0::LOCAL_SCSWho> who0_registrar;
const Registrar<LOCAL_SCSWho13::LOCAL_SCSWho> who13_registrar;
const Registrar<LOCAL_SCSWho15::LOCAL_SCSWho> who15_registrar;
const Registrar<LOCAL_SCSWho25::LOCAL_SCSWho> who25_registrar;
}  // namespace
}  // namespace SCSClasses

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
