// GPS feed client.
// Not built yet: each operation below does nothing until its subsystem lands.
#include "CarplayLib.h"

int socket_connect(int fd, sockaddr* address, int length)
{
    return ::connect(fd, address, static_cast<socklen_t>(length));
}

void CCarplayLib::carplay_gps_socket()
{
}

void CCarplayLib::carplay_gps_socket_stop()
{
}

void CCarplayLib::carplay_gps_take_chunk(const char*, size_t)
{
}

QString CCarplayLib::get_carplay_gpsinfomation_to_AA()
{
    return QString();
}
