-- Main database (Halvora.db): the object model, the process table, the
-- communication sections with their properties, the settings tables, the
-- log and the per-bus tables and views from which the gateways load their
-- objects.
--
-- The web front end is the owner of most rows; the daemon writes the ones
-- named in each table's comment. Every statement the daemon composes reaches
-- this file through the main database manager, so a column renamed here breaks
-- a query text, not a compile: tests/db prepares the daemon's statements
-- against a database built from this file.
--
-- Loaded by scripts/mkdb (tests, demo, install) with the sqlite3 shell.

PRAGMA foreign_keys = OFF;

-- ---------------------------------------------------------------------------
-- Object model
-- ---------------------------------------------------------------------------

-- One row per controllable or computed thing. The first 21 columns are the
-- object record in its field order: the loader selects them positionally, so
-- their order is part of the contract. Written by the web front end
-- (configuration) and by the core's inline updates (CURRENT_VALUE, STATUS_ID,
-- VALUES_TYPE, MIN_VALUE, MSP, TRACK_FLAG) and the neighbour federation (panel
-- users).
CREATE TABLE HVRAD_OBJECT (
    ID                      INTEGER PRIMARY KEY AUTOINCREMENT,
    NAME                    TEXT,
    DESCRIPTION             TEXT,
    TYPE                    TEXT,
    MIN_VALUE               TEXT,
    MAX_VALUE               TEXT,
    CURRENT_VALUE           TEXT,
    VALUES_TYPE             TEXT,
    STATUS_ID               INTEGER DEFAULT -1,
    IS_READABLE             INTEGER DEFAULT 0,
    IS_WRITABLE             INTEGER DEFAULT 0,
    IS_VISIBLE              INTEGER DEFAULT 0,
    IS_STOPPABLE            INTEGER DEFAULT 0,
    MSP                     TEXT,
    OPTIONALP               TEXT,
    COMMUNICATIONSECTION_ID INTEGER DEFAULT -1,
    TRACK_FLAG              INTEGER DEFAULT 0,
    IS_BOOLEAN              INTEGER DEFAULT 0,
    HAS_GRANT               INTEGER DEFAULT 0,
    GRANT_HASHCODE          TEXT,
    TRACK_FLAG_ONREAD       INTEGER DEFAULT 0,
    -- Columns the record does not carry.
    PHPCLASS                TEXT,
    OWNED_BY                TEXT,
    IS_REMOTABLE            INTEGER DEFAULT 0,
    REMOTABLE_FILTER        TEXT
);
CREATE INDEX HVRAD_OBJECT_TYPE_MSP ON HVRAD_OBJECT (TYPE, MSP);

-- Directed relations between objects (logic inputs, scenario members, bus
-- mappings, containers, user groups ...). Written by the web front end; the
-- neighbour federation adds and removes the relations of panel users.
CREATE TABLE HVRAD_OBJECT_RELATION (
    ID                    INTEGER PRIMARY KEY AUTOINCREMENT,
    PARENTOBJ_ID          INTEGER,
    CHILDOBJ_ID           INTEGER,
    RELATION_CONDITION    TEXT,
    ACTION                TEXT,
    ACTION_VALUE          TEXT,
    ORDER_NUM             INTEGER DEFAULT -1,
    ACCESS_MODE           TEXT,
    OPTIONAL              TEXT,
    RELATION_WEB_TIPOLOGY TEXT
);
CREATE INDEX HVRAD_OBJECT_RELATION_PARENT ON HVRAD_OBJECT_RELATION (PARENTOBJ_ID);
CREATE INDEX HVRAD_OBJECT_RELATION_CHILD ON HVRAD_OBJECT_RELATION (CHILDOBJ_ID);

-- Requests that wait for an answer (bus reads, browser replies, blocking
-- commands). Written only by the core (INSERTREQUEST, UPDATEREQUESTSTATUS and
-- the delete requests); emptied at every core start.
CREATE TABLE HVRAD_REQUEST (
    ID             INTEGER PRIMARY KEY AUTOINCREMENT,
    OBJECT_ID      INTEGER DEFAULT -1,
    TYPE           TEXT,
    STATUS_ID      INTEGER DEFAULT -1,
    EXPIREDATETIME INTEGER DEFAULT -1,
    SERVANT_PID    INTEGER DEFAULT -1,
    PARAM_NUM      INTEGER DEFAULT -1,
    PARAMETERS     TEXT,
    OPTIONAL       TEXT,
    CALLER_ID      TEXT
);

-- Answers stored for pending requests. Written only by the core
-- (INSERTRESPONSE and its variants); emptied at every core start.
CREATE TABLE HVRAD_RESPONSE (
    ID           INTEGER PRIMARY KEY AUTOINCREMENT,
    REQUEST_ID   INTEGER DEFAULT -1,
    OBJECT_ID    INTEGER DEFAULT -1,
    TYPE         TEXT,
    STATUS_ID    INTEGER DEFAULT -1,
    ORDER_NUMBER INTEGER DEFAULT -1,
    PARAM_NUM    INTEGER DEFAULT -1,
    PARAMETERS   TEXT,
    OPTIONAL     TEXT,
    CALLER_ID    TEXT
);

-- The actions each object type accepts; read by the core's start-up autorun.
-- Written by the web front end.
CREATE TABLE HVRAD_OBJECT_TYPES (
    TYPE            TEXT PRIMARY KEY,
    ALLOWED_ACTIONS TEXT
);

-- ---------------------------------------------------------------------------
-- Processes, sections and settings
-- ---------------------------------------------------------------------------

-- The suite's processes, started by the watchdog in PROCESS_ORDER (rows with
-- order 0 or below are not started). Written by the web front end; the core
-- stamps PROCESS_LASTKEEPALIVETIMESTAMP (UPDATEPROCESSSTATUS).
CREATE TABLE HVRAD_PROCESS_CONFIGURATION (
    ID                             INTEGER PRIMARY KEY AUTOINCREMENT,
    PROCESS_NAME                   TEXT NOT NULL,
    PROCESS_DESCRIPTION            TEXT,
    PROCESS_ORDER                  INTEGER DEFAULT 0,
    PROCESS_DELAYONSTARTUP         INTEGER DEFAULT 0,
    PROCESS_LASTKEEPALIVETIMESTAMP TEXT
);

-- One configured bus or panel connection of a gateway. PROCESS_ID names the
-- process-table row whose process serves it. Written by the web front end.
CREATE TABLE HVRAD_COMMUNICATION_SECTION (
    ID          INTEGER PRIMARY KEY AUTOINCREMENT,
    NAME        TEXT NOT NULL,
    DESCRIPTION TEXT,
    TYPE        TEXT NOT NULL,
    ENABLE_FLAG INTEGER DEFAULT 1,
    PROCESS_ID  INTEGER DEFAULT -1
);

-- Settings tables: one key per row, NAME and VALUE. The settings readers ask
-- for one NAME at a time and fall back to built-in defaults for a missing row,
-- so every table may start empty. Written by the web front end; the core
-- flips the swapper's periodic-swap flag row, the SAI gateway its programming
-- flag.
-- SECTION_ID is NULL on a process setting and the section's ID on a
-- communication-section property (the tables named after a bus).

-- The main settings table (configuration-file key HVRA_DATABASE_CONFIG_TABLE):
-- the core's keys and those of every gateway.
CREATE TABLE HVRA_FSM_CONFIGURATION (NAME TEXT NOT NULL, VALUE TEXT, SECTION_ID INTEGER);
CREATE TABLE HVRA_FSMCOREKEEPALIVE_CONFIGURATION (NAME TEXT NOT NULL, VALUE TEXT, SECTION_ID INTEGER);
CREATE TABLE HVRA_FSMCORETICKER_CONFIGURATION (NAME TEXT NOT NULL, VALUE TEXT, SECTION_ID INTEGER);
CREATE TABLE HVRA_FSMCOREECHOBUSPOLLER_CONFIGURATION (NAME TEXT NOT NULL, VALUE TEXT, SECTION_ID INTEGER);
CREATE TABLE HVRA_SQLITESWAPPER_CONFIGURATION (NAME TEXT NOT NULL, VALUE TEXT, SECTION_ID INTEGER);
-- ABB access control: plant code and default tag group.
CREATE TABLE HVRA_ABBMAC_CONFIGURATION (NAME TEXT NOT NULL, VALUE TEXT, SECTION_ID INTEGER);

-- Communication-section properties, one table per bus (the link parameters of
-- each section: serial device, addresses, ports, eibd URL ...).
CREATE TABLE HVRA_BENTEL_CONFIGURATION (NAME TEXT NOT NULL, VALUE TEXT, SECTION_ID INTEGER);
CREATE TABLE HVRA_BRIDGE_CONFIGURATION (NAME TEXT NOT NULL, VALUE TEXT, SECTION_ID INTEGER);
CREATE TABLE HVRA_BRIDGEPESS_CONFIGURATION (NAME TEXT NOT NULL, VALUE TEXT, SECTION_ID INTEGER);
CREATE TABLE HVRA_ECHOBUS_CONFIGURATION (NAME TEXT NOT NULL, VALUE TEXT, SECTION_ID INTEGER);
CREATE TABLE HVRA_EDP_CONFIGURATION (NAME TEXT NOT NULL, VALUE TEXT, SECTION_ID INTEGER);
CREATE TABLE HVRA_EIB_CONFIGURATION (NAME TEXT NOT NULL, VALUE TEXT, SECTION_ID INTEGER);
CREATE TABLE HVRA_EIBD_CONFIGURATION (NAME TEXT NOT NULL, VALUE TEXT, SECTION_ID INTEGER);
CREATE TABLE HVRA_EIBDBUSMONITOR_CONFIGURATION (NAME TEXT NOT NULL, VALUE TEXT, SECTION_ID INTEGER);
CREATE TABLE HVRA_ELKRON_CONFIGURATION (NAME TEXT NOT NULL, VALUE TEXT, SECTION_ID INTEGER);
CREATE TABLE HVRA_HESAEVO_CONFIGURATION (NAME TEXT NOT NULL, VALUE TEXT, SECTION_ID INTEGER);
CREATE TABLE HVRA_HESANX_CONFIGURATION (NAME TEXT NOT NULL, VALUE TEXT, SECTION_ID INTEGER);
CREATE TABLE HVRA_IBS_CONFIGURATION (NAME TEXT NOT NULL, VALUE TEXT, SECTION_ID INTEGER);
CREATE TABLE HVRA_LINTRONIC_CONFIGURATION (NAME TEXT NOT NULL, VALUE TEXT, SECTION_ID INTEGER);
CREATE TABLE HVRA_MARTIN_CONFIGURATION (NAME TEXT NOT NULL, VALUE TEXT, SECTION_ID INTEGER);
CREATE TABLE HVRA_PESS_CONFIGURATION (NAME TEXT NOT NULL, VALUE TEXT, SECTION_ID INTEGER);
CREATE TABLE HVRA_SAI_CONFIGURATION (NAME TEXT NOT NULL, VALUE TEXT, SECTION_ID INTEGER);
CREATE TABLE HVRA_SECURFORCE_CONFIGURATION (NAME TEXT NOT NULL, VALUE TEXT, SECTION_ID INTEGER);
CREATE TABLE HVRA_SMSTOOL_CONFIGURATION (NAME TEXT NOT NULL, VALUE TEXT, SECTION_ID INTEGER);
CREATE TABLE HVRA_SOLVO_CONFIGURATION (NAME TEXT NOT NULL, VALUE TEXT, SECTION_ID INTEGER);
CREATE TABLE HVRA_SOLVOAUDIO_CONFIGURATION (NAME TEXT NOT NULL, VALUE TEXT, SECTION_ID INTEGER);
CREATE TABLE HVRA_TECHNOLIFEdom_CONFIGURATION (NAME TEXT NOT NULL, VALUE TEXT, SECTION_ID INTEGER);
CREATE TABLE HVRA_TECHNOLIFEsec_CONFIGURATION (NAME TEXT NOT NULL, VALUE TEXT, SECTION_ID INTEGER);
CREATE TABLE HVRA_TECNOUT_CONFIGURATION (NAME TEXT NOT NULL, VALUE TEXT, SECTION_ID INTEGER);
CREATE TABLE HVRA_TUTONDO_CONFIGURATION (NAME TEXT NOT NULL, VALUE TEXT, SECTION_ID INTEGER);
CREATE TABLE HVRA_VIVALDI_CONFIGURATION (NAME TEXT NOT NULL, VALUE TEXT, SECTION_ID INTEGER);

-- ---------------------------------------------------------------------------
-- Web front end
-- ---------------------------------------------------------------------------

-- Name/value settings of the web front end; the core reads a few of them
-- (Vivaldi firmware version, KNX time sources, notification flags).
CREATE TABLE HVRA_WEB_CONFIGURATION (
    ID    INTEGER PRIMARY KEY AUTOINCREMENT,
    NAME  TEXT NOT NULL,
    VALUE TEXT
);

-- Product registrations of the box; the newest active PRODUCT_ID is the
-- product tag id when the product-id script fails.
CREATE TABLE hvra_web_product (
    ID         INTEGER PRIMARY KEY AUTOINCREMENT,
    PRODUCT_ID INTEGER,
    IS_ACTIVE  INTEGER DEFAULT 0
);

-- ---------------------------------------------------------------------------
-- Log, neighbours
-- ---------------------------------------------------------------------------

-- Event log shown by the web front end. Written by the core (INSERTLOGMESSAGE,
-- INSERTTECNOALARMLOGRECORD, the run-on-element log writer), trimmed by
-- DELETELOGFORCED oldest first, which relies on row order following ID.
CREATE TABLE HVRA_LOG (
    ID             INTEGER PRIMARY KEY AUTOINCREMENT,
    TYPE           TEXT,
    LEVEL          TEXT,
    MESSAGE        TEXT,
    POST_TIMESTAMP INTEGER,
    POSTER         TEXT,
    POSTER_TYPE    TEXT,
    ARGUMENTS      TEXT
);

-- Boxes of the same kind known on the LAN. Written only by the core's
-- neighbour handlers (discovery, attach, detach, start-up clean-up).
CREATE TABLE HVRAD_NEIGHBOUR (
    ID               INTEGER PRIMARY KEY AUTOINCREMENT,
    PRODUCTOR_TAG_ID INTEGER DEFAULT 0,
    SOFTWARE_VERSION TEXT,
    HOST_IP_ADDRESS  TEXT,
    HOST_PORT        INTEGER,
    HOST_STATUS      TEXT DEFAULT 'OFFLINE',
    LAST_ACCESS      INTEGER,
    HOST_UID         TEXT DEFAULT 'NO-VALUE',
    HOST_NAME        TEXT DEFAULT 'SERVICE',
    HOST_OPTIONALS   TEXT DEFAULT 'NO-VALUE',
    HOST_USERID      INTEGER,
    HOST_USERGROUPID INTEGER
);

-- Tracked values kept in the main database by older installations. The track
-- database holds the live history; the core's periodic clean-up still counts
-- this table through the main manager, so it must exist (and stays empty).
CREATE TABLE HVRAD_TRACK (
    ID               INTEGER PRIMARY KEY AUTOINCREMENT,
    TRACKED_OBJID    TEXT,
    TRACKED_OBJVALUE TEXT,
    TRACK_TIME       TEXT,
    TRACK_DATE       TEXT,
    TRACK_DAYOFWEEK  TEXT,
    TRACK_OPTIONALS  TEXT
);

-- KNX devices probed by the core's device monitor, one row per device
-- (ADDRESS is the physical address, CURRENT_STATE its last known state).
-- Written by the web front end.
CREATE TABLE HVRA_EIBDMONITOR_DEVICES (
    DEVICE_ID     INTEGER PRIMARY KEY AUTOINCREMENT,
    ADDRESS       TEXT,
    CURRENT_STATE TEXT
);
