#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

// The core's UTF-8 texts as Qt strings, so that QCOMPARE prints them readably.
inline QString q(const std::string& text) {
    return QString::fromStdString(text);
}

inline QStringList qtList(const std::vector<std::string>& texts) {
    QStringList list;
    for (const std::string& text : texts) {
        list << QString::fromStdString(text);
    }
    return list;
}
