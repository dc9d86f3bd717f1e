/*
 * Maps a run's steps to two sets of words: stable English names for records and JSON, and Chinese
 * captions for display and the CSV rows. Both functions return views of string literals, so the
 * result stays valid for as long as the program runs. A new step needs a case in both.
 */
#include "procedures/procedure_step.h"

std::string_view stepName(ProcedureStep step) {
    switch (step) {
        case ProcedureStep::AsFound:
            return "as-found";
        case ProcedureStep::Zero:
            return "zero";
        case ProcedureStep::Span:
            return "span";
        case ProcedureStep::Check:
            return "check";
        case ProcedureStep::Recovery:
            return "recovery";
        case ProcedureStep::TestPoints:
            return "test-points";
        case ProcedureStep::Repeatability:
            return "repeatability";
        case ProcedureStep::ZeroDrift:
            return "zero-drift";
        case ProcedureStep::Restore:
            return "restore";
        case ProcedureStep::Done:
            return "done";
    }
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a step added without a name. A value outside the enumeration gives an empty view.
    return {};
}

std::string_view stepCaption(ProcedureStep step) {
    switch (step) {
        case ProcedureStep::AsFound:
            return "原始值";
        case ProcedureStep::Zero:
            return "零点标定";
        case ProcedureStep::Span:
            return "量程标定";
        case ProcedureStep::Check:
            return "标定检查";
        case ProcedureStep::Recovery:
            return "恢复时间";
        case ProcedureStep::TestPoints:
            return "示值误差";
        case ProcedureStep::Repeatability:
            return "重复性";
        case ProcedureStep::ZeroDrift:
            return "零点漂移";
        case ProcedureStep::Restore:
            return "恢复原始值";
        case ProcedureStep::Done:
            return "完成";
    }
    return {};
}
