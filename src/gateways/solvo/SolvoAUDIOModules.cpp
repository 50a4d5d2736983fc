// The Solvo audio gateway's children (see SolvoAUDIOModules.h).
#include "SolvoAUDIOModules.h"

#include "SolvoModules.h"

void perform_module_solvoaudiolistener_eibd(int notify_endpoint, t_solvoaudiogateway gateway) {
    solvo_listener_body(SolvoLine::Audio, notify_endpoint, gateway);
}

void perform_module_solvoaudiospeaker_eibd(int notify_endpoint, t_solvoaudiogateway gateway) {
    solvo_speaker_body(SolvoLine::Audio, notify_endpoint, gateway);
}
