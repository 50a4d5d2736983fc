#include "EIBDutil.h"

#include <eibclient.h>

#include "utility.h"

int eibd_tpuart_sendprogmodestatusrequestdatagram(const std::string& url, uint16_t address) {
    EIBConnection* connection = EIBSocketURL(url.c_str());
    if (connection == nullptr) {
        warning("EIBDutil->eibd_tpuart_sendprogmodestatusrequestdatagram error calling function EIBSocketURL");
        return -1;
    }
    const int result = EIB_M_Progmode_Status(connection, address);
    if (result == -1)
        warning("EIBDutil->eibd_tpuart_sendprogmodestatusrequestdatagram error calling function "
                "EIB_M_Progmode_Status");
    EIBClose(connection);
    return result;
}
