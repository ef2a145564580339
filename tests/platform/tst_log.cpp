// The program's log: each level of a category follows its own rule, so a
// board owner who silences one module's debug lines still reads its info
// lines, and a message arrives as one line in its module's category.
#include "platform/log.h"

#include <QLoggingCategory>
#include <QtTest>
#include <cerrno>
#include <cstring>

namespace {

// The messages logged while it lives, as "<type> <category>: <text>".
class CategoryLog {
public:
    CategoryLog()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&CategoryLog::handler);
    }
    ~CategoryLog()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    CategoryLog(const CategoryLog &) = delete;
    CategoryLog &operator=(const CategoryLog &) = delete;

    QStringList lines;

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        const char *level = type == QtDebugMsg ? "debug" : type == QtInfoMsg ? "info" : "other";
        if (s_current)
            s_current->lines << QStringLiteral("%1 %2: %3")
                                    .arg(QLatin1String(level), QLatin1String(context.category),
                                         text);
    }

    static inline CategoryLog *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
};

} // namespace

class TestLog : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void levelsFollowTheirRules_data();
    void levelsFollowTheirRules();
    void oneMessageOneLine();
};

void TestLog::cleanup()
{
    QLoggingCategory::setFilterRules(QString());
}

void TestLog::levelsFollowTheirRules_data()
{
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QStringList>("expected");
    const QString debugLine = QStringLiteral("debug veltra.platform: d 1");
    const QString infoLine = QStringLiteral("info veltra.platform: i 2");
    const QString errorLine = QStringLiteral("info veltra.platform: opening: %1")
                                  .arg(QString::fromLocal8Bit(std::strerror(ENOENT)));
    const QString otherLine = QStringLiteral("info veltra.link: i 3");
    QTest::newRow("all on") << QString() << QStringList{debugLine, infoLine, errorLine, otherLine};
    QTest::newRow("debug off") << "veltra.platform.debug=false"
                               << QStringList{infoLine, errorLine, otherLine};
    QTest::newRow("info off") << "veltra.platform.info=false" << QStringList{debugLine, otherLine};
    QTest::newRow("module off") << "veltra.platform=false" << QStringList{otherLine};
    QTest::newRow("other module off")
        << "veltra.link=false" << QStringList{debugLine, infoLine, errorLine};
}

void TestLog::levelsFollowTheirRules()
{
    QFETCH(QString, rules);
    QFETCH(QStringList, expected);
    QLoggingCategory::setFilterRules(rules);
    CategoryLog log;
    vlog::debug(lcPlatform(), "d %d\n", 1);
    vlog::info(lcPlatform(), "i %d\n", 2);
    errno = ENOENT;
    vlog::systemError(lcPlatform(), "opening");
    QCOMPARE(errno, ENOENT); // the caller may still look at it
    vlog::info(lcLink(), "i %d", 3);
    QCOMPARE(log.lines, expected);
}

// Longer than the formatter's first buffer, and with its line break left
// to the log: still one message, whole.
void TestLog::oneMessageOneLine()
{
    CategoryLog log;
    const QByteArray longText(1000, 'x');
    vlog::info(lcTuning(), "%s|%d\n", longText.constData(), 42);
    QCOMPARE(log.lines, QStringList{QStringLiteral("info veltra.tuning: ") +
                                    QString::fromLatin1(longText) + QStringLiteral("|42")});
}

QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
