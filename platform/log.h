#pragma once
// The program's diagnostics, one logging category a module, so that the
// board's journal can be filtered (QT_LOGGING_RULES="veltra.link.debug=false",
// journalctl's message field) and a test can tell an expected message from a
// new one. What prints only with diagnostics on ("-d") is still guarded by
// its module's flag at the call and logged as debug; the other diagnostic
// lines, the reports of refused input and failed requests among them, are
// info: a warning is kept for what the program itself gets wrong, so that
// a test fails on it.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPlatform)   // "veltra.platform"
Q_DECLARE_LOGGING_CATEGORY(lcLink)       // "veltra.link"
Q_DECLARE_LOGGING_CATEGORY(lcSensors)    // "veltra.sensors"
Q_DECLARE_LOGGING_CATEGORY(lcGauges)     // "veltra.gauges"
Q_DECLARE_LOGGING_CATEGORY(lcInput)      // "veltra.input"
Q_DECLARE_LOGGING_CATEGORY(lcMenus)      // "veltra.menus"
Q_DECLARE_LOGGING_CATEGORY(lcTuning)     // "veltra.tuning"
Q_DECLARE_LOGGING_CATEGORY(lcMainWindow) // "veltra.mainwindow"

namespace vlog {
// A printf-style line into `category` at the level of the name; one message a
// call, its trailing newline left to the log. Formats nothing when the level
// is off for the category.
void debug(const QLoggingCategory &category, const char *format, ...)
    Q_ATTRIBUTE_FORMAT_PRINTF(2, 3);
void info(const QLoggingCategory &category, const char *format, ...)
    Q_ATTRIBUTE_FORMAT_PRINTF(2, 3);
// A failed system call as perror() gave it: "`what`: " and the text of errno.
void systemError(const QLoggingCategory &category, const char *what);
} // namespace vlog
