#include "objHAIgeneric.h"

#include <syslog.h>

#include "RunOnElementForPELLIX.h"
#include "Tarsel02.h"
#include "db_request.h"
#include "mydebug.h"

HaiObjectTexts read_object_texts(const std::string& query, long fields) {
    HaiObjectTexts out;
    libenvdb::db_request request(kHaiMainDatabase, query.c_str());
    if (request.get_rows_num() != 1 || request.get_fields_num() != fields) return out;
    auto& row = request.mapselectresults.begin()->second;
    auto copy = [&](const char* column) -> std::optional<std::string> {
        const char* cell = row[column];
        return cell ? std::optional<std::string>(cell) : std::nullopt;
    };
    out.name = copy("NAME");
    out.description = copy("DESCRIPTION");
    out.msp = copy("MSP");
    out.optionalp = copy("OPTIONALP");
    return out;
}

objHAIgeneric::objHAIgeneric(long centralobjid, long id) : objid(id), central_obj_id(centralobjid) {
    const std::string query = "SELECT O.ID,O.NAME,O.MSP,O.OPTIONALP,O.DESCRIPTION AS DESCRIPTION"
                              " FROM HVRAD_OBJECT O WHERE O.ID='" +
                              Tarsel02::LongToString(objid) + "';";
    syslog(LOG_DEBUG, "strSql %s", query.c_str());
    texts = read_object_texts(query, 5);
    // Held 0, so this always writes: every value object shows "not yet
    // reported" until the panel answers.
    update(nullptr, kNotReported);
}

void objHAIgeneric::setvalue(int newvalue) {
    value = newvalue;
    tipo = intero;
}

void objHAIgeneric::setvalue(float newvalue) {
    floatvalue = static_cast<int>(newvalue);
    tipo = virgolamobile;
}

int objHAIgeneric::update(mydebug* debug, int newvalue) {
    if (getvalue() != newvalue) {
        const std::string statement = "UPDATE HVRAD_OBJECT SET CURRENT_VALUE='" + Tarsel02::IntegerToString(newvalue) +
                                      "' WHERE ID='" + Tarsel02::LongToString(objid) + "';";
        libenvdb::db_request request(kHaiMainDatabase, statement.c_str());
        if (debug) debug->debug("Update object id <%ld>, to value <%d>", objid, newvalue);
    }
    setvalue(newvalue);
    return 0;
}

int objHAIgeneric::SendRunOnElement(mydebug*, int newvalue) {
    int result = 0;
    if (getvalue() != newvalue) {
        const std::string text = Tarsel02::IntegerToString(newvalue);
        result = ForPELLIX::RunOnElementForPELLIX(central_obj_id, objid, text);
        syslog(LOG_DEBUG, "ROE, %ld to Value %s", objid, text.c_str());
    }
    setvalue(newvalue);
    return result;
}

void objHAIgeneric::print(mydebug* debug) const {
    if (debug)
        debug->debug("SimpleOBJ %ld, Name <%s>, MSP <%s>, Value <%d>", objid, textof(texts.name), textof(texts.msp),
                     value);
}
