// The kinds of ElMo_Object with their names; see ElMo_Object.h.
#include "ElMo_Object.h"

#include <iterator>

namespace {

// Indexed by TAG_TYPE; the two memory relays have no name.
constexpr const char* kTagNames[] = {
    "Tag_PellixElmo_Centrale",
    "Tag_PellixElmo_Area",
    "Tag_PellixElmo_Settore",
    "Tag_PellixElmo_Stato_Allarme",
    "Tag_PellixElmo_CMD_Dis_Inserimento",
    "Tag_PellixElmo_Stato_Inserito",
    "Tag_PellixElmo_Stato_Ins_MassimaSicurezza",
    "Tag_PellixElmo_Stato_InTempoUscita",
    "Tag_PellixElmo_Stato_Tamper",
    "Tag_PellixElmo_Stato_Fault",
    "Tag_PellixElmo_Stato_Escluso",
    "Tag_PellixElmo_Stato_ParzialmenteEscluso",
    "Tag_PellixElmo_Stato_BatteriaFault",
    "Tag_PellixElmo_Stato_Memoria",
    "Tag_PellixElmo_Stato_MSP",
    "Tag_PellixElmo_Stato_NonLetto",
    "Tag_PellixElmo_Stato_ErrSupervisione",
    "Tag_PellixElmo_CMD_Inc_Escludi",
    "Tag_PellixElmo_Stato_Attivato",
    "Tag_PellixElmo_Ingresso",
    "Tag_PellixElmo_Uscita",
    "Tag_PellixElmo_Stato_ProntoInserimento",
    "Tag_PellixElmo_Stato_ParzialmenteInserito",
    "Tag_PellixElmo_Stato_PowerCord",
    "Tag_PellixElmo_CMD_Dis_Ins_MaxSicurezza",
    "Tag_PellixElmo_Stato_Ins_Parz_Max_Sicurezza",
    "Tag_PellixElmo_WatchDog",
    "Tag_PellixElmo_ResetModule",
    "Tag_PellixElmo_Stato_Relay_Allarme",
    "Tag_PellixElmo_Stato_Relay_Guasti",
};

}  // namespace

const char* ElMo_TagName(int32_t type) {
    if (type < 0 || type >= static_cast<int32_t>(std::size(kTagNames))) return "SCONOSCIUTO";
    return kTagNames[type];
}

bool ElMo_IsContainer(int32_t type) {
    return type == Tag_PellixElmo_Area || type == Tag_PellixElmo_Settore || type == Tag_PellixElmo_Ingresso ||
           type == Tag_PellixElmo_Uscita;
}

void ElMo_Object::set_number(int32_t value) {
    value_int = value;
    value_str = std::to_string(value);
}
