// A container of the panel's tree (an area, zone, unit, thermostat, enclosure
// or message): its HVRAD_OBJECT row, its panel number in MSP, and its value
// objects found through the relation rows that name one of its kind's tags.
// The kinds turn panel statuses into values and the core's calls on their
// command objects into panel commands.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "hai_tag_tables.h"
#include "objHAIgeneric.h"

class mydebug;

class objHAIchild {
public:
    objHAIchild(long centralobjid, long id, const map_int_of_string& tags);
    virtual ~objHAIchild() = default;

    // 0 unless the call is for one of the kind's command objects.
    virtual int RunOnElementHandling(int haisessionID, int usercode, const long* object_id, const std::string& Value);

    long getobjid() const { return objid; }
    int getvalue() const { return value; }
    void setvalue(int newvalue) { value = newvalue; }
    // The element's number on the panel, read from MSP at every use; 0 without MSP.
    int getchildnumber() const;
    // The value object of `tag`, null when the container has none.
    objHAIgeneric* child(int tag) const;
    // One line per present value object in ascending tag number; with
    // `tags`, each after a line naming its tag.
    void printchilds(mydebug* debug, const map_int_of_string* tags = nullptr) const;

    // A panel command: message type 20, the code, one parameter and the panel
    // number as two bytes. The sender's result.
    int sendcommand(int haisessionID, uint8_t code, uint8_t parameter) const;

    static constexpr uint8_t kCommandMessage = 20;

protected:
    int value = -1;
    long objid;
    long central_obj_id;
    HaiObjectTexts texts;
    std::map<int, std::unique_ptr<objHAIgeneric>> childobj;
};

// Never loaded by the root nor fed by the decoder: they only recognise a call
// on themselves.
class objHAIenclosure : public objHAIchild {
public:
    objHAIenclosure(long centralobjid, long id) : objHAIchild(centralobjid, id, haitags::kEnclosure) {}
    int RunOnElementHandling(int haisessionID, int usercode, const long* object_id, const std::string& Value) override;
};

class objHAImessage : public objHAIchild {
public:
    objHAImessage(long centralobjid, long id) : objHAIchild(centralobjid, id, haitags::kEnclosure) {}
    int RunOnElementHandling(int haisessionID, int usercode, const long* object_id, const std::string& Value) override;
};
