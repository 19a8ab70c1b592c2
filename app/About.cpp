/*
 * Supplies the About box's title and its body text, with the toolkit's version text filled into
 * the first line of the body.
 */
#include "app/About.h"

#include "toolkit/Version.h"

QString AboutTitle() {
    return QStringLiteral("About Tarvik");
}

QString AboutText() {
    // The version text arrives as Latin-1 bytes and replaces the %1 that follows the name.
    return QStringLiteral(
               "Tarvik %1\n"
               "\n"
               "Tests and services a fiscal printer over a serial port: single commands, "
               "command scripts, memory dumps and the electronic journal.\n"
               "\n"
               "Installed with it: tarvik-run, which runs scripts from the command line, and "
               "fpsim, a simulated printer.")
        .arg(QString::fromLatin1(toolkit::VersionText()));
}
