#pragma once

#include <QString>

// What the libpq of this system, the one QPSQL loads, makes of the name of a
// connection option. libpq itself is asked, so that an option a newer libpq
// learns is taken without a change here, and one it dropped (requiressl) is
// refused before it would fail the connection.
enum class LibpqOption {
    Unknown,
    Setting,
    Secret,  // a password of some kind (password, sslpassword)
};

LibpqOption libpqOption(const QString& name);
