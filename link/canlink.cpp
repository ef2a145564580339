#include "link/canlink.h"

#include "link/crc32.h"

int can_socket = 0;

int get_can_socket()
{
    return can_socket;
}
void set_can_socket(int socket)
{
    can_socket = socket;
}
