#pragma once

#include <QString>
#include <optional>

#include "procedures/calibration_plan.h"
#include "procedures/operator.h"
#include "procedures/procedure_event.h"
#include "procedures/run_result.h"

namespace Ui {
class CalibrationWindow;
}

// The calibration window's side that follows a run: the steps, the
// instruction and its answer buttons, the live reading and its chart, the
// proposed and read-back parameters, the check results and the summary.
class CalibrationRunView {
public:
    explicit CalibrationRunView(Ui::CalibrationWindow& ui);

    // The unit the readings are in, as the main window shows it.
    void setUnit(const QString& unit) { unit_ = unit; }
    // Empty, for a run of `plan`: the steps it leaves out greyed.
    void clear(const CalibrationPlan& plan);

    // `slopeLimit`: the settling rule's, in the unit a minute, once known.
    void show(const ProcedureEvent& event, std::optional<double> slopeLimit);
    void showInstruction(const Instruction& instruction);
    void showProposal(const Proposal& proposal);
    void showCheckFailed(const QString& why);
    // The run's end: its times and verdict, then `notes` (what became of
    // its record, history and report).
    void showResult(const RunResult& result, const QString& notes);

private:
    void ask(const QString& text, const QString& yesCaption);
    void markStep(ProcedureStep step);
    void showReading(const ProcedureEvent& event, std::optional<double> slopeLimit);
    void showCheck(const ProcedureEvent& event);

    Ui::CalibrationWindow& ui_;
    QString unit_;
};
