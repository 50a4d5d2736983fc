// The panel's state into the tree: GetElementStatus reads one state out of
// the link's stored answers, UpdateStatusFromPanel copies the element states
// into the status objects, CalculateDerivedStatus computes the digests and
// the sector and central summaries. The daemon's event handling runs both
// passes at every new panel answer and reports the objects they return.
#include <syslog.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "elmo_status_codec.h"
#include "elmo_tree.h"
#include "logging.h"

namespace {

// The fourteen status strings, in the order they are read and kept.
struct StatusRow {
    const char* heading;  // the verbose dump's
    int type;
    int state;
};
constexpr StatusRow kStatusRows[ElMo_Tree::kStatusStrings] = {
    {"Stato_Centrale_Tamper:\n", 1, 5},
    {"Stato_Centrale_Power:\n", 1, 7},
    {"Stato_Centrale_Battery:\n", 1, 6},
    {"Stato_Centrale_Relay_Alarm:\n", 1, 18},
    {"Stato_Centrale_Relay_Fault:\n", 1, 17},
    {"Stato_Centrale_Relay_Alarm_Memory:\n", 1, 20},
    {"Stato_Centrale_Relay_Fault_Memory:\n", 1, 19},
    {"Stato_Settori_PriorityArmed:\n", 9, 4},
    {"Stato_Settori_ReadyToArm:\n", 9, 16},
    {"Stato_Settori_Armed:\n", 9, 3},
    {"Stato_Ingressi_Allarme:\n", 10, 1},
    {"Stato_Ingressi_Memoria:\n", 10, 8},
    {"Stato_Ingressi_Esclusi:\n", 10, 2},
    {"Stato_Uscite_Attive:\n", 12, 9},
};
enum StatusIndex {
    kTamper, kPower, kBattery, kRelayAlarm, kRelayFault, kRelayAlarmMemory, kRelayFaultMemory,
    kSectorsPriorityArmed, kSectorsReady, kSectorsArmed, kInputsAlarm, kInputsMemory, kInputsExcluded,
    kOutputsActive, kNoString,
};

// The string a status object of `kind` takes below a parent of `parentKind`.
StatusIndex string_for(int32_t parentKind, int32_t kind) {
    switch (parentKind) {
        case Tag_PellixElmo_Centrale:
            switch (kind) {
                case Tag_PellixElmo_Stato_Tamper: return kTamper;
                case Tag_PellixElmo_Stato_PowerCord: return kPower;
                case Tag_PellixElmo_Stato_BatteriaFault: return kBattery;
                case Tag_PellixElmo_Stato_Relay_Allarme: return kRelayAlarm;
                case Tag_PellixElmo_Stato_Relay_Guasti: return kRelayFault;
                default: return kNoString;
            }
        case Tag_PellixElmo_Settore:
            switch (kind) {
                case Tag_PellixElmo_Stato_Inserito:
                case Tag_PellixElmo_CMD_Dis_Inserimento: return kSectorsArmed;
                case Tag_PellixElmo_Stato_Ins_MassimaSicurezza:
                case Tag_PellixElmo_CMD_Dis_Ins_MaxSicurezza: return kSectorsPriorityArmed;
                case Tag_PellixElmo_Stato_ProntoInserimento: return kSectorsReady;
                default: return kNoString;
            }
        case Tag_PellixElmo_Ingresso:
            switch (kind) {
                case Tag_PellixElmo_Stato_Allarme: return kInputsAlarm;
                case Tag_PellixElmo_Stato_Memoria: return kInputsMemory;
                case Tag_PellixElmo_Stato_Escluso:
                case Tag_PellixElmo_CMD_Inc_Escludi: return kInputsExcluded;
                default: return kNoString;
            }
        case Tag_PellixElmo_Uscita: return kind == Tag_PellixElmo_Stato_Attivato ? kOutputsActive : kNoString;
        default: return kNoString;
    }
}

}  // namespace

struct ElMo_Tree::ChangeList {
    Changed list;
    std::set<const ElMo_Object*> seen;

    void changed(ElMo_Object& object) {
        if (seen.insert(&object).second) list.push_back(&object);
    }
    // Sets an object that exists to `value`; true when that changed it.
    bool set(ElMo_Object* object, int32_t value) {
        if (object == nullptr || object->value_int == value) return false;
        changed(*object);
        object->set_number(value);
        return true;
    }
    // Gives `object` the value of `from`, its text included.
    void copy(ElMo_Object& object, const ElMo_Object& from) {
        if (object.value_int == from.value_int) return;
        changed(object);
        object.value_int = from.value_int.load();
        object.value_str = from.value_str;
    }
};

elmo::Bytes GetElementStatus(Class_ElMo_Base& link, int type, int state) {
    syslog(LOG_DEBUG, "ELMO_Class::GetElementStatus()");
    const auto source = elmo::status_source(type, state);
    if (!source) return {};
    elmo::Bytes answer;
    int length = 0;
    link.GetAnswer(source->kind, length, answer);
    elmo::StatusOutcome outcome = elmo::StatusOutcome::Decoded;
    elmo::Bytes status = elmo::decode_status(*source, elmo::status_payload(answer), outcome);
    if (outcome == elmo::StatusOutcome::NoAnswer) syslog(LOG_DEBUG, " NOANSWER");
    return status;
}

ElMo_Tree::Changed ElMo_Tree::UpdateStatusFromPanel(Class_ElMo_Base& link) {
    for (size_t i = 0; i < kStatusStrings; ++i) {
        Strings[i] = GetElementStatus(link, kStatusRows[i].type, kStatusRows[i].state);
        if (Opts.verbose) {
            std::string line = kStatusRows[i].heading;
            char hex[8];
            for (const uint8_t byte : Strings[i]) {
                std::snprintf(hex, sizeof hex, " 0x%02x", byte);
                line += hex;
            }
            console_print("%s\n", line.c_str());
        }
    }

    ChangeList changes;
    // The byte of element `number` (1 for the central's flags), or -1 when
    // the panel has not answered or the element lies outside the string.
    const auto byte_of = [this](StatusIndex index, int32_t number) -> int {
        const elmo::Bytes& text = Strings[index];
        if (text.size() < 2 || number < 0 || static_cast<size_t>(number) >= text.size()) return -1;
        return text[static_cast<size_t>(number)];
    };
    const auto stop = [this] { return stopped(); };
    ElMo_Walk(*Root, stop, [&](ElMo_Object& element) {
        if (element.TAG_TYPE == Tag_PellixElmo_Centrale || element.TAG_TYPE < 0) return;
        if (!ElMo_IsContainer(element.TAG_TYPE)) {
            // One of the central's own status objects.
            const StatusIndex index = string_for(Tag_PellixElmo_Centrale, element.TAG_TYPE);
            if (index == kNoString) return;
            const int byte = byte_of(index, 1);
            if (byte >= 0 && byte != element.value_int) changes.set(&element, byte != 0 ? 1 : 0);
            return;
        }
        if (element.TAG_TYPE == Tag_PellixElmo_Area) return;
        const int32_t kind = element.TAG_TYPE;
        ElMo_Walk(element, stop, [&](ElMo_Object& status) {
            const StatusIndex index = string_for(kind, status.TAG_TYPE);
            if (index == kNoString) return;
            const int byte = byte_of(index, element.TAG_ID);
            if (byte < 0 || byte == status.value_int) return;
            // A sector's states read any set byte; an element's only a 1.
            const bool on = kind == Tag_PellixElmo_Settore ? byte != 0 : byte == 1;
            changes.changed(status);
            status.value_int = on ? 1 : 0;
            // The include/exclude command shows the command that undoes the
            // exclusion: "0" (include) while the input is excluded.
            if (status.TAG_TYPE == Tag_PellixElmo_CMD_Inc_Escludi)
                status.value_str = on ? "0" : "1";
            else
                status.value_str = on ? "1" : "0";
        });
    });
    return changes.list;
}

ElMo_Tree::Changed ElMo_Tree::CalculateDerivedStatus() {
    ChangeList changes;
    const auto stop = [this] { return stopped(); };
    const bool verbose = Opts.verbose;

    // 1. The central's own summary objects; of several of one kind the last
    // in key order counts.
    std::map<int32_t, ElMo_Object*> central;
    ElMo_Walk(*Root, stop, [&](ElMo_Object& object) {
        switch (object.TAG_TYPE) {
            case Tag_PellixElmo_Stato_Allarme:
            case Tag_PellixElmo_Stato_Inserito:
            case Tag_PellixElmo_Stato_Ins_MassimaSicurezza:
            case Tag_PellixElmo_Stato_Escluso:
            case Tag_PellixElmo_Stato_Memoria:
            case Tag_PellixElmo_Stato_ProntoInserimento: central[object.TAG_TYPE] = &object; break;
            default: break;
        }
    });

    // 2 and 3. Input and output digests: the code only goes down, so
    // excluded beats alarm beats memory; an output is active or not.
    ElMo_Walk(*Root, stop, [&](ElMo_Object& element) {
        const bool input = element.TAG_TYPE == Tag_PellixElmo_Ingresso;
        if (!input && element.TAG_TYPE != Tag_PellixElmo_Uscita) return;
        int32_t code = 256;
        ElMo_Object* digest = nullptr;
        ElMo_Walk(element, stop, [&](ElMo_Object& status) {
            const bool on = status.value_int == 1;
            if (status.TAG_TYPE == Tag_PellixElmo_Stato_MSP) digest = &status;
            if (input && on && status.TAG_TYPE == Tag_PellixElmo_Stato_Escluso) code = std::min(code, 1);
            if (input && on && status.TAG_TYPE == Tag_PellixElmo_Stato_Allarme) code = std::min(code, 2);
            if (input && on && status.TAG_TYPE == Tag_PellixElmo_Stato_Memoria) code = std::min(code, 3);
            if (!input && on && status.TAG_TYPE == Tag_PellixElmo_Stato_Attivato) code = 10;
        });
        if (code == 256) code = 255;
        // An element without a digest object has nothing to set.
        if (digest == nullptr) return;
        changes.set(digest, code);
        ElMo_Walk(element, stop, [&](ElMo_Object& status) {
            if (status.TAG_TYPE == Tag_PellixElmo_Stato_MSP && &status != digest) changes.copy(status, *digest);
        });
    });

    // 4. Sectors from their inputs, and what the central collects of them.
    bool centralAlarm = false, centralMemory = false, centralReady = false, centralArmed = false,
         centralPriority = false, centralExcluded = false;
    ElMo_Walk(*Root, stop, [&](ElMo_Object& element) {
        if (element.TAG_TYPE == Tag_PellixElmo_Ingresso) {
            ElMo_Object* excluded = nullptr;
            ElMo_Walk(element, stop, [&](ElMo_Object& status) {
                if (status.TAG_TYPE == Tag_PellixElmo_Stato_Escluso) excluded = &status;
            });
            if (excluded != nullptr && excluded->value_int != 0) centralExcluded = true;
            return;
        }
        if (element.TAG_TYPE != Tag_PellixElmo_Settore) return;

        std::map<int32_t, ElMo_Object*> noted;
        bool armed = false, alarmAny = false, memoryAny = false, allExcluded = true, someExcluded = false;
        ElMo_Walk(element, stop, [&](ElMo_Object& child) {
            const int32_t kind = child.TAG_TYPE;
            const char* trace = nullptr;
            switch (kind) {
                case Tag_PellixElmo_Stato_Allarme: trace = "Trovato Modulo Allarme "; break;
                case Tag_PellixElmo_Stato_Inserito: trace = "Trovato Modulo Stato inserimento "; break;
                case Tag_PellixElmo_Stato_Ins_MassimaSicurezza: trace = "Trovato Modulo Max Sicurezza "; break;
                case Tag_PellixElmo_Stato_Escluso: trace = "Trovato Modulo Stato Esclusione "; break;
                case Tag_PellixElmo_Stato_ParzialmenteEscluso: trace = "Trovato Modulo Stato Parziale Esclusione "; break;
                case Tag_PellixElmo_Stato_Memoria: trace = "Trovato Modulo Stato Memoria "; break;
                case Tag_PellixElmo_Stato_MSP: trace = "Trovato Modulo Digest "; break;
                case Tag_PellixElmo_Stato_ProntoInserimento: trace = "Trovato Modulo Stato Pronto Inserimento "; break;
                default: break;
            }
            if (trace != nullptr) {
                noted[kind] = &child;
                if (verbose && kind == Tag_PellixElmo_Stato_Inserito)
                    console_print("%s%d %s\n", trace, kind, child.PELLIX_ID.c_str());
                else if (verbose)
                    console_print("%s%d\n", trace, kind);
            }
            if ((kind == Tag_PellixElmo_Stato_Inserito || kind == Tag_PellixElmo_Stato_Ins_MassimaSicurezza) &&
                child.value_int == 1)
                armed = true;
            if (kind != Tag_PellixElmo_Ingresso) return;
            ElMo_Object *inAlarm = nullptr, *inMemory = nullptr, *inExcluded = nullptr;
            ElMo_Walk(child, stop, [&](ElMo_Object& status) {
                if (status.TAG_TYPE == Tag_PellixElmo_Stato_Allarme) inAlarm = &status;
                if (status.TAG_TYPE == Tag_PellixElmo_Stato_Memoria) inMemory = &status;
                if (status.TAG_TYPE == Tag_PellixElmo_Stato_Escluso) inExcluded = &status;
            });
            // An input without a memory object counts as remembering, so its
            // alarm alone raises the sector's.
            const bool alarm = inAlarm != nullptr && inAlarm->value_int != 0;
            const bool memory = inMemory == nullptr || inMemory->value_int != 0;
            const bool excluded = inExcluded != nullptr && inExcluded->value_int != 0;
            if (verbose) {
                console_print("Nel Settore, Controllo ingresso associato: %d\n"
                              "Prelevo Stato Attivato dell'ingresso del settore: %d\n"
                              "Prelevo Stato Memoria dell'ingresso del settore:  %d\n"
                              "Prelevo Stato Esclusione dell'ingresso del settore:  %d\n",
                              child.TAG_ID, alarm ? 1 : 0, memory ? 1 : 0, excluded ? 1 : 0);
            }
            if (alarm && memory && !excluded) alarmAny = true;
            if (memory && !excluded) memoryAny = true;
            if (!excluded) allExcluded = false;
            if (excluded) someExcluded = true;
        });
        const auto of = [&noted](int32_t kind) -> ElMo_Object* {
            const auto found = noted.find(kind);
            return found == noted.end() ? nullptr : found->second;
        };
        const auto reads = [&of](int32_t kind, int32_t value) {
            const ElMo_Object* object = of(kind);
            return object != nullptr && object->value_int == value;
        };

        const bool sectorAlarm = armed && alarmAny;
        bool partial = someExcluded;
        if (Opts.partial_off_if_total != 0 && someExcluded) partial = !allExcluded;

        centralAlarm = centralAlarm || sectorAlarm;
        centralMemory = centralMemory || memoryAny;
        if (const ElMo_Object* ready = of(Tag_PellixElmo_Stato_ProntoInserimento); ready && ready->value_int != 1)
            centralReady = true;
        centralArmed = centralArmed || reads(Tag_PellixElmo_Stato_Inserito, 1);
        centralPriority = centralPriority || reads(Tag_PellixElmo_Stato_Ins_MassimaSicurezza, 1);

        changes.set(of(Tag_PellixElmo_Stato_Escluso), allExcluded ? 1 : 0);
        changes.set(of(Tag_PellixElmo_Stato_Allarme), sectorAlarm ? 1 : 0);
        changes.set(of(Tag_PellixElmo_Stato_Memoria), memoryAny ? 1 : 0);
        changes.set(of(Tag_PellixElmo_Stato_ParzialmenteEscluso), partial ? 1 : 0);

        // The condition of lowest rank in the digest table wins; a code the
        // table lacks never counts.
        const struct {
            int code;
            bool holds;
        } conditions[] = {
            {1, reads(Tag_PellixElmo_Stato_Escluso, 1)},
            {2, reads(Tag_PellixElmo_Stato_Allarme, 1)},
            {3, reads(Tag_PellixElmo_Stato_Memoria, 1)},
            {4, reads(Tag_PellixElmo_Stato_ParzialmenteEscluso, 1)},
            {6, reads(Tag_PellixElmo_Stato_ProntoInserimento, 0)},
            {5, reads(Tag_PellixElmo_Stato_Inserito, 1) || reads(Tag_PellixElmo_Stato_Ins_MassimaSicurezza, 1)},
        };
        int digest = 255;
        int best = 0;
        for (const auto& condition : conditions) {
            const auto rank = Opts.sector_digest.find(condition.code);
            if (!condition.holds || rank == Opts.sector_digest.end()) continue;
            if (best == 0 || rank->second < best) {
                best = rank->second;
                digest = condition.code;
            }
        }
        changes.set(of(Tag_PellixElmo_Stato_MSP), digest);

        // Further objects of a summary kind follow the one that counts.
        ElMo_Walk(element, stop, [&](ElMo_Object& child) {
            switch (child.TAG_TYPE) {
                case Tag_PellixElmo_Stato_Allarme:
                case Tag_PellixElmo_Stato_Escluso:
                case Tag_PellixElmo_Stato_ParzialmenteEscluso:
                case Tag_PellixElmo_Stato_Memoria:
                case Tag_PellixElmo_Stato_MSP:
                    if (ElMo_Object* counts = of(child.TAG_TYPE); counts != nullptr && counts != &child)
                        changes.copy(child, *counts);
                    break;
                default: break;
            }
        });
    });

    // 5. The central, also after a stop: what the walks collected. Its ready
    // object reads 1 while some sector is not ready to arm.
    const auto central_of = [&central](int32_t kind) -> ElMo_Object* {
        const auto found = central.find(kind);
        return found == central.end() ? nullptr : found->second;
    };
    // Each summary that changes is logged with the object and its new value.
    const auto set_central = [&](int32_t kind, bool value, const char* name) -> ElMo_Object* {
        ElMo_Object* object = central_of(kind);
        if (!changes.set(object, value ? 1 : 0)) return nullptr;
        syslog(LOG_INFO, "Centrale -> %s [%s], = %d", name, object->PELLIX_ID.c_str(), object->value_int.load());
        return object;
    };
    set_central(Tag_PellixElmo_Stato_Allarme, centralAlarm, "Allarme");
    set_central(Tag_PellixElmo_Stato_Memoria, centralMemory, "Memoria");
    set_central(Tag_PellixElmo_Stato_ProntoInserimento, centralReady, "ProntoInserimento");
    set_central(Tag_PellixElmo_Stato_Inserito, centralArmed, "Inserimento");
    set_central(Tag_PellixElmo_Stato_Ins_MassimaSicurezza, centralPriority, "MaxSicurezza");
    if (ElMo_Object* excluded = set_central(Tag_PellixElmo_Stato_Escluso, centralExcluded, "Esclusione")) {
        if (verbose)
            console_print("Parziale_Escluso_Centrale %d INT %d STR %s\n", centralExcluded ? 1 : 0,
                          excluded->value_int.load(), excluded->value_str.c_str());
    }
    return changes.list;
}
