-- Track database (HalvoraTrack.db): history of tracked object values and the
-- KNX bus data log. Only the track database manager opens it; it collects
-- every write in a transaction log and applies the log in one transaction at
-- each flush, so rows appear here only after DB-FLUSH.
--
-- Loaded by scripts/mkdb with the sqlite3 shell.

-- One row per recorded value change of an object whose TRACK_FLAG is set.
-- Written by the core (INSERTTRACKMESSAGE through the manager's privilege
-- socket); trimmed by DELETETRACKTRKFORCED, first rows first, so row order
-- must follow ID.
CREATE TABLE HVRAD_TRACK (
    ID               INTEGER PRIMARY KEY AUTOINCREMENT,
    TRACKED_OBJID    TEXT,
    TRACKED_OBJVALUE TEXT,
    TRACK_TIME       TEXT,
    TRACK_DATE       TEXT,
    TRACK_DAYOFWEEK  TEXT,
    TRACK_OPTIONALS  TEXT
);

-- One row per frame seen by the EIBD bus monitor; every value is stored as
-- text. Written by the core (INSERT_BUSDATALOGGINGMESSAGE); trimmed by
-- DELETEKNXLOGTRKFORCED, first rows first.
CREATE TABLE HVRAD_BUSDATALOG (
    ID               INTEGER PRIMARY KEY AUTOINCREMENT,
    TIMESTAMP        TEXT,
    SOURCEADDRESS    TEXT,
    DESTADDRESS      TEXT,
    FRAMETYPE        TEXT,
    DATALENGTH       TEXT,
    PAYLOADRAW       TEXT,
    COMPLETEDATAGRAM TEXT,
    EISTYPERAW       TEXT,
    PAYLOADENCODED   TEXT
);
