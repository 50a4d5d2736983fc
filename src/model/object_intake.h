// The front every intake of a change on one object shares (a gateway's
// receiver, a state change the run-on-element engine hands over): the id
// text is checked, the object loaded, and the caller answered at once, so
// that the gateway or the engine never waits for what the change drives.
#pragma once

#include <memory>
#include <string>

#include "object_records.h"

// Answers 12 for a text that is no object id, the loader's code (13 to 16)
// when the object is not loaded, else 0, and then hands the object back.
// `replied` is the reply writer's result. Null when the answer was a failure.
std::unique_ptr<hvrad_object> load_and_answer(int connection, const std::string& id_text, int& replied);
