/*
 * Builds the windows' fonts from a family name, pixel size and weight. The first font made
 * registers the family substitutions, so a missing Arial or Courier New resolves to its Liberation
 * counterpart.
 */
#include "toolkit/Fonts.h"

namespace toolkit {

namespace {

void InstallSubstitutions() {
    // Set once the substitutions are in, so later fonts do not register them again.
    static bool done = false;
    if (!done) {
        QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
        QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"));
        done = true;
    }
}

QFont MakeFont(const QString& family, int pixelSize, bool bold) {
    InstallSubstitutions();
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

}  // namespace

QFont ArialFont(int pixelSize, bool bold) {
    return MakeFont(QStringLiteral("Arial"), pixelSize, bold);
}

QFont CourierFont(int pixelSize, bool bold) {
    QFont font = MakeFont(QStringLiteral("Courier New"), pixelSize, bold);
    font.setStyleHint(QFont::Monospace);
    return font;
}

}  // namespace toolkit
