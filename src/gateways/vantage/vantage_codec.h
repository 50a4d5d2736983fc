// The Vantage controller's command lines and the answers it gets back, and
// the MondoT general-status text, as pure functions: text in, records out, no
// I/O and no logging. The loop of the x86 build (src/x86) and the fuzz target
// read commands through here; the loop logs each fault with its own line.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantage {

// An identifier or a value holds at most this many characters (the
// controller's 16-byte fields with their terminator).
inline constexpr size_t kFieldChars = 15;
// One receive takes at most this many bytes of a command.
inline constexpr size_t kCommandBytes = 1023;

enum class Word { GetStatus, SetStatus, Execute };

struct Command {
    Word word = Word::GetStatus;
    std::string identifier;
    std::string value;  // SET-STATUS only, as sent
};

enum class Fault {
    None,
    NoWord,        // nothing but blanks: "cannot tokenize request part"
    UnknownWord,   // "unsupported request part"; the connection stays open
    NoArgument,    // "cannot tokenize payload part": no argument, or one that cannot be cut
    FieldTooLong,  // an identifier or value over kFieldChars, ended like NoArgument
};

struct Read {
    Fault fault = Fault::None;
    std::string word;  // the command word as sent (for the lines of a fault)
    Command command;
};

// One received block: the word is what precedes the first blank (leading
// blanks skipped), compared without regard to case; the argument runs from
// there to the next blank or the end. GET-STATUS and EXECUTE take the
// argument less its first and last character; SET-STATUS takes the identifier
// from the second character to the first comma and the value from that comma
// to the next ")".
Read read_command(std::string_view block);

// A decimal number with an optional sign using the whole text; `so_far` is
// what its leading digits gave (0 when none), the number the controller's
// firmware took from a text that is not one.
struct Number {
    bool whole = false;
    int32_t so_far = 0;
};
Number read_number(std::string_view text);

// "FSMC-000 (125,042)\n": GET-STATUS's answer, the value in at least three digits.
std::string status_answer(std::string_view identifier, int32_t value);
// "FSMC-<code> (125,80)\n": SET-STATUS's answer with the value as sent.
std::string set_answer(int code, std::string_view identifier, std::string_view value);
// "FSMC-<code> (7)\n": EXECUTE's answer.
std::string execute_answer(int code, std::string_view identifier);

// The general status "status,volume,program,balance,high,low": fields are
// taken up to each comma (empty ones skipped, as the controller's text never
// holds them); a present field must be a whole decimal number. `failed` names
// the first field that is not (its outputs and the later ones stay unset).
struct GeneralStatus {
    std::optional<int> standby, mute, sleep, loud, volume, program, balance, high, low;
    std::optional<std::string_view> failed;  // "status", "volume", ...
    std::string failed_text;                 // that field's text
};
GeneralStatus read_general_status(std::string_view text);

}  // namespace vantage
