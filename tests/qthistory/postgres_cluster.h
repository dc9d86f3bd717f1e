#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A throwaway PostgreSQL server from Debian's postgresql package: a cluster
// under a temporary folder owned by the postgres user, with one user who logs
// in by password. It listens on a unix socket in that folder and on the
// loopback address (where libpq would ask for TLS, which it does not offer),
// both at a port the kernel found free: never 5432, so a URL reaches it only
// when its port reaches libpq.
class PostgresCluster {
public:
    static constexpr const char* kUser = "bench";
    static constexpr const char* kPassword = "s3cret-for-tests";

    // The server's programs, or empty when the package is not installed.
    static QString binaries() {
        const auto versions = QDir(QStringLiteral("/usr/lib/postgresql"))
                                  .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const auto& version : versions) {
            const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(version);
            if (QFile::exists(bin + QStringLiteral("/initdb"))) {
                return bin;
            }
        }
        return {};
    }

    ~PostgresCluster() { stop(); }

    // false, with why in `error`, when the cluster could not be made.
    bool create() {
        bin_ = binaries();
        port_ = freePort();
        if (!folder_.isValid() || bin_.isEmpty() || port_ == 0) {
            error = "no temporary folder, no PostgreSQL or no free port";
            return false;
        }
        // initdb refuses to run as root: the cluster belongs to postgres.
        QFile passwordFile(folder_.filePath(QStringLiteral("password")));
        if (!passwordFile.open(QIODevice::WriteOnly) || passwordFile.write(kPassword) < 0) {
            error = "password file";
            return false;
        }
        passwordFile.close();
        if ((::geteuid() == 0 && !asPostgres({QStringLiteral("chown"), QStringLiteral("-R"),
                                              QStringLiteral("postgres:postgres"), folder_.path()},
                                             false)) ||
            !asPostgres({bin_ + QStringLiteral("/initdb"), QStringLiteral("-D"), data(),
                         QStringLiteral("-U"), QString::fromLatin1(kUser),
                         QStringLiteral("--pwfile=") + passwordFile.fileName(),
                         QStringLiteral("--auth=scram-sha-256"), QStringLiteral("--locale=C"),
                         QStringLiteral("-E"), QStringLiteral("UTF8")})) {
            return false;
        }
        return start();
    }

    bool start() {
        return asPostgres(
            {bin_ + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), data(), QStringLiteral("-l"),
             folder_.filePath(QStringLiteral("server.log")), QStringLiteral("-o"),
             QStringLiteral("-c listen_addresses=127.0.0.1 -p %1 -k ").arg(port_) + folder_.path(),
             QStringLiteral("-w"), QStringLiteral("start")});
    }

    bool stop() {
        if (bin_.isEmpty() || !QFile::exists(data() + QStringLiteral("/postmaster.pid"))) {
            return true;
        }
        return asPostgres({bin_ + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), data(),
                           QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"),
                           QStringLiteral("stop")});
    }

    // The URL of the cluster's own database over the unix socket, the
    // socket's folder as host; `options` (name=value&…) follow in the query.
    QString url(const QString& options = {}) const {
        return QStringLiteral("postgresql://%1@localhost/postgres?host=%2&port=%3")
                   .arg(QString::fromLatin1(kUser), folder_.path())
                   .arg(port_) +
               (options.isEmpty() ? QString() : u'&' + options);
    }

    QString socketFolder() const { return folder_.path(); }
    int port() const { return port_; }

    QString error;

private:
    // A loopback port that no one listens on, as the kernel hands them out.
    static int freePort() {
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        if (probe < 0) {
            return 0;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        int port = 0;
        if (::bind(probe, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
            port = ntohs(address.sin_port);
        }
        ::close(probe);
        return port;
    }

    QString data() const { return folder_.filePath(QStringLiteral("data")); }

    bool asPostgres(QStringList command, bool switchUser = true) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        if (switchUser && ::geteuid() == 0) {
            command = QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                  QStringLiteral("--")} +
                      command;
            command.prepend(QStringLiteral("runuser"));
        }
        const QString program = command.takeFirst();
        process.start(program, command);
        if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            error = program + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAll());
            return false;
        }
        return true;
    }

    QTemporaryDir folder_;
    QString bin_;
    int port_ = 0;
};
