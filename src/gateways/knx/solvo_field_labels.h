// The field option labels of the Solvo codec's fields (value, label and
// symbol of a field option), read from the main database by the Solvo bus
// and audio gateways and by the SAI gateway, each under its own texts, so
// that none of them links another's library for it. Nothing here is fatal:
// every refusal is a log line, a failed query leaves the labels as they are.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db_select.h"
#include "solvo_codec.h"

// What a field option label load writes: the head and family word of its
// lines, and whether each row past the counted size is told (the table
// grew between the count and the read) or passed over in silence.
struct SolvoLabelProfile {
    const char* head;  // "Solvoutil->retrieve_solvo_valueconversionsconfiguration"
    const char* word;  // "Solvo": "for Solvo objects", "SolvoFieldOptionLabel"
    bool tell_extra_rows;
};

// The loaders' source of rows (a fuzzer's, a test's): the
// query text and its column count in, the rows out, as `select_rows`.
using SolvoPlantSource = std::function<SelectOutcome(const std::string& query, int columns, queryrows& rows)>;
// The labels of `table`: one entry more than the table's rows, the last not
// present, and `count` their number; -1 when the count has no row or does
// not read, untouched when the count's query fails.
void solvo_load_labels(const SolvoLabelProfile& profile, const SolvoPlantSource& source, const std::string& table,
                       int32_t& count, std::vector<folelement>& labels);
