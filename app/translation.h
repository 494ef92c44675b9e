#pragma once

#include <QLocale>
#include <QStringList>
#include <QTranslator>

// The window is designed in Russian, its source language. Every other language is shown the
// English translation compiled into the program.
bool shows_russian(const QStringList& ui_languages);

// The translation that fits a locale, installed on the application for the lifetime of this
// object: the program's English texts, or for Russian Qt's own texts in Russian when the system
// has them. Made before the window, so its texts are set in the chosen language.
class Ui_Translation {
public:
    explicit Ui_Translation(const QLocale& locale = QLocale::system());
    ~Ui_Translation();
    Ui_Translation(const Ui_Translation&) = delete;
    Ui_Translation& operator=(const Ui_Translation&) = delete;

    QLocale::Language language() const { return shown; }

private:
    QTranslator translator;
    bool installed = false;
    QLocale::Language shown = QLocale::Russian;
};
