// The SOAP engine's namespace table of the web service's interface. The
// gSOAP runtime refers to it by name, so every program that links the
// client must define it once: it is compiled into each program that uses
// the hvracmd library (the program and its tests), not into the library.
#include "hvraws.nsmap"
