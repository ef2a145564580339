// The grid table editors and the fuel table editor against the fake
// controller. Every float of the controller's images holds its own byte
// offset, so a grid shows where it read each cell and header.
#include "fakecontroller/fakeblocks.h"
#include "support/blocklinktest.h"
#include "support/displayscreen.h"
#include "support/eventwait.h"
#include "support/outputcapture.h"
#include "support/rowshare.h"
#include "support/temproot.h"
#include "support/widgetfind.h"

#include "input/numerictablekeyboard.h"
#include "sensors/sensorconvert.h"
#include "tuning/editor/zarncustomize.h"
#include "tuning/mirror/icf.h"
#include "tuning/widgets/tableadjustmentkeyboard.h"
#include "tuning/widgets/tableeditordelegate.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDoubleValidator>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>
#include <atomic>
#include <cstring>
#include <memory>

namespace {

// Row indices of the menu table.
enum Rows {
    // The values index myparamlist, and members() picks the editor from the kind it finds at that
    // index. A row inserted ahead of one of these in the menu table shifts it, and the tests then
    // open another table.
    rowTargetAfr = 95,
    rowBaseFuel = 96,
    rowLearn = 97,
    rowCoolant = 98,
    rowAfrOffset = 99,
    rowPhasing = 103,
    rowAlphaN = 110,
    rowSpark = 146,
    rowRetard = 151,
    rowIcFuel = 163,
    rowIcTiming = 165,
    rowWaterMeth = 560,
    rowAdv2D = 631,
    rowAdv2DPerGear = 727,
    rowDwell = 811,
};

// A float holds whole numbers exactly up to 2^24, far beyond these offsets, so checks can compare
// without rounding. For example the float at byte 3736 reads 3736.0, and a grid cell showing 3736
// was read from there.
QByteArray ownOffsets(uint32_t id)
{
    QByteArray image(int(icf_mirror_size(id)), '\0');
    // The bound o + 4 <= size keeps the copy inside the image. If the size is no multiple of four,
    // the odd bytes at the end stay zero.
    for (int o = 0; o + 4 <= image.size(); o += 4) {
        const float f = float(o);
        std::memcpy(image.data() + o, &f, 4);
    }
    return image;
}

// What a grid dialog showed.
struct Seen {
    // The defaults mean that nothing was recorded: shown stays false if no grid came up, and
    // decimals stays -1 if the view's delegate has no validator.
    bool shown = false;
    int rows = 0;
    int cols = 0;
    // With an image from ownOffsets() this is the byte offset that display cell (0, 0) was read
    // from.
    double cell00 = 0;
    QString rowHeader0;
    QString colHeader0;
    double min = 0;
    double max = 0;
    int decimals = -1;
    QString heading;
    bool helpVisible = false;
    QString help;
    QSize size;
};

// Arms the next modal grid dialog: records what it shows, runs `change`
// on its view and presses `press` ("Save" or "Cancel").
void answerGrid(Seen *seen, const QString &press,
                std::function<void(QTableView *)> change = nullptr)
{
    // The handler copies its arguments, so the pointer in seen must still be valid when the dialog
    // opens. Everything is recorded first, then the change runs, then the button is pressed; Seen
    // thus shows the grid as it was before the change.
    answerNextModal([=](QWidget *w) {
        auto *view = w->findChild<QTableView *>();
        // A window without a table view is closed, so that the editor call returns and the test
        // fails on seen.shown instead of blocking.
        if (!view || !view->model()) {
            w->close();
            return;
        }
        QAbstractItemModel *m = view->model();
        seen->shown = true;
        seen->rows = m->rowCount();
        seen->cols = m->columnCount();
        // EditRole gives the number itself, while the headers below are taken as the text the user
        // sees.
        seen->cell00 = m->data(m->index(0, 0), Qt::EditRole).toDouble();
        seen->rowHeader0 = m->headerData(0, Qt::Vertical).toString();
        seen->colHeader0 = m->headerData(0, Qt::Horizontal).toString();
        // The limits come from the delegate's validator, which is what typed values are held
        // against, not from the menu row.
        auto *d = qobject_cast<tableEditorDelegate *>(view->itemDelegate());
        if (d && d->validator()) {
            seen->min = d->validator()->bottom();
            seen->max = d->validator()->top();
            seen->decimals = d->validator()->decimals();
        }
        if (auto *heading = childFor<QLabel>(w))
            seen->heading = heading->text();
        if (auto *t = w->findChild<QTextEdit *>()) {
            // isHidden() tells whether the help itself was hidden, whatever the state of its
            // parents, where isVisible() would also depend on those.
            seen->helpVisible = !t->isHidden();
            seen->help = t->toPlainText();
        }
        seen->size = w->size();
        // Setting GRID_SHOT to a directory saves a picture of each grid. The name is rows x 100 +
        // columns and the first six characters of the heading without blanks: a 31 x 31 "Base
        // Timing Table" becomes 3131BaseT.png.
        if (!qEnvironmentVariableIsEmpty("GRID_SHOT"))
            w->grab().save(qEnvironmentVariable("GRID_SHOT") + "/" +
                           QString::number(seen->rows * 100 + seen->cols) +
                           seen->heading.left(6).remove(" ") + ".png");
        if (change)
            change(view);
        clickButton(w, press);
    });
}

// Answers the next message box with `answer` (its text into *question),
// and arms the answer to the box after it (its text into *next).
void answerBoxThenNext(const QString &answer, QString *question, QString *next)
{
    // Both pointers may be null; a null next means that no second box is expected and none is
    // armed.
    answerNextModal([=](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box) {
            w->close();
            return;
        }
        if (question)
            *question = box->text();
        // The next answer must be armed before the click. The click ends this box, and the code
        // under test may then open its next box at once.
        if (next)
            answerNextMessageBox(QString(), next);
        // The label only has to contain the answer, so a mnemonic ampersand, as in "&No", does not
        // matter.
        for (QAbstractButton *b : box->buttons())
            if (b->text().contains(answer)) {
                b->click();
                return;
            }
        // No button matched. Closing the box lets the caller go on, and the test then fails in its
        // own checks.
        box->close();
    });
}

} // namespace

// Each test fills the fake controller's images or the local mirrors with known values, arms an
// answer for the dialog to come, and then calls the editor, which blocks until that answer has
// closed the dialog. Afterwards it checks what the dialog showed, the log of exchanges, the images
// and the mirrors. Arming must come before the call, or nothing would close the dialog.
class TestGridEditors : public BlockLinkTestCase {
    Q_OBJECT
private slots:
    // Qt Test calls initTestCase() and cleanupTestCase() once, and init() and cleanup() around
    // each data row. A slot whose name ends in _data supplies the rows of the test with the same
    // name.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void members_data();
    void members();
    void sparkSixteenPoints();
    void savedCellsGoToTheirStoredPlace();
    void cancelWritesNothing();
    void refusedRows();
    void refreshFailures_data();
    void refreshFailures();
    void writeRefused();
    void afrOffsetHelp();
    void transferLearning_data();
    void transferLearning();
    void transferSmoothsMarkedCells();
    void transferKeepsEverythingWhenBaseWriteFails();
    void transferPutsBaseBackWhenClearRefused();
    void transferWhenTheClearIsNotConfirmed_data();
    void transferWhenTheClearIsNotConfirmed();
    void advancedGridsTakeTheirTypesRange_data();
    void advancedGridsTakeTheirTypesRange();
    void clearLearn_data();
    void clearLearn();
    void smoothButton();
    void index1D_data();
    void index1D();
    void lookupAfrAndConversions();
    void injectorFlows_data();
    void injectorFlows();
    void baseFuelGridColours();
    void scrollBarsTakeAFinger();

private:
    void loadImages();
    // These fields steer and count the handler for command 0x50 set up in initTestCase(). They are
    // atomic because both the handler and the test body use them.
    std::atomic<int> m_clears{0};
    std::atomic<uint32_t> m_clearError{0};
    // The clear-learn command may empty the learn table and still not
    // answer, and may make the next exchange of a command word fail.
    std::atomic<bool> m_clearWipes{false};
    std::atomic<bool> m_clearSilent{false};
    std::atomic<uint32_t> m_failAfterClear{0};
};

void TestGridEditors::initTestCase()
{
    QVERIFY(openBlockLink());
    // The order inside the handler matters: it counts the request, wipes the table if asked to,
    // arms a later failure and only then decides on the reply. That way a clear can be carried out
    // although its answer is lost.
    m_link->ecu().setHandler(0x50, [this](const FakeController::Request &) {
        ++m_clears;
        if (m_clearWipes) {
            QByteArray fuel = m_blocks->image(ICF_FUEL);
            // The learn table is 31 x 31 floats, 31 x 31 x 4 = 3844 bytes from offset 11796.
            std::memset(fuel.data() + 11796, 0, 3844);
            m_blocks->setImage(ICF_FUEL, fuel);
        }
        // The exchange with 0 takes the command word out, so a repeated clear does not arm the
        // failure again. The failure itself is error 6 for a single exchange.
        if (const uint32_t command = m_failAfterClear.exchange(0))
            m_blocks->failCommand(command, 6, 1);
        if (m_clearSilent)
            return FakeController::Reply::none();
        // An error code of 0 stands for success here, so m_clearError needs no separate flag.
        const uint32_t error = m_clearError;
        return error ? FakeController::Reply::error(error) : FakeController::Reply::ok();
    });
}

void TestGridEditors::cleanupTestCase()
{
    closeBlockLink();
    icf_reset();
}

void TestGridEditors::loadImages()
{
    for (uint32_t id : {ICF_FUEL, ICF_SPARK, ICF_SYSTEM, ICF_WM, ICF_ADVANCED}) {
        // The offset pattern goes in first and the control words are laid over it. Left alone,
        // such a word would hold the bit pattern of a float, which is no valid mode or axis id.
        // The word at 12 keeps its pattern in the fuel and spark images; being nonzero, it selects
        // 31 points instead of 16.
        QByteArray image = ownOffsets(id);
        if (id == ICF_SYSTEM) {
            putImageWord(image, 28, 1); // fuel map mode: fuel flow
            putImageWord(image, 44, 7); // no injection layout: no flow
            // Axis ids: engine speed across, MAP down; the cylinder fuel
            // correction has injector pulse width across.
            for (uint32_t at : {42768u + 1152, 3136u})
                putImageWord(image, at, 218);
            for (uint32_t at : {42768u + 1156, 3136u + 4})
                putImageWord(image, at, 215);
            // In the cylinder fuel table the two ids follow the axes, at 2172 for the columns and
            // 2176 for the rows. Engine speed, id 218, is therefore the row axis here and the
            // column axis in the tables above.
            putImageWord(image, 7820 + 2172, 226);
            putImageWord(image, 7820 + 2176, 218);
        }
        if (id == ICF_ADVANCED) {
            // Advanced tables keep their axis ids in the header ahead of the cells, at 28 and 32
            // from the table's start. They give the "RPM vs MAP" heading that members() expects.
            putImageWord(image, 1804 + 28, 218);
            putImageWord(image, 1804 + 32, 215);
        }
        m_blocks->setImage(id, image);
    }
}

void TestGridEditors::init()
{
    VELTRA_TAKE_ROW_SHARE();
    // The mirrors are reset while the images get new contents, so the two differ at the start and
    // an editor has to refresh before it can show the controller's values.
    icf_reset();
    m_blocks->copyFromMirrors();
    loadImages();
    // The log is emptied after the images are in place, so that it holds just the exchanges of the
    // test itself.
    m_blocks->clearLog();
    m_clears = 0;
    m_clearError = 0;
}

void TestGridEditors::cleanup()
{
    // The table that refusedRows() installs lives on that test's stack. It has to be dropped here,
    // where it is also dropped when the test stopped at a failed check.
    zarnCustomize::setMenuTable(nullptr, 0);
    // refreshFailures() arms a failure without a count, so it would carry over into later tests.
    // Error 0 disarms it for the commands of all five blocks.
    for (uint32_t id : {ICF_FUEL, ICF_SPARK, ICF_SYSTEM, ICF_WM, ICF_ADVANCED})
        for (icf_op op : {ICF_OP_READ, ICF_OP_WRITE, ICF_OP_CRC})
            m_blocks->failCommand(icf_command(id, op), 0);
    // Objects given to deleteLater() go away when an event loop handles the deletion. Sending
    // these events now keeps widgets of one test from living on into the next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The grids show the last stored row at the top, so display cell (0, 0) is found at start +
// (stored rows - 1) x row length. The header of display row 0 is likewise the last point of the
// row axis, while the columns run in stored order.
void TestGridEditors::members_data()
{
    // The values of each row below must come in the order of these columns. Enum values are cast
    // to int because Qt Test checks the type of each value against its column.
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cols");
    QTest::addColumn<double>("cell00"); // stored address of display cell (0, 0)
    QTest::addColumn<QString>("rowHeader0");
    QTest::addColumn<QString>("colHeader0");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("heading");
    // A log entry names the operation, the block in hex, the byte offset and the length.
    QTest::addColumn<QString>("write");

    const QString rpmMap = QStringLiteral("  <small>(RPM vs MAP)</small>");
    // Cells start at 16 with 31 floats, or 124 bytes, to a row: 16 + 30 x 124 = 3736. The row axis
    // at 3860 ends with 3980, and the column axis starts at 3984. Save sends the word at 12, the
    // cells and both axes in one piece: 4 + 3844 + 124 + 124 = 4096 bytes.
    QTest::newRow("spark 31") << int(rowSpark) << 31 << 31 << 3736. << "3980"
                              << "3984" << -10. << 60. << 1 << "Base Timing Table" + rpmMap
                              << "write a1 12 4096";
    // The cells follow a header of 224 bytes: 1804 + 224 + 15 x 64 = 2988. Both axes lie inside
    // the header, the columns at 1804 + 96 = 1900 and the last row point at 1804 + 160 + 60 =
    // 2024.
    QTest::newRow("advanced 2-D") << int(rowAdv2D) << 16 << 16 << 2988. << "2024"
                                  << "1900" << 0. << 100. << 1 << "AT 2D #1 Table" + rpmMap
                                  << "write ac 1804 1248";
    // This table is 31 columns wide but 16 rows high, so the last row starts at 7820 + 15 x 124 =
    // 9680. The column axis comes right after the cells, at 7820 + 16 x 124 = 9804.
    QTest::newRow("cylinder fuel") << int(rowIcFuel) << 16 << 31 << 9680. << "9988"
                                   << "9804.00" << -50. << 50. << 1
                                   << "Fuel Correction (Table)  <small>(Inj PW vs RPM)</small>"
                                   << "write a7 7820 2180";
    // Here the cells come first, then the column axis, the row axis and the two axis ids: 1024 +
    // 64 + 64 + 8 = 1160 bytes. The top left cell is at 42768 + 15 x 64 = 43728.
    QTest::newRow("cylinder timing")
        << int(rowIcTiming) << 16 << 16 << 43728. << "43916"
        << "43792" << -45. << 45. << 1 << "Spark Correction (Table)" + rpmMap
        << "write a7 42768 1160";
    // Two words come ahead of the 6 x 6 cells, so the last row starts at 18444 + 8 + 5 x 24 =
    // 18572. The column axis is at 18452 + 144 = 18596, and the last row point at 18620 + 20 =
    // 18640.
    QTest::newRow("alpha-N idle") << int(rowAlphaN) << 6 << 6 << 18572. << "18640.0"
                                  << "18596" << 0. << 999. << 1
                                  << "Alpha-N Idle fuel flow  <small>(RPM vs TPS)</small>"
                                  << "write a0 18444 200";
    // The length is the same as for cylinder timing, but the two axis ids stand ahead of the
    // cells. This moves the cells by 8 bytes: 3136 + 8 + 15 x 64 = 4104.
    QTest::newRow("dwell") << int(rowDwell) << 16 << 16 << 4104. << "4292"
                           << "4168" << 0. << 10. << 1 << "Dwell Time (Table)" + rpmMap
                           << "write a7 3136 1160";
    // The range holds 8 x 8 cells and no axes, 256 bytes, so the last row starts at 4116 + 7 x 32
    // = 4340. Both headers are read from addresses outside this range.
    QTest::newRow("8 x 8") << int(rowRetard) << 8 << 8 << 4340. << "5216"
                           << "5640" << 0. << 50. << 0 << "Max Timing Retard" + rpmMap
                           << "write a1 4116 256";
    // Eight rows of 16 floats put the last one at 16056 + 7 x 64 = 16504. The coolant axis ends at
    // 16052, just ahead of the cells, and is not part of what Save writes.
    QTest::newRow("8 x 16 coolant")
        << int(rowCoolant) << 8 << 16 << 16504. << "16052"
        << "5280" << 70. << 200. << 0 << "Coolant Temp Enrichment  <small>(CTS vs MAP)</small>"
        << "write a0 16056 512";
    // This grid shares its axes with the coolant table above, hence the same headers. Its cells
    // follow directly on that table's 512 bytes, at 16568.
    QTest::newRow("8 x 16 AFR offset")
        << int(rowAfrOffset) << 8 << 16 << 17016. << "16052"
        << "5280" << -5. << 5. << 1 << "A/F Ratio Offset  <small>(CTS vs MAP)</small>"
        << "write a0 16568 512";
    // Cells and two axes of 16 floats are written together: 1024 + 64 + 64 = 1152 bytes.
    QTest::newRow("water/methanol")
        << int(rowWaterMeth) << 16 << 16 << 1012. << "1136"
        << "1140" << 0. << 100. << 1 << "Injection Table" + rpmMap << "write a5 52 1152";
    // The layout matches that of the spark table, with the range of a fuel flow instead of an
    // ignition angle.
    QTest::newRow("base fuel") << int(rowBaseFuel) << 31 << 31 << 3736. << "3980"
                               << "3984" << 0. << 99999. << 1
                               << "Base System Fuel Flow Rate (lb/hr)"
                               << "write a0 12 4096";
    // The last stored row starts at 11796 + 30 x 124 = 15516, but the headers are the axes of the
    // base table. The write runs from 12 through the base table to the end of the learn table: 12
    // + 15628 = 15640 = 11796 + 3844.
    QTest::newRow("learn") << int(rowLearn) << 31 << 31 << 15516. << "3980"
                           << "3984" << -999. << 999. << 1 << "Learn Table (%)"
                           << "write a0 12 15628";
    // The 16 x 16 cells share the 31-point axes by using each second point. Stored row 15
    // therefore belongs to axis point 30, at 3860 + 30 x 4 = 3980.
    QTest::newRow("target AFR, every other axis point")
        << int(rowTargetAfr) << 16 << 16 << 18380. << "3980"
        << "3984" << 2. << 20. << 1 << "Target Air/Fuel Ratio"
        << "write a0 17420 1024";
    // These cells are in the system block while the axes come from the fuel block. With 31 points
    // they too take each second axis point, so the last row shows 3980.
    QTest::newRow("end angle") << int(rowPhasing) << 16 << 16 << 1852. << "3980"
                               << "3984" << -720. << 720. << 1
                               << QString("Injector End Angle (%1)").arg(QChar(0xB0))
                               << "write a7 892 1024";
}

void TestGridEditors::members()
{
    QFETCH(int, row);
    // The tuning menu brings every block in step when it opens; axes outside
    // a table's own range come from there.
    for (uint32_t id : {ICF_FUEL, ICF_SPARK, ICF_SYSTEM})
        QCOMPARE(download_icf_data(id, 12, icf_mirror_size(id) - 12), 0);
    // The exchanges of the downloads above are dropped, because the checks below look for a single
    // write and expect it to be the last entry.
    m_blocks->clearLog();
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    Seen seen;
    answerGrid(&seen, QStringLiteral("Save"));
    // The start value differs from the 0 that is checked for, so a result of 0 must have come from
    // an editor.
    int result = -2;
    // The editor is chosen by the row's kind in the menu table, which ties the row indices above
    // to the tables they are meant to open.
    switch (myparamlist[row].kind) {
    case PARAM_KIND_GRID_8_16:
        result = d.doEditTable8_16(row);
        break;
    case PARAM_KIND_GRID_8_8:
        result = d.doEditTable8_8(row);
        break;
    case PARAM_KIND_FUEL_TABLE:
        result = d.doEditTableFuel(row);
        break;
    case PARAM_KIND_SPARK_TABLE:
        result = d.doEditTableSpark(row);
        break;
    case PARAM_KIND_WM_TABLE:
        result = d.doEditTableWM(row);
        break;
    case PARAM_KIND_ADVANCED_2D:
        result = d.doEditTable_Adv2D(row);
        break;
    case PARAM_KIND_CYLINDER_FUEL:
        result = d.doEditTable_ICFuel(row);
        break;
    case PARAM_KIND_CYLINDER_TIMING:
        result = d.doEditTable_ICTiming(row);
        break;
    case PARAM_KIND_ALPHA_N_IDLE_FUEL:
        result = d.doEditTable_AlphaNIdleFuel(row);
        break;
    case PARAM_KIND_DWELL_TABLE:
        result = d.doEditDwellTable(row);
        break;
    default:
        QFAIL("unexpected kind");
    }
    QCOMPARE(result, 0);
    QVERIFY(seen.shown);
    QTEST(seen.rows, "rows");
    QTEST(seen.cols, "cols");
    QTEST(seen.cell00, "cell00");
    QTEST(seen.rowHeader0, "rowHeader0");
    QTEST(seen.colHeader0, "colHeader0");
    QTEST(seen.min, "min");
    QTEST(seen.max, "max");
    QTEST(seen.decimals, "decimals");
    QTEST(seen.heading, "heading");
    // The dialog has to fill the 800 x 480 screen, whatever the size of its grid.
    QCOMPARE(seen.size, QSize(800, 480));
    const QStringList log = m_blocks->log();
    QVERIFY(!log.isEmpty());
    QTEST(log.last(), "write");
    // Save writes although no cell was changed, and it does so in one piece, so the count must be
    // exactly one.
    QCOMPARE(log.filter(QStringLiteral("write")).size(), 1);
    // Once the editor has returned, its dialog is gone and must no longer be reported as the
    // current one.
    QVERIFY(!d.currentTableDialog());
}

void TestGridEditors::sparkSixteenPoints()
{
    QByteArray image = m_blocks->image(ICF_SPARK);
    // A zero in the word at 12 switches the spark table to 16 x 16 points. The rows in storage
    // stay 31 floats long all the same.
    putImageWord(image, 12, 0);
    m_blocks->setImage(ICF_SPARK, image);
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    Seen seen;
    answerGrid(&seen, QStringLiteral("Save"),
               [](QTableView *v) { v->model()->setData(v->model()->index(15, 15), 42.5); });
    QCOMPARE(d.doEditTableSpark(rowSpark), 0);
    QCOMPARE(seen.rows, 16);
    QCOMPARE(seen.cols, 16);
    QCOMPARE(seen.cell00, 16. + 124 * 15); // stored row 15, stride 31 floats
    // The row axis starts at 3860 and the last of its 16 points in use is at 3860 + 15 x 4 = 3920.
    QCOMPARE(seen.rowHeader0, QStringLiteral("3920"));
    // The refresh covers what Save sends; all 4096 bytes go, the cells
    // outside the 16 x 16 corner as they were.
    QVERIFY(m_blocks->log().contains(QStringLiteral("read a1 12 2048")) ||
            m_blocks->log().contains(QStringLiteral("crc a1 12 2048")));
    QCOMPARE(m_blocks->log().last(), QStringLiteral("write a1 12 4096"));
    const QByteArray after = m_blocks->image(ICF_SPARK);
    QCOMPARE(imageFloat(after, 16 + 15), 0.f + imageFloat(image, 16 + 15));
    QCOMPARE(imageFloat(after, 16 + 60), 42.5f); // display (15, 15) is stored (0, 15)
    // Stored cell (20, 20) lies outside the 16 x 16 corner, at 2576, and has to come through the
    // write unchanged.
    QCOMPARE(imageFloat(after, 16 + 124 * 20 + 4 * 20), float(16 + 124 * 20 + 4 * 20));
}

void TestGridEditors::savedCellsGoToTheirStoredPlace()
{
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    Seen seen;
    // The two edits tell a mix-up of rows from one of columns: display (0, 1) belongs to stored
    // row 15, column 1, and display (15, 0) to stored row 0, column 0.
    answerGrid(&seen, QStringLiteral("Save"), [](QTableView *v) {
        v->model()->setData(v->model()->index(0, 1), 7.5);
        v->model()->setData(v->model()->index(15, 0), -3.25);
    });
    QCOMPARE(d.doEditTable_ICTiming(rowIcTiming), 0);
    const QByteArray after = m_blocks->image(ICF_SYSTEM);
    QCOMPARE(imageFloat(after, 42768 + 64 * 15 + 4), 7.5f);
    QCOMPARE(imageFloat(after, 42768), -3.25f);
    QCOMPARE(imageFloat(after, 42768 + 1024), float(42768 + 1024)); // axes as they were
}

void TestGridEditors::cancelWritesNothing()
{
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    // The fuel table editor is tried next to the dwell grid because it is a separate path with its
    // own way of saving.
    for (int row : {int(rowDwell), int(rowBaseFuel)}) {
        Seen seen;
        answerGrid(&seen, QStringLiteral("Cancel"),
                   [](QTableView *v) { v->model()->setData(v->model()->index(0, 0), 1.0); });
        const int result = row == rowDwell ? d.doEditDwellTable(row) : d.doEditTableFuel(row);
        // Cancel returns 0 just as Save does. What tells them apart is the log, the image and the
        // mirror.
        QCOMPARE(result, 0);
        QVERIFY(seen.shown);
    }
    QVERIFY(m_blocks->log().filter(QStringLiteral("write")).isEmpty());
    QCOMPARE(imageFloat(m_blocks->image(ICF_SYSTEM), 3136 + 8 + 64 * 15),
             float(3136 + 8 + 64 * 15));
    // The mirror is checked as well: an edit left in it would go out with a later save, although
    // this one was cancelled.
    float mirrored;
    std::memcpy(&mirrored, icf_system + 3136 + 8 + 64 * 15, 4);
    QCOMPARE(mirrored, float(3136 + 8 + 64 * 15));
}

void TestGridEditors::refusedRows()
{
    const param_condition type2 = {nullptr, nullptr, {0, 2}, PARAM_CONDITION};
    const param_condition type1 = {nullptr, nullptr, {0, 1}, PARAM_CONDITION};
    const param_condition fuel23 = {nullptr, nullptr, {0, 23}, PARAM_CONDITION};
    // Each row has something its editor does not accept: a dwell length of 1248 in place of 1160,
    // the condition values 1, 2 and 23 for the 8 x 8, 8 x 16 and fuel tables, and a block id 0x55
    // that is none of the known ones. The empty row at the end is not counted in the 5 given to
    // setMenuTable().
    const param_menu_row rows[] = {
        {"Dwell", "", 1, 0, 0, ICF_SYSTEM, 3136, 1248, 0, 44, 0, nullptr},
        {"Retard", "", 1, 0, 0, ICF_SPARK, 4116, 256, 0, 15, 0, &type1},
        {"Enrich", "", 1, 0, 0, ICF_FUEL, 16056, 512, 0, 13, 0, &type2},
        {"Fuel", "", 1, 0, 0, ICF_FUEL, 12, 4096, 0, 16, 0, &fuel23},
        {"No block", "", 1, 0, 0, 0x55, 12, 1160, 0, 32, 0, nullptr},
        {}};
    zarnCustomize::setMenuTable(rows, 5);
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    // Any box would block a call until this answers it; once the calls are
    // back the handler is disarmed.
    auto shown = std::make_shared<int>(0);
    answerNextModal([shown](QWidget *w) {
        // The armed handler can outlive this test, so it holds the flag through a shared pointer
        // and not by reference. A negative value makes it leave later dialogs alone.
        if (*shown < 0)
            return;
        *shown = 1;
        w->close();
    });
    OutputCapture err;
    QCOMPARE(d.doEditDwellTable(0), -1);
    QCOMPARE(d.doEditTable8_8(1), -1);
    QCOMPARE(d.doEditTable8_16(2), -1);
    QCOMPARE(d.doEditTableFuel(3), -1);
    QCOMPARE(d.doEditTable_ICTiming(4), -1);
    const QByteArray text = err.text();
    QVERIFY(text.contains("Error in timing param 0\n"));
    QVERIFY(text.contains("unhandled 8x8 table type 1 at index 1\n"));
    QVERIFY(text.contains("unhandled 8x16 table type 2 at index 2\n"));
    // A refused row is reported in the captured output alone, without a message box.
    QCOMPARE(*shown, 0);
    *shown = -1;
    // The rows are turned down before any exchange with the controller, so the log is still empty.
    QVERIFY(m_blocks->log().isEmpty());
}

void TestGridEditors::refreshFailures_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<uint>("failing"); // command word answered with error 6
    QTest::addColumn<QString>("box");
    QTest::newRow("water/methanol") << int(rowWaterMeth) << icf_command(ICF_WM, ICF_OP_CRC)
                                    << "Cannot read ECU settings due to password protection";
    // The cylinder timing editor fails without a word: it returns the error, but no box is
    // expected.
    QTest::newRow("cylinder timing")
        << int(rowIcTiming) << icf_command(ICF_SYSTEM, ICF_OP_CRC) << "";
    QTest::newRow("base fuel") << int(rowBaseFuel) << icf_command(ICF_FUEL, ICF_OP_READ)
                               << "Cannot read ECU settings due to password protection";
}

void TestGridEditors::refreshFailures()
{
    QFETCH(int, row);
    QFETCH(uint, failing);
    QFETCH(QString, box);
    m_blocks->failCommand(failing, 6);
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    // Any box would block the call until this answers it; once the call is
    // back the handler is disarmed.
    auto seen = std::make_shared<QString>();
    auto any = std::make_shared<int>(0);
    answerNextModal([seen, any](QWidget *w) {
        if (*any < 0)
            return;
        *any = 1;
        if (auto *b = qobject_cast<QMessageBox *>(w))
            *seen = b->text();
        w->close();
    });
    // The two fuel paths report the failure in a box and the timing path does not, yet all three
    // must return the same code.
    const int result = row == rowWaterMeth  ? d.doEditTableWM(row)
                       : row == rowBaseFuel ? d.doEditTableFuel(row)
                                            : d.doEditTable_ICTiming(row);
    // The controller's error 6 comes back from the editor as 106.
    QCOMPARE(result, 106);
    QCOMPARE(*any, box.isEmpty() ? 0 : 1);
    QCOMPARE(*seen, box);
    *any = -1;
    QVERIFY(m_blocks->log().filter(QStringLiteral("write")).isEmpty());
}

void TestGridEditors::writeRefused()
{
    // Just one write is refused, so the refresh before the dialog goes through and the failure
    // strikes at Save.
    m_blocks->failCommand(icf_command(ICF_ADVANCED, ICF_OP_WRITE), 6, 1);
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    Seen seen;
    QString text;
    answerGrid(&seen, QStringLiteral("Save"), [&text](QTableView *v) {
        v->model()->setData(v->model()->index(0, 0), 55.0);
        // This runs inside the grid's own answer, before Save is pressed. Armed any later, the
        // error box would block the test; armed before the grid, it would meet the wrong dialog.
        answerNextMessageBox(QString(), &text); // the box that follows Save
    });
    QCOMPARE(d.doEditTable_Adv2D(rowAdv2D), 106);
    QCOMPARE(text, QStringLiteral("Cannot change ECU settings due to password protection"));
    // The mirror keeps the edited cell.
    float kept;
    // Display cell (0, 0) is stored at 1804 + 224 + 15 x 64 = 2988.
    std::memcpy(&kept, icf_advanced + 1804 + 224 + 64 * 15, 4);
    QCOMPARE(kept, 55.f);
}

void TestGridEditors::afrOffsetHelp()
{
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    Seen coolant, offset;
    // Both grids come from the same editor function, so the coolant table shows that the help text
    // depends on the row and is hidden otherwise.
    answerGrid(&coolant, QStringLiteral("Cancel"));
    QCOMPARE(d.doEditTable8_16(rowCoolant), 0);
    answerGrid(&offset, QStringLiteral("Cancel"));
    QCOMPARE(d.doEditTable8_16(rowAfrOffset), 0);
    QVERIFY(!coolant.helpVisible);
    QVERIFY(offset.helpVisible);
    // (Rich text shows the double blank as one.)
    QCOMPARE(offset.help.simplified(),
             QStringLiteral("A positive value makes the target A/F value learner, a negative "
                            "value makes it richer. A value of 0.0 performs no change."));
}

// ---- the learn table

namespace {

// Rows are 31 floats apart in 16-point mode too. baseAt(30, 0) = 16 + 930 x 4 = 3736.
uint32_t baseAt(int r, int c)
{
    return 16 + uint32_t(r * 31 + c) * 4;
}
// The learn table has the same shape as the base table, so (r, c) names the same operating point
// in both. Its last cell, (30, 30), is at 11796 + 960 x 4 = 15636.
uint32_t learnAt(int r, int c)
{
    return 11796 + uint32_t(r * 31 + c) * 4;
}
// Copying the bytes avoids reading a float through a pointer to unsigned char, which alignment and
// aliasing rules do not allow.
float mirrorAt(const unsigned char *mirror, uint32_t offset)
{
    float f;
    std::memcpy(&f, mirror + offset, 4);
    return f;
}
void setMirror(unsigned char *mirror, uint32_t offset, float value)
{
    std::memcpy(mirror + offset, &value, 4);
}

} // namespace

// A learned value is a correction in percent: result = base x (1 + learn / 100), held between 0
// and 99999. So 80 with -150 would give -40 and becomes 0, and 90000 with 50 would give 135000 and
// becomes 99999.
void TestGridEditors::transferLearning_data()
{
    QTest::addColumn<float>("base");
    QTest::addColumn<float>("learn");
    QTest::addColumn<float>("result");
    QTest::newRow("5 on 100") << 100.f << 5.f << 105.f;
    QTest::newRow("-150") << 80.f << -150.f << 0.f;
    QTest::newRow("capped") << 90000.f << 50.f << 99999.f;
    QTest::newRow("no learning") << 42.f << 0.f << 42.f;
}

void TestGridEditors::transferLearning()
{
    QFETCH(float, base);
    QFETCH(float, learn);
    // A zero at 12 selects 16 points. Cell (4, 7) lies inside that corner and is therefore
    // transferred.
    std::memset(icf_fuel + 12, 0, 4);
    setMirror(icf_fuel, baseAt(4, 7), base);
    setMirror(icf_fuel, learnAt(4, 7), learn);
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    QString question;
    // Answering No keeps the smoothing out, so the result is the plain correction.
    answerNextMessageBox(QStringLiteral("No"), &question);
    d.editFuelTableXferToBase();
    QCOMPARE(question,
             QStringLiteral("Do you want to smooth the fuel table with the learned values?"));
    QTEST(mirrorAt(icf_fuel, baseAt(4, 7)), "result");
    // The learned value must be gone once it is folded into the base, or the correction would
    // count twice.
    QCOMPARE(mirrorAt(icf_fuel, learnAt(4, 7)), 0.f);
    // The base goes out first, then the learn table is cleared.
    QCOMPARE(m_blocks->log(), QStringList{"write a0 12 4096"});
    QCOMPARE(m_clears.load(), 1);
    QTEST(imageFloat(m_blocks->image(ICF_FUEL), baseAt(4, 7)), "result");
}

void TestGridEditors::transferSmoothsMarkedCells()
{
    // A ridge of 100s with 0s around; only the cell learnt by more than 2
    // is smoothed.
    std::memset(icf_fuel, 0, ICF_FUEL_SIZE);
    // Rows 10 and 20 are filled with 90s and the rows next to them are 0, so smoothing a ridge
    // cell pulls it down sharply and cannot go unnoticed.
    for (int c = 0; c < 31; ++c) {
        setMirror(icf_fuel, baseAt(10, c), 90);
        setMirror(icf_fuel, baseAt(20, c), 90);
    }
    // Row 20 exists only in 31-point mode, which a nonzero word at 12 selects.
    icf_set_word(icf_fuel, 12, 1);
    setMirror(icf_fuel, learnAt(10, 5), 2);    // exactly 2: unmarked
    setMirror(icf_fuel, learnAt(20, 5), 2.5f); // marked
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    answerNextMessageBox(QStringLiteral("Yes"));
    d.editFuelTableXferToBase();
    // The unmarked cell still takes its 2 %, from 90 to 91.8, but is not averaged with the zeros
    // around it.
    QCOMPARE(mirrorAt(icf_fuel, baseAt(10, 5)), float(90 * 1.02));
    // Three rows of the block: (90 x 3 + 90 x 1.025 x 1 - 90 + ...) / 9.
    const float expected = (90.f * 2 + float(90 * 1.025) + 0 * 6) / 9.f;
    // The mean is taken after the correction. The ridge gives 90 + 92.25 + 90 = 272.25 and the
    // rows above and below give 0, so the cell becomes 272.25 / 9 = 30.25.
    QCOMPARE(mirrorAt(icf_fuel, baseAt(20, 5)), expected);
}

void TestGridEditors::transferKeepsEverythingWhenBaseWriteFails()
{
    setMirror(icf_fuel, baseAt(2, 2), 100);
    setMirror(icf_fuel, learnAt(2, 2), 10);
    // The write is refused once, which stops the transfer at its first step.
    m_blocks->failCommand(icf_command(ICF_FUEL, ICF_OP_WRITE), 6, 1);
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    QString error;
    answerBoxThenNext(QStringLiteral("No"), nullptr, &error);
    d.editFuelTableXferToBase();
    waitUntil([&error] { return !error.isEmpty(); }, 1000);
    QCOMPARE(error, QStringLiteral("Cannot change ECU settings due to password protection"));
    // The clear must not be sent after a failed base write, because the learned corrections would
    // then exist nowhere.
    QCOMPARE(m_clears.load(), 0);
    // The mirror gets its old base back too. With 110 left in it next to a learn value of 10,
    // another transfer would apply the correction again.
    QCOMPARE(mirrorAt(icf_fuel, baseAt(2, 2)), 100.f);
    QCOMPARE(mirrorAt(icf_fuel, learnAt(2, 2)), 10.f);
}

void TestGridEditors::transferPutsBaseBackWhenClearRefused()
{
    // The base went out with the corrections folded in, but the learn table
    // stays: both must stand as before, or a retry folds them in twice.
    setMirror(icf_fuel, baseAt(2, 2), 100);
    setMirror(icf_fuel, learnAt(2, 2), 10);
    // The images take over the mirrors, so that the learn table read back from the controller
    // holds the same 10 that the mirror does.
    m_blocks->copyFromMirrors();
    m_blocks->clearLog();
    m_clearError = 6;
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    QString error;
    answerBoxThenNext(QStringLiteral("No"), nullptr, &error);
    d.editFuelTableXferToBase();
    waitUntil([&error] { return !error.isEmpty(); }, 1000);
    QVERIFY2(
        error.endsWith(QStringLiteral("Cannot change ECU settings due to password protection")),
        qPrintable(error));
    QCOMPARE(m_clears.load(), 1);
    // The learn table is read back first: its corrections are still there.
    QCOMPARE(m_blocks->log(),
             (QStringList{"write a0 12 4096", "read a0 11796 3844", "write a0 12 4096"}));
    QCOMPARE(mirrorAt(icf_fuel, baseAt(2, 2)), 100.f);
    QCOMPARE(mirrorAt(icf_fuel, learnAt(2, 2)), 10.f);
    QCOMPARE(imageFloat(m_blocks->image(ICF_FUEL), baseAt(2, 2)), 100.f);
}

// The rows cover what can be known after a clear that did not succeed for certain. The outcome is
// decided by the learn table read back: if it is empty the new base 110 stands, and if the 10 is
// still there the old base 100 has to be written back.
void TestGridEditors::transferWhenTheClearIsNotConfirmed_data()
{
    QTest::addColumn<bool>("silent");
    QTest::addColumn<bool>("wipes");
    QTest::addColumn<QString>("failAfter"); // "read" or "write": the next one fails
    QTest::addColumn<float>("base");        // on the controller and in the mirror
    QTest::addColumn<float>("learn");
    QTest::addColumn<QString>("box"); // what the box says; empty: no box
    // Base 100 with a learned 10 %.
    QTest::newRow("carried out, both replies lost")
        << true << true << QString() << 110.f << 0.f << QString();
    // The refused clear left the 10 in place and the old base could be restored, so the state is
    // the one before the transfer.
    QTest::newRow("refused") << false << false << QString() << 100.f << 10.f
                             << "The old base was written back, so nothing changed.";
    QTest::newRow("unanswered and not carried out")
        << true << false << QString() << 100.f << 10.f
        << "The old base was written back, so nothing changed.";
    // The base write after the clear fails, so the controller keeps 110 together with the learned
    // 10. The box has to say so, and the mirror has to show the same pair.
    QTest::newRow("refused, the old base not written back")
        << false << false << "write" << 110.f << 10.f
        << "The engine now runs with both corrections";
    // Without the learn table read back, nobody can tell whether the clear happened. The new base
    // stays, and the box names the consequence under a condition.
    QTest::newRow("unanswered, the learn table not read back")
        << true << false << "read" << 110.f << 10.f
        << "if the learn table was not cleared, the engine runs with both corrections";
}

void TestGridEditors::transferWhenTheClearIsNotConfirmed()
{
    QFETCH(bool, silent);
    QFETCH(bool, wipes);
    QFETCH(QString, failAfter);
    QFETCH(float, base);
    QFETCH(float, learn);
    QFETCH(QString, box);
    setMirror(icf_fuel, baseAt(2, 2), 100);
    setMirror(icf_fuel, learnAt(2, 2), 10);
    // Base and learn values must be in the images as well, since the code judges the clear by what
    // it reads from there.
    m_blocks->copyFromMirrors();
    m_clearSilent = silent;
    m_clearWipes = wipes;
    // A silent clear sends no reply at all, so its error code is left at 0.
    m_clearError = silent ? 0 : 6;
    if (!failAfter.isEmpty())
        m_failAfterClear =
            icf_command(ICF_FUEL, failAfter == QLatin1String("read") ? ICF_OP_READ : ICF_OP_WRITE);
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    QStringList shown;
    {
        DialogSpy spy; // the smoothing question is answered No
        d.editFuelTableXferToBase();
        shown = spy.shown();
    }
    // The flags are put back ahead of the first check. A failed check returns at once, and init()
    // does not reset the silent, wipe and failure settings.
    m_clearSilent = false;
    m_clearWipes = false;
    m_clearError = 0;
    m_failAfterClear = 0;
    QCOMPARE(m_clears.load(), silent ? 2 : 1); // an unanswered clear is tried twice
    QCOMPARE(shown.value(0),
             QStringLiteral("Do you want to smooth the fuel table with the learned values?"));
    // When the clear proves to have been carried out, the transfer counts as a success and the
    // smoothing question is the only dialog.
    if (box.isEmpty()) {
        QCOMPARE(shown.size(), 1);
    } else {
        QCOMPARE(shown.size(), 2);
        QVERIFY2(shown[1].contains(box), qPrintable(shown[1]));
    }
    const QByteArray image = m_blocks->image(ICF_FUEL);
    QCOMPARE(imageFloat(image, baseAt(2, 2)), base);
    QCOMPARE(imageFloat(image, learnAt(2, 2)), learn);
    // The mirror must agree with the controller in each outcome, so that the next edit starts from
    // what the engine really runs.
    QCOMPARE(mirrorAt(icf_fuel, baseAt(2, 2)), base);
    QCOMPARE(mirrorAt(icf_fuel, learnAt(2, 2)), learn);
}

void TestGridEditors::advancedGridsTakeTheirTypesRange_data()
{
    QTest::addColumn<int>("row");
    QTest::newRow("2-D") << int(rowAdv2D);
    QTest::newRow("2-D per gear") << int(rowAdv2DPerGear);
}

void TestGridEditors::advancedGridsTakeTheirTypesRange()
{
    // A timing offset table (type 4: -60 to 60, one decimal) holding -5s:
    // a keypad function on one cell leaves the others and the sign alone.
    QFETCH(int, row);
    // The start of the table is taken from the menu table, so the same steps serve the plain and
    // the per-gear grid.
    const uint32_t R = uint32_t(myparamlist[row].offset);
    QByteArray image = m_blocks->image(ICF_ADVANCED);
    // The word at 24 from the start holds the table's type, and the expected limits follow from
    // it.
    putImageWord(image, R + 24, 4);
    for (uint32_t c = 0; c < 2; ++c)
        putImageFloat(image, R + 224 + 4 * c, -5); // stored row 0: shown last
    m_blocks->setImage(ICF_ADVANCED, image);
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    Seen seen;
    answerGrid(&seen, QStringLiteral("Save"), [&d](QTableView *view) {
        QAbstractItemModel *m = view->model();
        // Display (15, 0) is stored row 0, column 0. Adding 1 turns its -5 into -4, while the
        // neighbour in column 1 must stay at -5. Limits starting at 0 would have spoiled the
        // negative values.
        applyTableFunction(view, &d, {m->index(15, 0)}, numericTableKeyboard::func_add, 1);
    });
    const int result = row == rowAdv2D ? d.doEditTable_Adv2D(row) : d.doEditTable_Adv2DPerGear(row);
    QCOMPARE(result, 0);
    QCOMPARE(seen.min, -60.);
    QCOMPARE(seen.max, 60.);
    QCOMPARE(seen.decimals, 1);
    const QByteArray after = m_blocks->image(ICF_ADVANCED);
    QCOMPARE(imageFloat(after, R + 224), -4.f);
    QCOMPARE(imageFloat(after, R + 228), -5.f);
}

// The learn cell starts at 7. It may drop to 0 only when the controller has accepted the clear; a
// refused clear is sent once, unlike an unanswered one, and leaves the 7.
void TestGridEditors::clearLearn_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<uint>("clearError");
    QTest::addColumn<int>("clears");
    QTest::addColumn<float>("learnAfter");
    QTest::newRow("No") << "No" << 0u << 0 << 7.f;
    QTest::newRow("Yes") << "Yes" << 0u << 1 << 0.f;
    QTest::newRow("Yes, refused") << "Yes" << 6u << 1 << 7.f;
}

void TestGridEditors::clearLearn()
{
    QFETCH(QString, answer);
    QFETCH(uint, clearError);
    m_clearError = clearError;
    // The last cell of the table is used, so a clear that stops short of the end would be noticed.
    setMirror(icf_fuel, learnAt(30, 30), 7);
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    QString question, error;
    // The second box is armed only for the refused case. Otherwise the answer would stay armed and
    // meet a dialog of a later test.
    answerBoxThenNext(answer, &question, clearError ? &error : nullptr);
    d.editFuelTableClearLearn();
    QCOMPARE(question, QStringLiteral("Do you want to clear the learn table?"));
    QTEST(m_clears.load(), "clears");
    QTEST(mirrorAt(icf_fuel, learnAt(30, 30)), "learnAfter");
    if (clearError) {
        waitUntil([&error] { return !error.isEmpty(); }, 1000);
        QCOMPARE(error, QStringLiteral("Cannot change ECU settings due to password protection"));
    }
}

void TestGridEditors::smoothButton()
{
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    // Smoothing without an open grid must return quietly.
    d.dosmoothfueltable(); // no view: nothing
    double corner = 0, inner = 0, untouched = 0;
    bool emptyUnchanged = false;
    answerNextModal([&](QWidget *w) {
        auto *v = childFor<QTableView>(w);
        QPushButton *smooth = buttonFor(w, QStringLiteral("Smooth"));
        if (!v || !smooth)
            return;
        QAbstractItemModel *m = v->model();
        const double before = m->data(m->index(5, 5)).toDouble();
        // With nothing selected the click must change nothing, which is checked before the
        // selection is made.
        smooth->click(); // nothing selected
        emptyUnchanged = m->data(m->index(5, 5)).toDouble() == before;
        // The two cells are far apart, so neither enters the mean of the other. One is a corner
        // and the other has all eight neighbours.
        v->selectionModel()->select(m->index(0, 0), QItemSelectionModel::Select);
        v->selectionModel()->select(m->index(5, 5), QItemSelectionModel::Select);
        smooth->click();
        corner = m->data(m->index(0, 0)).toDouble();
        inner = m->data(m->index(5, 5)).toDouble();
        untouched = m->data(m->index(5, 6)).toDouble();
        clickButton(w, QStringLiteral("Cancel"));
    });
    QCOMPARE(d.doEditTableFuel(rowTargetAfr), 0);
    QVERIFY(emptyUnchanged);
    // Display row i is stored row 15 - i; a cell is stored at 17420 + 64 r + 4 c.
    auto v = [](int i, int j) { return 17420. + 64 * (15 - i) + 4 * j; };
    // The corner averages only the four cells that exist: (18380 + 18384 + 18316 + 18320) / 4 =
    // 18350.
    QCOMPARE(corner, (v(0, 0) + v(0, 1) + v(1, 0) + v(1, 1)) / 4);
    QCOMPARE(inner, v(5, 5)); // the mean of a linear neighbourhood
    // The cell beside a selected one is not selected itself and keeps its value.
    QCOMPARE(untouched, v(5, 6));
}

// ---- arithmetic

void TestGridEditors::index1D_data()
{
    QTest::addColumn<QVector<float>>("axis");
    QTest::addColumn<float>("x");
    QTest::addColumn<int>("index");
    QTest::addColumn<float>("fraction");
    const QVector<float> rising{0, 10, 20, 40};
    const QVector<float> falling{40, 20, 10, 0};
    // 30 lies halfway between 20 at index 2 and 40 at index 3. Values outside the axis are held at
    // its first or last point with a fraction of 0, so no lookup reads past the end.
    QTest::newRow("rising inside") << rising << 30.f << 2 << 0.5f;
    QTest::newRow("rising below") << rising << -5.f << 0 << 0.f;
    QTest::newRow("rising at first") << rising << 0.f << 0 << 0.f;
    QTest::newRow("rising beyond") << rising << 99.f << 3 << 0.f;
    // On a falling axis the fraction still counts from the lower index: 15 is halfway from 20 at
    // index 1 to 10 at index 2.
    QTest::newRow("falling inside") << falling << 15.f << 1 << 0.5f;
    QTest::newRow("falling beyond first") << falling << 50.f << 0 << 0.f;
    QTest::newRow("falling at last") << falling << 0.f << 3 << 0.f;
    // Two equal points have no distance to divide by. The later one is taken, index 2 with
    // fraction 0.
    QTest::newRow("equal neighbours") << QVector<float>{0, 10, 10, 20} << 10.f << 2 << 0.f;
}

void TestGridEditors::index1D()
{
    QFETCH(QVector<float>, axis);
    QFETCH(float, x);
    const IndexType at =
        zarnCustomize::CalculateIndex1D_float(axis.data(), uint32_t(axis.size()), x);
    QTEST(int(at.index), "index");
    QTEST(at.fraction, "fraction");
}

void TestGridEditors::lookupAfrAndConversions()
{
    // Each row has a fourth float of 0 that is not part of the grid. If the lookup confused the
    // row length of 4 with the 3 columns in use, the zeros would spoil the results.
    float table[3 * 4] = {10, 12, 14, 0, //
                          20, 22, 24, 0, //
                          30, 32, 34, 0};
    float xs[3] = {1000, 2000, 3000};
    float ys[3] = {50, 100, 150};
    auto lookup = [&](float x, float y) {
        return zarnCustomize::LookupAFR(table, xs, ys, 3, 4, 3, 3, x, y);
    };
    // Halfway in both directions is the mean of four cells: (10 + 12 + 20 + 22) / 4 = 16.
    QCOMPARE(lookup(1500, 75), 16.f);
    QCOMPARE(lookup(3000, 150), 34.f); // last column and row
    // 9000 is held at the last column, and 125 is halfway between the last two rows: (24 + 34) / 2
    // = 29.
    QCOMPARE(lookup(9000, 125), 29.f);

    // A flat target of 14.7 over 16-point axes, 350 cubic inches.
    std::memset(icf_fuel, 0, ICF_FUEL_SIZE);
    for (int i = 0; i < 256; ++i)
        setMirror(icf_fuel, 17420 + 4 * uint32_t(i), 14.7f);
    // Clearing the block also zeroed the word at 12, so the axes have 16 points: speeds from 0 to
    // 7500 and pressures from 0 to 150. The point (3000, 80) lies inside both.
    for (int i = 0; i < 16; ++i) {
        setMirror(icf_fuel, 3984 + 4 * uint32_t(i), 500.f * float(i));
        setMirror(icf_fuel, 3860 + 4 * uint32_t(i), 10.f * float(i));
    }
    setMirror(icf_system, 20, 350);
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    // In numbers: 85 x 3000 x 80 x 350 x 3.79e-5 / (14.7 x 315) is about 58.4.
    const float flow = d.convertVEtoFuelFlow(3000, 80, 85);
    const float expected = float(double(85.f * 3000.f * 80.f * 350.f) * 3.79e-5 / (14.7 * 315.0));
    QCOMPARE(flow, expected);
    // Converting the flow back must return the 85 it came from, within float rounding.
    QVERIFY(qAbs(d.convertFuelFlowtoVE(3000, 80, flow) - 85.f) < 0.01f);
    // Speed and pressure are divisors on the way back. If either is zero, the result is the upper
    // limit 99999 and not an infinity.
    QCOMPARE(d.convertFuelFlowtoVE(0, 80, flow), 99999.f);
    QCOMPARE(d.convertFuelFlowtoVE(3000, 0, flow), 99999.f);
}

// The flow grows with the root of the pressure ratio: sqrt(64 / 16) = 2. A rating of 0 would
// divide by zero and has to give a total of 0, as does an unknown layout.
void TestGridEditors::injectorFlows_data()
{
    QTest::addColumn<uint>("layout");
    QTest::addColumn<float>("ratedPressure");
    QTest::addColumn<float>("total");
    // Fuel pressure 64 against a rating of 16 doubles every flow.
    QTest::newRow("throttle body, doubled") << 0u << 16.f << 30.f * 2 * 4 * 2;
    QTest::newRow("throttle body, no rating") << 0u << 0.f << 0.f;
    // Both sets add up over the 8 cylinders: (36 + 24) x 2 x 8 = 960.
    QTest::newRow("multiport, two sets") << 1u << 16.f << (36.f + 24.f) * 2 * 8;
    QTest::newRow("multiport, no rating") << 1u << 0.f << 0.f;
    // Each set has its own injector count and pressure: 30 x 2 x 4 + 20 x 2 x 2 = 320.
    QTest::newRow("custom, two sets") << 2u << 16.f << 30.f * 2 * 4 + 20.f * 2 * 2;
    QTest::newRow("custom, no rating") << 2u << 0.f << 0.f;
    QTest::newRow("unknown") << 9u << 16.f << 0.f;
}

void TestGridEditors::injectorFlows()
{
    QFETCH(uint, layout);
    QFETCH(float, ratedPressure);
    // The image starts from zeros instead of offsets, so that a field read by mistake adds nothing
    // plausible to the sum.
    QByteArray s(int(ICF_SYSTEM_SIZE), '\0');
    putImageWord(s, 44, layout);
    putImageFloat(s, 52, 64);
    putImageWord(s, 16, 8);
    if (layout == 0) {
        putImageFloat(s, 264, 30);
        putImageFloat(s, 268, ratedPressure);
        putImageWord(s, 260, 4);
        putImageWord(s, 276, 1);
    } else if (layout == 1) {
        // Two sets are configured. The third has a flow and a rating too, so counting it would add
        // 99 x 2 x 8 to the total.
        putImageWord(s, 256, 2);
        putImageFloat(s, 280, 36);
        putImageFloat(s, 284, 24);
        putImageFloat(s, 288, 99); // a third set, not configured
        putImageFloat(s, 292, ratedPressure);
        putImageFloat(s, 296, ratedPressure);
        putImageFloat(s, 300, ratedPressure);
    } else if (layout == 2) {
        putImageWord(s, 252, 2);
        const float flows[3] = {30, 20, 99}; // the third set is not configured
        // The sets are 200 bytes apart. Their injector counts are 4, 2 and 1 by integer division.
        for (uint32_t k = 0; k < 3; ++k) {
            putImageWord(s, 264 + 200 * k, 4 / (k + 1));
            putImageFloat(s, 268 + 200 * k, flows[k]);
            putImageFloat(s, 272 + 200 * k, ratedPressure);
            putImageFloat(s, 276 + 200 * k, 64);
        }
    }
    // The block is set on the controller only, so the total can be right only if it is fetched
    // from there first.
    m_blocks->setImage(ICF_SYSTEM, s);
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    QTEST(d.getTotalSystemFuelFlow(), "total");
}

void TestGridEditors::baseFuelGridColours()
{
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    QImage shot;
    QColor expected;
    QPoint at;
    answerNextModal([&](QWidget *w) {
        auto *v = childFor<QTableView>(w);
        if (!v)
            return;
        QAbstractItemModel *m = v->model();
        // The grid is scrolled to the top and the pending layout is carried out before the cell is
        // located, so that its rectangle matches the picture.
        v->scrollToTop();
        QApplication::processEvents();
        // The colour is checked twice, as the model gives it and as it is painted, since the
        // delegate could draw something else.
        expected = m->data(m->index(0, 0), Qt::BackgroundRole).value<QColor>();
        // Four pixels in from the corner keeps the sample off the grid line.
        at = v->visualRect(m->index(0, 0)).topLeft() + QPoint(4, 4);
        shot = v->viewport()->grab().toImage();
        if (!qEnvironmentVariableIsEmpty("GRID_SHOT"))
            w->grab().save(qEnvironmentVariable("GRID_SHOT") + "/basefuel.png");
        clickButton(w, QStringLiteral("Cancel"));
    });
    QCOMPARE(d.doEditTableFuel(rowBaseFuel), 0);
    // Stored row 30 holds the largest cells: near the top of the hue range.
    const double t = (3736. - 16.) / (3856. - 16.);
    // Base cells run from 16 to 3856, so display cell (0, 0) with 3736 has t = 3720 / 3840 =
    // 0.96875, which is used directly as the hue.
    QColor hue;
    hue.setHslF(float(t), 0.9f, 0.35f);
    QCOMPARE(expected.rgb(), hue.rgb());
    QVERIFY(!shot.isNull());
    const QColor pixel = shot.pixelColor(at);
    // The painted pixel may differ by a few steps per channel, because the colour passes through
    // drawing and the image format.
    QVERIFY2(qAbs(pixel.red() - hue.red()) < 12 && qAbs(pixel.green() - hue.green()) < 12 &&
                 qAbs(pixel.blue() - hue.blue()) < 12,
             qPrintable(pixel.name() + " vs " + hue.name()));
}

void TestGridEditors::scrollBarsTakeAFinger()
{
    // The base fuel grid is larger than the screen both ways: a finger drags
    // it by its scroll bars, which must be as wide as a finger while the
    // dialog and its buttons stay on the screen.
    QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 800, 480));
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    // Faults are collected and not checked on the spot. A failed check would leave the handler
    // before Cancel is pressed, and the dialog would stay open.
    QStringList faults;
    bool shown = false;
    answerNextModal([&](QWidget *w) {
        shown = true;
        QApplication::processEvents();
        auto *v = childFor<QTableView>(w);
        if (!v)
            return;
        const QRect screen(0, 0, 800, 480);
        // The frame geometry includes a window frame, which must fit on the screen as well.
        if (!screen.contains(w->frameGeometry()))
            faults << QStringLiteral("dialog at %1,%2 %3 x %4")
                          .arg(w->x())
                          .arg(w->y())
                          .arg(w->width())
                          .arg(w->height());
        for (QScrollBar *bar : {v->verticalScrollBar(), v->horizontalScrollBar()}) {
            if (!bar->isVisible())
                faults << QStringLiteral("a scroll bar is hidden");
            // The side that counts is the one across the bar: its width if it is vertical, its
            // height if it is horizontal.
            const int across = bar->orientation() == Qt::Vertical ? bar->width() : bar->height();
            if (across < 30)
                faults << QStringLiteral("scroll bar %1 px").arg(across);
        }
        for (auto *b : w->findChildren<QPushButton *>()) {
            // Button positions are relative to their parents, so they are mapped to the screen
            // before the comparison. Hidden buttons are passed over.
            const QRect r(b->mapToGlobal(QPoint(0, 0)), b->size());
            if (b->isVisible() && !screen.contains(r))
                faults << QStringLiteral("button \"%1\" off the screen").arg(b->text());
        }
        if (!qEnvironmentVariableIsEmpty("GRID_SHOT"))
            w->grab().save(qEnvironmentVariable("GRID_SHOT") + "/scrollbars.png");
        clickButton(w, QStringLiteral("Cancel"));
    });
    QCOMPARE(d.doEditTableFuel(rowBaseFuel), 0);
    // Without this check, a dialog that never opened would leave the list of faults empty and the
    // test would pass.
    QVERIFY(shown);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

VELTRA_TEST_MAIN_ON_DISPLAY(TestGridEditors)
#include "tst_grideditors.moc"
