#include "qthistory/libpq_options.h"

#include <libpq-fe.h>

LibpqOption libpqOption(const QString& name) {
    PQconninfoOption* const options = PQconndefaults();
    // libpq returns no table only when it has no memory for one: every name
    // then reads as unknown and the URL is refused naming it.
    if (options == nullptr) {
        return LibpqOption::Unknown;
    }
    LibpqOption kind = LibpqOption::Unknown;
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        if (name == QLatin1String(option->keyword)) {
            // libpq marks the options it would show only as stars with '*'.
            kind = option->dispchar[0] == '*' ? LibpqOption::Secret : LibpqOption::Setting;
            break;
        }
    }
    PQconninfoFree(options);
    return kind;
}
