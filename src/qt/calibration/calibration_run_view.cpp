/*
 * Shows a calibration run in the window's widgets: step list, chart, proposal table, check results
 * and texts. clear() prepares them for a plan, show() then takes the run's events one by one, and
 * showResult() closes with the verdict. The three questions to the operator go through ask(),
 * which sets the text and the confirm button together. Rows are found by number throughout: a list
 * row is a step's value and a proposal row is a parameter's index.
 */
#include "qt/calibration/calibration_run_view.h"

#include <QHeaderView>
#include <algorithm>

#include "client/parameters.h"
#include "qt/calibration/calibration_captions.h"
#include "qt/tools/utf8_text.h"
#include "ui_calibration_window.h"

namespace {

// The steps a run can take, as the list shows them: every one from the
// values found to zero drift, in their order.
constexpr int kShownSteps = int(ProcedureStep::ZeroDrift) + 1;

// The order is the table's column order. The last enumerator is the column count, so a new column
// goes before it.
enum ProposalColumn {
    ProposalNameColumn,
    ProposalAsFoundColumn,
    ProposedColumn,
    ProposalReadBackColumn,
    kProposalColumns
};

QString captionOf(ProcedureStep step) {
    return fromUtf8(stepCaption(step));
}

}  // namespace

CalibrationRunView::CalibrationRunView(Ui::CalibrationWindow& ui) : ui_(ui) {
    // Each row number equals its step's value; clear() and markStep() convert between the two and
    // rely on it.
    for (int step = 0; step < kShownSteps; ++step) {
        ui_.steps->addItem(captionOf(ProcedureStep(step)));
    }
    QFont large = ui_.instruction->font();
    large.setPointSizeF(large.pointSizeF() * 1.3);
    ui_.instruction->setFont(large);
    // The tables as wide as what they hold.
    ui_.proposal->setRowCount(int(kParameterCount));
    // The names are set once here; clear() leaves this column alone.
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        ui_.proposal->setItem(int(i), ProposalNameColumn,
                              new QTableWidgetItem(fromUtf8(kParameters[i].caption)));
    }
    for (QTableWidget* table : {ui_.proposal, ui_.checkResults}) {
        table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    }
}

void CalibrationRunView::clear(const CalibrationPlan& plan) {
    ui_.chart->clear();
    ui_.chart->setWindowMs(plan.stability.windowMs);
    const std::vector<ProcedureStep> steps = stepsOf(plan);
    for (int row = 0; row < kShownSteps; ++row) {
        QListWidgetItem* item = ui_.steps->item(row);
        // Setting the plain caption also removes the arrow a previous run left on a row.
        item->setText(captionOf(ProcedureStep(row)));
        const bool taken = std::ranges::find(steps, ProcedureStep(row)) != steps.end();
        // Steps the plan does not take are greyed out and not removed, which would shift the rows
        // after them away from their step values.
        item->setFlags(taken ? item->flags() | Qt::ItemIsEnabled
                             : item->flags() & ~Qt::ItemIsEnabled);
    }
    for (int row = 0; row < int(kParameterCount); ++row) {
        // Starts after the name column. Setting a null item deletes the one in the cell, so no
        // value of the last run stays beside the new ones.
        for (int column = ProposalAsFoundColumn; column < kProposalColumns; ++column) {
            ui_.proposal->setItem(row, column, nullptr);
        }
    }
    ui_.reading->clear();
    ui_.times->clear();
    ui_.checkResults->setRowCount(0);
    ui_.summary->clear();
}

// The caption tells the operator what a yes means for this question, since the same button answers
// all of them.
void CalibrationRunView::ask(const QString& text, const QString& yesCaption) {
    ui_.instruction->setText(text);
    ui_.confirm->setText(yesCaption);
    ui_.confirm->setEnabled(true);
}

void CalibrationRunView::showInstruction(const Instruction& instruction) {
    QString text = fromUtf8(instruction.text);
    // Zero gas gets no concentration; other gas gets it with two decimals, such as 50.00 and the
    // unit.
    if (!instruction.zeroGas) {
        text += QStringLiteral("（%1 %2）").arg(instruction.concentration, 0, 'f', 2).arg(unit_);
    }
    ask(text + QStringLiteral("。准备好后按“确认”。"), QStringLiteral("确认"));
}

void CalibrationRunView::showProposal(const Proposal& proposal) {
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        const auto row = int(i);
        ui_.proposal->setItem(row, ProposalAsFoundColumn,
                              new QTableWidgetItem(QString::number(proposal.asFound[i])));
        auto* proposed = new QTableWidgetItem(QString::number(proposal.proposed[i]));
        // Values the write would change stand out in bold. The comparison is exact, so a
        // difference too small for the displayed digits still shows as bold.
        if (proposal.proposed[i] != proposal.asFound[i]) {
            QFont bold = proposed->font();
            bold.setBold(true);
            proposed->setFont(bold);
        }
        ui_.proposal->setItem(row, ProposedColumn, proposed);
    }
    // The voltage is divided by 10 to give mV, so 4123 is shown as 412.3 mV; showReading() does
    // the same.
    ask(QStringLiteral("%1：稳定电压 %2 mV。按“确认”写入建议值，按“取消”不写入并结束。")
            .arg(captionOf(proposal.step))
            .arg(proposal.voltage / 10, 0, 'f', 1),
        QStringLiteral("确认"));
}

void CalibrationRunView::showCheckFailed(const QString& why) {
    // Confirming here keeps the new values although the check failed, so the button names that
    // choice instead of the usual caption.
    ask(QStringLiteral("检验未通过：%1。按“取消”恢复原值；确要保留新值，按“保留新值”。").arg(why),
        QStringLiteral("保留新值"));
}

// Rewrites every caption, so the arrow leaves its old row without that row being remembered. A
// step that has no row leaves no arrow at all.
void CalibrationRunView::markStep(ProcedureStep step) {
    for (int row = 0; row < kShownSteps; ++row) {
        const QString caption = captionOf(ProcedureStep(row));
        ui_.steps->item(row)->setText(ProcedureStep(row) == step ? QStringLiteral("▶ ") + caption
                                                                 : caption);
    }
}

// Progress goes to the instruction line, while readings, values read back and checks go to their
// own widgets. The slope limit is only passed on for display next to the slope.
void CalibrationRunView::show(const ProcedureEvent& event, std::optional<double> slopeLimit) {
    const QString step = captionOf(event.step);
    switch (event.kind) {
        case EventKind::StepStarted:
            markStep(event.step);
            ui_.instruction->setText(step + QStringLiteral("…"));
            break;
        case EventKind::GasOn:
            ui_.instruction->setText(
                QStringLiteral("%1：已通气（%2），等待读数稳定。")
                    .arg(step, event.byHand ? QStringLiteral("手动") : QStringLiteral("自动")));
            break;
        case EventKind::Reading:
            showReading(event, slopeLimit);
            break;
        case EventKind::Stable:
            ui_.instruction->setText(QStringLiteral("%1：读数已稳定。").arg(step));
            break;
        case EventKind::Written:
            // The test for values stands in the loop condition, so an event without them fills no
            // cells.
            for (std::size_t i = 0; event.after && i < kParameterCount; ++i) {
                ui_.proposal->setItem(int(i), ProposalReadBackColumn,
                                      new QTableWidgetItem(QString::number((*event.after)[i])));
            }
            break;
        case EventKind::Checked:
            showCheck(event);
            break;
        case EventKind::GasSwitched:  // a bench's run alone switches the valves
        case EventKind::Proposed:
        case EventKind::Finished:
            break;
    }
}

void CalibrationRunView::showCheck(const ProcedureEvent& event) {
    if (!event.check) {
        return;
    }
    // The count before inserting is the new last row's index, so checks are listed in the order
    // they arrive until clear() empties the table.
    const int row = ui_.checkResults->rowCount();
    ui_.checkResults->insertRow(row);
    const QStringList cells = checkRow(event.step, *event.check);
    for (int column = 0; column < cells.size(); ++column) {
        ui_.checkResults->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
}

void CalibrationRunView::showReading(const ProcedureEvent& event,
                                     std::optional<double> slopeLimit) {
    // Without a concentration there is nothing to plot, and the previous reading stays on show.
    if (!event.concentration) {
        return;
    }
    ui_.chart->add(event.ms, *event.concentration);
    QString text = QStringLiteral("读数 %1 %2    电压 %3 mV")
                       .arg(*event.concentration, 0, 'f', 2)
                       .arg(unit_)
                       .arg(event.voltage.value_or(0) / 10, 0, 'f', 1);
    // The limit appears only together with a slope, as it means nothing alone. A limit of 0.5
    // reads "±0.500", with the slope's three decimals so the two compare easily.
    if (event.slopePerMinute) {
        text +=
            QStringLiteral("    斜率 %1 %2/分").arg(*event.slopePerMinute, 0, 'f', 3).arg(unit_);
        if (slopeLimit) {
            text += QStringLiteral("（限 ±%1）").arg(*slopeLimit, 0, 'f', 3);
        }
    }
    ui_.reading->setText(text);
}

void CalibrationRunView::showResult(const RunResult& result, const QString& notes) {
    // Takes the arrow off the step the run ended in.
    markStep(ProcedureStep::Done);
    ui_.times->setText(responseTimesText(result));
    // The notes are appended as they come, so any separator has to be part of them.
    ui_.summary->setText(resultText(result, unit_) + notes);
    ui_.instruction->setText(QStringLiteral("标定结束。"));
}
