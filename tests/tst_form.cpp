// The window's form: every control the code binds by name, the frame of the window, the
// controls that start disabled or hidden, and the start-up without binding warnings.
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

#include "app/widget.h"

namespace {

// Replaces tray_available with a function that always answers true, so every window built here
// sees a tray whatever the machine running the tests offers.
std::unique_ptr<Widget> make_window() {
    auto w = std::make_unique<Widget>();
    w->tray_available = [] { return true; };
    return w;
}

// Looks the control up by object name among all descendants of w. A missing one is logged with its
// name and returned as null, so a following QVERIFY fails with the name already in the log.
template <typename T> T* control(const Widget& w, const char* name) {
    T* c = w.findChild<T*>(QString::fromLatin1(name));
    if (!c) {
        qWarning("no control %s", name);
    }
    return c;
}

} // namespace

// Every slot except builds_without_binding_warnings reads the single window in w. It is built once
// before the first test, so those slots see the state the constructor left.
class Tst_Form : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void builds_without_binding_warnings();
    void control_exists_data();
    void control_exists();
    void window_frame();
    void controls_outside_tabs_data();
    void controls_outside_tabs();
    void tabs_in_order();
    void disabled_at_start_data();
    void disabled_at_start();
    void hidden_at_start();
    void can_text_editors_use_fixed_font();
    void constructor_fills_controls();

private:
    // Built in initTestCase and shared by the slots that follow, so a slot that changed a control
    // would change what the later slots see.
    std::unique_ptr<Widget> w;
};

// Runs once before all other slots, so w exists for each of them.
void Tst_Form::initTestCase() {
    w = make_window();
}

void Tst_Form::builds_without_binding_warnings() {
    // A misspelt object or slot name shows as a warning of the by-name binding.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("connectSlotsByName")));
    QTest::failOnWarning(QRegularExpression(QStringLiteral("No matching signal")));
    // The binding warnings can only appear while a window is being constructed, and w was built
    // before these checks were armed. A fresh window must therefore be built after failOnWarning.
    auto fresh = make_window();
    QVERIFY(fresh->findChild<QTabWidget*>(QStringLiteral("tabWidget")));
}

// Rows come from a fixture file with one control per line: its object name, one space, its class
// name. Blank lines and lines starting with # are skipped, and the line "tabWidget QTabWidget"
// gives a row tabWidget with those two values.
void Tst_Form::control_exists_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("class_name");
    QFile list(QStringLiteral(FIXTURES "/form_controls.txt"));
    // If the fixture cannot be opened, the data function fails and no rows run.
    QVERIFY(list.open(QIODevice::ReadOnly | QIODevice::Text));
    while (!list.atEnd()) {
        const QString line = QString::fromUtf8(list.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        const QStringList parts = line.split(QLatin1Char(' '));
        QTest::newRow(qPrintable(parts[0])) << parts[0] << parts[1];
    }
}

void Tst_Form::control_exists() {
    QFETCH(QString, name);
    QFETCH(QString, class_name);
    // The name Widget stands for the window itself, because findChild searches only descendants
    // and never returns the object it is called on.
    QObject* c = name == QLatin1String("Widget") ? w.get() : w->findChild<QObject*>(name);
    QVERIFY2(c, qPrintable(name));
    // inherits also accepts any base class, so a row may name a base. On failure, the message
    // gives the class the control really has.
    QVERIFY2(c->inherits(qPrintable(class_name)),
             qPrintable(name + QStringLiteral(" is a ") + c->metaObject()->className()));
}

void Tst_Form::window_frame() {
    QCOMPARE(w->objectName(), QStringLiteral("Widget"));
    // Fixed frame from the form: the window size, and below it the tab widget's rectangle inside
    // the window.
    QCOMPARE(w->size(), QSize(753, 565));
    QCOMPARE(w->windowTitle(), QStringLiteral("Korvantexa Tabrix R44"));
    auto* tabs = control<QTabWidget>(*w, "tabWidget");
    QVERIFY(tabs);
    QCOMPARE(tabs->geometry(), QRect(8, 48, 741, 513));
    QVERIFY(tabs->styleSheet().isEmpty());
    auto* status = control<QLabel>(*w, "status_label");
    QVERIFY(status);
    QVERIFY(status->text().isEmpty());
    // The status label starts with no text and the red image. Both pixmaps are turned into images
    // so they are compared by pixel content.
    QCOMPARE(status->pixmap().toImage(),
             QPixmap(QStringLiteral(":/images/red-button.png")).toImage());
    // The other two images are only checked at their expected sizes. A resource that failed to
    // load would give a null pixmap of size 0 by 0 and fail here.
    QCOMPARE(QPixmap(QStringLiteral(":/images/green-button.png")).size(), QSize(32, 32));
    QCOMPARE(QPixmap(QStringLiteral(":/images/Tabrix.png")).size(), QSize(512, 512));
}

// A null QRect in a row means the position and size are not checked, and an empty text means the
// caption is not checked.
void Tst_Form::controls_outside_tabs_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::newRow("status box") << "status_layoutWidget" << QRect(8, 8, 158, 34) << "";
    QTest::newRow("device status caption") << "label_12" << QRect() << "Статус устройства :";
    QTest::newRow("temperature box") << "temperature_layoutWidget" << QRect(218, 12, 87, 24) << "";
    QTest::newRow("temperature caption") << "temperature_label" << QRect() << "t :";
    QTest::newRow("save") << "save_settings_pushButton" << QRect(364, 15, 125, 23)
                          << "Сохранить настройки";
    QTest::newRow("autoload") << "autoload_checkBox" << QRect(592, 20, 93, 17) << "Автозагрузка";
    QTest::newRow("send group") << "can_send_groupBox" << QRect(766, 339, 329, 221)
                                << "Send Message";
    QTest::newRow("service group") << "groupBox_28" << QRect(796, 56, 251, 245) << "Service";
}

void Tst_Form::controls_outside_tabs() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QWidget* c = w->findChild<QWidget*>(name);
    QVERIFY(c);
    // QRect() has zero width and height and is not valid, so the caption rows skip the parent,
    // position and size checks entirely.
    if (geometry.isValid()) {
        // Only rows with a geometry must be direct children of the window, since pos() is measured
        // in the parent's coordinates.
        QCOMPARE(c->parentWidget(), w.get());
        QCOMPARE(c->pos(), geometry.topLeft());
        // Height must match exactly. For width, take the save button, 125 wide in the form: if its
        // caption needs 140 in the test font, its width must be 140; if it needs 110, it must stay
        // 125.
        QCOMPARE(c->height(), geometry.height());
        // A caption wider than its place in this font widens the control, never narrows it.
        QCOMPARE(c->width(), std::max(geometry.width(), c->minimumSizeHint().width()));
    }
    if (!text.isEmpty()) {
        // Group boxes keep their caption in the title property; labels, buttons and check boxes
        // keep it in text.
        const QVariant caption = c->property(c->inherits("QGroupBox") ? "title" : "text");
        QCOMPARE(caption.toString(), text);
    }
}

void Tst_Form::tabs_in_order() {
    struct Page {
        const char* name;
        const char* caption;
    };
    // Index i of the tab widget must hold the page pages[i].name, with caption pages[i].caption.
    const Page pages[] = {{"tab_10", "Info"},
                          {"tab", "NetPower"},
                          {"tab_2", "Sound Amp"},
                          {"tab_3", "PWM Control"},
                          {"tab_5", "CAN Buttons"},
                          {"tab_4", "CAN 2.0"},
                          {"can_analysis_tab", "Анализ"},
                          {"tab_6", "CAN Timers"},
                          {"tab_7", "CAN Triggers"},
                          {"tab_8", "CAN Text"},
                          {"tab_9", "CAN Filters"}};
    auto* tabs = control<QTabWidget>(*w, "tabWidget");
    // The count is checked first, and QCOMPARE returns on failure, so the loop never reads past
    // the 11 entries of pages.
    QCOMPARE(tabs->count(), 11);
    for (int i = 0; i < tabs->count(); ++i) {
        QCOMPARE(tabs->widget(i)->objectName(), QString::fromLatin1(pages[i].name));
        QCOMPARE(tabs->tabText(i), QString::fromUtf8(pages[i].caption));
    }
    // Index 4, the CAN Buttons page, is the page shown at start.
    QCOMPARE(tabs->currentIndex(), 4);
    // Every caption in view at once: no scroll buttons hide the last pages.
    const QTabBar* bar = tabs->tabBar();
    // The right edge of the last tab must lie inside the tab widget's width. The failure message
    // gives the edge that was found.
    QVERIFY2(bar->tabRect(bar->count() - 1).right() < tabs->width(),
             qPrintable(QString::number(bar->tabRect(bar->count() - 1).right())));

    // Both inner tab widgets carry the same two captions, and the first page is current.
    for (const char* inner : {"can_timers_tabWidget", "tabWidget_2"}) {
        auto* t = control<QTabWidget>(*w, inner);
        QVERIFY(t);
        QCOMPARE(t->count(), 2);
        QCOMPARE(t->tabText(0), QStringLiteral("Аппаратные"));
        QCOMPARE(t->tabText(1), QStringLiteral("Программные"));
        QCOMPARE(t->currentIndex(), 0);
    }
    QCOMPARE(control<QTabWidget>(*w, "can_timers_tabWidget")->widget(0)->objectName(),
             QStringLiteral("tab_11"));
    QCOMPARE(control<QTabWidget>(*w, "tabWidget_2")->widget(1)->objectName(),
             QStringLiteral("tab_14"));
    // -1 means no trigger is selected at start.
    QCOMPARE(control<QListWidget>(*w, "can_trigger_listWidget")->currentRow(), -1);
}

void Tst_Form::disabled_at_start_data() {
    QTest::addColumn<QString>("name");
    // Each name becomes its own row, so a failure names the control.
    for (const char* name :
         {"configuration_frame", "apply_pushButton", "groupBox_16", "pwm_configuration_frame",
          "pwm_apply_pushButton", "can_hw_timers_frame", "can_hw_timers_apply_pushButton",
          "can_hw_triggers_frame", "can_hw_triggers_apply_pushButton", "can_text_1_send_pushButton",
          "can_text_2_send_pushButton", "can_text_double_send_pushButton", "service_frame",
          "service_apply_pushButton"}) {
        QTest::newRow(name) << QString::fromLatin1(name);
    }
}

void Tst_Form::disabled_at_start() {
    QFETCH(QString, name);
    auto* c = w->findChild<QWidget*>(name);
    QVERIFY(c);
    // isEnabledTo with the parent ignores whether the parent or anything above it is disabled. A
    // control inside a disabled frame therefore passes only if its own flag is off.
    QVERIFY(!c->isEnabledTo(c->parentWidget()));
}

void Tst_Form::hidden_at_start() {
    for (const char* name : {"invisible_groupBox", "temperature_label", "temperature_lineEdit"}) {
        auto* c = w->findChild<QWidget*>(QString::fromLatin1(name));
        QVERIFY(c);
        // isHidden reads each control's own hidden flag. isVisible would be false for every
        // control here, because the window is never shown.
        QVERIFY2(c->isHidden(), name);
    }
    QCOMPARE(control<QWidget>(*w, "invisible_groupBox")->property("title").toString(),
             QStringLiteral("INvisible"));
    QVERIFY(control<QLineEdit>(*w, "temperature_lineEdit")->isReadOnly());
    // The read-only temperature field is also capped at 50 pixels wide.
    QCOMPARE(control<QLineEdit>(*w, "temperature_lineEdit")->maximumWidth(), 50);
}

void Tst_Form::can_text_editors_use_fixed_font() {
    for (const char* name :
         {"can_text_uni_plainTextEdit", "can_text_1_plainTextEdit", "can_text_2_plainTextEdit"}) {
        auto* e = control<QPlainTextEdit>(*w, name);
        QVERIFY(e);
        // The three CAN text editors use a fixed-pitch family at 10 points.
        QCOMPARE(e->font().family(), QStringLiteral("Courier New"));
        QCOMPARE(e->font().pointSize(), 10);
    }
    // The mass-send editor keeps some other family; only the family is compared.
    QVERIFY(control<QPlainTextEdit>(*w, "can_mass_send_plainTextEdit")->font().family() !=
            QStringLiteral("Courier New"));
}

void Tst_Form::constructor_fills_controls() {
    // expected[i] belongs to combos[i]. Each box's items are gathered in order and compared as a
    // whole, so a missing, extra or reordered entry fails.
    const QStringList expected[] = {
        {"60 Hz", "80 Hz", "100 Hz", "200 Hz"},           {"1.0", "1.25", "1.5", "2.0"},
        {"500 Hz", "1000 Hz", "1500 Hz", "2500 Hz"},      {"0.5", "0.75", "1", "1.25"},
        {"10.0 kHz", "12.5 kHz", "15.0 kHz", "17.5 kHz"}, {"flat", "80 Hz", "120 Hz", "160 Hz"}};
    const char* combos[] = {"bass_cf_comboBox",   "bass_qf_comboBox",   "middle_cf_comboBox",
                            "middle_qf_comboBox", "treble_cf_comboBox", "sub_cut_off_comboBox"};
    // 6 is the length of both combos and expected.
    for (int i = 0; i < 6; ++i) {
        auto* box = control<QComboBox>(*w, combos[i]);
        QStringList items;
        for (int k = 0; k < box->count(); ++k) {
            items << box->itemText(k);
        }
        QCOMPARE(items, expected[i]);
    }

    auto* filters = control<QListWidget>(*w, "can_filters_listWidget");
    // 24 entries, Filter 0 to Filter 23; only the two ends are checked by text.
    QCOMPARE(filters->count(), 24);
    QCOMPARE(filters->item(0)->text(), QStringLiteral("Filter 0"));
    QCOMPARE(filters->item(23)->text(), QStringLiteral("Filter 23"));

    // The DLC spin box starts at 8, and the received-message editor starts empty.
    QCOMPARE(control<QSpinBox>(*w, "can_send_dlc_spinBox")->value(), 8);
    QVERIFY(control<QPlainTextEdit>(*w, "can_recieved_plainTextEdit")->toPlainText().isEmpty());

    auto* tree = control<QTreeWidget>(*w, "canButtons_combinations_treeWidget");
    // Column widths in pixels, column 0 first. The count of 8 is compared first, so the loop stays
    // inside widths.
    const int widths[] = {100, 60, 60, 60, 100, 100, 100, 50};
    QCOMPARE(tree->columnCount(), 8);
    for (int c = 0; c < 8; ++c) {
        QCOMPARE(tree->columnWidth(c), widths[c]);
    }
}

QTEST_MAIN(Tst_Form)
#include "tst_form.moc"
