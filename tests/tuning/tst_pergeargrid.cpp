// The per-gear advanced table editor against the fake controller. Every
// float of the advanced block holds its own byte offset, so the grid shows
// which gear slot it read each cell and break-point from.
#include "fakecontroller/fakeblocks.h"
#include "support/blocklinktest.h"
#include "support/eventwait.h"
#include "support/outputcapture.h"
#include "support/temproot.h"

#include "tuning/editor/zarncustomize.h"
#include "tuning/mirror/icf.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QtTest>
#include <cstring>
#include <functional>
#include <memory>

namespace {

// "2DGear#1 Table" and "2DGear#8 Table" of the menu table, and their records.
const int rowFirst = 727;
const int rowLast = 762;
const uint32_t recordFirst = 20716;
const uint32_t recordLast = 85900;

// Offsets of what the grid shows for gear g of the record at R.
uint32_t cellAt(uint32_t R, int g, int storedRow, int col)
{
    return R + 224 + 1152 * uint32_t(g) + 64 * uint32_t(storedRow) + 4 * uint32_t(col);
}
uint32_t colAxisAt(uint32_t R, int g, int i)
{
    return R + 96 + 1152 * uint32_t(g) + 4 * uint32_t(i);
}
uint32_t rowAxisAt(uint32_t R, int g, int i)
{
    return R + 160 + 1152 * uint32_t(g) + 4 * uint32_t(i);
}

// One look at the grid: corners and both ends of each header.
struct GridLook {
    double topLeft = 0, bottomRight = 0;
    QString rowTop, rowBottom, colFirst, colLast;
};

GridLook look(QTableView *view)
{
    QAbstractItemModel *m = view->model();
    return {m->data(m->index(0, 0), Qt::EditRole).toDouble(),
            m->data(m->index(15, 15), Qt::EditRole).toDouble(),
            m->headerData(0, Qt::Vertical).toString(),
            m->headerData(15, Qt::Vertical).toString(),
            m->headerData(0, Qt::Horizontal).toString(),
            m->headerData(15, Qt::Horizontal).toString()};
}

// What gear g of the record at R looks like in the grid: the last stored
// row and the last row break-point at the top.
void compareToGear(const GridLook &seen, uint32_t R, int g)
{
    QCOMPARE(seen.topLeft, double(cellAt(R, g, 15, 0)));
    QCOMPARE(seen.bottomRight, double(cellAt(R, g, 0, 15)));
    QCOMPARE(seen.rowTop, QString::number(rowAxisAt(R, g, 15)));
    QCOMPARE(seen.rowBottom, QString::number(rowAxisAt(R, g, 0)));
    QCOMPARE(seen.colFirst, QString::number(colAxisAt(R, g, 0)));
    QCOMPARE(seen.colLast, QString::number(colAxisAt(R, g, 15)));
}

QPushButton *button(QWidget *w, const QString &text)
{
    for (auto *b : w->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Arms the next grid dialog: `work` gets the dialog, its view and its gear
// selector, then `press` ("Save" or "Cancel") is clicked.
void answerPerGear(const QString &press,
                   std::function<void(QWidget *, QTableView *, QComboBox *)> work)
{
    answerNextModal([=](QWidget *w) {
        auto *view = w->findChild<QTableView *>();
        auto *selector = w->findChild<QComboBox *>();
        if (!view || !view->model() || !selector) {
            w->close();
            return;
        }
        work(w, view, selector);
        button(w, press)->click();
    });
}

} // namespace

class TestPerGearGrid : public BlockLinkTestCase {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void selectorOffersTheBlocksGears_data();
    void selectorOffersTheBlocksGears();
    void headingNamesTheTable_data();
    void headingNamesTheTable();
    void switchingShowsTheGearAndDropsEdits();
    void saveWritesTheGearOnShowInTheWholeRecord();
    void refusedRecordSize();

private:
    void setGearCount(uint32_t count);
};

void TestPerGearGrid::initTestCase()
{
    QVERIFY(openBlockLink());
}

void TestPerGearGrid::cleanupTestCase()
{
    closeBlockLink();
    icf_reset();
}

void TestPerGearGrid::init()
{
    icf_reset();
    m_blocks->copyFromMirrors();
    QByteArray image(int(icf_mirror_size(ICF_ADVANCED)), '\0');
    for (int o = 0; o + 4 <= image.size(); o += 4) {
        const float f = float(o);
        std::memcpy(image.data() + o, &f, 4);
    }
    m_blocks->setImage(ICF_ADVANCED, image);
    // Engine speed across, MAP down.
    for (uint32_t R : {recordFirst, recordLast}) {
        m_blocks->setWord(ICF_ADVANCED, R + 28, 218);
        m_blocks->setWord(ICF_ADVANCED, R + 32, 215);
    }
    setGearCount(3);
    m_blocks->clearLog();
}

void TestPerGearGrid::cleanup()
{
    zarnCustomize::setMenuTable(nullptr, 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The gear count as the tuning menu's synchronisation leaves it in the
// mirror (the editor refreshes only the record).
void TestPerGearGrid::setGearCount(uint32_t count)
{
    m_blocks->setWord(ICF_ADVANCED, 12, count);
    QCOMPARE(download_icf_data(ICF_ADVANCED, 12, 4), 0);
}

void TestPerGearGrid::selectorOffersTheBlocksGears_data()
{
    QTest::addColumn<uint>("count");
    QTest::addColumn<QStringList>("gears");
    QTest::newRow("3") << 3u << QStringList{"Gear 1", "Gear 2", "Gear 3"};
    QTest::newRow("none") << 0u << QStringList{};
    // The record holds eight gear slots; more would read past it, and for
    // the last record past the block.
    QTest::newRow("12 offer 8") << 12u << QStringList{"Gear 1", "Gear 2", "Gear 3", "Gear 4",
                                                      "Gear 5", "Gear 6", "Gear 7", "Gear 8"};
}

void TestPerGearGrid::selectorOffersTheBlocksGears()
{
    QFETCH(uint, count);
    QFETCH(QStringList, gears);
    setGearCount(count);
    m_blocks->clearLog();
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    QStringList offered;
    QList<int> data;
    GridLook opened, last;
    QString heading;
    bool selectorInBottomRow = false;
    answerPerGear(QStringLiteral("Cancel"), [&](QWidget *w, QTableView *view, QComboBox *s) {
        for (int i = 0; i < s->count(); ++i) {
            offered << s->itemText(i);
            data << s->itemData(i).toInt();
        }
        heading = w->findChild<QLabel *>()->text();
        selectorInBottomRow = s->geometry().top() > view->geometry().bottom() &&
                              s->geometry().right() < button(w, "Save")->geometry().left();
        opened = look(view);
        if (!qEnvironmentVariableIsEmpty("GRID_SHOT"))
            w->grab().save(qEnvironmentVariable("GRID_SHOT") + "/pergear" +
                           QString::number(s->count()) + ".png");
        s->setCurrentIndex(s->count() - 1);
        last = look(view);
    });
    QCOMPARE(d.doEditTable_Adv2DPerGear(rowLast), 0);
    QCOMPARE(offered, gears);
    for (int i = 0; i < data.size(); ++i)
        QCOMPARE(data.at(i), i);
    QCOMPARE(heading, QStringLiteral("2DGear#8 Table  <small>(RPM vs MAP)</small>"));
    QVERIFY(selectorInBottomRow);
    // Opened on gear 1 whatever the count; the last gear offered is shown
    // from its own slot.
    compareToGear(opened, recordLast, 0);
    compareToGear(last, recordLast, std::max(int(gears.size()) - 1, 0));
    QCOMPARE(m_blocks->log().filter("write"), QStringList());
}

void TestPerGearGrid::headingNamesTheTable_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<uint32_t>("across");
    QTest::addColumn<uint32_t>("down");
    QTest::addColumn<QString>("heading");
    QTest::newRow("its own name") << QByteArray("Gear Boost Map") << 218u << 215u
                                  << "Gear Boost Map  <small>(RPM vs MAP)</small>";
    // The heading is rich text: the name shows as the controller keeps it.
    QTest::newRow("a name with markup") << QByteArray("Fuel & <b>Spark") << 218u << 215u
                                        << "Fuel &amp; &lt;b&gt;Spark  <small>(RPM vs MAP)</small>";
    QTest::newRow("no axes chosen yet")
        << QByteArray("Spare Gear 2D") << 0u << 0u
        << "Spare Gear 2D  <small>(No Axis Input vs No Axis Input)</small>";
}

void TestPerGearGrid::headingNamesTheTable()
{
    // The menu shows each record by its name; the grid it opens is titled
    // so too, not by the row's "Table" that all eight share.
    QFETCH(QByteArray, name);
    QFETCH(uint32_t, across);
    QFETCH(uint32_t, down);
    QByteArray image = m_blocks->image(ICF_ADVANCED);
    image.replace(int(recordFirst + 4), 20, name.leftJustified(20, '\0'));
    m_blocks->setImage(ICF_ADVANCED, image);
    m_blocks->setWord(ICF_ADVANCED, recordFirst + 28, across);
    m_blocks->setWord(ICF_ADVANCED, recordFirst + 32, down);
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    QString heading;
    answerPerGear(QStringLiteral("Cancel"), [&](QWidget *w, QTableView *, QComboBox *) {
        heading = w->findChild<QLabel *>()->text();
    });
    QCOMPARE(d.doEditTable_Adv2DPerGear(rowFirst), 0);
    QTEST(heading, "heading");
}

void TestPerGearGrid::switchingShowsTheGearAndDropsEdits()
{
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    GridLook third, backToFirst;
    answerPerGear(QStringLiteral("Cancel"), [&](QWidget *, QTableView *view, QComboBox *s) {
        QAbstractItemModel *m = view->model();
        m->setData(m->index(0, 0), 42.5);
        m->setData(m->index(15, 15), 17.0);
        s->setCurrentIndex(2);
        third = look(view);
        s->setCurrentIndex(0);
        backToFirst = look(view);
    });
    QCOMPARE(d.doEditTable_Adv2DPerGear(rowFirst), 0);
    // Gear 3's grid lies 2 x 1152 bytes into the record: R + 224 + 2304.
    QCOMPARE(cellAt(recordFirst, 2, 0, 0), recordFirst + 224 + 2304);
    compareToGear(third, recordFirst, 2);
    compareToGear(backToFirst, recordFirst, 0);
}

void TestPerGearGrid::saveWritesTheGearOnShowInTheWholeRecord()
{
    const QByteArray before = m_blocks->image(ICF_ADVANCED);
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    answerPerGear(QStringLiteral("Save"), [](QWidget *, QTableView *view, QComboBox *s) {
        QAbstractItemModel *m = view->model();
        m->setData(m->index(3, 4), 99.0); // gear 1's edit, dropped by the switch
        s->setCurrentIndex(1);
        m->setData(m->index(0, 0), 12.5);
        m->setData(m->index(15, 1), 60.0);
    });
    QCOMPARE(d.doEditTable_Adv2DPerGear(rowFirst), 0);
    QCOMPARE(m_blocks->log().last(), QStringLiteral("write ac 20716 9312"));
    QCOMPARE(m_blocks->log().filter("write").size(), 1);
    QByteArray expected = before;
    const float top = 12.5f, bottom = 60.0f;
    std::memcpy(expected.data() + cellAt(recordFirst, 1, 15, 0), &top, 4);
    std::memcpy(expected.data() + cellAt(recordFirst, 1, 0, 1), &bottom, 4);
    const QByteArray after = m_blocks->image(ICF_ADVANCED);
    QCOMPARE(imageFloat(after, cellAt(recordFirst, 1, 15, 0)), 12.5f);
    QVERIFY(after == expected);
}

void TestPerGearGrid::refusedRecordSize()
{
    const param_menu_row rows[] = {
        {"Table", "", 1, 0, 0, ICF_ADVANCED, int(recordFirst), 1248, 0, 22, 0, nullptr}, {}};
    zarnCustomize::setMenuTable(rows, 1);
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    OutputCapture err;
    QCOMPARE(d.doEditTable_Adv2DPerGear(0), -1);
    QVERIFY(err.text().contains("Error in 2D param table 0\n"));
    QVERIFY(m_blocks->log().isEmpty());
}

QTEST_MAIN(TestPerGearGrid)
#include "tst_pergeargrid.moc"
