// One 16,384-byte read exchange with the controller over a socket pair, end
// to end: the display's link and receive thread on one end, the fake
// controller on the other. Besides the wall time it reports the display's own
// share: the processor time of the calling thread and of the receive thread
// (everything but waiting), per exchange and against the 270 ms the block
// takes on a 1 Mbit/s bus.
#include "fakecontroller/fakecontroller.h"
#include "link/canlink.h"
#include "link/canprotocol.h"
#include "support/temproot.h"

#include <benchmark/benchmark.h>
#include <ctime>
#include <pthread.h>

namespace {

constexpr double kWireTimeMs = 270.0;
constexpr uint32_t kReadCommand = 0x100C9;

double cpuMs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

} // namespace

static void BM_ReadExchange16K(benchmark::State &state)
{
    TempRoot root;
    FakeControllerLink link;
    if (!link.isReady()) {
        state.SkipWithError("link did not open");
        return;
    }
    QByteArray image(CAN_MAX_BLOCKSIZE, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 13);
    link.ecu().setImage(kReadCommand, image);
    clockid_t rxClock;
    pthread_getcpuclockid(canrx_thread_p.native_handle(), &rxClock);
    static uint8_t buffer[CAN_MAX_BLOCKSIZE];
    double exchangeMs = 0;
    double receiveMs = 0;
    int failures = 0;
    for (auto _ : state) {
        const double exchangeBefore = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        const double receiveBefore = cpuMs(rxClock);
        USBCommandHeaderStruct h{kReadCommand, 0, 0, CAN_MAX_BLOCKSIZE};
        failures += CAN_Command(&h, nullptr, 0, 1, buffer, CAN_MAX_BLOCKSIZE, 1, 1000, 1) != 0;
        exchangeMs += cpuMs(CLOCK_THREAD_CPUTIME_ID) - exchangeBefore;
        receiveMs += cpuMs(rxClock) - receiveBefore;
    }
    if (failures)
        state.SkipWithError("an exchange failed");
    const double n = double(state.iterations());
    state.counters["exchange_ms"] = exchangeMs / n;
    state.counters["rxthread_ms"] = receiveMs / n;
    state.counters["share_%"] = (exchangeMs + receiveMs) / n / kWireTimeMs * 100.0;
    state.SetBytesProcessed(int64_t(state.iterations()) * CAN_MAX_BLOCKSIZE);
}
BENCHMARK(BM_ReadExchange16K)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
