// The core's services that the run-on-element engine hands over to.
#pragma once

// Hands them to the engine; once, before any servant is forked.
void install_runonelement_senders();
