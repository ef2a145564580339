/*
 * Hands the command line to veltra_main, whose result becomes the exit status.
 */
#include "mainwindow/startup.h"

int main(int argc, char *argv[])
{
    return veltra_main(argc, argv);
}
