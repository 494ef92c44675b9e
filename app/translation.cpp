#include "app/translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace {
const QString english_translation = QStringLiteral(":/i18n/tabrix_en.qm");
const QString qt_base_name = QStringLiteral("qtbase");
} // namespace

bool shows_russian(const QStringList& ui_languages) {
    // The user's first language decides; "ru", "ru-RU" and "ru_UA" are Russian, "C" is not.
    return !ui_languages.isEmpty() && QLocale(ui_languages.first()).language() == QLocale::Russian;
}

Ui_Translation::Ui_Translation(const QLocale& locale) {
    if (shows_russian(locale.uiLanguages())) {
        // Message box buttons and the like come from Qt; Debian ships their Russian texts in
        // qt6-translations-l10n, which may be missing: then they stay English.
        installed = translator.load(locale, qt_base_name, QStringLiteral("_"),
                                    QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    } else {
        shown = QLocale::English;
        installed = translator.load(english_translation);
    }
    if (installed) {
        QCoreApplication::installTranslator(&translator);
    }
}

Ui_Translation::~Ui_Translation() {
    if (installed) {
        QCoreApplication::removeTranslator(&translator);
    }
}
