// The window in English and in Russian: which language a locale gets, no Russian left on any
// page under English, the designed texts under Russian, and a translation file that covers
// every text of the sources.
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QXmlStreamReader>
#include <QtTest>

#include "app/translation.h"
#include "app/widget.h"

namespace {

// U+0400 to U+04FF is the Cyrillic block; the static expression is built once and reused for each
// text.
bool has_cyrillic(const QString& text) {
    static const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    return text.contains(cyrillic);
}

// Every text the window shows a user: captions, titles, tab names, list and combo items, tree
// headers and cells, field texts, tool tips, the tray menu.
QStringList shown_texts(const Widget& window) {
    // Each child widget gives its generic texts first, then one class-specific group.
    QStringList texts;
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        texts << w->toolTip() << w->whatsThis() << w->statusTip() << w->windowTitle();
        // With else-if, each widget adds texts for only the first of these classes it matches.
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            texts << label->text();
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
            texts << button->text();
        } else if (const auto* group = qobject_cast<const QGroupBox*>(w)) {
            texts << group->title();
        } else if (const auto* tabs = qobject_cast<const QTabWidget*>(w)) {
            for (int k = 0; k < tabs->count(); ++k) {
                texts << tabs->tabText(k) << tabs->tabToolTip(k);
            }
        } else if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
            for (int k = 0; k < combo->count(); ++k) {
                texts << combo->itemText(k);
            }
        } else if (const auto* list = qobject_cast<const QListWidget*>(w)) {
            for (int k = 0; k < list->count(); ++k) {
                texts << list->item(k)->text();
            }
        } else if (const auto* tree = qobject_cast<const QTreeWidget*>(w)) {
            // Only the header and top-level rows are read; child items in the tree are not
            // visited.
            for (int c = 0; c < tree->columnCount(); ++c) {
                texts << tree->headerItem()->text(c);
                for (int r = 0; r < tree->topLevelItemCount(); ++r) {
                    texts << tree->topLevelItem(r)->text(c);
                }
            }
        } else if (const auto* line = qobject_cast<const QLineEdit*>(w)) {
            texts << line->text() << line->placeholderText();
        } else if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(w)) {
            texts << spin->text() << spin->specialValueText();
        }
    }
    // The tray menu's entries are actions, not widgets, so they are collected separately.
    for (const QAction* action : window.findChildren<QAction*>()) {
        texts << action->text() << action->toolTip();
    }
    // Widgets with unset properties give empty strings; dropping them keeps the failure messages
    // to real texts.
    texts.removeAll(QString());
    return texts;
}

// A window with one button row added, as a user would, so the new row's cells are seen too.
struct Translated_Window {
    // The translation is declared before the window, so it is set up before the window builds its
    // texts and destroyed after the window.
    explicit Translated_Window(const char* locale)
        : translation(QLocale(QString::fromLatin1(locale))) {
        // The add button must exist, since findChild's result is used unchecked; the click adds
        // the row whose cells shown_texts then reads.
        window.findChild<QPushButton*>(QStringLiteral("canButtons_add_pushButton"))->click();
    }
    Ui_Translation translation;
    Widget window;
};

// Looks the object up by name and returns the caption of a button, the title of a group box or the
// text of a label, or an empty string for anything else or no match.
QString text_of(const Widget& window, const char* name) {
    const QObject* object = window.findChild<QObject*>(QString::fromLatin1(name));
    if (const auto* button = qobject_cast<const QAbstractButton*>(object)) {
        return button->text();
    }
    if (const auto* group = qobject_cast<const QGroupBox*>(object)) {
        return group->title();
    }
    return qobject_cast<const QLabel*>(object) ? qobject_cast<const QLabel*>(object)->text()
                                               : QString();
}

} // namespace

class Tst_Translation : public QObject {
    Q_OBJECT

private slots:
    void language_of_a_locale_data();
    void language_of_a_locale();
    void english_window_has_no_russian();
    void russian_window_shows_the_designed_texts();
    void every_text_has_its_translation();
};

// The rows expect only the first preferred language to count: ru-RU and ru-UA give Russian, while
// German before Russian, Ukrainian, C and an empty list give English.
void Tst_Translation::language_of_a_locale_data() {
    QTest::addColumn<QStringList>("ui_languages");
    QTest::addColumn<bool>("russian");

    QTest::newRow("ru-RU") << QStringList{"ru-RU", "ru"} << true;
    QTest::newRow("ru in Ukraine") << QStringList{"ru-UA"} << true;
    QTest::newRow("en-US") << QStringList{"en-US", "en"} << false;
    QTest::newRow("German first, Russian second") << QStringList{"de-DE", "ru-RU"} << false;
    QTest::newRow("Ukrainian") << QStringList{"uk-UA"} << false;
    QTest::newRow("C") << QStringList{"C"} << false;
    QTest::newRow("none") << QStringList{} << false;
}

void Tst_Translation::language_of_a_locale() {
    QFETCH(QStringList, ui_languages);
    QFETCH(bool, russian);
    QCOMPARE(shows_russian(ui_languages), russian);
}

void Tst_Translation::english_window_has_no_russian() {
    // A German locale must fall back to English as well.
    for (const char* locale : {"en_US", "de_DE"}) {
        const Translated_Window t(locale);
        QCOMPARE(t.translation.language(), QLocale::English);
        QStringList russian;
        for (const QString& text : shown_texts(t.window)) {
            if (has_cyrillic(text)) {
                russian << text;
            }
        }
        // On failure the message lists each text that holds Cyrillic, separated by " | ".
        QVERIFY2(russian.isEmpty(), qPrintable(russian.join(QStringLiteral(" | "))));
        // Translated, not merely blank: a few texts as the English user reads them.
        QCOMPARE(text_of(t.window, "save_settings_pushButton"), QStringLiteral("Save settings"));
        QCOMPARE(text_of(t.window, "canButtons_add_pushButton"), QStringLiteral("Add"));
    }
}

void Tst_Translation::russian_window_shows_the_designed_texts() {
    const Translated_Window t("ru_RU");
    QCOMPARE(t.translation.language(), QLocale::Russian);
    QCOMPARE(text_of(t.window, "save_settings_pushButton"),
             QString::fromUtf8("Сохранить настройки"));
    QCOMPARE(text_of(t.window, "canButtons_add_pushButton"), QString::fromUtf8("Добавить"));
    // Each designed word must match a whole shown text exactly, not just appear inside one.
    const QStringList texts = shown_texts(t.window);
    for (const char* designed : {"Автозагрузка", "Монитор", "Имитация магнитолы", "Показать",
                                 "Выход", "название", "комбинация"}) {
        QVERIFY2(texts.contains(QString::fromUtf8(designed)), designed);
    }
}

// Texts drawn by the plots and those of message boxes are not widgets' properties: the file
// answers for them. Each message has a finished English translation without Russian letters,
// keeps the source's place markers, and lupdate found it in today's sources (the ctest
// `translation_current` checks that).
void Tst_Translation::every_text_has_its_translation() {
    // TRANSLATION_FILE is a macro giving the path of the translation file, set outside this code.
    QFile file(QStringLiteral(TRANSLATION_FILE));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QString source;
    int messages = 0;
    QStringList faults;
    // A place marker is % followed by one digit.
    static const QRegularExpression place_marker(QStringLiteral("%\\d"));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        // In the file a message's source comes before its translation, so source holds the current
        // message's text when the translation is read.
        if (xml.name() == u"source") {
            source = xml.readElementText();
        } else if (xml.name() == u"translation") {
            const bool unfinished = xml.attributes().value(QStringLiteral("type")) == u"unfinished";
            const QString english = xml.readElementText();
            ++messages;
            QStringList source_markers, english_markers;
            for (const auto& m : place_marker.globalMatch(source)) {
                source_markers << m.captured();
            }
            for (const auto& m : place_marker.globalMatch(english)) {
                english_markers << m.captured();
            }
            // Sorting makes the comparison ignore order: "%2 of %1" may translate "%1 of %2", but
            // dropping or repeating a marker fails.
            source_markers.sort();
            english_markers.sort();
            if (unfinished || english.isEmpty() || has_cyrillic(english) ||
                source_markers != english_markers) {
                // The source text is recorded so the failure message names the message to fix.
                faults << source;
            }
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    // A file that parses but holds no messages would otherwise pass.
    QVERIFY(messages > 0);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral(" | "))));
}

QTEST_MAIN(Tst_Translation)
#include "tst_translation.moc"
