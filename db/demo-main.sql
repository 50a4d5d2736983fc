-- Demo data for the main database: a small suite with one KNX line.
-- Loaded after main.sql by `scripts/mkdb main OUT.db --demo`.
--
-- IDs are given explicitly so that tests and the demo can name rows by number.

-- The suite beyond the database managers and the swapper (which the watchdog
-- starts on its own): the core first, then its keep-alive and ticker. Delays
-- are microseconds; the core is given a head start to open its socket.
INSERT INTO HVRAD_PROCESS_CONFIGURATION
    (ID, PROCESS_NAME, PROCESS_DESCRIPTION, PROCESS_ORDER, PROCESS_DELAYONSTARTUP)
VALUES
    (1, 'FSMCore',          'State-machine core',           1, 500000),
    (2, 'FSMCoreKeepAlive', 'Keep-alive of the core',       2, 1500000),
    (3, 'FSMCoreTicker',    'Periodic services of the core', 3, 1500000);

-- One KNX line reached through knxd ("EIBEIBD": listener on the EIBD
-- gateway's notify port, speaker through the knxd URL).
INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG, PROCESS_ID)
VALUES (1, 'EIBEIBD', 'KNX line through knxd', 'EIB', 1, -1);

INSERT INTO HVRA_EIB_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES
    ('HVRA_EIB_EIBDTPUART_LOCATIONIP',   '127.0.0.1',      1),
    ('HVRA_EIB_EIBDTPUART_LOCATIONPORT', '45221',          1),
    ('HVRA_EIB_EIBDTPUART_LOCATIONURL',  'local:/tmp/eib', 1);
