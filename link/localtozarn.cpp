#include "link/localtozarn.h"

#include "link/odometer.h"
#include "link/playback.h"
#include "link/shiftlight.h"
#include "platform/fileops.h"
#include "platform/log.h"
#include "platform/rootfs.h"
#include "platform/safesave.h"
#include "platform/shell.h"

#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

local_to_zarn_struct local_to_zarn;
void (*local_settings_plugins_init)() = nullptr;

namespace {

// Guards odo_speed_source against the receive thread; a leaf lock.
std::mutex speedSourceLock;

const char *const SAFE_FORMAT = "%.2f";
enum : uint32_t { HEADER_SIZE = 12, CHUNK_HEADER_SIZE = 12 };

template <size_t N> void set_text(char (&field)[N], const char *text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text, strnlen(text, N - 1));
}

template <size_t N> void terminate_text(char (&field)[N])
{
    if (!std::memchr(field, 0, N))
        field[N - 1] = 0;
}

void set_bands(local_channel_record &r, float low, float high)
{
    r.range_low = r.gauge_min = r.normal_low = r.caution_low = low;
    r.range_high = r.gauge_max = r.normal_high = r.caution_high = high;
}

void set_speed_defaults()
{
    setOdometerSpeedSource(1);
    local_to_zarn.tire_diameter = 27.1f;
    local_to_zarn.axle_ratio = 3.73f;
    local_to_zarn.pulses_per_rev = 4.0f;
}

void set_odometer_row()
{
    local_channel_record &r = local_to_zarn.records[LOCAL_ROW_ODOMETER];
    set_text(r.name, "Odometer");
    set_text(r.units, "mi");
    set_text(r.format, "%6.1f");
    r.io_type = 1;
    r.range_low = r.gauge_min = r.normal_low = 0.0f;
    r.range_high = r.gauge_max = r.normal_high = 999999.0f;
}

// Every text field ends inside its bounds, whatever the file held.
void terminate_all_text()
{
    for (local_channel_record &r : local_to_zarn.records) {
        terminate_text(r.name);
        terminate_text(r.notes);
        terminate_text(r.units);
        terminate_text(r.format);
    }
}

std::string settings_path()
{
    return platform::sysPathStd(DASHCONFIG_PATH);
}

// Writes header, table and chunks to an open stream (the save's bytes in
// memory); the messages name the step that failed.
bool write_settings(FILE *f)
{
    const uint32_t header[3] = {DASHCONFIG_MAGIC, DASHCONFIG_VERSION, HEADER_SIZE};
    if (std::fwrite(header, sizeof(header), 1, f) != 1) {
        vlog::systemError(lcLink(), "cannot write settings");
        return false;
    }
    // A playing log switches GPS rows on for itself only; the file keeps the
    // types the user chose.
    local_to_zarn_struct table;
    std::memcpy(&table, &local_to_zarn, sizeof table);
    typesBeforePlayback(table);
    if (std::fwrite(&table, sizeof(table), 1, f) != 1) {
        vlog::systemError(lcLink(), "cannot write gcf");
        return false;
    }
    if (write_shiftlight_icf(f) != 1) {
        vlog::systemError(lcLink(), "cannot write shiftlight icf");
        return false;
    }
    if (std::fflush(f) != 0) {
        vlog::systemError(lcLink(), "cannot write settings");
        return false;
    }
    return true;
}

// Reads the chunks behind the table. Only the shift-light record is known;
// a chunk of another size gives what fits and the reader goes on at the
// chunk's end, so a damaged or newer chunk never costs the table. The file
// holds one chunk per record: past a few dozen, what follows is filler or
// damage, and stepping through it would only hold up the start.
void read_chunks(QFile &file)
{
    enum { MAX_CHUNKS = 64 };
    std::memset(&shiftlight_icf, 0, sizeof(shiftlight_icf));
    for (int chunk = 0; chunk < MAX_CHUNKS; ++chunk) {
        uint32_t head[3];
        const qint64 start = file.pos();
        if (file.read(reinterpret_cast<char *>(head), sizeof(head)) != qint64(sizeof(head)))
            return;
        const qint64 content = head[2] > CHUNK_HEADER_SIZE ? head[2] - CHUNK_HEADER_SIZE : 0;
        if (head[0] == SHIFTLIGHT_CHUNK_TAG && head[1] == SHIFTLIGHT_CHUNK_VERSION) {
            const qint64 want = qMin<qint64>(content, sizeof(shiftlight_icf));
            if (file.read(reinterpret_cast<char *>(&shiftlight_icf), want) != want)
                vlog::info(lcLink(), "short shiftlight icf\n");
            vlog::info(lcLink(), " Shiftlight ICF read\n");
        } else if (head[0] == SHIFTLIGHT_CHUNK_TAG) {
            vlog::info(lcLink(), "unknown shiftlight icf ver %d\n", int(head[1]));
        }
        if (!file.seek(start + qint64(sizeof(head)) + content) || file.atEnd())
            return;
    }
    vlog::info(lcLink(), "ignoring what follows the settings chunks\n");
}

bool read_exact(QFile &file, void *dest, qint64 n)
{
    return file.read(static_cast<char *>(dest), n) == n;
}

// Reads the table of a file of the given version into the global table,
// upgrading it; false (table untouched) for a short file.
bool read_table(QFile &file, uint32_t version)
{
    if (version >= 6) {
        local_to_zarn_struct body;
        if (!read_exact(file, &body, sizeof(body))) {
            vlog::systemError(lcLink(), "cannot restore settings");
            return false;
        }
        {
            std::lock_guard<std::mutex> guard(speedSourceLock);
            local_to_zarn = body;
        }
        if (version == 6)
            local_setting_update_v6_to_v7();
        return true;
    }
    vlog::info(lcLink(), version == 4 ? "upgrading local config v4->v6\n"
                                      : "upgrading local config v5->v6\n");
    char old[DASHCONFIG_OLD_BODY_SIZE];
    if (!read_exact(file, old, sizeof(old))) {
        vlog::systemError(lcLink(), "cannot upgrade settings");
        return false;
    }
    const size_t records = offsetof(local_to_zarn_struct, records[LOCAL_ROW_ODOMETER]);
    char *table = reinterpret_cast<char *>(&local_to_zarn);
    if (version == 4) {
        std::memcpy(table, old, records);
        std::memcpy(&local_to_zarn.accel_cal_x, old + records, 3 * sizeof(int32_t));
    } else {
        std::memcpy(table, old, sizeof(old));
    }
    // A version-5 file has no speed settings either: both take the defaults,
    // which keeps the axle ratio and pulse count from being zero.
    local_setting_update_v4_to_v5();
    local_setting_update_v5_to_v6();
    local_setting_update_v6_to_v7();
    return true;
}

int load_settings()
{
    const std::string path = settings_path();
    const int fd = platform::openRecordFile(path, O_RDONLY, "cannot open settings", true);
    platform::DescriptorFile file;
    if (!file.take(fd, QIODevice::ReadOnly))
        return 0;
    uint32_t header[3];
    if (!read_exact(file, header, sizeof(header))) {
        vlog::info(lcLink(), "cannot read settings\n");
        return 0;
    }
    const uint32_t version = header[1];
    if (header[0] != DASHCONFIG_MAGIC || version < 4 || version > DASHCONFIG_VERSION) {
        vlog::info(lcLink(), "settings for wrong product: %x ver: %x\n", header[0], version);
        return 0;
    }
    if (!read_table(file, version))
        return 0;
    terminate_all_text();
    if (local_to_zarn.records[LOCAL_ROW_ACC_LON].word_b != 0)
        vlog::info(lcLink(), "accel broadcast enabled\n");
    read_chunks(file);
    file.close();
    // An upgraded table is written back in the new layout; should that fail
    // the old file stays and the upgraded table is still good to use.
    if (version != DASHCONFIG_VERSION)
        save_local_settings();
    vlog::info(lcLink(), "restored settings from %s\n", DASHCONFIG_PATH);
    return 1;
}

} // namespace

QString local_text(const char *field, int size)
{
    return QString::fromLatin1(field, int(strnlen(field, size_t(size))));
}

bool is_float_format(const char *format, size_t size)
{
    const size_t len = strnlen(format, size);
    if (len == size)
        return false;
    auto digits = [&](size_t &i) {
        size_t n = 0;
        while (i < len && format[i] >= '0' && format[i] <= '9' && n <= 2)
            ++i, ++n;
        return n <= 2;
    };
    int conversions = 0;
    for (size_t i = 0; i < len;) {
        if (format[i++] != '%')
            continue;
        if (i < len && format[i] == '%') {
            ++i;
            continue;
        }
        while (i < len && std::strchr("-+ #0", format[i]))
            ++i;
        if (!digits(i))
            return false;
        if (i < len && format[i] == '.' && !digits(++i))
            return false;
        if (i >= len || !std::strchr("fFeEgGaA", format[i]))
            return false;
        ++i;
        ++conversions;
    }
    return conversions == 1;
}

const char *local_display_format(const local_channel_record &record)
{
    return is_float_format(record.format, sizeof(record.format)) ? record.format : SAFE_FORMAT;
}

int save_local_settings()
{
    vlog::info(lcLink(), "saving\n");
    // The file is put together in memory and handed whole to the safe save:
    // a marked temporary made in the settings folder, flushed and renamed
    // over the old file, never through a link. A save cut short leaves the
    // old file and a temporary the start-up sweeps away.
    char *data = nullptr;
    size_t size = 0;
    FILE *f = ::open_memstream(&data, &size);
    if (!f) {
        vlog::systemError(lcLink(), "cannot create settings");
        return 0;
    }
    bool ok = write_settings(f);
    ok = std::fclose(f) == 0 && ok;
    const QByteArray bytes = ok ? QByteArray(data, qsizetype(size)) : QByteArray();
    std::free(data);
    if (!ok)
        return 0;
    const QString path = QFile::decodeName(QByteArray::fromStdString(settings_path()));
    QString why;
    if (!platform::saveWholeFile(path, bytes, &why, 0644)) {
        vlog::info(lcLink(), "cannot write settings: %s\n", qPrintable(why));
        return 0;
    }
    vlog::info(lcLink(), "wrote settings to %s\n", DASHCONFIG_PATH);
    platform::shellSystem(QStringLiteral("sync&"));
    return 1;
}

int restore_local_settings()
{
    vlog::info(lcLink(), "restore local settings\n");
    const int result = load_settings();
    restoreOdoValue();
    if (local_settings_plugins_init)
        local_settings_plugins_init();
    return result;
}

void local_setting_update_v4_to_v5()
{
    set_odometer_row();
    set_speed_defaults();
}

void local_setting_update_v5_to_v6()
{
    set_odometer_row();
}

void local_setting_update_v6_to_v7()
{
    vlog::info(lcLink(), "upgrading local config v6->v7\n");
    local_to_zarn.can2_mode = 0;
}

void local_settings_defaults()
{
    struct RowDefaults {
        int first, last;
        const char *units, *format;
        float low, high;
        int io_type;
    };
    static const RowDefaults rows[] = {
        {0, 2, "g", "%.2f", -4, 4, 1},        {3, 5, "", "%3f", -360, 360, 0},
        {6, 8, "", "%4.f", -9999, 9999, 0},   {9, 9, "", "%3f", 0, 600, 0},
        {10, 10, "", "%1.f", 1, 3, 1},        {11, 11, "MPH", "%3.f", 0, 999, 1},
        {12, 12, "", "%.3f", -9000, 9000, 1}, {13, 13, "", "%.3f", -18000, 18000, 1},
        {14, 14, "ft", "%.0f", 0, 9000, 1},   {15, 15, "deg", "%3f", 0, 360, 1},
        {16, 35, "", "%.2f", 0, 5, 0},        {36, 36, "miles", "%.1f", 0, 999999, 1},
    };
    static const char *const names[16] = {
        "AccLon", "AccLat", "AccZ",       "GyroX",     "GyroY",   "GyroZ",    "MagX",    "MagY",
        "MagZ",   "ALS",    "GPS Status", "GPS Speed", "GPS Lat", "GPS Long", "GPS Elv", "GPS Dir"};

    {
        std::lock_guard<std::mutex> guard(speedSourceLock);
        std::memset(&local_to_zarn, 0, sizeof(local_to_zarn));
    }
    local_to_zarn.cylinders = 8;
    for (const RowDefaults &d : rows) {
        for (int i = d.first; i <= d.last; ++i) {
            local_channel_record &r = local_to_zarn.records[i];
            r.data.status = LOCAL_STATUS_NOSOURCE;
            r.io_type = d.io_type;
            set_text(r.units, d.units);
            set_text(r.format, d.format);
            set_bands(r, d.low, d.high);
            char name[LOCAL_NAME_SIZE];
            if (i < 16)
                std::snprintf(name, sizeof(name), "%s", names[i]);
            else if (i < LOCAL_ROW_FIRST_CAN)
                std::snprintf(name, sizeof(name), "io.%d", i - LOCAL_ROW_FIRST_PIN + 1);
            else if (i <= LOCAL_ROW_LAST_CAN)
                std::snprintf(name, sizeof(name), "can.%d", i - LOCAL_ROW_FIRST_CAN + 1);
            else
                std::snprintf(name, sizeof(name), "GPS Odometer");
            set_text(r.name, name);
        }
    }
    local_to_zarn.accel_cal_z = 2000;
    set_speed_defaults();
}

int odometerSpeedSource()
{
    std::lock_guard<std::mutex> guard(speedSourceLock);
    return local_to_zarn.odo_speed_source;
}

void setOdometerSpeedSource(int source)
{
    std::lock_guard<std::mutex> guard(speedSourceLock);
    local_to_zarn.odo_speed_source = source;
}

void local_to_zarn_reset()
{
    {
        std::lock_guard<std::mutex> guard(speedSourceLock);
        std::memset(&local_to_zarn, 0, sizeof(local_to_zarn));
    }
    std::memset(&shiftlight_icf, 0, sizeof(shiftlight_icf));
}
