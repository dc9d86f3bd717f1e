#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Why an operation did not do what it was asked: a code and the values its
// words need. The core knows codes only; each front words a failure from its
// own caption table (src/words), where "{0}", "{1}" … stand for the values
// and "{cause}" for the failures beneath, one after another. The failures
// that followed it are worded after it, each behind the table's separator.
//
// The comment beside a code names its values in order.
enum class FailureCode : std::uint16_t {
    // A run's reason as a history from before the codes kept it: {0}.
    KeptWords,
    Cancelled,

    // What the system said, as the cause of a failure to open, read or write.
    DiskFull,
    FileTooLarge,
    NoWritePermission,
    FolderMissing,
    IsAFolder,
    SystemReason,  // {0} the system's own text

    // A request on the line that was not answered.
    NoReply,
    ReplyCutShort,
    ReplyDamaged,
    Refused,  // {0} the exception code; cause: its meaning
    IllegalFunction,
    IllegalDataAddress,
    IllegalDataValue,
    DeviceFailure,
    UnknownException,
    OtherStationAnswered,
    OtherFunctionAnswered,
    OtherRequestAnswered,
    NotSent,
    AfterAttempts,  // {0} attempts; cause: the last one's outcome

    // The module client.
    PortRefusedRate,  // {0} baud
    ReadingRegisters,
    ReadingParameters,
    NothingWritten,
    WritingParameter,  // {0} the parameter's name
    ReadBackDiffers,   // causes: a ParameterHolds each
    ParameterHolds,    // {0} the parameter's name, {1} what it holds, {2} what it should
    WritingBack,       // {0} the parameter's name
    ValuesFoundWrittenBack,
    HeldUnknown,
    NotHoldingValuesFound,  // causes: a ParameterHolds each
    ReadingAddress,
    PresentAddressOutOfRange,
    NewAddressOutOfRange,
    ChangingAddress,
    AddressTakenNoAnswer,  // {0} the new address
    StationAtRate,         // {0} station, {1} baud
    CancelledBeforeRead,

    // Parameter files and bench files.
    InFile,   // {0} the path
    AtLine,   // {0} the line
    AtKey,    // {0} the key
    NotJson,  // {0} the parser's words
    NotParameterFile,
    NotBenchFile,
    KeyMissing,
    MustBeText,
    MustBeWholeNumber,  // {0} lowest, {1} highest
    NotAParameter,
    NotParameterFileKey,
    ParametersMustBeObject,
    FileVersionNotRead,  // {0} the version read, {1} the one found
    MustBeUtcTime,
    CannotWriteFile,  // {0} the path
    CannotReadFile,   // {0} the path
    NotSaved,
    MustNamePort,
    PortOfLineAlready,       // {0} the port, {1} the line's place
    MustBeRate,              // {0} the rates but the last, {1} the last
    NotThisValue,            // {0} the value found; cause: what it must be
    NotPortOfAnyLine,        // {0} the port
    StationOfModuleAlready,  // {0} station, {1} port, {2} the module's place
    MustBeObject,
    LineMustBeObject,
    ModuleMustBeObject,
    MustBeList,
    UnknownKeyNotJson,
    // A bench file's gas section.
    NeedsSpanCylinder,
    MustBeAboveZero,
    MustBeSeconds,
    StationIsValves,          // {0} station, {1} port
    MoreThanControllerTakes,  // {0} the controller, {1} its highest setpoint, {2} its scale
    StationOfSpanController,  // {0} station
    MustNameChannel,
    ChannelMustHaveName,
    IsNamedTwice,
    CoilOfChannelAlready,  // {0} coil, {1} the channel
    CylinderMustHaveName,
    MustNameCylinder,
    MustGiveExpiry,
    MustBeRegister,
    MustBeFlowOfCount,
    ValvesMustBeObject,
    ChannelsMustBeObject,
    CylindersMustBeObject,
    CylinderMustBeObject,
    ControllerMustBeObject,
    DilutionMustBeObject,

    // The bench's own gas: its valves, its flows and the gases it makes.
    OpeningValve,     // {0} the channel; cause: how the board answered
    ClosingValve,     // {0} the channel; cause: how the board answered
    ReadingValves,    // cause: how the board answered
    ValvesReadBack,   // causes: a ValveIsOpen or ValveIsClosed each
    ValveIsOpen,      // {0} the channel
    ValveIsClosed,    // {0} the channel
    MixCannotBeMade,  // {0} the concentration, {1} the cylinder's
    FlowDidNotCome,   // {0} span or diluent, {1} read, {2} set, {3} seconds allowed
    SettingFlow,      // {0} span or diluent; cause: how the controller answered
    ReadingFlow,      // {0} span or diluent; cause: how the controller answered

    // The port folder's links.
    NotWindowPort,         // {0} COMn
    NoDeviceNamed,         // {0} COMn
    NoSuchDevice,          // {0} the device
    NotCharacterDevice,    // {0} the device
    CannotMakePortFolder,  // {0} the folder, {1} the system's words
    NotALinkLeft,          // {0} the link
    CannotLink,            // {0} the link, {1} the system's words
    HasNoLink,             // {0} COMn
    IsNotALink,            // {0} the link
    CannotRemoveLink,      // {0} the link, {1} the system's words

    // A port opened by its name or its device.
    LinkedDeviceMissing,    // {0} COMn
    DeviceNotOpened,        // {0} the device, {1} the system's words
    DeviceRefusesSettings,  // {0} the device
    TooManyPathDevices,     // {0} the device
    LineWentAway,

    // The module's model and a plan held against it.
    VoltageOutOfRange,     // {0} the parameter's name, {1} the voltage, {2} the limit
    TooManyDecimals,       // {0} decimals
    RangeMustRise,         // {0} low, {1} high
    WhereZeroShiftPutsIt,  // {0} the shift; cause: the voltage out of range
    DisplayCalibrationZero,
    SpanGasAtRangeLow,
    SameVoltageInSpan,
    FlatLine,
    SensitivityLimitsExcludeOne,  // {0} low, {1} high
    ZeroBandNotWider,
    SpanNeedsGas,
    RepeatabilityNeedsGas,
    ExpiryNotADate,
    CylinderExpired,     // {0} the cylinder, {1} its expiry
    GasNotAboveZeroGas,  // {0} the gas, {1} zero gas

    // A calibration run: the step a failure came in, and why a run ended.
    InZeroStep,
    InSpanStep,
    InCheckStep,
    InRecoveryStep,
    InTestPointsStep,
    InRepeatabilityStep,
    InZeroDriftStep,
    ZeroOutsideBand,      // {0} the reading, {1} the range's low end, {2} the band
    ZeroUnreadable,       // {0} the range's low end, {1} the band
    SpanRoseTooLittle,    // {0} the rise, {1} the gas step
    SpanUnreadable,       // {0} the gas step
    SensitivityOutside,   // {0} the ratio, {1} low, {2} high
    CheckFailed,          // {0} read, {1} applied, {2} error, {3} limit
    RecoveryCheckFailed,  // {0} read, {1} applied, {2} error, {3} limit
    OperatorKeptValues,
    IndicationErrorBeyondLimit,  // causes: a Concentration each
    Concentration,               // {0} the concentration with its unit
    CancelledByOperator,
    GasDidNotArrive,  // {0} the gas, {1} the time allowed, {2} the step looked for
    GasNotSwitched,   // cause: why the bench's valves or flows did not give it
    // What the bench cannot make of a plan's gas, found before the run.
    BenchHasNoValves,
    ValvesHaveNoChannel,   // {0} the channel
    NoCylinderOfGas,       // {0} the gas
    GasBeyondDilution,     // {0} the gas
    NotBenchSpanCylinder,  // {0} the gas, {1} its cylinder, {2} its expiry; cause: the bench's
    BenchCylinderIs,       // {0} a cylinder's concentration, {1} its number, {2} its expiry
    DidNotSettle,          // {0} the time allowed
    ReadingTooManyDecimals,
    ProposalNotConfirmed,
    ValuesFoundAgain,
    RestoreFailed,
    RunInterrupted,

    // The record of readings.
    CannotOpenRecord,  // {0} the path; cause: the system's reason
    RecordNotOpen,
    CannotWriteRecord,  // {0} the path; cause: the system's reason

    // The history.
    StepsDamaged,             // {0} the history, {1} the run
    CannotMakeHistoryFolder,  // {0} the folder
    CannotOpenHistory,        // {0} the history, {1} the driver's words
    HistoryWithoutWal,        // {0} the history
    CannotConnectShared,      // {0} the history, {1} the server's words
    VersionTableEmpty,        // {0} the history
    HistoryError,             // {0} the history, {1} the driver's words
    HistoryNewer,             // {0} the history, {1} its version
    HistoryNotWritten,        // {0} the history, {1} the driver's words
    NoOpenRun,                // {0} the run
    NoSuchRun,                // {0} the run
    NoSuchBatch,              // {0} the batch
    CannotMakeLockFolder,     // {0} the folder, {1} the system's words
    CannotMakeLock,           // {0} the lock, {1} the system's words
    CannotLock,               // {0} the lock, {1} the system's words
    CannotReadLock,           // {0} the lock, {1} the system's words
    CannotMakeReport,         // {0} the path
    CannotSaveReport,         // {0} the path, {1} the system's words
    RunStillOpen,             // {0} the run
    RunKeptNoValuesFound,     // {0} the run
    RunStationUnanswered,     // {0} the run, {1} its station
    RunNotRestored,           // {0} the run; cause: why

    // A shared history's address.
    UnusableHistoryAddress,  // {0} the address without its query; cause: why
    AddressNotPostgres,
    PasswordInAddress,
    OptionGivenTwice,      // {0} the option
    UnknownOption,         // {0} the option
    SecretOption,          // {0} the option
    PasswordOption,        // {0} the option
    OptionWithoutValue,    // {0} the option
    PortNotANumber,        // {0} the option, {1} its value
    OptionValueSeparates,  // {0} the option

    // The command line's parameter arguments.
    NotNameValue,       // {0} the word
    NotAParameterName,  // {0} the name
    NamedTwice,         // {0} the name
    ValueNotWholeWord,  // {0} the word
};

// Every code above: the last one is the count's.
inline constexpr std::size_t kFailureCodeCount =
    static_cast<std::size_t>(FailureCode::ValueNotWholeWord) + 1;

struct Failure {
    Failure(FailureCode failureCode, std::vector<std::string> failureValues = {},
            std::vector<Failure> failureCauses = {})
        : code(failureCode), values(std::move(failureValues)), causes(std::move(failureCauses)) {}

    FailureCode code;
    std::vector<std::string> values;
    std::vector<Failure> causes;
    std::vector<Failure> followers;  // what went wrong after it, in turn

    Failure followedBy(Failure next) const {
        Failure both = *this;
        both.followers.push_back(std::move(next));
        return both;
    }

    bool operator==(const Failure&) const = default;
};
