// The core's and the keep-alive process's database-held settings live with
// every other component's settings in the foundation library; this header
// keeps the core's includes short.
#pragma once

#include "dbsettings.h"
