/*
 * Holds the looks of message boxes and progress dialogs as global strings filled during static
 * initialisation, so another file's static initialiser must not rely on their contents.
 */
#include "mainwindow/stylesheets.h"

QString messageBoxStyle = QStringLiteral(
    "font-size: 24px; font-family: \"Roboto\"; background: rgb(64,64,64,255); color: white; "
    "QMessageBox {font: 24px; border: 2px solid white; border-radius: 4px; margin: 2px} ");

QString progressStyle = QStringLiteral(
    "font: 24px; font-family: \"Roboto\"; background: #404040; color: white; selection-color: "
    "white; QProgressBar { selection-color: white; background: #202020; } QMessageBox {border: "
    "2px solid white; border-radius: 4px; margin: 2px} ");
