// tavo-server's options as the program reads them, without starting a server: what each
// rule refuses, with which exit status, and what the accepted options come to.
#include "Options.h"

#include "host/SettingsStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A certificate and its key, and a key of another, made once for these cases (P-256, valid to 2126).
constexpr char certificate[] = R"(-----BEGIN CERTIFICATE-----
MIIBgDCCASWgAwIBAgIUf8vaiS/Aucav7bcisq8OM3T5VVgwCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJbG9jYWxob3N0MCAXDTI2MTIwNzIwNTQ0NloYDzIxMjYxMTEz
MjA1NDQ2WjAUMRIwEAYDVQQDDAlsb2NhbGhvc3QwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAARaMcg89f2NUp7GDSvNfMntX6x8PjZ54v/6KOUvqeqB1ctF7MHsVF6j
8eXqy6tWknvM1Dy+cU01gc3wu42ucxu5o1MwUTAdBgNVHQ4EFgQUPSdfTC4m8KZC
mdV8NcX4acTInNUwHwYDVR0jBBgwFoAUPSdfTC4m8KZCmdV8NcX4acTInNUwDwYD
VR0TAQH/BAUwAwEB/zAKBggqhkjOPQQDAgNJADBGAiEAnOIbPHAAWhVSMsUsA65Q
rFjtq0+SSuAVpHU5vAkN9nMCIQCjuvR5Lwgj+QsKKL3AobF0NKgLYe5vnYTMES/s
LRDfMg==
-----END CERTIFICATE-----
)";
constexpr char itsKey[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgZ9bWjcFxTesJOAiQ
LJGPIF9o7chGrM0wZP0bxEYTceKhRANCAARaMcg89f2NUp7GDSvNfMntX6x8PjZ5
4v/6KOUvqeqB1ctF7MHsVF6j8eXqy6tWknvM1Dy+cU01gc3wu42ucxu5
-----END PRIVATE KEY-----
)";
constexpr char otherKey[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgxRsQJwVzDpfHB4es
RhFNoI9UgZ/XaRjMgjCheLD/QduhRANCAARMVwnSMz7Ub+uoAeaQFtGxY9e55uPW
3DggiDZZI3QFvVMsiJi/bzXOTtwXZgv6I8skzXgYSn7MfI9L3L+fPtNF
-----END PRIVATE KEY-----
)";

QString listener(const std::optional<ListenAddress> &listen) {
    return listen ? endpointName(listen->address, listen->port) : QStringLiteral("off");
}

// What the options come to, in one line that a case can compare.
QString summary(const StartOptions &start) {
    const ServerOptions &s = start.server;
    return QStringLiteral("%1 %2 pjlink=%3 line=%4 http=%5 poll=%6 age=%7 idle=%8 caps=%9/%10/%11 per=%12/%13/%14 "
                          "pw=%15/%16 mqtt=%17")
        .arg(start.device, start.lineSettings, listener(s.pjlink), listener(s.line), listener(s.http))
        .arg(s.pollSeconds)
        .arg(s.queue.maxAgeMs)
        .arg(s.pjlinkSession.limits.idleMs)
        .arg(s.pjlinkConnections.total)
        .arg(s.lineConnections.total)
        .arg(s.httpConnections.total)
        .arg(s.pjlinkConnections.perAddress)
        .arg(s.lineConnections.perAddress)
        .arg(s.httpConnections.perAddress)
        .arg(QString::fromUtf8(s.pjlinkSession.password), QString::fromUtf8(s.httpRules.password),
             s.mqtt ? s.mqtt->base + (start.unpublish ? QStringLiteral(" unpublish") : QString()) +
                          QStringLiteral(" device=%1 birth=%2%3")
                              .arg(s.mqtt->deviceName, QString::fromUtf8(s.mqtt->birthTopic),
                                   s.mqtt->configurationUrl.isEmpty() ? QString() : " url=" + s.mqtt->configurationUrl)
                    : QStringLiteral("off")) +
           (s.instance.isEmpty() ? QString() : QStringLiteral(" instance=") + s.instance) +
           (s.httpTls.on() ? QStringLiteral(" https") : QString());
}

} // namespace

class TestServerOptions : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    QString file(const char *name, const QByteArray &contents) {
        QFile out(dir.filePath(QLatin1String(name)));
        if (!out.open(QIODevice::WriteOnly) || out.write(contents) != contents.size())
            qFatal("cannot write %s", qPrintable(out.fileName()));
        return out.fileName();
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        file("crlf", "pass word\r\n");
        file("control", "pass\tword\n");
        file("empty", "\n");
        file("broker", "user:secret\n");
        file("cert.pem", certificate);
        file("key.pem", itsKey);
        file("other.pem", otherKey);
        file("locked.pem", "-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIGH\n-----END ENCRYPTED PRIVATE KEY-----\n");
    }

    void rules_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status"); // -1: the server starts
        QTest::addColumn<QString>("said"); // in the message, or the summary of what starts

        const QString defaults = "19200,N,8,1 pjlink=127.0.0.1:4352 line=off http=127.0.0.1:8735 poll=10 age=1000 "
                                 "idle=30000 caps=256/16/64 per=32/16/32";
        QTest::newRow("defaults") << QStringList{"--port", "/dev/ttyUSB0"} << -1
                                  << "/dev/ttyUSB0 " + defaults + " pw=/ mqtt=off";
        QTest::newRow("everything given")
            << QStringList{"--port", "/dev/ttyUSB1", "--baud", "9600", "--listen", "[::1]:4400", "--line",
                           "0.0.0.0:7350", "--line-allow", "192.0.2.0/24", "--http", "0.0.0.0:8000",
                           "--http-public-read", "--poll", "0", "--max-age", "0.5", "--pjlink-idle", "86400",
                           "--pjlink-clients", "4096", "--line-clients", "1", "--http-clients", "2", "--per-address",
                           "3", "--password-file", "%dir%/crlf", "--mqtt", "mqtt://127.0.0.1:1883", "--instance",
                           "hall"}
            << -1
            << "/dev/ttyUSB1 9600,N,8,1 pjlink=[::1]:4400 line=0.0.0.0:7350 http=0.0.0.0:8000 poll=0 age=500 "
               "idle=86400000 caps=4096/1/2 per=3/1/2 pw=pass word/ mqtt=tavo/hall device=hall birth=homeassistant/status "
               "instance=hall";
        QTest::newRow("Home Assistant's device: its name, control page and birth topic")
            << QStringList{"--port", "3", "--mqtt", "mqtt://127.0.0.1:1883", "--instance", "hall", "--name",
                           "Hall projector", "--http-public-url", "https://p.example/tavo/", "--mqtt-birth-topic",
                           "ha/status"}
            << -1 << "mqtt=tavo/hall device=Hall projector birth=ha/status url=https://p.example/tavo/ instance=hall";
        QTest::newRow("IPv6 wildcard and loopback as given")
            << QStringList{"--port", "3", "--pjlink", "[::1]:4400", "--http", "[::]:8000", "--http-public-read"} << -1
            << "pjlink=[::1]:4400 line=off http=[::]:8000";
        QTest::newRow("PJLink beyond this machine without a password: a warning only")
            << QStringList{"--port", "3", "--pjlink", "0.0.0.0:4352"} << -1 << "pjlink=0.0.0.0:4352";
        QTest::newRow("unpublish needs no port")
            << QStringList{"--mqtt", "mqtt://127.0.0.1:1883", "--mqtt-base", "a/b", "--mqtt-unpublish"} << -1
            << "mqtt=a/b unpublish device=";

        QTest::newRow("HTTPS, wide, with a password")
            << QStringList{"--port", "3", "--http", "0.0.0.0:8443", "--http-password-file", "%dir%/crlf", "--http-cert",
                           "%dir%/cert.pem", "--http-key", "%dir%/key.pem"}
            << -1 << "pw=/pass word mqtt=off https";

        QTest::newRow("unknown option") << QStringList{"--port", "3", "--frobnicate"} << 64 << "";
        QTest::newRow("stray argument") << QStringList{"--port", "3", "power-on"} << 64 << "unexpected argument";
        QTest::newRow("no port stored") << QStringList{} << 64 << "no --port";
        QTest::newRow("two ports") << QStringList{"--port", "/dev/null", "--port", "2"} << 64 << "one --port";
        QTest::newRow("port 16") << QStringList{"--port", "16"} << 64 << "out of range";
        QTest::newRow("speed") << QStringList{"--port", "3", "--baud", "4800"} << 64 << "9600 or 19200";
        QTest::newRow("address without port") << QStringList{"--port", "3", "--pjlink", "localhost"} << 64
                                              << "--pjlink";
        QTest::newRow("both PJLink names")
            << QStringList{"--port", "3", "--pjlink", "127.0.0.1:1", "--listen", "127.0.0.1:2"} << 64 << "not both";
        QTest::newRow("bad allow-list") << QStringList{"--port", "3", "--line-allow", "192.0.2.0/33"} << 64
                                        << "--line-allow";
        QTest::newRow("both passwords")
            << QStringList{"--port", "3", "--password", "a", "--password-file", "%dir%/crlf"} << 64 << "not both";
        QTest::newRow("unreadable password file") << QStringList{"--port", "3", "--password-file", "%dir%/absent"}
                                                  << 66 << "cannot read";
        QTest::newRow("empty password") << QStringList{"--port", "3", "--http-password-file", "%dir%/empty"} << 64
                                        << "is empty";
        QTest::newRow("control character in a password")
            << QStringList{"--port", "3", "--password-file", "%dir%/control"} << 64 << "control character";
        QTest::newRow("long name") << QStringList{"--port", "3", "--name", QString(65, 'n')} << 64 << "64 bytes";
        QTest::newRow("poll") << QStringList{"--port", "3", "--poll", "86401"} << 64 << "--poll";
        QTest::newRow("negative poll") << QStringList{"--port", "3", "--poll", "-1"} << 64 << "--poll";
        QTest::newRow("idle") << QStringList{"--port", "3", "--pjlink-idle", "0"} << 64 << "--pjlink-idle";
        QTest::newRow("age") << QStringList{"--port", "3", "--max-age", "3601"} << 64 << "--max-age";
        QTest::newRow("age not a number") << QStringList{"--port", "3", "--max-age", "nan"} << 64 << "--max-age";
        QTest::newRow("http limit") << QStringList{"--port", "3", "--http-body-limit", "-1"} << 64 << "--http-body-limit";
        QTest::newRow("cap") << QStringList{"--port", "3", "--http-clients", "4097"} << 64 << "4096";
        QTest::newRow("MQTT option without MQTT") << QStringList{"--port", "3", "--mqtt-raw"} << 64 << "with --mqtt";
        QTest::newRow("broker") << QStringList{"--port", "3", "--mqtt", "http://127.0.0.1"} << 64 << "--mqtt:";
        QTest::newRow("broker password file without a colon")
            << QStringList{"--port", "3", "--mqtt", "mqtt://127.0.0.1:1883", "--mqtt-password-file", "%dir%/crlf"}
            << 64 << "user:password";
        QTest::newRow("certificate without its key") << QStringList{"--port", "3", "--http-cert", "%dir%/cert.pem"}
                                                      << 64 << "--http-cert and --http-key go together";
        QTest::newRow("HTTPS with HTTP off")
            << QStringList{"--port", "3", "--http", "off", "--http-cert", "%dir%/cert.pem", "--http-key", "%dir%/key.pem"}
            << 64 << "go with --http";
        QTest::newRow("unreadable key")
            << QStringList{"--port", "3", "--http-cert", "%dir%/cert.pem", "--http-key", "%dir%/absent"} << 66
            << "cannot read " + dir.filePath("absent") + " (--http-key)";
        QTest::newRow("a key for a certificate")
            << QStringList{"--port", "3", "--http-cert", "%dir%/key.pem", "--http-key", "%dir%/key.pem"} << 78
            << dir.filePath("key.pem") + " (--http-cert) holds no PEM certificate";
        QTest::newRow("the key of another certificate")
            << QStringList{"--port", "3", "--http-cert", "%dir%/cert.pem", "--http-key", "%dir%/other.pem"} << 78
            << "the key in " + dir.filePath("other.pem") + " (--http-key) is not the key of the certificate in " +
                   dir.filePath("cert.pem");
        QTest::newRow("a key with a passphrase")
            << QStringList{"--port", "3", "--http-cert", "%dir%/cert.pem", "--http-key", "%dir%/locked.pem"} << 78
            << "passphrase";
        QTest::newRow("birth topic with a wildcard")
            << QStringList{"--port", "3", "--mqtt", "mqtt://127.0.0.1:1883", "--mqtt-birth-topic", "ha/#"} << 64
            << "--mqtt-birth-topic: the topic holds a wildcard";
        QTest::newRow("HTTP beyond this machine without its safeguard")
            << QStringList{"--port", "3", "--http", "0.0.0.0:8735"} << 78 << "--http-password-file";
        QTest::newRow("line beyond this machine without an allow-list")
            << QStringList{"--port", "3", "--http", "off", "--line", "[::]:7350"} << 78 << "--line-allow";
    }

    void rules() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, said);
        arguments.replaceInStrings("%dir%", dir.path());
        arguments.prepend("tavo-server");
        const MemorySettingsStore nothingStored;
        const auto options = optionsFrom(arguments, nothingStored);
        if (const OptionsExit *exit = std::get_if<OptionsExit>(&options)) {
            QVERIFY2(status != -1, qPrintable(exit->message));
            QCOMPARE(exit->status, status);
            QVERIFY2(exit->message.contains(said), qPrintable(exit->message));
            return;
        }
        const QString got = summary(std::get<StartOptions>(options));
        QVERIFY2(status == -1, qPrintable(got));
        QVERIFY2(got.contains(said), qPrintable(got));
    }
};

QTEST_GUILESS_MAIN(TestServerOptions)
#include "test_server_options.moc"
