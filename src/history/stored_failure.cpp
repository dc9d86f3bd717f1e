/*
 * Turns a failure, with the failures hanging from it, into JSON text and back. Writing walks the
 * tree with failureJson, which takes names from kNames by position; reading parses the text, then
 * failureOf and failuresOf call one another down the tree while codeNamed searches the same table
 * by name. Reading is all or nothing: one malformed node at any depth makes the whole result
 * empty. keptReason sits on top and falls back to a row's plain words.
 */
#include "history/stored_failure.h"

#include <array>
#include <nlohmann/json.hpp>

using StoredJson = nlohmann::json;

namespace {

using enum FailureCode;

struct CodeName {
    FailureCode code;
    std::string_view name;
};

// Entry i must belong to the code whose number is i, because failureCodeName indexes without
// searching. Codes may move if their entries move with them, since stored text holds names and not
// numbers; changing a quoted name would make rows kept under the old one unreadable. Names must
// also differ from one another, as codeNamed stops at the first match.
constexpr std::array<CodeName, kFailureCodeCount> kNames = {{
    {KeptWords, "KeptWords"},
    {Cancelled, "Cancelled"},
    {DiskFull, "DiskFull"},
    {FileTooLarge, "FileTooLarge"},
    {NoWritePermission, "NoWritePermission"},
    {FolderMissing, "FolderMissing"},
    {IsAFolder, "IsAFolder"},
    {SystemReason, "SystemReason"},
    {NoReply, "NoReply"},
    {ReplyCutShort, "ReplyCutShort"},
    {ReplyDamaged, "ReplyDamaged"},
    {Refused, "Refused"},
    {IllegalFunction, "IllegalFunction"},
    {IllegalDataAddress, "IllegalDataAddress"},
    {IllegalDataValue, "IllegalDataValue"},
    {DeviceFailure, "DeviceFailure"},
    {UnknownException, "UnknownException"},
    {OtherStationAnswered, "OtherStationAnswered"},
    {OtherFunctionAnswered, "OtherFunctionAnswered"},
    {OtherRequestAnswered, "OtherRequestAnswered"},
    {NotSent, "NotSent"},
    {AfterAttempts, "AfterAttempts"},
    {PortRefusedRate, "PortRefusedRate"},
    {ReadingRegisters, "ReadingRegisters"},
    {ReadingParameters, "ReadingParameters"},
    {NothingWritten, "NothingWritten"},
    {WritingParameter, "WritingParameter"},
    {ReadBackDiffers, "ReadBackDiffers"},
    {ParameterHolds, "ParameterHolds"},
    {WritingBack, "WritingBack"},
    {ValuesFoundWrittenBack, "ValuesFoundWrittenBack"},
    {HeldUnknown, "HeldUnknown"},
    {NotHoldingValuesFound, "NotHoldingValuesFound"},
    {ReadingAddress, "ReadingAddress"},
    {PresentAddressOutOfRange, "PresentAddressOutOfRange"},
    {NewAddressOutOfRange, "NewAddressOutOfRange"},
    {ChangingAddress, "ChangingAddress"},
    {AddressTakenNoAnswer, "AddressTakenNoAnswer"},
    {StationAtRate, "StationAtRate"},
    {CancelledBeforeRead, "CancelledBeforeRead"},
    {InFile, "InFile"},
    {AtLine, "AtLine"},
    {AtKey, "AtKey"},
    {NotJson, "NotJson"},
    {NotParameterFile, "NotParameterFile"},
    {NotBenchFile, "NotBenchFile"},
    {KeyMissing, "KeyMissing"},
    {MustBeText, "MustBeText"},
    {MustBeWholeNumber, "MustBeWholeNumber"},
    {NotAParameter, "NotAParameter"},
    {NotParameterFileKey, "NotParameterFileKey"},
    {ParametersMustBeObject, "ParametersMustBeObject"},
    {FileVersionNotRead, "FileVersionNotRead"},
    {MustBeUtcTime, "MustBeUtcTime"},
    {CannotWriteFile, "CannotWriteFile"},
    {CannotReadFile, "CannotReadFile"},
    {NotSaved, "NotSaved"},
    {MustNamePort, "MustNamePort"},
    {PortOfLineAlready, "PortOfLineAlready"},
    {MustBeRate, "MustBeRate"},
    {NotThisValue, "NotThisValue"},
    {NotPortOfAnyLine, "NotPortOfAnyLine"},
    {StationOfModuleAlready, "StationOfModuleAlready"},
    {MustBeObject, "MustBeObject"},
    {LineMustBeObject, "LineMustBeObject"},
    {ModuleMustBeObject, "ModuleMustBeObject"},
    {MustBeList, "MustBeList"},
    {UnknownKeyNotJson, "UnknownKeyNotJson"},
    {NeedsSpanCylinder, "NeedsSpanCylinder"},
    {MustBeAboveZero, "MustBeAboveZero"},
    {MustBeSeconds, "MustBeSeconds"},
    {StationIsValves, "StationIsValves"},
    {MoreThanControllerTakes, "MoreThanControllerTakes"},
    {StationOfSpanController, "StationOfSpanController"},
    {MustNameChannel, "MustNameChannel"},
    {ChannelMustHaveName, "ChannelMustHaveName"},
    {IsNamedTwice, "IsNamedTwice"},
    {CoilOfChannelAlready, "CoilOfChannelAlready"},
    {CylinderMustHaveName, "CylinderMustHaveName"},
    {MustNameCylinder, "MustNameCylinder"},
    {MustGiveExpiry, "MustGiveExpiry"},
    {MustBeRegister, "MustBeRegister"},
    {MustBeFlowOfCount, "MustBeFlowOfCount"},
    {ValvesMustBeObject, "ValvesMustBeObject"},
    {ChannelsMustBeObject, "ChannelsMustBeObject"},
    {CylindersMustBeObject, "CylindersMustBeObject"},
    {CylinderMustBeObject, "CylinderMustBeObject"},
    {ControllerMustBeObject, "ControllerMustBeObject"},
    {DilutionMustBeObject, "DilutionMustBeObject"},
    {OpeningValve, "OpeningValve"},
    {ClosingValve, "ClosingValve"},
    {ReadingValves, "ReadingValves"},
    {ValvesReadBack, "ValvesReadBack"},
    {ValveIsOpen, "ValveIsOpen"},
    {ValveIsClosed, "ValveIsClosed"},
    {MixCannotBeMade, "MixCannotBeMade"},
    {FlowDidNotCome, "FlowDidNotCome"},
    {SettingFlow, "SettingFlow"},
    {ReadingFlow, "ReadingFlow"},
    {NotWindowPort, "NotWindowPort"},
    {NoDeviceNamed, "NoDeviceNamed"},
    {NoSuchDevice, "NoSuchDevice"},
    {NotCharacterDevice, "NotCharacterDevice"},
    {CannotMakePortFolder, "CannotMakePortFolder"},
    {NotALinkLeft, "NotALinkLeft"},
    {CannotLink, "CannotLink"},
    {HasNoLink, "HasNoLink"},
    {IsNotALink, "IsNotALink"},
    {CannotRemoveLink, "CannotRemoveLink"},
    {LinkedDeviceMissing, "LinkedDeviceMissing"},
    {DeviceNotOpened, "DeviceNotOpened"},
    {DeviceRefusesSettings, "DeviceRefusesSettings"},
    {TooManyPathDevices, "TooManyPathDevices"},
    {LineWentAway, "LineWentAway"},
    {VoltageOutOfRange, "VoltageOutOfRange"},
    {TooManyDecimals, "TooManyDecimals"},
    {RangeMustRise, "RangeMustRise"},
    {WhereZeroShiftPutsIt, "WhereZeroShiftPutsIt"},
    {DisplayCalibrationZero, "DisplayCalibrationZero"},
    {SpanGasAtRangeLow, "SpanGasAtRangeLow"},
    {SameVoltageInSpan, "SameVoltageInSpan"},
    {FlatLine, "FlatLine"},
    {SensitivityLimitsExcludeOne, "SensitivityLimitsExcludeOne"},
    {ZeroBandNotWider, "ZeroBandNotWider"},
    {SpanNeedsGas, "SpanNeedsGas"},
    {RepeatabilityNeedsGas, "RepeatabilityNeedsGas"},
    {ExpiryNotADate, "ExpiryNotADate"},
    {CylinderExpired, "CylinderExpired"},
    {GasNotAboveZeroGas, "GasNotAboveZeroGas"},
    {InZeroStep, "InZeroStep"},
    {InSpanStep, "InSpanStep"},
    {InCheckStep, "InCheckStep"},
    {InRecoveryStep, "InRecoveryStep"},
    {InTestPointsStep, "InTestPointsStep"},
    {InRepeatabilityStep, "InRepeatabilityStep"},
    {InZeroDriftStep, "InZeroDriftStep"},
    {ZeroOutsideBand, "ZeroOutsideBand"},
    {ZeroUnreadable, "ZeroUnreadable"},
    {SpanRoseTooLittle, "SpanRoseTooLittle"},
    {SpanUnreadable, "SpanUnreadable"},
    {SensitivityOutside, "SensitivityOutside"},
    {CheckFailed, "CheckFailed"},
    {RecoveryCheckFailed, "RecoveryCheckFailed"},
    {OperatorKeptValues, "OperatorKeptValues"},
    {IndicationErrorBeyondLimit, "IndicationErrorBeyondLimit"},
    {Concentration, "Concentration"},
    {CancelledByOperator, "CancelledByOperator"},
    {GasDidNotArrive, "GasDidNotArrive"},
    {GasNotSwitched, "GasNotSwitched"},
    {BenchHasNoValves, "BenchHasNoValves"},
    {ValvesHaveNoChannel, "ValvesHaveNoChannel"},
    {NoCylinderOfGas, "NoCylinderOfGas"},
    {GasBeyondDilution, "GasBeyondDilution"},
    {NotBenchSpanCylinder, "NotBenchSpanCylinder"},
    {BenchCylinderIs, "BenchCylinderIs"},
    {DidNotSettle, "DidNotSettle"},
    {ReadingTooManyDecimals, "ReadingTooManyDecimals"},
    {ProposalNotConfirmed, "ProposalNotConfirmed"},
    {ValuesFoundAgain, "ValuesFoundAgain"},
    {RestoreFailed, "RestoreFailed"},
    {RunInterrupted, "RunInterrupted"},
    {CannotOpenRecord, "CannotOpenRecord"},
    {RecordNotOpen, "RecordNotOpen"},
    {CannotWriteRecord, "CannotWriteRecord"},
    {StepsDamaged, "StepsDamaged"},
    {CannotMakeHistoryFolder, "CannotMakeHistoryFolder"},
    {CannotOpenHistory, "CannotOpenHistory"},
    {HistoryWithoutWal, "HistoryWithoutWal"},
    {CannotConnectShared, "CannotConnectShared"},
    {VersionTableEmpty, "VersionTableEmpty"},
    {HistoryError, "HistoryError"},
    {HistoryNewer, "HistoryNewer"},
    {HistoryNotWritten, "HistoryNotWritten"},
    {NoOpenRun, "NoOpenRun"},
    {NoSuchRun, "NoSuchRun"},
    {NoSuchBatch, "NoSuchBatch"},
    {CannotMakeLockFolder, "CannotMakeLockFolder"},
    {CannotMakeLock, "CannotMakeLock"},
    {CannotLock, "CannotLock"},
    {CannotReadLock, "CannotReadLock"},
    {CannotMakeReport, "CannotMakeReport"},
    {CannotSaveReport, "CannotSaveReport"},
    {RunStillOpen, "RunStillOpen"},
    {RunKeptNoValuesFound, "RunKeptNoValuesFound"},
    {RunStationUnanswered, "RunStationUnanswered"},
    {RunNotRestored, "RunNotRestored"},
    {UnusableHistoryAddress, "UnusableHistoryAddress"},
    {AddressNotPostgres, "AddressNotPostgres"},
    {PasswordInAddress, "PasswordInAddress"},
    {OptionGivenTwice, "OptionGivenTwice"},
    {UnknownOption, "UnknownOption"},
    {SecretOption, "SecretOption"},
    {PasswordOption, "PasswordOption"},
    {OptionWithoutValue, "OptionWithoutValue"},
    {PortNotANumber, "PortNotANumber"},
    {OptionValueSeparates, "OptionValueSeparates"},
    {NotNameValue, "NotNameValue"},
    {NotAParameterName, "NotAParameterName"},
    {NamedTwice, "NamedTwice"},
    {ValueNotWholeWord, "ValueNotWholeWord"},
}};

// Compares the code in each entry with the entry's index. This also catches a short table: the
// array's size is fixed at kFailureCodeCount, so entries left out are zero-filled and carry code
// number 0, which fits index 0 alone. With the last entry missing, the final index meets code 0
// and the answer is false.
constexpr bool inCodeOrder() {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i].code != static_cast<FailureCode>(i)) {
            return false;
        }
    }
    return true;
}
// Stops the build when table and enum drift apart, but sees codes and their order only: a misspelt
// name or one used twice passes.
static_assert(inCodeOrder(), "every failure code has the name it is kept by, in order");

// Builds the node for one failure and, through list, the nodes below it. A DiskFull failure with
// nothing attached becomes an object with code "DiskFull" and an empty values array.
StoredJson failureJson(const Failure& failure) {
    // values is written even when empty, since failureOf refuses a node without it.
    StoredJson object = {{"code", failureCodeName(failure.code)}, {"values", failure.values}};
    const auto list = [](const std::vector<Failure>& failures) {
        StoredJson items = StoredJson::array();
        for (const Failure& each : failures) {
            items.push_back(failureJson(each));
        }
        return items;
    };
    // An empty list is left out; failuresOf reads the missing key back as an empty list, so
    // nothing is lost.
    if (!failure.causes.empty()) {
        object["causes"] = list(failure.causes);
    }
    if (!failure.followers.empty()) {
        object["followers"] = list(failure.followers);
    }
    return object;
}

// Searches kNames from the front for an exact match, upper and lower case included. A name not in
// the table gives nothing, which makes failureOf refuse the node.
std::optional<FailureCode> codeNamed(std::string_view name) {
    for (const CodeName& each : kNames) {
        if (each.name == name) {
            return each.code;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<Failure>> failuresOf(const StoredJson& object, const char* key);

// Reads one node and, through failuresOf, those beneath it. Keys other than code, values, causes
// and followers are ignored and do not make a node unreadable.
std::optional<Failure> failureOf(const StoredJson& object) {
    // The order of these tests matters: contains must come before the subscript, because
    // subscripting a const JSON object with a key it lacks is undefined in this library, and
    // evaluation stops at the first test that decides.
    if (!object.is_object() || !object.contains("code") || !object["code"].is_string() ||
        !object.contains("values") || !object["values"].is_array()) {
        return std::nullopt;
    }
    const std::optional<FailureCode> code = codeNamed(object["code"].get<std::string>());
    if (!code) {
        return std::nullopt;
    }
    std::vector<std::string> values;
    for (const StoredJson& value : object["values"]) {
        // Asking a number for its string would throw, so the check turns a wrong type into an
        // empty result.
        if (!value.is_string()) {
            return std::nullopt;
        }
        values.push_back(value.get<std::string>());
    }
    std::optional<std::vector<Failure>> causes = failuresOf(object, "causes");
    std::optional<std::vector<Failure>> followers = failuresOf(object, "followers");
    if (!causes || !followers) {
        return std::nullopt;
    }
    Failure failure(*code, std::move(values), std::move(*causes));
    failure.followers = std::move(*followers);
    return failure;
}

// Reads the list under key in its stored order. No such key gives an empty vector, a proper array
// gives its failures, and anything else, such as null or an array with one bad item, gives an
// empty optional. The caller must keep the first and last cases apart.
std::optional<std::vector<Failure>> failuresOf(const StoredJson& object, const char* key) {
    std::vector<Failure> failures;
    if (!object.contains(key)) {
        return failures;
    }
    if (!object[key].is_array()) {
        return std::nullopt;
    }
    for (const StoredJson& item : object[key]) {
        std::optional<Failure> failure = failureOf(item);
        if (!failure) {
            return std::nullopt;
        }
        failures.push_back(std::move(*failure));
    }
    return failures;
}

}  // namespace

// DiskFull is the third entry, so its number is 2 and kNames[2] gives its name. The subscript is
// not range-checked: code must be one of the enum's listed values. The view points at a literal
// and stays valid after the call.
std::string_view failureCodeName(FailureCode code) {
    return kNames[static_cast<std::size_t>(code)].name;
}

// The text is a single line, since dump gets no indent. The values must be valid UTF-8: with its
// default settings dump throws on other bytes.
std::string storedFailure(const Failure& failure) {
    return failureJson(failure).dump();
}

std::optional<Failure> failureFromStored(std::string_view text) {
    // The last argument turns parse exceptions off, so broken text comes back as a discarded value
    // that the next test catches.
    const StoredJson object = StoredJson::parse(text, nullptr, false);
    if (object.is_discarded()) {
        return std::nullopt;
    }
    // Valid JSON is not enough: text such as [] or 5 parses and is then refused here for not being
    // an object.
    return failureOf(object);
}

// Prefers the stored failure, which still has its code, values and causes. Stored text that cannot
// be read is no error here: control drops to the words, so a row naming an unknown code still
// gives what was kept beside it.
std::optional<Failure> keptReason(const std::string& words,
                                  const std::optional<std::string>& stored) {
    if (stored) {
        if (std::optional<Failure> failure = failureFromStored(*stored)) {
            return failure;
        }
    }
    if (words.empty()) {
        return std::nullopt;
    }
    // The words become the single value of a KeptWords failure, so callers handle both kinds of
    // row as one type.
    return Failure(FailureCode::KeptWords, {words});
}
