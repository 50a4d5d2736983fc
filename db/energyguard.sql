-- Energy-guard database (HalvoraQEG.db): samples of the energy-guard
-- objects. Only the energy-guard database manager opens it.
--
-- Loaded by scripts/mkdb with the sqlite3 shell.

-- One sample per row. Written by the core (INSERTTRACKQEGMESSAGE) and by the
-- gateway daemons' database requests on the manager's port.
CREATE TABLE HVRAD_QEG_TRACK (
    ID           INTEGER PRIMARY KEY AUTOINCREMENT,
    TNAME        TEXT,
    TDESCRIPTION TEXT,
    TVALUE       TEXT,
    THOUR        INTEGER,
    TMINUTE      INTEGER,
    TSECOND      INTEGER,
    TYEAR        INTEGER,
    TMONTH       INTEGER,
    TDAY         INTEGER,
    TDAYOFWEEK   INTEGER,
    TWEEKNUMBER  INTEGER,
    TTIMESTAMP   INTEGER
);
