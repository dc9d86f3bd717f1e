#include "qt/bench/bench_captions.h"

#include "qt/tools/utf8_text.h"

QString outcomeCaption(Outcome outcome) {
    switch (outcome) {
        case Outcome::Answered:
            return QStringLiteral("已应答");
        case Outcome::NoReply:
            return QStringLiteral("无应答");
        case Outcome::Incomplete:
            return QStringLiteral("残缺");
        case Outcome::BadCrc:
            return QStringLiteral("校验错");
        case Outcome::Exception:
            return QStringLiteral("异常应答");
        case Outcome::OtherStation:
            return QStringLiteral("他站应答");
        case Outcome::OtherFunction:
            return QStringLiteral("功能码不符");
        case Outcome::Mismatch:
            return QStringLiteral("应答不符");
        case Outcome::NotSent:
            return QStringLiteral("未发送");
    }
    return {};
}

QString stationPlace(const std::string& port, int station) {
    return QStringLiteral("%1 站 %2").arg(fromUtf8(port)).arg(station);
}
