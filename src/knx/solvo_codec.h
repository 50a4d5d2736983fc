// The pure part of the Solvo vocabulary: the datapoint type table with its
// bit and byte lengths, the profile record that tells the Solvo bus codec
// from its audio twin, the plant records the payload codec reads, and the two
// field mechanics both payload codecs share (where a field sits in the bus
// bytes, and which window of a received payload closes a field). No I/O, no
// logging: the conversions that refuse a text with a log line are Solvoutil's
// (Solvoutil.h), built on this file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// ---- Datapoint types ----------------------------------------------------------------------

// One row of the type table: the code the suite passes around, the name the
// plant tables and requests use (matched without regard to case), and the
// lengths a group write sends.
struct SolvoType {
    uint16_t code;
    std::string_view name;
    uint16_t bits;
    uint8_t bytes;  // bits rounded up to whole bytes, but for 1155, 1199 and 1200
};

inline constexpr int kSolvoTypeUnknown = 1999;  // a name no kept row has

// Codes in order, 1001 to 1284; a code's row is kSolvoTypes[code - 1001].
// Three byte lengths are not the bits rounded up: 1155 has 8 bytes for its 51
// bits, 1199 and 1200 none for their one bit.
// clang-format off
inline constexpr SolvoType kSolvoTypes[] = {
    {1001, "DPT_Switch",                                             1,  1},
    {1002, "DPT_Bool",                                               1,  1},
    {1003, "DPT_Enable",                                             1,  1},
    {1004, "DPT_Ramp",                                               1,  1},
    {1005, "DPT_Alarm",                                              1,  1},
    {1006, "DPT_BinaryValue",                                        1,  1},
    {1007, "DPT_Step",                                               1,  1},
    {1008, "DPT_UpDown",                                             1,  1},
    {1009, "DPT_OpenClose",                                          1,  1},
    {1010, "DPT_Start",                                              1,  1},
    {1011, "DPT_State",                                              1,  1},
    {1012, "DPT_Invert",                                             1,  1},
    {1013, "DPT_DimSendStyle",                                       1,  1},
    {1014, "DPT_InputSource",                                        1,  1},
    {1015, "DPT_Trigger",                                            1,  1},
    {1016, "DPT_HeatCool",                                           0,  0},
    {1017, "DPT_Control_Dimming",                                    3,  1},
    {1018, "DPT_Control_Blinds",                                     3,  1},
    {1019, "DPT_Char_ASCII",                                         8,  1},
    {1020, "DPT_Scaling",                                            8,  1},
    {1021, "DPT_Angle",                                              8,  1},
    {1022, "DPT_Percent_U8",                                         8,  1},
    {1023, "DPT_TimePeriodMsec",                                    16,  2},
    {1024, "DPT_TimePeriodSec",                                     16,  2},
    {1025, "DPT_TimePeriodMin",                                     16,  2},
    {1026, "DPT_TimePeriodHrs",                                     16,  2},
    {1027, "DPT_Value_Temp",                                        16,  2},
    {1028, "DPT_TimeOfDay",                                         22,  3},
    {1029, "DPT_Value_Frequency",                                   32,  4},
    {1030, "DPT_String_ASCII",                                      98, 13},
    {1031, "DPT_SceneNumber",                                        6,  1},
    {1032, "DPT_SceneControl",                                       8,  1},
    {1033, "DPT_Priority",                                           2,  1},
    {1034, "PDT_Unsigned_Char",                                      8,  1},
    {1035, "PDT_Unsigned_Int",                                      16,  2},
    {1036, "PDT_Generic_01",                                         8,  1},
    {1037, "PDT_Generic_02",                                        16,  2},
    {1038, "PDT_Generic_03",                                        24,  3},
    {1039, "PDT_Generic_04",                                        32,  4},
    {1040, "PDT_Generic_05",                                        40,  5},
    {1041, "PDT_Generic_06",                                        48,  6},
    {1042, "PDTFunction",                                           80, 10},
    {1043, "DPT_PlayStop",                                           1,  1},
    {1044, "DPT_Pause",                                              1,  1},
    {1045, "DPT_Skip",                                               1,  1},
    {1046, "DPT_TuneSearchScan",                                     1,  1},
    {1047, "DPT_Fast_ForwardBackward",                               4,  1},
    {1048, "DPT_Volume_Step",                                        1,  1},
    {1049, "DPT_Volume_Control",                                     4,  1},
    {1050, "DPT_Volume_Scaling",                                     8,  1},
    {1051, "DPT_Sleep",                                              1,  1},
    {1052, "DPT_SetTimedSleep",                                     16,  2},
    {1053, "DPT_Mute",                                               1,  1},
    {1054, "FunzionamentoBasculante",                                8,  1},
    {1055, "FunzionamentoPulsante",                                  8,  1},
    {1056, "FunzionamentoBasculanteRicevitoreIR",                    8,  1},
    {1057, "FunzionamentoPulsanteRicevitoreIR",                      8,  1},
    {1058, "FunzionamentoPulsanteBasculanteRicevitoreIR",            8,  1},
    {1059, "FunzionamentoPompaCircolazione",                         2,  1},
    {1060, "FunzionamentoInterfacciaContatti1M",                     8,  1},
    {1061, "AdjustableSelectionSolvoRicevitoreAudio",                1,  1},
    {1062, "AdjustableSelectionSolvoRadioFM",                        1,  1},
    {1063, "AdjustableSelectionSolvoModuloIngressoRCA",              1,  1},
    {1064, "AdjustableSelectionSolvoModuloIR",                       1,  1},
    {1065, "AdjustableSelectionSolvoModuloChiamata",                 1,  1},
    {1066, "AdjustableSelectionDockingStation",                      1,  1},
    {1067, "FunzionamentoInterfacciaContatti",                       8,  1},
    {1068, "FunzionamentoLedCompleto",                               8,  1},
    {1069, "FunzionamentoLedParziale",                               8,  1},
    {1070, "FunzionamentoLedParzialeAudioTrackChSwitch",             8,  1},
    {1071, "FunzionamentoLedEnOcean",                                8,  1},
    {1072, "FunzionamentoLedCompletoAudioTrackChSwitch",             8,  1},
    {1073, "FunzionamentoLedRicevitoreIR",                           8,  1},
    {1074, "FunzionamentoLedRidotta",                                8,  1},
    {1075, "FunzionamentoRele",                                      8,  1},
    {1076, "FunzionamentoLampadaEmergenza",                          8,  1},
    {1077, "AutonomiaBatteria",                                      8,  1},
    {1078, "FunzionamentoCarico",                                    8,  1},
    {1079, "FunzionamentoTermostato",                                8,  1},
    {1080, "FunzionamentoTermostatoNoAntigelo",                      8,  1},
    {1081, "SetupTermostato",                                        8,  1},
    {1082, "FunzionamentoTermostatoFancoil",                         8,  1},
    {1083, "FunzionamentoSAIRele",                                   8,  1},
    {1084, "FunzionamentoIngressiSAIInterfacciaContatti2Ingressi",   6,  1},
    {1085, "FunzionamentoIngressoSAIInterfacciaContatti12V",         4,  1},
    {1086, "FunzionamentoUscitaSAIInterfacciaContatti2Ingressi",     8,  1},
    {1087, "FunzionamentoTapparella",                                1,  1},
    {1088, "ControlliSAISirena",                                     8,  1},
    {1089, "SetupTermostatoFancoil",                                 7,  1},
    {1090, "SetupSetpointTermostatoFancoil",                         8,  1},
    {1091, "ControlliSAISirena0x83",                                 8,  1},
    {1092, "AttivazioneScenario",                                    8,  1},
    {1093, "RegolazioneRampa",                                       8,  1},
    {1094, "RitardoAttivazione",                                     8,  1},
    {1095, "RitardoAttivazioneCarichi",                              8,  1},
    {1096, "RitardoAttivazioneRidotto",                              8,  1},
    {1097, "RitardoAttivazione248",                                  8,  1},
    {1098, "RitardoAttivazione60",                                   8,  1},
    {1099, "RitardoAttivazione62",                                   8,  1},
    {1100, "RitardoDisattivazione",                                  8,  1},
    {1101, "DurataStep",                                            16,  2},
    {1102, "Timer",                                                  8,  1},
    {1103, "ValvolaCaldoFreddo",                                     2,  1},
    {1104, "AccessoRemoto",                                          1,  1},
    {1105, "Setpoint",                                               8,  1},
    {1106, "Temporizzazione",                                        8,  1},
    {1107, "ComunicatoreBigProperty1",                              40,  5},
    {1108, "ComunicatoreBigProperty2",                              80, 10},
    {1109, "ComunicatoreBigProperty3",                              80, 10},
    {1110, "ComunicatoreBigProperty4",                              80, 10},
    {1111, "Password",                                              32,  4},
    {1112, "Version",                                               16,  2},
    {1113, "Identifier",                                            32,  4},
    {1114, "Serial",                                                32,  4},
    {1115, "Interface",                                              8,  1},
    {1116, "AntitamperParziale",                                     8,  1},
    {1117, "AntitamperBeep",                                         8,  1},
    {1118, "AntitamperLed",                                          8,  1},
    {1119, "AntitamperLedRidotto",                                   8,  1},
    {1120, "Zona",                                                   8,  1},
    {1121, "Polling",                                               16,  2},
    {1122, "PollingByte",                                            8,  1},
    {1123, "DurataSuono",                                            8,  1},
    {1124, "DurataAttuazione",                                       8,  1},
    {1125, "TipoSuonoRidotto",                                      32,  4},
    {1126, "TipoSuono",                                             32,  4},
    {1127, "Watchdog",                                               8,  1},
    {1128, "SogliaImpulsi",                                          8,  1},
    {1129, "SogliaLuminosita250",                                    8,  1},
    {1130, "SogliaLuminosita",                                       6,  1},
    {1131, "SogliaTempo",                                            8,  1},
    {1132, "SogliaTamper",                                           4,  1},
    {1133, "SogliaTamperBeep",                                       8,  1},
    {1134, "SogliaTamperCompleta",                                   8,  1},
    {1135, "SogliaTamperRidotta",                                    7,  1},
    {1136, "SogliaTamperSupervisore",                                8,  1},
    {1137, "SogliaTamperSupervisoreRF",                              5,  1},
    {1138, "SogliaAllarmeContatti",                                  8,  1},
    {1139, "SogliaTamperSegnalazioni",                               7,  1},
    {1140, "Segnalazioni",                                           7,  1},
    {1141, "Led",                                                    8,  1},
    {1142, "Scan",                                                  16,  2},
    {1143, "NumeroInterfaccia15",                                    8,  1},
    {1144, "NumeroInterfaccia3",                                     8,  1},
    {1145, "RegistraChiaviSAI",                                      0,  0},
    {1146, "DefaultRouter",                                         16,  2},
    {1147, "Priority",                                               8,  1},
    {1148, "AudioMode",                                              8,  1},
    {1149, "CallMode",                                               8,  1},
    {1150, "SquelchThreshold",                                       4,  1},
    {1151, "DPTClimaZone",                                           8,  1},
    {1152, "DPTTx",                                                  8,  1},
    {1153, "DPTValueTemp",                                           8,  1},
    {1154, "CodiceTastierino",                                       0,  0},
    {1155, "RFDevicesManage",                                       51,  8},
    {1156, "EnOceanDevicesManage",                                  80, 10},
    {1157, "RadioDevicesManage",                                    32,  4},
    {1158, "CAKeysManageBadge",                                      0,  0},
    {1159, "CAKeysManageTransponder",                                0,  0},
    {1160, "SAIKeysManage",                                          0,  0},
    {1161, "SET_TEMPERATURE_VALUE",                                 15,  2},
    {1162, "SET_WEEK_TEMPERATURE",                                  15,  2},
    {1163, "SET_CLIMATE_DAY_TIMING",                                15,  2},
    {1164, "SET_RANGE_TEMPERATURE",                                 15,  2},
    {1165, "DPTSwitch",                                              1,  1},
    {1166, "DPTClimaForcedOff",                                      8,  1},
    {1167, "DPTLoadManagerOnOff",                                    1,  1},
    {1168, "DPTUpDown",                                              1,  1},
    {1169, "DPTInfoUpDown",                                          1,  1},
    {1170, "DPTDimmingValue",                                        8,  1},
    {1171, "DPTDimmingValue63",                                     16,  2},
    {1172, "DPTDimmingValue87",                                      8,  1},
    {1173, "DPTDimmingValue6F",                                     16,  2},
    {1174, "DPTDimmingValue7B",                                     16,  2},
    {1175, "DPTControlDimming",                                      4,  1},
    {1176, "DPTFancoil",                                             8,  1},
    {1177, "DPTStartStop",                                           4,  1},
    {1178, "DPTStartStopStep",                                       4,  1},
    {1179, "DPTSystemStatus",                                        8,  1},
    {1180, "DPTSystemStatusLed",                                    16,  2},
    {1181, "DPTDeviceStatus",                                        8,  1},
    {1182, "DPTDeviceStatusTransponder",                             6,  1},
    {1183, "DPTDeviceStatusBadge",                                   6,  1},
    {1184, "DPTDemand",                                             32,  4},
    {1185, "DPTDemandTransponder",                                  80, 10},
    {1186, "DPTDemandBadge",                                        72,  9},
    {1187, "DPTDemandTastierino",                                   32,  4},
    {1188, "DPTActivationDeactivationSAI",                           8,  1},
    {1189, "DPTQuessaScene",                                         8,  1},
    {1190, "DPTSetupClima",                                         31,  4},
    {1191, "DPTInfoClimaReport",                                    32,  4},
    {1192, "DPTFancoilSetupClima",                                  40,  5},
    {1193, "DPTFancoilInfoClimaReport",                             40,  5},
    {1194, "DPTInfoClimaRequest",                                    1,  1},
    {1195, "DPTRFBridgeManagement",                                 31,  4},
    {1196, "DPTRFDeviceRemove",                                     32,  4},
    {1197, "DPTSystemSound",                                         8,  1},
    {1198, "PDTSensoreCorrente",                                    32,  4},
    {1199, "DPTOnOff",                                               1,  0},
    {1200, "DPTInfoOnOff",                                           1,  0},
    {1201, "DPTAscoltoAmbientaleOnOff",                              0,  0},
    {1202, "DPTInfoAscoltoAmbientaleOnOff",                          0,  0},
    {1203, "DPTChiamataGeneraleOnOff",                               0,  0},
    {1204, "DPTInfoChiamataGeneraleOnOff",                           0,  0},
    {1205, "DPTChiamataSelettivaOnOff",                              0,  0},
    {1206, "DPTInfoChiamataSelettivaOnOff",                          0,  0},
    {1207, "DPTBabyControlOnOff",                                    0,  0},
    {1208, "DPTInfoBabyControlOnOff",                                0,  0},
    {1209, "DPTStepStopUpDown",                                      0,  0},
    {1210, "DPTInfoMoveUpDown",                                      0,  0},
    {1211, "DPTSleep",                                               0,  0},
    {1212, "DPTInfoSleep",                                           0,  0},
    {1213, "DPTChPlus_TrackPlus",                                    0,  0},
    {1214, "DPTCall",                                                0,  0},
    {1215, "DPTGenericCommandTx",                                    0,  0},
    {1216, "DPTInfoTx",                                              0,  0},
    {1217, "DPTChannel",                                             0,  0},
    {1218, "DPTInfoChannel",                                         0,  0},
    {1219, "DPTChannelControl",                                      0,  0},
    {1220, "DPTAudioZone",                                           0,  0},
    {1221, "DPTAudioZoneControl",                                    0,  0},
    {1222, "DPTAudioMasterSlave",                                    0,  0},
    {1223, "DPTQuessaKnx",                                           0,  0},
    {1224, "DPTDisabilitazioneTasti",                                0,  0},
    {1225, "DPTAudioPriority",                                       0,  0},
    {1226, "DPTInfoVolume",                                          0,  0},
    {1227, "DPTInfoAudio",                                           0,  0},
    {1228, "DPTMemoryControl",                                       0,  0},
    {1229, "DPTInfoMemory",                                          0,  0},
    {1230, "DPTSkipMemoryIR",                                        0,  0},
    {1231, "DPTSkipMemoryFM",                                        0,  0},
    {1232, "DPTScanFrequency",                                       0,  0},
    {1233, "DPTSetFrequency",                                        0,  0},
    {1234, "DPTSkipFrequency",                                       0,  0},
    {1235, "DPTRDSStringOut",                                        0,  0},
    {1236, "DPTInfoFrequencyMemory",                                 0,  0},
    {1237, "DPTInfoRSSI",                                            0,  0},
    {1238, "DPTInfoFrequency",                                       0,  0},
    {1239, "DPTSkipSource",                                          0,  0},
    {1240, "DPTInfoPlayStop",                                        0,  0},
    {1241, "DPTInfoPause",                                           0,  0},
    {1242, "DPTInfoSkipMemoryIR",                                    0,  0},
    {1243, "DPTInfoSkipMemoryFM",                                    0,  0},
    {1244, "DPTInfoSource",                                          0,  0},
    {1245, "PDTInterFrameDelaySec",                                  0,  0},
    {1246, "DPTCntrlPBStatus",                                       0,  0},
    {1247, "DPTCntrlDBMenu",                                         0,  0},
    {1248, "DPTSkipPBTrack",                                         0,  0},
    {1249, "DPTShuffle",                                             0,  0},
    {1250, "DPTRepeat",                                              0,  0},
    {1251, "DPTSelectDBRecord",                                      0,  0},
    {1252, "DPTSkipDBRecord",                                        0,  0},
    {1253, "DPTPlayDBRecord",                                        0,  0},
    {1254, "DPTLowLevelQuessaString",                                0,  0},
    {1255, "DPTQuessaString",                                        0,  0},
    {1256, "DPTDBRecordStringOut",                                   0,  0},
    {1257, "DPTPBArtistStringOut",                                   0,  0},
    {1258, "DPTPBAlbumStringOut",                                    0,  0},
    {1259, "DPTPBTrackStringOut",                                    0,  0},
    {1260, "DPTPBInfoStatus",                                        0,  0},
    {1261, "DPTInfoShuffle",                                         0,  0},
    {1262, "DPTInfoRepeat",                                          0,  0},
    {1263, "DPTInfoConnect",                                         0,  0},
    {1264, "DPTIRMessage",                                           0,  0},
    {1265, "DPTIRCommand",                                           0,  0},
    {1266, "DPTSAIStatusResponse",                                   0,  0},
    {1267, "DPTSAIEnable",                                           0,  0},
    {1268, "DPTEventSAIEnabledDisabled",                             0,  0},
    {1269, "DPTEventSAIIntrusionAlarm",                              0,  0},
    {1270, "DPTEventSAITechnicalAlarm",                              0,  0},
    {1271, "DPTEventSAITamperAlarm",                                 0,  0},
    {1272, "DPTEventSAIFaultAlarm",                                  0,  0},
    {1273, "DPTEventsSAICountRequest",                               0,  0},
    {1274, "DPTEventsSAICountResponse",                              0,  0},
    {1275, "DPTEventsListSAIRequest",                                0,  0},
    {1276, "DPTEventsListSAIResponse",                               0,  0},
    {1277, "DPTEventsLoadControlCountRequest",                       0,  0},
    {1278, "DPTEventsLoadControlCountResponse",                      0,  0},
    {1279, "DPTEventsListLoadControlRequest",                        0,  0},
    {1280, "DPTEventsListLoadControlResponse",                       0,  0},
    {1281, "DPTVideoEntryPhoneCommand",                              0,  0},
    {1282, "DPTLoadManagerForcedOff",                                8,  1},
    {1283, "DPTLoadManagerForcedOn",                                 1,  1},
    {1284, "DPTSAIAlarmReset",                                       0,  0},
};
// clang-format on

// ---- Profiles ------------------------------------------------------------------------------

struct SolvoCodeRange {
    uint16_t first;
    uint16_t last;
};

// What tells one Solvo codec from another (the bus line and the audio line
// share every rule but these): which type rows it knows, the lengths it gives
// them, its boolean types, its text forms and its log lines. A second codec
// is a second record, not a copy of the functions.
struct SolvoProfile {
    std::string_view log_head;  // "Solvoutil->"
    std::string_view family;    // the name inside the operation names: convert_hexstringto<family>groupaddress
    std::span<const SolvoCodeRange> kept_types;  // rows whose names (and code texts) this codec reads
    std::span<const SolvoType> lengths;          // bits and bytes by code (names unused); absent codes give 0
    std::span<const SolvoCodeRange> booleans;    // check_datapointtypeasboolean
    bool padded_texts;                           // "%2i/%1i/%3i" and "%4u", or "%i/%i/%i" and "%u"
    std::array<int, 2> start_index_bases;        // the start index's first and second reading
    std::string_view type_lookup_head;           // head of the type lookup's empty-text line
};

inline constexpr SolvoCodeRange kSolvoBusKept[] = {{1001, 1284}};
inline constexpr SolvoCodeRange kSolvoBusBooleans[] = {{1001, 1014}, {1033, 1033}, {1165, 1169}};

inline constexpr SolvoProfile kSolvoBus = {
    "Solvoutil->", "solvo", kSolvoBusKept, kSolvoTypes, kSolvoBusBooleans, true, {16, 10}, "Solvoutil->",
};

bool solvo_in_ranges(std::span<const SolvoCodeRange> ranges, int code);

// The code a type name or the decimal text of a code names among the
// profile's kept rows (first row in code order), kSolvoTypeUnknown when none;
// no result for an absent or empty text.
std::optional<int> solvo_type_code(const SolvoProfile& profile, std::string_view text);
// The profile's lengths of a code; 0 for a code it gives none.
int solvo_type_bits(const SolvoProfile& profile, int code);
int solvo_type_bytes(const SolvoProfile& profile, int code);

// The bus line's lengths (kSolvoBus).
int get_datalengthfromdatapointtype(int code);
int get_bytedatalengthfromdatapointtype(int code);
// The type's name for the codes the core shows by name, else "NO_DPT".
const char* convert_datapointtypetohexstring(int code);
// Whether a received length (bits) fits a configured one: a configured 6
// takes up to 6, a configured 8 only 8, any other the same number of bytes.
bool solvo_compare_compatible_datalengths(uint8_t configured, uint8_t received);

// ---- Plant records -------------------------------------------------------------------------

// One field of an outgoing datapoint, a slot of the objects space. The slots
// of one group address lie next to each other; the multi-field encoder
// relies on that.
struct system2knxelement {
    int32_t ObjectID = 0;
    std::string GroupAddress;
    std::string Dpt;
    std::string DptFieldName;
    int32_t BitLength = 0;
    int32_t Offset = 0;  // bits from the start of the payload
    int32_t IndexID = 0;
    int32_t IsValid = 0;
    std::string CurrentValue;
};

struct system2knx {
    int32_t Index = 0;
    int32_t IsPresent = 0;
    system2knxelement Element;
};

// One object bound to a field of an incoming address or property; a
// datapoint's fields in field order. Lengths are texts as the plant rows
// hold them.
struct knx2systemelementsolvoobject {
    int32_t ObjectID = 0;
    std::string ObjectName;
    std::string Dpt;
    std::string DptFieldName;
    std::string BitLength;
    std::string Offset;
    int32_t IsValid = 0;
    std::string CurrentValue;
    int32_t ExternalRef = -1;
};

// One field option label: the symbol and label of a field's numeric value.
struct folelement {
    int32_t Index = 0;
    int32_t IsPresent = 0;
    std::string Dpt;
    std::string DptFieldName;
    std::string SymValue;
    std::string NumValue;
    std::string LblValue;
};

// ---- Field mechanics ------------------------------------------------------------------------

// The elements [first, last] of the datapoint that element `written` belongs
// to: the present neighbours with its type and group address (without
// regard to case). `written` must index `elements`.
std::pair<size_t, size_t> solvo_datapoint_run(std::span<const system2knx> elements, size_t written);

// Where the multi-field encoders write: byte `byte` grows by one for a field
// that starts on a byte boundary past the first, and once per further byte a
// long field fills. Nothing lands past the buffer's end.
struct SolvoPlacement {
    std::vector<uint8_t> bytes;
    size_t byte = 0;

    // The byte a field at `offset` starts in, advancing as above.
    void open(int32_t offset);
    // `value` into the open byte at shift offset mod 8: a field of up to 8 bits
    // within the byte (bits past bit 7 are lost), a longer one most
    // significant bits first over the following bytes. A negative length or
    // offset places nothing.
    void place(int64_t value, int32_t bits, int32_t offset);
    // Only the part of `value` that falls in `at`, masked to `bits` and shifted.
    void merge(size_t at, int64_t value, int32_t bits, int32_t shift);
};

// The field lengths and offsets of a received datapoint, as the field walk reads them.
struct SolvoFieldShape {
    int32_t bits = 0;
    int32_t offset = 0;
};

SolvoFieldShape solvo_field_shape(const knx2systemelementsolvoobject& field);

// The values of a received payload's fields. Each field closes in the byte
// its last bit lies in; it is read from the window of bytes that ends there
// and is as long as the field being waited for, read as one hexadecimal
// number within the box's 32-bit long. `one_byte` reads every field inside
// its closing byte (the current sensor's layout). Fields past the payload
// have no value.
struct SolvoWalk {
    std::vector<std::optional<int64_t>> values;
    // Set when a window is no hexadecimal number: the errno value for the
    // log line and the field being waited for; the values are then void.
    std::optional<int> failure;
    size_t failed_field = 0;
};

SolvoWalk solvo_walk_fields(std::string_view payload, std::span<const SolvoFieldShape> fields, bool one_byte);
