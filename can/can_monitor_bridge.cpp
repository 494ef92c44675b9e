// The bridge on the CAN 2.0 page: its switch and port, the line that says where it listens, and
// the frames its clients send.
#include "can/can_monitor_page.h"

#include "ui_can_monitor_page.h"

#include <QCheckBox>
#include <QLabel>
#include <QSpinBox>

#include <cstring>

#include "can/can_text.h"

void Can_Monitor_Page::on_can_bridge_checkBox_toggled(bool) {
    can_bridge_apply();
}

void Can_Monitor_Page::on_can_bridge_port_spinBox_valueChanged(int) {
    if (ui->can_bridge_checkBox->isChecked()) {
        can_bridge_apply();
    }
}

// A port that cannot be had is shown; the tool goes on without the bridge.
void Can_Monitor_Page::can_bridge_apply() {
    if (ui->can_bridge_checkBox->isChecked()) {
        // Listening or not, the status line below says so, and why.
        static_cast<void>(bus.bridge().start(
            static_cast<std::uint16_t>(ui->can_bridge_port_spinBox->value()), monitor_clock()));
    } else {
        bus.bridge().stop();
    }
    can_bridge_show_status();
}

void Can_Monitor_Page::can_bridge_show_status() {
    if (!bus.bridge().take_status_change()) {
        return;
    }
    const Can_Bridge::Status& s = bus.bridge().status();
    QString text;
    switch (s.state) {
    case Can_Bridge::State::off:
        break;
    case Can_Bridge::State::failed:
        text = s.error == 0 ? tr("Мост: адрес «%1» не распознан").arg(s.address)
                            : tr("Мост: порт %1 не открыт (%2)")
                                  .arg(s.port)
                                  .arg(QString::fromLocal8Bit(std::strerror(s.error)));
        break;
    case Can_Bridge::State::listening: {
        const bool v6 = s.address.contains(QLatin1Char(':'));
        const QString where = (v6 ? QStringLiteral("[%1]:%2") : QStringLiteral("%1:%2"))
                                  .arg(s.address.trimmed())
                                  .arg(s.port);
        text = tr("Слушает %1, клиентов: %2").arg(where).arg(s.clients);
        if (s.lost_frames > 0) {
            text += tr(", потеряно кадров: %1").arg(s.lost_frames);
        }
        if (s.dropped_clients > 0) {
            text += tr(", отключено клиентов: %1").arg(s.dropped_clients);
        }
        break;
    }
    }
    // The line is as wide as the page leaves it; the counters that do not fit are in its tip.
    ui->can_bridge_status_label->setText(text);
    ui->can_bridge_status_label->setToolTip(text);
}
