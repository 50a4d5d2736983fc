-- Demo data for the main database: a small plant on one KNX line.
-- Loaded after main.sql by `scripts/mkdb main OUT.db --demo`.
--
-- IDs are given explicitly so that tests and the demo can name rows by number.

-- The suite beyond the database managers and the swapper (which the watchdog
-- starts on its own): the core first, then its keep-alive and ticker, then the
-- KNX processes: the EIBD gateway (bus monitor on knxd, notify stream on port
-- 45221), the EIB gateway (reads that stream, writes through knxd) and the bus
-- data log. Delays are microseconds; the core is given a head start to open
-- its socket, the EIB processes one to find the notify stream open.
INSERT INTO HVRAD_PROCESS_CONFIGURATION
    (ID, PROCESS_NAME, PROCESS_DESCRIPTION, PROCESS_ORDER, PROCESS_DELAYONSTARTUP)
VALUES
    (1, 'FSMCore',               'State-machine core',            1, 500000),
    (2, 'FSMCoreKeepAlive',      'Keep-alive of the core',        2, 1500000),
    (3, 'FSMCoreTicker',         'Periodic services of the core', 3, 1500000),
    (4, 'EIBDGateway',           'Bus monitor of the KNX line',   4, 1500000),
    (5, 'EIBGateway',            'KNX line through knxd',         5, 2500000),
    (6, 'EIBDBusMonitorGateway', 'KNX bus data log',              6, 2500000);

-- One KNX line reached through knxd ("local:/tmp/eib"): the EIB gateway's
-- section listens on the EIBD gateway's notify port and speaks through the
-- knxd URL; the EIBD gateway (process 4) and the bus data log (process 6)
-- have a section each.
INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG, PROCESS_ID) VALUES
    (1, 'EIBEIBD',            'KNX line through knxd', 'EIB',            1, -1),
    (2, 'EIBDTPUART',         'Bus monitor on knxd',   'EIBD',           1, 4),
    (3, 'EIBDBUSMONITOREIBD', 'Bus data log',          'EIBDBUSMONITOR', 1, 6);

INSERT INTO HVRA_EIB_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES
    ('HVRA_EIB_EIBDTPUART_LOCATIONIP',   '127.0.0.1',      1),
    ('HVRA_EIB_EIBDTPUART_LOCATIONPORT', '45221',          1),
    ('HVRA_EIB_EIBDTPUART_LOCATIONURL',  'local:/tmp/eib', 1);
INSERT INTO HVRA_EIBD_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES
    ('HVRA_EIBD_EIBDTPUART_LOCATIONURL', 'local:/tmp/eib', 2);
INSERT INTO HVRA_EIBDBUSMONITOR_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES
    ('HVRA_EIBDBUSMONITOR_EIBD_LOCATIONIP',   '127.0.0.1', 3),
    ('HVRA_EIBDBUSMONITOR_EIBD_LOCATIONPORT', '45221',     3);

-- Objects: the light's switch group and a dimmer's value group, the light as
-- one KNX device object (tracked), a scenario that switches it off, a clock
-- whose relation switches it on, a user with a grant code, and the user group
-- that panel users join.
INSERT INTO HVRAD_OBJECT
    (ID, NAME, DESCRIPTION, TYPE, MIN_VALUE, MAX_VALUE, CURRENT_VALUE, VALUES_TYPE, STATUS_ID,
     IS_READABLE, IS_WRITABLE, IS_VISIBLE, IS_STOPPABLE, MSP, OPTIONALP, COMMUNICATIONSECTION_ID,
     TRACK_FLAG, IS_BOOLEAN, HAS_GRANT, GRANT_HASHCODE, TRACK_FLAG_ONREAD, PHPCLASS, OWNED_BY)
VALUES
    (1, 'Living light switch', 'Switch group of the living-room light', 'EIBGROUP', '0', '1', '0',
     'EIS_1_Switching', 0, 1, 1, 1, 0, '1/0/1', '', 1, 0, 1, 0, '', 0, 'hvraEibGroup', 'WEB'),
    (2, 'Living dimmer value', 'Brightness group of the living-room dimmer', 'EIBGROUP', '0', '255', '0',
     'EIS_6_Scaling', 0, 1, 1, 1, 0, '1/0/2', '', 1, 0, 0, 0, '', 0, 'hvraEibGroup', 'WEB'),
    (4, 'Living light', 'Living-room light', 'EIBOBJECT', '0', '1', '0',
     'EIS_1_Switching', 0, 1, 1, 1, 0, '', '', 1, 1, 1, 0, '', 0, 'hvraEibObject', 'WEB'),
    (5, 'All off', 'Switches the lights off', 'SCENARIO', '', '', '',
     '', 1, 0, 1, 1, 0, '1', 'command_delay=0.5', -1, 0, 0, 0, '', 0, 'hvraScenario', 'WEB'),
    (6, '_HVRA_DBCONSTANT_USERGROUP_USER', 'Ordinary users', 'USERGROUP', '', '', '',
     '', 0, 0, 0, 0, 0, '', '', -1, 0, 0, 0, '', 0, 'hvraUserGroup', 'WEB'),
    (7, 'Evening clock', 'Set by the schedule at dusk', 'CLOCK', '', '', '-',
     '', 0, 1, 1, 1, 0, '', '', -1, 0, 0, 0, '', 0, 'hvraClock', 'WEB'),
    (8, 'Installer', 'The installer''s user', 'USER', '', '', '',
     '', 0, 1, 0, 1, 0, '4711', '', -1, 0, 0, 0, '', 0, 'hvraUser', 'WEB');

-- The light writes and reads its switch group; the scenario switches the
-- light off; the clock switches the switch group on whatever time it is set to.
INSERT INTO HVRAD_OBJECT_RELATION
    (ID, PARENTOBJ_ID, CHILDOBJ_ID, RELATION_CONDITION, ACTION, ACTION_VALUE, ORDER_NUM,
     ACCESS_MODE, OPTIONAL, RELATION_WEB_TIPOLOGY)
VALUES
    (1, 4, 1, 'NO-CONDITION', 'SETVALUE', '$VAL', 1, 'READ-WRITE', '', 'EIBGROUPOBJECT_RELATION'),
    (3, 5, 4, 'NO-CONDITION', 'SETVALUE', '0', 1, '', '', 'SCENARIO_RELATION'),
    (4, 7, 1, 'NO-CONDITION', 'SETVALUE', '1', 1, '', '', 'CLOCK_RELATION'),
    (5, 6, 8, 'NO-CONDITION', '', '', 1, '', '', 'USERGROUP_RELATION');

-- What each demo type accepts (read by the core's start-up autorun).
INSERT INTO HVRAD_OBJECT_TYPES (TYPE, ALLOWED_ACTIONS) VALUES
    ('EIBGROUP', 'SETVALUE;GETVALUE'),
    ('EIBOBJECT', 'SETVALUE;GETVALUE'),
    ('SCENARIO', 'EXECUTE;STOPEXECUTION'),
    ('CLOCK', 'SETVALUE');

-- A few settings at their usual values, so the readers find rows.
INSERT INTO HVRA_FSM_CONFIGURATION (NAME, VALUE) VALUES
    ('HVRA_FSMCORE_SERVICE_TIMEOUT', '5'),
    ('HVRA_FSMCORE_REMOTING_ENABLEFLAG', '0');
INSERT INTO HVRA_FSMCOREKEEPALIVE_CONFIGURATION (NAME, VALUE) VALUES ('HVRA_FSMCOREKEEPALIVE_TIMER', '1');
INSERT INTO HVRA_FSMCORETICKER_CONFIGURATION (NAME, VALUE) VALUES ('HVRA_FSMCORETICKER_TIMER', '1');
INSERT INTO HVRA_SQLITESWAPPER_CONFIGURATION (NAME, VALUE) VALUES ('HVRA_SQLITESWAPPER_TIMER', '30');
