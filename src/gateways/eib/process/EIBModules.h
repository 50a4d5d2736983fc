// The listener and speaker children of the EIB gateway, one pair per kind of
// bus access. Each takes its own pipe end and the section record and never
// returns. The IP children are EIBModulesIP's. The others' bus work is not
// built yet: until it is, each runs the skeleton's stand-in (the listener
// holds its pipe, the speaker drops the command lines it reads), so that
// sections of every kind start and serve.
#pragma once

#include "EIBGatewayutil.h"

void perform_module_eiblistener_ip_ABB(int notify_endpoint, t_eibgateway gateway);
void perform_module_eibspeaker_ip_ABB(int notify_endpoint, t_eibgateway gateway);
void perform_module_eiblistener_ip_SIEMENS(int notify_endpoint, t_eibgateway gateway);
void perform_module_eibspeaker_ip_SIEMENS(int notify_endpoint, t_eibgateway gateway);
void perform_module_eiblistener_tpuart(int notify_endpoint, t_eibgateway gateway);
void perform_module_eibspeaker_tpuart(int notify_endpoint, t_eibgateway gateway);
void perform_module_eiblistener_eibd_tpuart(int notify_endpoint, t_eibgateway gateway);
void perform_module_eibspeaker_eibd_tpuart(int notify_endpoint, t_eibgateway gateway);
