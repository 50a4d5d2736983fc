// The bus monitor's connections (see eibd_busmonitor_access.h).
#include "eibd_busmonitor_access.h"

#include "eibd_notify_stream.h"
#include "logging.h"

int eibdbusmonitor_eibd_connect(const std::string& address, int port, int& connection) {
    return notify_stream_connect(address, port,
                                 "EIBDBUSMONITORutil->eibdbusmonitor_eibd_connect error opening socket EIBDGateway "
                                 "clientside for BusMonitor",
                                 kEbmgNoConnection, connection);
}

int eibdbusmonitor_eibd_disconnect(int connection) { return notify_stream_disconnect(connection); }

int eibdbusmonitord_tpuart_connect(const std::string& url, KnxdConnection& connection) {
    connection = KnxdConnection(url);
    if (!connection.open()) {
        error("EIBDBusMonitorutil->eibdbusmonitord_tpuart_connect failed");
        return -1;
    }
    verbose_info("[hvrad] Connected to EIB-TPUART Drivers on 'eibd'");
    return 0;
}

int eibdbusmonitord_tpuart_disconnect(KnxdConnection& connection) {
    connection.close();
    return 0;
}
