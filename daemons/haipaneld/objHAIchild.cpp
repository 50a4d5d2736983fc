#include "objHAIchild.h"

#include <syslog.h>

#include <array>

#include "SendMessage.h"
#include "Tarsel02.h"
#include "db_request.h"
#include "mydebug.h"

namespace {
constexpr const char* kValueRelation = "LEVITON_CONTAINER_OBJECT_RELATION";

std::string tag_mark(const std::string& tag) { return "tag_complex_element='" + tag + "'"; }
}  // namespace

objHAIchild::objHAIchild(long centralobjid, long id, const map_int_of_string& tags)
    : objid(id), central_obj_id(centralobjid) {
    for (const auto& [number, text] : tags) childobj[number] = nullptr;

    const std::string idtext = Tarsel02::LongToString(objid);
    {
        const std::string query = "SELECT O.ID AS ID ,O.NAME AS NAME ,O.MSP AS MSP ,O.OPTIONALP AS OPTIONALP"
                                  " ,O.DESCRIPTION AS DESCRIPTION FROM HVRAD_OBJECT O WHERE O.ID='" +
                                  idtext + "';";
        texts = read_object_texts(query, 5);
    }

    // One query for all the kind's tags; the tag texts are our own constants.
    std::string query = "SELECT RO.CHILDOBJ_ID AS CHILDOBJ_ID, RO.OPTIONAL AS OPTIONAL FROM HVRAD_OBJECT_RELATION RO"
                        " WHERE RO.PARENTOBJ_ID='" +
                        idtext + "' AND RO.RELATION_WEB_TIPOLOGY='" + kValueRelation + "'";
    bool first = true;
    for (const auto& [number, text] : tags) {
        query += first ? " AND ( RO.OPTIONAL like \"%" : " OR RO.OPTIONAL like \"%";
        query += tag_mark(text) + "%\"";
        first = false;
    }
    query += ");";
    libenvdb::db_request request(kHaiMainDatabase, query.c_str());
    if (request.get_rows_num() <= 0) return;
    for (auto& [index, row] : request.mapselectresults) {
        const char* optional = row["OPTIONAL"];
        const char* child = row["CHILDOBJ_ID"];
        if (!optional || !child) continue;
        // The closing quote is part of the mark: "cmd_level" is no "cmd".
        const std::string_view text(optional);
        // An id beyond 32 bits is left out, never narrowed into another object's.
        const std::optional<int32_t> child_id = Tarsel02::StringToObjectId(child);
        if (!child_id) continue;
        for (const auto& [number, tag] : tags)
            if (text.find(tag_mark(tag)) != std::string_view::npos)
                childobj[number] = std::make_unique<objHAIgeneric>(central_obj_id, *child_id);
    }
}

int objHAIchild::RunOnElementHandling(int, int, const long*, const std::string&) { return 0; }

int objHAIchild::getchildnumber() const { return texts.msp ? Tarsel02::StringToInteger(*texts.msp) : 0; }

objHAIgeneric* objHAIchild::child(int tag) const {
    const auto found = childobj.find(tag);
    return found == childobj.end() ? nullptr : found->second.get();
}

void objHAIchild::printchilds(mydebug* debug, const map_int_of_string* tags) const {
    if (!debug) return;
    for (const auto& [number, object] : childobj) {
        if (!object) continue;
        if (tags) {
            const auto tag = tags->find(number);
            debug->debug("Going to print object ID %d: %s", number, tag == tags->end() ? "" : tag->second.c_str());
        }
        object->print(debug);
    }
}

int objHAIchild::sendcommand(int haisessionID, uint8_t code, uint8_t parameter) const {
    const int number = getchildnumber();
    const std::array<uint8_t, 5> message{code, parameter, static_cast<uint8_t>((number / 256) & 0xFF),
                                         static_cast<uint8_t>(number % 256), 0};
    SendMessage::SendMessage sender(haisessionID);
    return sender.SendCommand(kCommandMessage, message);
}

int objHAIenclosure::RunOnElementHandling(int, int, const long* object_id, const std::string&) {
    if (object_id && *object_id == objid) syslog(LOG_DEBUG, "Trovata Enclosure %ld", objid);
    return 0;
}

int objHAImessage::RunOnElementHandling(int, int, const long* object_id, const std::string&) {
    if (object_id && *object_id == objid) syslog(LOG_DEBUG, "Trovata Message %ld", objid);
    return 0;
}
