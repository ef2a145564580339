/*
 * Builds an on-screen keyboard from a table of keys and lets the user edit a copy of a text in its
 * display line. The keys hold their faces as dynamic properties; the shift, caps and symbol flags
 * decide which face morphKeys() puts on a character key, and that visible face is what
 * buttonClicked() types at the cursor. activate() shows the dialog and returns at once, so the
 * edited text comes back later through dataSet() when the user confirms, while Esc closes without
 * a signal. Closing only hides the dialog, so the page flags carry over to the next activation.
 */
#include "input/keyboard.h"

#include "input/keyboardlineedit.h"
#include "input/keypadediting.h"

#include <QApplication>
#include <QFrame>
#include <QPushButton>

namespace {

// One key of the keyboard. Character keys (mode 0 letters, mode 1 digits and
// punctuation) carry their faces for the normal page, shift, and the two
// symbol pages; function keys (mode 2) carry their face and the name of their
// function. Empty faces show nothing and type nothing.
struct KeyDef {
    // Becomes the key's object name. It need not tell the function: "btn_cabs_2" is the Sym key
    // and "btn_rshift_2" is Ok.
    const char *name;
    // Relative to the key holder frame, not to the dialog. The rightmost wide keys end exactly at
    // the frame's edge: Enter at 620 + 91 = 711, the frame's width.
    int x, y, w, h;
    int mode;
    const char16_t *face; // function keys only; character keys show `normal`
    // For a function key this column holds the function's name, not a face. It must match a name
    // listed in initKeys().
    const char16_t *normal;
    // An ampersand has to be doubled, because a button takes a single one as the mark of a
    // shortcut letter. buttonClicked() turns the pair back into one character.
    const char16_t *shift;
    const char16_t *sym;
    const char16_t *sym2;
};

constexpr int K = 51; // a key's side; keys stand 50 pixels apart and overlap by one

// clang-format off
const KeyDef keyTable[] = {
    // function keys
    {"btn_escape",      0,  10,  K, K, 2, u"Esc",   u"escape",    u"", u"", u""},
    {"btn_clear",     640,  10, 71, K, 2, u"Clear", u"clear",     u"", u"", u""},
    {"btn_backspace", 650,  70, 61, K, 2, u"<--",   u"backspace", u"", u"", u""},
    {"btn_tab",         0, 120, 61, K, 2, u"",      u"",          u"", u"", u""},
    {"btn_cabs",        0, 170, 71, K, 2, u"Caps",  u"caps",      u"", u"", u""},
    {"btn_enter",     620, 170, 91, K, 2, u"Enter", u"enter",     u"", u"", u""},
    {"btn_lshift_2",    0, 220, 81, K, 2, u"Shift", u"shift",     u"", u"", u""},
    {"btn_rshift",    580, 220,131, K, 2, u"Shift", u"shift",     u"", u"", u""},
    {"btn_left",        0, 270,  K, K, 2, u"<-",    u"left",      u"", u"", u""},
    {"btn_right",      50, 270,  K, K, 2, u"->",    u"right",     u"", u"", u""},
    {"btn_cabs_2",    110, 270, 71, K, 2, u"Sym",   u"sym",       u"", u"", u""},
    {"btn_space",     240, 270,241, K, 2, u"Space", u"space",     u"", u"", u""},
    {"btn_rshift_2",  640, 270, 71, K, 2, u"Ok",    u"ok",        u"", u"", u""},
    // row 1
    {"btn_backquote",   0,  70, K, K, 1, nullptr, u"\u00B0", u"~",  u"\uF06C", u"\uF09E"},
    {"btn_1",          50,  70, K, K, 1, nullptr, u"1",  u"!",      u"\uF07A", u"\uF09F"},
    {"btn_2",         100,  70, K, K, 1, nullptr, u"2",  u"@",      u"\uF07B", u"\uF0A0"},
    {"btn_3",         150,  70, K, K, 1, nullptr, u"3",  u"#",      u"\uF07C", u"\uF0A1"},
    {"btn_4",         200,  70, K, K, 1, nullptr, u"4",  u"$",      u"\uF07D", u"\uF046"},
    {"btn_5",         250,  70, K, K, 1, nullptr, u"5",  u"%",      u"\uF07E", u"\uF047"},
    {"btn_6",         300,  70, K, K, 1, nullptr, u"6",  u"^",      u"\uF07F", u"\uF048"},
    {"btn_7",         350,  70, K, K, 1, nullptr, u"7",  u"&&",     u"\uF094", u"\uF04C"},
    {"btn_8",         400,  70, K, K, 1, nullptr, u"8",  u"*",      u"",       u"\uF04D"},
    {"btn_9",         450,  70, K, K, 1, nullptr, u"9",  u"(",      u"\uF081", u"\uF099"},
    {"btn_0",         500,  70, K, K, 1, nullptr, u"0",  u")",      u"\uF08E", u"\uF09A"},
    {"btn_dash",      550,  70, K, K, 1, nullptr, u"-",  u"_",      u"\uF08F", u"\uF09B"},
    {"btn_equal",     600,  70, K, K, 1, nullptr, u"=",  u"+",      u"\uF090", u"\uF09C"},
    // row 2
    {"btn_q",          60, 120, K, K, 0, nullptr, u"q",  u"Q",      u"\uF0A2", u"\uF049"},
    {"btn_w",         110, 120, K, K, 0, nullptr, u"w",  u"W",      u"\uF0A3", u"\uF04A"},
    {"btn_e",         160, 120, K, K, 0, nullptr, u"e",  u"E",      u"\uF0A4", u"\uF04B"},
    {"btn_r",         210, 120, K, K, 0, nullptr, u"r",  u"R",      u"\uF0A5", u"\uF052"},
    {"btn_t",         260, 120, K, K, 0, nullptr, u"t",  u"T",      u"\uF0A6", u"\uF053"},
    {"btn_y",         310, 120, K, K, 0, nullptr, u"y",  u"Y",      u"\uF064", u"\uF054"},
    {"btn_u",         360, 120, K, K, 0, nullptr, u"u",  u"U",      u"\uF065", u"\uF082"},
    {"btn_i",         410, 120, K, K, 0, nullptr, u"i",  u"I",      u"\uF066", u"\uF083"},
    {"btn_o",         460, 120, K, K, 0, nullptr, u"o",  u"O",      u"\uF067", u"\uF084"},
    {"btn_p",         510, 120, K, K, 0, nullptr, u"p",  u"P",      u"\uF055", u"\uF051"},
    {"btn_startbracket", 560, 120, K, K, 1, nullptr, u"[", u"{",    u"\uF06E", u"\uF051"},
    {"btn_endbracket", 610, 120, K, K, 1, nullptr, u"]", u"}",      u"\uF06F", u"\uF074"},
    {"btn_backslash", 660, 120, K, K, 1, nullptr, u"\\", u"|",      u"\uF070", u"\uF075"},
    // row 3
    {"btn_a",          70, 170, K, K, 0, nullptr, u"a",  u"A",      u"\uF085", u"\uF058"},
    {"btn_s",         120, 170, K, K, 0, nullptr, u"s",  u"S",      u"\uF03E", u"\uF05A"},
    {"btn_d",         170, 170, K, K, 0, nullptr, u"d",  u"D",      u"\uF03F", u"\uF056"},
    {"btn_f",         220, 170, K, K, 0, nullptr, u"f",  u"F",      u"\uF040", u"\uF05C"},
    {"btn_g",         270, 170, K, K, 0, nullptr, u"g",  u"G",      u"\uF041", u"\uF05D"},
    {"btn_h",         320, 170, K, K, 0, nullptr, u"h",  u"H",      u"\uF042", u"\uF05E"},
    {"btn_j",         370, 170, K, K, 0, nullptr, u"j",  u"J",      u"",       u"\uF05F"},
    {"btn_k",         420, 170, K, K, 0, nullptr, u"k",  u"K",      u"\uF044", u"\uF060"},
    {"btn_l",         470, 170, K, K, 0, nullptr, u"l",  u"L",      u"\uF091", u"\uF062"},
    {"btn_semicolon", 520, 170, K, K, 1, nullptr, u";",  u":",      u"\uF092", u"\uF063"},
    {"btn_apostrophe", 570, 170, K, K, 1, nullptr, u"'", u"\"",     u"\uF093", u"\uF06D"},
    // row 4
    {"btn_z_2",        80, 220, K, K, 0, nullptr, u"z",  u"Z",      u"\uF03A", u"\uF08C"},
    {"btn_x_2",       130, 220, K, K, 0, nullptr, u"x",  u"X",      u"\uF03B", u"\uF08D"},
    {"btn_c_2",       180, 220, K, K, 0, nullptr, u"c",  u"C",      u"\uF03C", u"\uF06A"},
    {"btn_v_2",       230, 220, K, K, 0, nullptr, u"v",  u"V",      u"\uF086", u"\uF06B"},
    {"btn_b_2",       280, 220, K, K, 0, nullptr, u"b",  u"B",      u"\uF03D", u"\uF061"},
    {"btn_n_2",       330, 220, K, K, 0, nullptr, u"n",  u"N",      u"\uF04E", u"\uF069"},
    {"btn_m_2",       380, 220, K, K, 0, nullptr, u"m",  u"M",      u"\uF04F", u"\uF045"},
    {"btn_comma_2",   430, 220, K, K, 1, nullptr, u",",  u"<",      u"\uF095", u"\uF071"},
    {"btn_period",    480, 220, K, K, 1, nullptr, u".",  u">",      u"\uF096", u"\uF072"},
    {"btn_slash",     530, 220, K, K, 1, nullptr, u"/",  u"?",      u"\uF08B", u"\uF073"},
};
// clang-format on

QString text16(const char16_t *s)
{
    // Character keys have a null `face`; it becomes an empty string.
    return s ? QString::fromUtf16(s) : QString();
}

} // namespace

QPalette keypadPalette()
{
    struct Role {
        QPalette::ColorRole role;
        QColor normal, disabled;
    };
    // Disabled text drops from white to a dark grey close to the button colour. Roles not listed
    // here stay as the default palette has them.
    const Role roles[] = {
        {QPalette::WindowText, QColor(255, 255, 255), QColor(32, 32, 32)},
        {QPalette::Text, QColor(255, 255, 255), QColor(32, 32, 32)},
        {QPalette::ButtonText, QColor(255, 255, 255), QColor(32, 32, 32)},
        {QPalette::BrightText, QColor(255, 255, 255), QColor(255, 255, 255)},
        {QPalette::Button, QColor(64, 64, 64), QColor(64, 64, 64)},
        {QPalette::Window, QColor(64, 64, 64), QColor(64, 64, 64)},
        {QPalette::Light, QColor(96, 96, 96), QColor(96, 96, 96)},
        {QPalette::Midlight, QColor(80, 80, 80), QColor(80, 80, 80)},
        {QPalette::Dark, QColor(32, 32, 32), QColor(32, 32, 32)},
        {QPalette::Mid, QColor(42, 42, 42), QColor(42, 42, 42)},
        {QPalette::Base, QColor(0, 0, 0), QColor(64, 64, 64)},
        {QPalette::AlternateBase, QColor(32, 32, 32), QColor(64, 64, 64)},
        {QPalette::Shadow, QColor(0, 0, 0), QColor(0, 0, 0)},
        {QPalette::ToolTipText, QColor(0, 0, 0), QColor(0, 0, 0)},
        {QPalette::ToolTipBase, QColor(255, 255, 220), QColor(255, 255, 220)},
    };
    QPalette p;
    for (const Role &r : roles) {
        p.setBrush(QPalette::Active, r.role, r.normal);
        // Inactive windows get the active colours, so the pop-up looks the same when another
        // window is in front.
        p.setBrush(QPalette::Inactive, r.role, r.normal);
        p.setBrush(QPalette::Disabled, r.role, r.disabled);
    }
    return p;
}

void Keyboard::build()
{
    setObjectName(QStringLiteral("Keyboard"));
    resize(731, 352);
    setWindowTitle(QStringLiteral("Keyboard"));
    setPalette(keypadPalette());
    QFont formFont;
    formFont.setFamily(QStringLiteral("RizudeRuvu"));
    // The children inherit this family because their own fonts set only size or weight. The symbol
    // faces need it; InputDevice loads the font before it creates the keyboard.
    setFont(formFont);

    auto *keyholder = new QFrame(this);
    keyholder->setObjectName(QStringLiteral("keyholder"));
    keyholder->setGeometry(10, 10, 711, 331);
    QFont keyFont;
    keyFont.setPointSize(18);
    keyholder->setFont(keyFont);
    keyholder->setFocusPolicy(Qt::NoFocus);
    keyholder->setFrameShape(QFrame::StyledPanel);
    keyholder->setFrameShadow(QFrame::Raised);
    keyholder->setLineWidth(0);

    m_display = new KeyboardLineEdit(keyholder);
    m_display->setObjectName(QStringLiteral("edValue"));
    m_display->setGeometry(60, 10, 571, 51);
    QFont displayFont;
    displayFont.setPointSize(18);
    displayFont.setWeight(QFont::Normal);
    m_display->setFont(displayFont);
    m_display->setFocusPolicy(Qt::NoFocus);

    for (const KeyDef &k : keyTable) {
        auto *key = new QPushButton(keyholder);
        key->setObjectName(QLatin1String(k.name));
        key->setGeometry(k.x, k.y, k.w, k.h);
        // A tap must not take the focus from the display line, or its cursor would vanish and a
        // hardware keyboard would no longer type there.
        key->setFocusPolicy(Qt::NoFocus);
        const QString normal = text16(k.normal);
        // The faces start on the normal page, which agrees with all page flags starting false, so
        // no morphKeys() call is needed here.
        key->setText(k.mode == 2 ? text16(k.face) : normal);
        // morphKeys() reads these properties back by name; a renamed property would leave the keys
        // blank without any error.
        key->setProperty("btnMode", k.mode);
        key->setProperty("btnNormal", normal);
        key->setProperty("btnShift", text16(k.shift));
        key->setProperty("btnSym", text16(k.sym));
        key->setProperty("btnSym2", text16(k.sym2));
        keys.append(key);
        // A function key without a function (the one left of "q") is kept
        // off and out of sight: a blank key that does nothing would only
        // puzzle.
        if (k.mode == 2 && normal.isEmpty()) {
            key->setEnabled(false);
            key->hide();
        }
    }
}

// The order matters: build() sets the size that is then fixed and fills the key list that
// initKeys() connects.
Keyboard::Keyboard(QWidget *parent) : QDialog(parent)
{
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    build();
    connect(qApp, &QApplication::focusChanged, this, &Keyboard::saveFocusWidget);
    setFixedSize(size());
    initKeys();
    // Modal, so that show() alone blocks the program's other windows while the keyboard is open.
    setModal(true);
    // build() gave the display no focus policy; from here on it is the one widget in the dialog
    // meant to hold the focus.
    m_display->setFocusPolicy(Qt::StrongFocus);
    m_display->setFocus(Qt::OtherFocusReason);
}

Keyboard::~Keyboard()
{
    // The widget base clears the focus as it goes, which would call back into
    // this half-destroyed object.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

void Keyboard::activate(const QVariant &text, int maxLength, bool multi)
{
    multiLine = multi;
    // Set before the text, so that the new field's limit cuts the text and not the limit left by
    // the previous field.
    m_display->setMaxLength(maxLength);
    m_display->setText(text.toString());
    show();
    activateWindow();
    m_display->setFocus(Qt::OtherFocusReason);
}

// The mode stays until the next call, so it has to be set for each field. InputDevice copies it
// from the field, which keeps a masked field masked here too.
void Keyboard::setEchoMode(QLineEdit::EchoMode mode)
{
    m_display->setEchoMode(mode);
}

// The validator still belongs to the caller. Null removes the one left by the previous field.
void Keyboard::setValidator(const QValidator *validator)
{
    m_display->setValidator(validator);
}

// Call this after activate(), whose setText() moves the cursor to the end.
void Keyboard::setCursorPosition(int position)
{
    m_display->setCursorPosition(position);
}

bool Keyboard::event(QEvent *e)
{
    return QDialog::event(e);
}

void Keyboard::initKeys()
{
    // Both Shift keys carry the name "shift" in the table, so a single entry serves the two.
    connectModeKeys(keys, this, &Keyboard::buttonClicked,
                    {
                        {"shift", &Keyboard::shiftClicked},
                        {"caps", &Keyboard::capsClicked},
                        {"sym", &Keyboard::symClicked},
                        {"enter", &Keyboard::enterClicked},
                        {"ok", &Keyboard::okClicked},
                        {"escape", &Keyboard::escapeClicked},
                        {"space", &Keyboard::spaceClicked},
                        {"clear", &Keyboard::clearClicked},
                        {"tab", &Keyboard::tabClicked},
                        {"backspace", &Keyboard::backspaceClicked},
                        {"left", &Keyboard::leftClicked},
                        {"right", &Keyboard::rightClicked},
                    });
}

// Has to run after every change of a page flag, since the visible face is also the text a key
// types.
void Keyboard::morphKeys()
{
    for (QPushButton *key : keys) {
        const int mode = key->property("btnMode").toInt();
        const char *face = nullptr;
        if (mode == 0) {
            // Caps and shift both raise letters and win over the symbol pages.
            face = (caps || shift) ? "btnShift" : sym ? "btnSym" : sym2 ? "btnSym2" : "btnNormal";
        } else if (mode == 1) {
            // Caps lock does not reach digits and punctuation: with caps on, "q" shows "Q" but "1"
            // stays "1" until Shift makes it "!".
            face = shift ? "btnShift" : sym ? "btnSym" : sym2 ? "btnSym2" : "btnNormal";
        } else {
            // Function keys keep their face; their btnNormal would show the function's name, such
            // as "escape".
            continue;
        }
        key->setText(key->property(face).toString());
    }
}

void Keyboard::addText(const QString &s)
{
    QLineEdit *ed = m_display;
    // Read before setText(), which moves the cursor to the end. Typing "x" at position 1 of "abc"
    // gives "axbc" with the cursor at 2.
    const int p = ed->cursorPosition();
    QString text = ed->text();
    text.insert(p, s);
    ed->setText(text); // the line edit cuts it to its maximum length
    ed->setCursorPosition(p + s.length());
}

void Keyboard::popData()
{
    // Kept in a member because the signal passes a pointer to it. Receivers get it before the
    // dialog closes.
    result = QVariant(m_display->text());
    emit dataSet(&result);
    close();
}

void Keyboard::buttonClicked()
{
    auto *key = qobject_cast<QPushButton *>(sender());
    if (!key)
        return;
    const QString face = key->text();
    addText(face == QLatin1String("&&") ? QStringLiteral("&") : face);
    // Shift holds for one character only; caps lock and the symbol pages stay.
    if (shift) {
        shift = false;
        morphKeys();
    }
}

void Keyboard::shiftClicked()
{
    // On a symbol page Shift switches between the two pages instead of raising letters: sym on and
    // sym2 off becomes sym off and sym2 on.
    if (sym || sym2) {
        sym = !sym;
        sym2 = !sym2;
    } else {
        shift = !shift;
    }
    morphKeys();
}

void Keyboard::capsClicked()
{
    // Leaves any symbol page first, so the letters show the new caps state at once.
    shift = sym = sym2 = false;
    caps = !caps;
    morphKeys();
}

void Keyboard::symClicked()
{
    // Both would hide the symbol faces of the letters, as morphKeys() tests them first. From the
    // normal page one press opens the first symbol page and a second press returns.
    shift = caps = false;
    sym = !sym;
    morphKeys();
}

void Keyboard::enterClicked()
{
    // InputDevice opens the keyboard with this off, so there Enter confirms just as Ok does.
    if (multiLine)
        addText(QStringLiteral("\n"));
    else
        popData();
}

void Keyboard::okClicked()
{
    popData();
}

void Keyboard::escapeClicked()
{
    // No signal goes out, so the edited field keeps its old text.
    close();
}

void Keyboard::spaceClicked()
{
    addText(QStringLiteral(" "));
}

void Keyboard::clearClicked()
{
    // Empties only the copy; the field itself changes if the user then confirms.
    m_display->clear();
}

void Keyboard::tabClicked()
{
    addText(QStringLiteral("\t"));
}

void Keyboard::backspaceClicked()
{
    deleteBeforeCursor(m_display);
}

void Keyboard::leftClicked()
{
    // False moves the cursor without selecting the character it passes.
    m_display->cursorBackward(false);
}

void Keyboard::rightClicked()
{
    m_display->cursorForward(false);
}

void Keyboard::saveFocusWidget(QWidget *, QWidget *now)
{
    if (now && now != this && !isAncestorOf(now))
        lastFocus = now;
}
