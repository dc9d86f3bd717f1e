#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

// The replies in gasbench-sim's trace file (one module's) to requests of
// `function` (3 reads, 6 writes): each line is the time the reply ended, the
// request's station and function, then the reply's bytes.
inline int tracedReplies(const QString& trace, int function) {
    QFile file(trace);
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray name = QByteArray::number(function);
    int replies = 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        replies += fields.size() > 3 && fields[2] == name ? 1 : 0;
    }
    return replies;
}
