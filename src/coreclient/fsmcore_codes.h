// The core's result codes that more than one handler answers and that its
// callers test for: "FSMC-%03d" on the wire.
#pragma once

inline constexpr int FSMC_SUCCESS = 0;
inline constexpr int FSMC_UNKNOWN_REQUEST = 1;
inline constexpr int FSMC_NOT_IMPLEMENTED = 2;
inline constexpr int FSMC_COMMAND_FAILED = 9;     // a command a servant ran failed
inline constexpr int FSMC_WRONG_PARAMETER_COUNT = 11;
inline constexpr int FSMC_INVALID_VALUE = 12;      // a parameter or id that is not valid
inline constexpr int FSMC_DATABASE_FAILED = 13;    // a post or a database request failed
inline constexpr int FSMC_ROWS_NOT_PARSABLE = 14;  // reply rows do not split into cells
inline constexpr int FSMC_INCONSISTENT_DATA = 15;
inline constexpr int FSMC_NOT_FOUND = 16;
inline constexpr int FSMC_NO_ANSWER = 20;          // no answer came before the request expired
inline constexpr int FSMC_RESUME_FAILED = 21;      // a waiting servant could not be resumed
inline constexpr int FSMC_FORK_FAILED = 22;
inline constexpr int FSMC_SUPERVISOR_NOT_SIGNALLED = 27;
