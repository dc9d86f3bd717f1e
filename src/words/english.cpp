/*
 * Holds the English words of the failures in a table built at compile time, and gives it out whole
 * or applied to one failure. wordsOf takes a row by the number of its code, which is why the order
 * of the rows matters and is checked below. A caption is a fragment rather than a sentence, in
 * lower case and without a full stop, because it may end up behind the colon of another: AtLine,
 * then AtKey, then KeyMissing gives a line, a quoted key and "is missing".
 */
#include "words/failure_words.h"

namespace {

using enum FailureCode;

// The positions in a failure's values are shared with the Chinese table, while each language
// orders its own sentence: StepsDamaged names the run, value 1, before the history, value 0, and
// in Chinese the history comes first. Changing what a value means therefore touches both tables
// and the code that makes the failure. MustBeRate takes two values for four rates: "2400, 4800,
// 9600" fills {0} and "19200" fills {1}. KeptWords and SystemReason pass on their value as it is,
// so those words stay in whatever language they came in.
constexpr Captions kEnglish = {
    {{
        {KeptWords, "{0}"},

        {DiskFull, "the disk is full"},
        {FileTooLarge, "the file is too large"},
        {NoWritePermission, "no permission to write"},
        {FolderMissing, "the folder does not exist"},
        {IsAFolder, "it is a folder"},
        {SystemReason, "{0}"},

        {InFile, "{0}: {cause}"},
        {AtLine, "line {0}: {cause}"},
        {AtKey, "\"{0}\": {cause}"},
        {NotJson, "not JSON: {0}"},
        {NotParameterFile, "not a parameter file: the file must hold one JSON object"},
        {NotBenchFile, "not a bench file: the file must hold one JSON object"},
        {KeyMissing, "is missing"},
        {MustBeText, "must be a text"},
        {MustBeWholeNumber, "must be a whole number from {0} to {1}"},
        {NotAParameter, "is not a parameter"},
        {NotParameterFileKey, "is not a key of a parameter file"},
        {ParametersMustBeObject, "must be an object of the eight parameters by name"},
        {FileVersionNotRead, "this program reads version {0} only, not {1}"},
        {MustBeUtcTime, "must be a UTC time such as 2026-12-14T09:30:00Z"},
        {CannotWriteFile, "cannot write {0}"},
        {CannotReadFile, "cannot read {0}"},
        {NotSaved, "not saved: {cause}"},
        {MustNamePort, "must name a port"},
        {PortOfLineAlready, "{0} is the port of lines[{1}] already"},
        {MustBeRate, "must be {0} or {1}"},
        {NotThisValue, "{cause}, not {0}"},
        {NotPortOfAnyLine, "{0} is not the port of any of the lines"},
        {StationOfModuleAlready, "station {0} on {1} is modules[{2}] already"},
        {MustBeObject, "must be an object"},
        {LineMustBeObject, "must be an object: {\"port\": …, \"baud\": …}"},
        {ModuleMustBeObject, "must be an object: {\"port\": …, \"station\": …}"},
        {MustBeList, "must be a list [ … ]"},
        {UnknownKeyNotJson, "a key this program does not know holds something that is not JSON"},

        {NotWindowPort, "{0} is not a port of the window (COM1 to COM25)"},
        {NoDeviceNamed, "no device named for {0}"},
        {NoSuchDevice, "{0}: no such device"},
        {NotCharacterDevice, "{0} is not a character device"},
        {CannotMakePortFolder, "cannot make the port folder {0}: {1}"},
        {NotALinkLeft, "{0} exists and is not a link; it is left as it is"},
        {CannotLink, "cannot link {0}: {1}"},
        {HasNoLink, "{0} has no link"},
        {IsNotALink, "{0} is not a link; it is left as it is"},
        {CannotRemoveLink, "cannot remove {0}: {1}"},

        {LinkedDeviceMissing, "{0} is linked to a device that is not there"},
        {DeviceNotOpened, "{0}: {1}"},
        {DeviceRefusesSettings, "{0}: the device does not take 8 data bits, no parity, 1 stop bit"},
        {TooManyPathDevices, "cannot open {0}: too many devices named by their path"},
        {LineWentAway, "the port closed: the device failed or went away"},

        {CannotOpenRecord, "cannot open the record file {0}: {cause}"},
        {RecordNotOpen, "the record file is not open"},
        {CannotWriteRecord, "cannot write the record file {0}: {cause}"},

        {StepsDamaged, "the steps of run {1} in the history {0} are damaged"},
        {CannotMakeHistoryFolder, "cannot make the history's folder {0}"},
        {CannotOpenHistory, "cannot open the history {0}: {1}"},
        {HistoryWithoutWal, "the history {0} cannot be written (no write-ahead log)"},
        {CannotConnectShared, "cannot connect to the shared history {0}: {1}"},
        {VersionTableEmpty, "the history {0} has an empty version table"},
        {HistoryError, "error in the history {0}: {1}"},
        {HistoryNewer,
         "the history {0} comes from a newer version (database version {1}); "
         "this program cannot use it"},
        {HistoryNotWritten, "the history {0} cannot be written: {1}"},
        {NoOpenRun, "the history has no run {0} under way"},
        {NoSuchRun, "the history has no run {0}"},
        {NoSuchBatch, "the history has no batch {0}"},
        {CannotMakeLockFolder, "cannot make the run locks' folder {0}: {1}"},
        {CannotMakeLock, "cannot make the run lock {0}: {1}"},
        {CannotLock, "cannot lock the run lock {0}: {1}"},
        {CannotReadLock, "cannot read the run lock {0}: {1}"},
        {CannotMakeReport, "cannot make the report {0}"},
        {CannotSaveReport, "cannot save the report {0}: {1}"},
        {RunStillOpen, "run {0} is still running in another program; nothing written"},
        {RunKeptNoValuesFound, "run {0} kept no values found; nothing written"},
        {RunStationUnanswered,
         "run {0} names station {1}, which no module answers; nothing written"},
        {RunNotRestored, "run {0}: {cause}"},

        {UnusableHistoryAddress, "the history address {0} cannot be used: {cause}"},
        {AddressNotPostgres, "it must be postgresql://user@host/database"},
        {PasswordInAddress,
         "the address must not hold a password; put the password in "
         "~/.pgpass or in the environment variable PGPASSWORD"},
        {OptionGivenTwice, "the option {0} is given more than once"},
        {UnknownOption, "the option {0} is not a PostgreSQL connection option"},
        {SecretOption, "the address must not hold a password (the option {0})"},
        {PasswordOption,
         "the address must not hold a password (the option {0}); put the "
         "password in ~/.pgpass or in the environment variable PGPASSWORD"},
        {OptionWithoutValue, "the option {0} has no value"},
        {PortNotANumber, "the option {0}'s value {1} is not a port number from 1 to 65535"},
        {OptionValueSeparates, "the option {0}'s value must not hold a semicolon or a NUL"},

        {NotNameValue, "'{0}' is not NAME=VALUE"},
        {NotAParameterName, "'{0}' is not a parameter"},
        {NamedTwice, "'{0}' is named twice"},
        {ValueNotWholeWord, "'{0}': the value must be a whole number from 0 to 65535"},
    }},
    ", ",
};
// Checked while compiling, since at run time a row out of place would give one failure the words
// of another without any error. A code added to FailureCode without a row here stops the build as
// well: the last element of the array is then zero-initialised, and its code 0 is not its index.
static_assert(inCodeOrder(kEnglish.texts), "every failure code has its English words, in order");

}  // namespace

// For callers that pass the table to wordsOf themselves. The table has static storage, so the
// reference stays good until the program ends.
const Captions& englishCaptions() {
    return kEnglish;
}

// The failures beneath are put into words with the same table, so the message has one language but
// for the values it carries. A RunNotRestored for run 7 with LineWentAway beneath it reads "run 7:
// the port closed: the device failed or went away".
std::string inEnglish(const Failure& failure) {
    return wordsOf(failure, kEnglish);
}
