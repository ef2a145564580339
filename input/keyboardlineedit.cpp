/*
 * Defines a line edit that adds no behaviour to QLineEdit.
 */
#include "input/keyboardlineedit.h"

KeyboardLineEdit::KeyboardLineEdit(QWidget *parent) : QLineEdit(parent) {}

KeyboardLineEdit::~KeyboardLineEdit() = default;
