// ElMo_Object: one node of alarmbusd's picture of an El.Mo. panel: the
// central (the runner object), its areas, sectors, inputs and outputs, the
// status objects below them, and the runner settings kept in the central's
// CHILD map. The kinds (TAG_TYPE) and their names are one table here; the
// tree's owner, its index and its passes are elmo_tree.h.
//
// value_int is a ModBus cell: the loader binds its address into the ModBus
// map, whose request threads read (and where the policy allows, write) it
// without a lock while the main thread changes it. So an object never moves:
// it is created in the tree's store and only referenced elsewhere.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "Class_ModBus_Map.h"

// The kinds of object. Numbers are what every table and comparison uses.
enum TAG_TYPE : int32_t {
    Tag_None = -1,
    Tag_PellixElmo_Centrale = 0,
    Tag_PellixElmo_Area = 1,
    Tag_PellixElmo_Settore = 2,
    Tag_PellixElmo_Stato_Allarme = 3,
    Tag_PellixElmo_CMD_Dis_Inserimento = 4,
    Tag_PellixElmo_Stato_Inserito = 5,
    Tag_PellixElmo_Stato_Ins_MassimaSicurezza = 6,
    Tag_PellixElmo_Stato_InTempoUscita = 7,
    Tag_PellixElmo_Stato_Tamper = 8,
    Tag_PellixElmo_Stato_Fault = 9,
    Tag_PellixElmo_Stato_Escluso = 10,
    Tag_PellixElmo_Stato_ParzialmenteEscluso = 11,
    Tag_PellixElmo_Stato_BatteriaFault = 12,
    Tag_PellixElmo_Stato_Memoria = 13,
    Tag_PellixElmo_Stato_MSP = 14,
    Tag_PellixElmo_Stato_NonLetto = 15,
    Tag_PellixElmo_Stato_ErrSupervisione = 16,
    Tag_PellixElmo_CMD_Inc_Escludi = 17,
    Tag_PellixElmo_Stato_Attivato = 18,
    Tag_PellixElmo_Ingresso = 19,
    Tag_PellixElmo_Uscita = 20,
    Tag_PellixElmo_Stato_ProntoInserimento = 21,
    Tag_PellixElmo_Stato_ParzialmenteInserito = 22,
    Tag_PellixElmo_Stato_PowerCord = 23,
    Tag_PellixElmo_CMD_Dis_Ins_MaxSicurezza = 24,
    Tag_PellixElmo_Stato_Ins_Parz_Max_Sicurezza = 25,
    Tag_PellixElmo_WatchDog = 26,
    Tag_PellixElmo_ResetModule = 27,
    Tag_PellixElmo_Stato_Relay_Allarme = 28,
    Tag_PellixElmo_Stato_Relay_Guasti = 29,
    // The memory relays have no name of their own.
    Tag_PellixElmo_Stato_Relay_Allarme_Memoria = 30,
    Tag_PellixElmo_Stato_Relay_Guasti_Memoria = 31,
};

// The name a dump or a log line prints for a kind; "SCONOSCIUTO" for a
// number without one (below 0, 30 and above).
const char* ElMo_TagName(int32_t type);

// Areas, sectors, inputs and outputs: the kinds the loader descends into.
bool ElMo_IsContainer(int32_t type);

struct ElMo_Object {
    using Children = std::map<std::string, ElMo_Object*>;

    ElMo_Object() = default;
    ElMo_Object(const ElMo_Object&) = delete;
    ElMo_Object& operator=(const ElMo_Object&) = delete;

    std::string PELLIX_ID;
    int32_t TAG_TYPE = Tag_None;
    int32_t TAG_ID = -1;
    std::string value_str;
    ModBus::Cell value_int{-1};
    ElMo_Object* PARENT_OBJ = nullptr;
    // Keyed by the children's ID texts; std::string orders byte by byte, so
    // "10" comes before "9" as the panel's configuration tool expects.
    Children CHILD;
    Children::iterator cursor = CHILD.end();

    // Sets value_int and value_str to `value` and its decimal text.
    void set_number(int32_t value);
};

// Walks `object`'s CHILD map in key order with the object's own cursor,
// calling `visit` on each child, until the map ends or `stopped()` says so.
// The cursor is the walk's state, so two walks of one object must not nest.
template <class Visit, class Stopped>
void ElMo_Walk(ElMo_Object& object, Stopped stopped, Visit visit) {
    for (object.cursor = object.CHILD.begin(); object.cursor != object.CHILD.end() && !stopped(); ++object.cursor)
        if (object.cursor->second != nullptr) visit(*object.cursor->second);
}
