#pragma once
// The controller editor: a modal dialog that pages through the menu tree of
// `myparamlist`. Every row of the current menu is a touch button showing the
// row's label and, for value rows, the value the controller holds; a tap
// descends into a sub-menu, opens the matching editor in the pane beside the
// menu, or runs a service action. Four user menus collect rows from anywhere
// in the tree (long press on a row), and are stored in the settings file.
//
// The sources are split by family so that the editors grow side by side:
//   zarncustomize.cpp                  construction, pages, dispatch, going back
//   zarncustomize_usermenus.cpp        the user menus
//   zarncustomize_editors_values.cpp   switches, choices, numbers, slider
//   zarncustomize_editors_curves.cpp   one-dimensional curves
//   zarncustomize_editors_grids.cpp    two-dimensional tables
//   zarncustomize_editors_fuel.cpp     the fuel tables
//   zarncustomize_editors_pergear.cpp  per-gear advanced tables
//   zarncustomize_editors_closedloop.cpp  closed-loop compensation limits
//   zarncustomize_editors_service.cpp  file manager, USB reset, TPS, timing
//   zarncustomize_editors_backup.cpp   backup and restore of the display
//   zarncustomize_editors_files.cpp    whole-configuration files
#include "tuning/params/configadvancedhelper.h"
#include "tuning/params/parammenu.h"

#include <QDialog>
#include <QItemSelection>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSignalMapper;
class QStackedWidget;
class QVBoxLayout;
class QWidget;
class QProgressIndicator;
class myScrollMenuButton;
class myQSlider;
class numericParamEdit;
class NumberFields;
class u32ParamEdit;
class GridEditWiring;
class QTableView;
class tableEditorWidget;
struct GridPlan;
struct IndexType;
struct USBCommandHeaderStruct;

// Bytes of a name field the controller keeps in a block (a table's name).
constexpr unsigned storedNameBytes = 20;
// A name field as the controller keeps it: Latin-1, up to `length` bytes,
// ended by a NUL when shorter.
QString storedName(const unsigned char *bytes, unsigned length);

// A block's 32-bit word read as the float it holds, and a float as the word
// that holds it: the controller keeps floats in the board's own byte order.
float floatOfWord(uint32_t word);
uint32_t wordOfFloat(float value);

// Set while a long press changed the user menu on show; its page is then
// rebuilt in place.
extern bool refreshfavmenu;

class zarnCustomize : public QDialog {
    Q_OBJECT

public:
    zarnCustomize(QWidget *parent, int startMenu, QString title);
    ~zarnCustomize() override;

    // The rows pages are built from; `myparamlist` unless a test gives its
    // own (taken by editors created afterwards). Null restores the table.
    static void setMenuTable(const param_menu_row *rows, int count);
    // Row `index` of that table, or null outside it.
    static const param_menu_row *tableRow(int index);

    // What the page shows: the menu id (or user-menu row), the ids from the
    // start menu to it, and whether it is a user-menu page.
    int currentMenuId() const { return m_currentMenu; }
    const QList<int> &menuStack() const { return m_menuStack; }
    bool isUserMenuMode() const { return m_userMenuMode; }
    // The rows of user menu u (0 to 3) and its name.
    QList<int> userMenu(int u) const;
    QString userMenuName(int u) const;
    bool ignitionCycleRequired() const { return m_ignitionCycle; }

signals:
    void reinit_usb_devices();

public slots:
    // ---- pages, dispatch and navigation
    void createMenu(int newmenulevel);
    void handleClick(int row);
    int prevLevel();
    void updateMenuLabelValue(int index);
    void updatebuttonvalue(myScrollMenuButton *pb, int index);
    void cancelEditor();
    void scroll(int amt);
    void scrollUp();
    void scrollDown();
    void doGCF();

    // ---- user menus
    void createFavMenu(int favoritemenu);
    void handleMenuLongPress(myScrollMenuButton *button);
    void editFavoriteMenuButton(myScrollMenuButton *button);
    void saveFavMenu(int usermenu);
    void adjustFavMenu(int menu, bool checked);
    void adjustFavMenu1(bool checked);
    void adjustFavMenu2(bool checked);
    void adjustFavMenu3(bool checked);
    void adjustFavMenu4(bool checked);
    void updateFavourite(int menuitem);
    void updateFavouriteRadioList(int menuitem);
    void handleFavourite(bool checked);

    // ---- single values (zarncustomize_editors_values.cpp)
    int doToggleBool(int map);
    void doEditCombo(int map);
    int doEditNumeric(int map, const float_validator *limits);
    int doEditu32(int map, const float_validator *limits);
    int doEditSlider(int map, const slider_array *limits);
    int doEditBool(int map);
    void setEditNumericResult();
    void setEditNumericResultu32();
    void setEditBoolResult();
    void setEditComboResult();
    void setEditSliderResult();
    void updateSliderText(int value);
    // One value of a row read from or written to the controller; `err` (may
    // be null) gets the result code. Also used by the table editors.
    float getfloatParam(int map, int *err);
    uint32_t getu32Param(int map, int *err);
    void setfloatParam(int map, float value, int *err);
    void setu32Param(int map, uint32_t value, int *err);
    void displayReadError(int retval, QString msg, QWidget *parent);
    void displayReadError(int retval, QString msg);
    void displayReadError(int retval);
    void displayWriteError(int retval, QString msg, QWidget *parent);
    void displayWriteError(int retval, QString msg);
    void displayWriteError(int retval);

    // ---- curves (zarncustomize_editors_curves.cpp)
    int doEditTable1_16(int row);
    int doEditTable_Adv1D(int row);
    int doEditTable_Adv1DPerGear(int row);
    int doEditTableBoostGearRPMandManual(int row);
    int doEditDBWPedalvsThrottle(int row);
    int doEditTransLinePressure(int row);
    int doEditTransShiftGraphN_16(int row);
    int doEditTransLockUnlockGraph(int row);
    int doEditTractionReduction(int row);
    int doEditTractionRate(int row);

    // ---- grid tables (zarncustomize_editors_grids.cpp)
    int doEditTable8_16(int row);
    int doEditTable8_8(int row);
    int doEditTableSpark(int row);
    int doEditTableWM(int row);
    int doEditTable_Adv2D(int row);
    int doEditTable_ICFuel(int row);
    int doEditTable_ICTiming(int row);
    int doEditTable_AlphaNIdleFuel(int row);
    int doEditDwellTable(int row);

    // ---- fuel tables (zarncustomize_editors_fuel.cpp)
    int doEditTableFuel(int map);

    // ---- per-gear advanced tables (zarncustomize_editors_pergear.cpp)
    int doEditTable_Adv2DPerGear(int row);

    // ---- closed-loop compensation (zarncustomize_editors_closedloop.cpp)
    int doEditTableClosedLoopComp(int row);

    // ---- service functions (zarncustomize_editors_service.cpp)
    int doFileManager();
    int doUSBReset();
    int doTPSAutoset();
    int doStaticTiming();

    // ---- backup and restore (zarncustomize_editors_backup.cpp)
    int doBackupConfiguration();
    int doRestoreConfiguration();

    // ---- command errors and static timing (zarncustomize_editors_service.cpp)
    // Explains a failed exchange; `buf` holds the `buflen` bytes of the reply.
    int displayUSBResponseErrorToUser(uint8_t usberror, USBCommandHeaderStruct *usbcmd, void *buf,
                                      uint32_t buflen, QString label, QWidget *parent);
    void setStaticTiming();
    void getStaticTiming();
    void clrStaticTiming();

private:
    // The row at `index`, or null outside the table.
    const param_menu_row *rowAt(int index) const;
    // Records `row` as the row being edited; the mirror of the row's block,
    // with the row in *r, or null when there is no such row or mirror.
    unsigned char *beginCurveEdit(int row, const param_menu_row **r);
    // What a tap on `row` (at `index`) does by its kind: 0, or the result of
    // the exchange that failed.
    int actOnRow(int index, const param_menu_row &row);
    // The value editors whose limits are first read from the controller.
    int editWithinRefreshedLimits(int index, const param_menu_row &row);
    // Runs the service a row of `kind` stands for; false for a kind that has
    // no action.
    bool runService(int kind);
    // Prints the unhandled line for the row and shows "Unimplemented menu
    // action"; 0, so that no error box follows.
    int unimplemented(int row);
    // Removes the editor from the pane (deleted once control returns).
    void removeEditor();
    // Detaches the page's buttons and empties the menu layout.
    void clearPage();
    // A button for `row` with `title`, wired as a page wants it; its height is
    // added to *pageHeight.
    myScrollMenuButton *addRowButton(int row, const QString &title, bool userMenuPage,
                                     int *pageHeight);
    // The label, its "%s" filled from the 20 bytes at the row's offset after
    // refreshing them; *result gets the refresh's result code.
    QString blockTitle(const param_menu_row &row, int *result);
    // The user menu named by a user-menu row's record, or -1.
    int userMenuOf(const param_menu_row &row) const;
    QString userMenuTitle(const param_menu_row &row) const;
    void showScrollButtons(int pageHeight);
    void loadFavMenus();
    void updateStar(int row);
    // Sets the ignition-cycle flag and shows its label; editors call it
    // after writing a row whose ignition-cycle flag is set.
    void setIgnitionCycleRequired();

    static const param_menu_row *s_rows;
    static int s_rowCount;
    const param_menu_row *m_rows;
    int m_rowCount;

    int m_startMenu;
    QVBoxLayout *m_menuLayout = nullptr;
    QStackedWidget *m_editorPane = nullptr;
    QSignalMapper *m_signalMapper = nullptr;
    int m_currentMenu = 0;
    QList<int> m_menuStack;
    QStringList m_titles;
    QLabel *m_breadcrumb = nullptr;
    QPushButton *m_prevButton = nullptr;
    QString m_title;
    QScrollArea *m_scrollArea = nullptr;
    QPushButton *m_scrollUpButton = nullptr;
    QPushButton *m_scrollDownButton = nullptr;
    QLabel *m_ignitionLabel = nullptr;
    bool m_ignitionCycle = false;
    // Read and write error boxes shown so far: a tap whose editor already
    // told of its failure gets no second box.
    int m_errorBoxesShown = 0;
    QProgressIndicator *m_busy = nullptr;
    // Buttons of earlier pages awaiting deletion (a page is often rebuilt
    // from a click on one of its own buttons).
    QList<QPointer<QWidget>> m_discarded;

    // User menus.
    QPushButton *m_starButton = nullptr;
    QMenu *m_starMenu = nullptr;
    QAction *m_favActions[4] = {};
    QList<int> m_favLists[4];
    int m_markedRow = -1;
    QPixmap m_starSelected;
    QPixmap m_starEmpty;
    QRadioButton *m_favChecks[4] = {};
    bool m_userMenuMode = false;

    // The row whose editor is open; set by the editors.
    int m_currentEditRow = -1;
    // The row tapped last, for the actions that take no row.
    int m_tappedRow = -1;

    // Single-value pages; each points to the widget of the last page built.
    QPointer<numericParamEdit> numericEditor;
    QPointer<u32ParamEdit> u32Editor;
    QPointer<QCheckBox> boolCheckBox;
    QPointer<QComboBox> comboBox;
    int comboRow = -1;
    QPointer<myQSlider> slider;
    QPointer<QLineEdit> sliderText;
    float sliderDecimals = 0;
    // What the slider page's field first showed, and the value it stood for.
    QPointer<NumberFields> m_sliderNumbers;
    // Stores `word` at the row's place in the mirror and sends it; a refused
    // write puts the previous word back and shows the write error box.
    int writeRowWord(int map, uint32_t word);
    // ---- grid views (zarncustomize_editors_grids.cpp): forwarded to the
    // wiring that makes and serves every grid editor's table view
public slots:
    void handleDoubleClick(const QModelIndex &index);
    void fuelTableSelectionChanged(const QItemSelection &selected,
                                   const QItemSelection &deselected);
    void closePersistentEditorDelegate(QWidget *cellEditor);
    void setEditTableResult();

    // ---- fuel tables (zarncustomize_editors_fuel.cpp)
    void dosmoothfueltable();
    void editFuelTableXferToBase();
    void editFuelTableClearLearn();
    void convertFuelTable(bool checked);
    void fuelDialogFinished(int result);

public:
    void smoothFuelTable(int nRow, int nCol);
    float getTotalSystemFuelFlow();
    float getMultiportTotalInjectorFlow(int nInjectorSet);
    float getCustomTotalInjectorFlow(int nInjectorSet);
    float convertVEtoFuelFlow(float fRPM, float fMAP, float fVE);
    float convertFuelFlowtoVE(float fRPM, float fMAP, float fFuelFlow);
    static IndexType CalculateIndex1D_float(float *table, uint32_t num_elements,
                                            float target_value);
    static float LookupAFR(float *xytable, float *xtable, float *ytable, uint32_t x_num_elements,
                           uint32_t x_array_size, uint32_t y_num_elements, uint32_t y_array_size,
                           float x_target_value, float y_target_value);
    bool isFuelMAPVE();
    bool isFuelMAPUseAlphaN();
    // The grid view of the open table editor, and its dialog (fuel and spark).
    QTableView *currentTableView() const;
    QDialog *currentTableDialog() const { return m_currentTableDialog; }

private:
    GridEditWiring *gridWiring();
    // Start of every grid slot: records `row` as the row being edited and
    // fills `plan` with the row's block, mirror and range. Null when the row
    // is refused: no row, no mirror, a range outside the mirror, or a size
    // other than `requiredSize` (then `sizeMessage` goes to standard error
    // with the row index).
    const param_menu_row *startGridEdit(int row, GridPlan &plan, int requiredSize = 0,
                                        const char *sizeMessage = nullptr);
    // The common flow of the grid editors over one member's plan.
    int runGridEditor(int row, GridPlan &plan);

    GridEditWiring *m_gridWiring = nullptr;
    ConfigAdvancedHelper m_advancedHelper;
    QPointer<QDialog> m_currentTableDialog;
    bool m_convertFuelTable = false;
    bool m_fuelDialogFinished = false;
    // After the learn transfer's clear failed: reads the learn table back
    // and puts the old base back only where the corrections are still
    // there, saying in the box what state the controller is in.
    void learnNotCleared(int cleared, const std::vector<unsigned char> &oldBase,
                         const std::vector<unsigned char> &oldLearn);

    // Static timing: the value held from one dialog to the next, and the
    // dialog's line edit and "active" label while it is open.
    float m_staticTiming = 0;
    QPointer<QLineEdit> m_staticTimingEdit;
    QPointer<NumberFields> m_staticTimingNumbers;
    QPointer<QLabel> m_staticTimingActive;

    // ---- per-gear curves (zarncustomize_editors_curves.cpp)
private slots:
    // Shows the breakpoints of gear series - 1 in the open per-gear curve.
    void Adv1DPerGear_handleSeriesChange(int series);
    // Shows gear `gear` (from 0) of the open per-gear grid, as the mirror
    // holds it.
    void Adv2DPerGear_handleGearChanged(int gear);

private:
    int m_currentGear = 0; // the gear on show in a per-gear editor
    QPointer<tableEditorWidget> m_perGearCurveDialog;
    // The grid of the open per-gear table editor.
    QPointer<QTableView> m_perGearTableView;
};
