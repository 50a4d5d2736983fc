// One value object of the panel's tree: a row of HVRAD_OBJECT that shows one
// value of an area, zone, unit or thermostat. It remembers the value it last
// wrote or reported, so that a status the panel repeats costs nothing; 255
// stands for "not yet reported by the panel" and is written at load.
#pragma once

#include <optional>
#include <string>

class mydebug;

// Every read and write of the tree goes to the main database manager.
inline constexpr int kHaiMainDatabase = 45168;

// The texts of an object's row, all absent when the answer is not exactly
// one row of `fields` columns (also when the request failed).
struct HaiObjectTexts {
    std::optional<std::string> name, description, msp, optionalp;
};
HaiObjectTexts read_object_texts(const std::string& query, long fields);
// A text of the row for a debug line: "(null)" when absent.
inline const char* textof(const std::optional<std::string>& text) { return text ? text->c_str() : "(null)"; }

enum tipogeneric { nondefinito = 0, intero = 1, virgolamobile = 2 };

class objHAIgeneric {
public:
    static constexpr int kNotReported = 255;

    objHAIgeneric(long centralobjid, long id);
    virtual ~objHAIgeneric() = default;

    long getobjid() const { return objid; }
    int getvalue() const { return tipo == virgolamobile ? floatvalue : value; }
    void setvalue(int newvalue);
    void setvalue(float newvalue);
    // A changed value into CURRENT_VALUE only; the core is not told. 0.
    int update(mydebug* debug, int newvalue);
    // A changed value reported to the core; the request's result, 0 unchanged.
    int SendRunOnElement(mydebug* debug, int newvalue);
    void print(mydebug* debug) const;

private:
    int value = 0;
    int floatvalue = 0;
    long objid;
    long central_obj_id;
    HaiObjectTexts texts;
    tipogeneric tipo = nondefinito;
};
