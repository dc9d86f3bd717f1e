/*
 * Builds a window-modal form that turns three choices, a line and two station numbers, into an
 * AssignmentPlan. The dialog is opened without blocking, so the caller goes on at once and the
 * plan is made later, from what the widgets hold when the dialog is accepted. Changing the line
 * recomputes the suggested first station from the modules the bench lists there. The bench is held
 * by reference: it has to outlive the dialog and keep its lines in their order meanwhile.
 */
#include "qt/bench/assignment_plan_dialog.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>

#include "modbus/protocol.h"
#include "qt/tools/utf8_text.h"

namespace {

std::vector<std::uint8_t> stationsOn(const Bench& bench, const std::string& port) {
    std::vector<std::uint8_t> stations;
    for (const BenchModule& module : bench.modules) {
        if (module.port == port) {
            stations.push_back(module.station);
        }
    }
    return stations;
}

// Gaps below the highest are not looked for: stations 1, 2 and 7 give 8, not 3. The sum is made as
// an int, so it cannot wrap round in a byte before it is capped.
int afterHighest(const std::vector<std::uint8_t>& stations) {
    if (stations.empty()) {
        return 1;
    }
    return std::min<int>(*std::ranges::max_element(stations) + 1, kLastDeviceStation);
}

QSpinBox* stationBox(QDialog& dialog, const char* name, int value) {
    auto* box = new QSpinBox(&dialog);
    box->setObjectName(QLatin1String(name));
    box->setRange(1, kLastDeviceStation);
    box->setValue(value);
    return box;
}

}  // namespace

void askAssignmentPlan(QWidget& window, const Bench& bench,
                       std::function<void(std::size_t line, AssignmentPlan plan)> chosen) {
    auto* dialog = new QDialog(&window);
    dialog->setObjectName(QStringLiteral("assignmentPlan"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("编址"));
    dialog->setWindowModality(Qt::WindowModal);
    auto* form = new QFormLayout(dialog);
    auto* line = new QComboBox(dialog);
    line->setObjectName(QStringLiteral("line"));
    for (const BenchLine& benchLine : bench.lines) {
        line->addItem(
            QStringLiteral("%1（%2 波特）").arg(fromUtf8(benchLine.port)).arg(benchLine.baud));
    }
    form->addRow(QStringLiteral("线路"), line);
    QSpinBox* first = stationBox(*dialog, "first", 1);
    form->addRow(QStringLiteral("起始站号"), first);
    QSpinBox* from = stationBox(*dialog, "from", 1);
    form->addRow(QStringLiteral("出厂站号"), from);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("开始"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);

    const auto fillFirst = [&bench, first](int index) {
        // A combo box without items reports index -1, which must not reach the lookup in the
        // bench's lines.
        if (index >= 0) {
            first->setValue(afterHighest(stationsOn(bench, bench.lines[std::size_t(index)].port)));
        }
    };
    // The combo box chose its first item while it was being filled, before the connection below
    // existed, so the first suggestion is made by hand.
    fillFirst(line->currentIndex());
    QObject::connect(line, &QComboBox::currentIndexChanged, dialog, fillFirst);
    QObject::connect(dialog, &QDialog::accepted, dialog,
                     [&bench, line, first, from, chosen = std::move(chosen)] {
                         // Items were added in the order of the bench's lines, so the combo box's
                         // index is the line's index too.
                         const auto index = std::size_t(line->currentIndex());
                         AssignmentPlan plan;
                         plan.from = std::uint8_t(from->value());
                         plan.first = std::uint8_t(first->value());
                         plan.reserved = stationsOn(bench, bench.lines[index].port);
                         chosen(index, std::move(plan));
                     });
    dialog->open();
}
