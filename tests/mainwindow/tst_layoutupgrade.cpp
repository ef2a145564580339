// Renumbering of controller channels from older layout versions.
#include "mainwindow/configfileupgrader.h"

#include <QtTest>
#include <vector>

namespace {

// One inclusive run of old channel numbers, with the new number of its first channel: {22, 42, 25}
// sends 22 to 25, 30 to 33 and 42 to 45. A one-channel run with a `to` of 0, such as {27, 27, 0},
// stands for a channel with no successor.
struct Run {
    int first, last, to;
};

// The old-to-new runs, rebuilt independently of the program's tables.
std::vector<int> expand(const std::vector<Run> &runs)
{
    // The old number is not stored, it is the position in the vector. So the runs must start at 0
    // and follow each other without a gap or an overlap, or the entries after the break sit at the
    // wrong index.
    std::vector<int> table;
    for (const Run &r : runs)
        for (int i = r.first; i <= r.last; ++i)
            table.push_back(r.to + (i - r.first));
    return table;
}

} // namespace

class TestLayoutUpgrade : public QObject {
    Q_OBJECT
private slots:
    void wholeTables_data();
    void wholeTables();
    void edgeCases_data();
    void edgeCases();
};

void TestLayoutUpgrade::wholeTables_data()
{
    QTest::addColumn<int>("version");
    // What is added to a number past the table's end. It belongs to the table's length: 127 + 246,
    // 298 + 75 and 347 + 26 all give 373.
    QTest::addColumn<int>("offset");
    QTest::addColumn<std::vector<int>>("table");
    QTest::newRow("version 0") << 0 << 246
                               << expand({{0, 21, 0},
                                          {22, 42, 25},
                                          {43, 49, 47},
                                          {50, 50, 161},
                                          {51, 67, 165},
                                          {68, 71, 187},
                                          {72, 77, 196},
                                          {78, 81, 206},
                                          {82, 85, 214},
                                          {86, 90, 223},
                                          {91, 102, 253},
                                          {103, 103, 268},
                                          {104, 114, 295},
                                          {115, 126, 317}});
    QTest::newRow("version 4") << 4 << 75
                               << expand({{0, 21, 0},
                                          {22, 26, 25},
                                          {27, 27, 0},
                                          {28, 80, 31},
                                          {81, 92, 100},
                                          {93, 126, 128},
                                          {127, 229, 165},
                                          {230, 230, 0},
                                          {231, 241, 295},
                                          {242, 297, 317}});
    QTest::newRow("version 5") << 5 << 26 << expand({{0, 268, 0}, {269, 346, 295}});
}

void TestLayoutUpgrade::wholeTables()
{
    QFETCH(int, version);
    QFETCH(int, offset);
    QFETCH(std::vector<int>, table);
    // Checks the runs themselves first: a channel left out or listed twice changes the length, and
    // the sum misses 373.
    QCOMPARE(int(table.size()) + offset, 373);
    configfile_upgrader upgrader;
    // Starts at 1 because channel 0 has its own rows in edgeCases_data(), for each version tried
    // there.
    for (int i = 1; i < int(table.size()); ++i)
        QCOMPARE(upgrader.convert_channel_index(i, version, 6), table[size_t(i)]);
    // Past the table: the user inputs and outputs, moved to start at 373.
    for (int i = int(table.size()); i < 2000; ++i)
        QCOMPARE(upgrader.convert_channel_index(i, version, 6), i + offset);
}

void TestLayoutUpgrade::edgeCases_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("expected");
    // Pairs on both sides of a border. In version 5, 268 ends the unchanged run and 269 jumps to
    // 295; 346 is the table's last entry (295 + 77 = 372) and 347 is the first to take the offset
    // (347 + 26 = 373).
    QTest::newRow("v5 268") << 268 << 5 << 268;
    QTest::newRow("v5 269") << 269 << 5 << 295;
    QTest::newRow("v5 346") << 346 << 5 << 372;
    QTest::newRow("v5 347") << 347 << 5 << 373;
    QTest::newRow("v4 297") << 297 << 4 << 372;
    QTest::newRow("v4 298") << 298 << 4 << 373;
    QTest::newRow("v4 27 gone") << 27 << 4 << 0;
    QTest::newRow("v4 230 gone") << 230 << 4 << 0;
    QTest::newRow("v0 126") << 126 << 0 << 328;
    QTest::newRow("v0 127") << 127 << 0 << 373;
    QTest::newRow("v0 1999") << 1999 << 0 << 2245;
    // Numbers outside 1 to 1999 come back as they went in, even from versions 3 and 7, whose other
    // channels turn into 0.
    for (int from : {0, 3, 4, 5, 6, 7}) {
        QTest::addRow("v%d 0", from) << 0 << from << 0;
        QTest::addRow("v%d 2000", from) << 2000 << from << 2000;
        QTest::addRow("v%d 4005", from) << 4005 << from << 4005;
        QTest::addRow("v%d negative", from) << -3 << from << -3;
    }
    QTest::newRow("v6 unchanged") << 300 << 6 << 300;
    QTest::newRow("v6 past the table") << 600 << 6 << 600;
    // A version with no conversion gives 0 for an ordinary channel, not the old number: 12 from
    // version 7 is lost, though the tables of versions 0, 4 and 5 all keep 12 as 12.
    QTest::newRow("v3 lost") << 12 << 3 << 0;
    QTest::newRow("v1 lost") << 500 << 1 << 0;
    QTest::newRow("v7 lost") << 12 << 7 << 0;
}

void TestLayoutUpgrade::edgeCases()
{
    QFETCH(int, index);
    QFETCH(int, from);
    QFETCH(int, expected);
    QCOMPARE(configfile_upgrader().convert_channel_index(index, from, 6), expected);
}

QTEST_GUILESS_MAIN(TestLayoutUpgrade)
#include "tst_layoutupgrade.moc"
