#include "link/canprotocol.h"

#include <cstring>

uint8_t CanRxBuffer[CANRXBUFFER_SIZE];

int CAN_Command(USBCommandHeaderStruct *, const void *, uint32_t, int, void *, uint32_t, int,
                uint32_t, int)
{
    return CANCMD_REFUSED;
}

int CAN_TargetedCommand(uint32_t, uint32_t, USBCommandHeaderStruct *, const void *, uint32_t, int,
                        void *, uint32_t, int, uint32_t, int)
{
    return CANCMD_REFUSED;
}

int CAN_TargetedCommandTxOnly(uint32_t, uint32_t, USBCommandHeaderStruct *, const void *, uint32_t,
                              int, uint32_t, int)
{
    return CANCMD_REFUSED;
}

int CAN_TargetedCommandRxOnly(void *, uint32_t *, USBCommandHeaderStruct *, int, uint32_t, int)
{
    return CANCMD_REFUSED;
}

int CAN_RxWait(uint32_t)
{
    return 1;
}

void CAN_FlushRxQueue() {}

void memcpy_SwapBytes_32(void *destination, const void *source, uint32_t length)
{
    std::memmove(destination, source, length);
}

int receiveAsyncZarnCanCommand(ZarnCanMsg *)
{
    return -1;
}

int sendZarnCANresponse(int, uint32_t, uint32_t, const USBCommandHeaderStruct *, const void *)
{
    return -1;
}

int sendAsyncZarnCanCommand(int, uint32_t, uint32_t, const USBCommandHeaderStruct *, const void *)
{
    return -1;
}

void canprotocol_reset() {}
