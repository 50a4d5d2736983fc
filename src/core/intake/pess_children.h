// The PESS panel's status numbers and the child objects that show their
// fields: for each parent receiver, the child relation, the request a child
// gets and the bits of each child VALUES_TYPE. Other bits reach no child.
#pragma once

#include "bus_intake.h"
#include "fsmcore_requests.h"

namespace pess {

inline constexpr intake::ChildTable kAreaChildren{
    "PESS_AREA_CHILD_RELATION",
    fsmreq::RECEIVEPESSAREACHILDSTATUSCHANGE,
    "FSMCoreFunctions->fsm_receivepessareastatuschange error notifying area child '{child}'-'{type}' object change to "
    "fsmcore - exit code {rc}",
    "FSMCoreFunctions->fsm_receivepessareastatuschange error: unknown child type '{type}' (ID {child})",
    {{{"PESS_AREA_STATUS", 0x01}, {"PESS_AREA_MEMORYALARM", 0x02}, {"PESS_AREA_READY", 0x04}, {"PESS_AREA_LOCK", 0x08}}}};

inline constexpr intake::ChildTable kFunctionChildren{
    "PESS_FUNCTION_CHILD_RELATION",
    fsmreq::RECEIVEFUNCTIONCHILDSTATUSCHANGE,
    "FSMCoreFunctions->fsm_receivepessfunctionstatuschange error notifying function child object '{child}'-'{type}' "
    "object change to fsmcore - exit code {rc}",
    "FSMCoreFunctions->fsm_receivepessfunctionstatuschange error: function child object '{child}' type '{type}' "
    "unknown",
    {{{"PESS_FUNCTION_STATUS", 0x01}, {"PESS_FUNCTION_LOCK", 0x02}}}};

inline constexpr intake::ChildTable kH24AlarmChildren{
    "PESS_H24ALARM_CHILD_RELATION",
    fsmreq::RECEIVEPESSH24ALARMCHILDSTATUSCHANGE,
    "FSMCoreFunctions->fsm_receivepessh24alarmstatuschange error notifying h24alarm child '{child}'-'{type}' object "
    "change to fsmcore - exit code {rc}",
    "FSMCoreFunctions->fsm_receivepessh24alarmstatuschange error: unknown child type '{type}' (ID {child})",
    {{{"PESS_H24ALARM_STATUS", 0x01}, {"PESS_H24ALARM_ENABLE", 0x02}}}};

// An input's state takes two bits: 0 to 3.
inline constexpr intake::ChildTable kInputChildren{
    "PESS_INPUT_CHILD_RELATION",
    fsmreq::RECEIVEPESSINPUTCHILDSTATUSCHANGE,
    "FSMCoreFunctions->fsm_receivepessinputstatuschange error notifying input child '{child}'-'{type}' object change "
    "to fsmcore - exit code {rc}",
    "FSMCoreFunctions->fsm_receivepessinputstatuschange error: unknown child type '{type}' (ID {child})",
    {{{"PESS_INPUT_STATUS", 0x03},
      {"PESS_INPUT_MEMORYALARM", 0x04},
      {"PESS_INPUT_ENABLE", 0x08},
      {"PESS_INPUT_EXCLUDE", 0x10}}}};

}  // namespace pess
