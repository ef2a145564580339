// Playback of data logs. The input, read as a plain (".dl") or compressed
// (".dlz") log, is opened as playback opens it (header, channel map,
// configuration) and its records are decoded to the end. Then its bytes,
// taken as records and written as the recorder writes a compressed log, are
// cut where the input says: the cut file plays every record that is whole in
// it, as written, and nothing else.
//
// Input: one byte of flags (bit 0: the input is a compressed log), two bytes
// that choose the cut, then the log or the record bytes.
#include "fuzz/fuzzsupport.h"
#include "link/datalog.h"
#include "link/playback.h"
#include "platform/rootfs.h"

#include <QByteArray>
#include <QList>
#include <cstdio>
#include <vector>

namespace {
std::string real(const char *logical)
{
    return platform::sysPathStd(logical);
}

// Every record of a log, decoded as playback decodes it.
QList<QByteArray> decodeRecords(const std::string &path, bool compressed, bool *startRead)
{
    QList<QByteArray> records;
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        fuzz::fail("opening the log", __FILE__, __LINE__);
    fread_z_mode(compressed);
    fgetc_z_reset();
    static std::vector<char> start(DATALOG_DATA_OFFSET);
    *startRead = fread_z(start.data(), DATALOG_HEADER_SIZE, 1, file) == 1 &&
                 fread_z(start.data(), DATALOG_CONFIG_SIZE, 1, file) == 1;
    QByteArray record(DATALOG_RECORD_SIZE, '\0');
    while (*startRead && fread_z(record.data(), DATALOG_RECORD_SIZE, 1, file) == 1)
        records << record;
    std::fclose(file);
    return records;
}

// Writes `parts` as the recorder writes a compressed log; the file's size
// after each part.
QList<long> writeCompressed(const std::string &path, const QList<QByteArray> &parts)
{
    QList<long> ends;
    FILE *file = fopen_rle(path.c_str(), "wb");
    if (!file)
        fuzz::fail("creating the log", __FILE__, __LINE__);
    for (const QByteArray &part : parts) {
        FUZZ_CHECK(fwrite_rle(part.constData(), size_t(part.size()), 1, file) == 1);
        FUZZ_CHECK(fcomplete_rle(file) == 0);
        FUZZ_CHECK(std::fflush(file) == 0);
        ends << std::ftell(file);
    }
    FUZZ_CHECK(fclose_rle(file) == 0);
    return ends;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    if (size < 3)
        return 0;
    const bool compressed = data[0] & 1;
    const unsigned cutChoice = unsigned(data[1]) | unsigned(data[2]) << 8;
    const QByteArray body(reinterpret_cast<const char *>(data + 3), int(size - 3));

    // The input as a log of its own.
    const char *logical = compressed ? "/internal/in.dlz" : "/internal/in.dl";
    fuzz::writeFile(logical, data + 3, size - 3);
    const std::string path = real(logical);
    if (FILE *playing = cansimulator_open(path.c_str())) {
        (void)playing;
        cansimulator_close();
    }
    bool startRead = false;
    decodeRecords(path, compressed, &startRead);

    // The input as records, written and cut.
    QList<QByteArray> parts{QByteArray(DATALOG_HEADER_SIZE, 'h'),
                            QByteArray(DATALOG_CONFIG_SIZE, 0)};
    for (int r = 0; r < 3 && !body.isEmpty(); ++r) {
        QByteArray record;
        while (record.size() < DATALOG_RECORD_SIZE)
            record += body.mid(r % body.size()) + body.left(r % body.size());
        record.truncate(DATALOG_RECORD_SIZE);
        parts << record;
    }
    const char *whole = "/internal/whole.dlz";
    const QList<long> ends = writeCompressed(real(whole), parts);
    const QByteArray file = fuzz::readFile(whole);
    const int cut = ends[1] + int(cutChoice % unsigned(file.size() - ends[1] + 1));
    const char *cutLog = "/internal/cut.dlz";
    fuzz::writeFile(cutLog, reinterpret_cast<const uint8_t *>(file.constData()), size_t(cut));
    const QList<QByteArray> played = decodeRecords(real(cutLog), true, &startRead);
    FUZZ_CHECK(startRead);
    int wholeRecords = 0;
    while (2 + wholeRecords < ends.size() && ends[2 + wholeRecords] <= cut)
        ++wholeRecords;
    FUZZ_CHECK(played.size() >= wholeRecords);
    FUZZ_CHECK(played.size() <= parts.size() - 2);
    for (int i = 0; i < played.size(); ++i)
        FUZZ_CHECK(played[i] == parts[2 + i]);
    return 0;
}
